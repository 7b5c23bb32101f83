#include "archive/unrar.hpp"

#ifdef _WIN32
#include <windows.h>  // the library's header needs the Win32 types first
#endif
#include <unrar/dll.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "platform/fs.hpp"
#include "platform/relative_path.hpp"

namespace qg {
namespace {

constexpr unsigned kCommentBufferSize = 65536;

// Paths in the form the library takes: UTF-16 on Windows (so every file name
// survives whatever the system code page), bytes natively.
#ifdef _WIN32
using LibraryPath = std::wstring;
LibraryPath ToLibraryPath(const Path& path) { return LibraryPath(path.begin(), path.end()); }
#else
using LibraryPath = std::string;
LibraryPath ToLibraryPath(const Path& path) { return fs::NativePath(path); }
#endif

int ProcessEntry(HANDLE archive, int operation, LibraryPath& dest) {
#ifdef _WIN32
  return RARProcessFileW(archive, operation, dest.data(), nullptr);
#else
  return RARProcessFile(archive, operation, dest.data(), nullptr);
#endif
}

// Extracts the current entry into exactly the file `file` (not below a folder).
int ExtractEntryTo(HANDLE archive, const Path& file) {
  LibraryPath name = ToLibraryPath(file);
#ifdef _WIN32
  return RARProcessFileW(archive, RAR_EXTRACT, nullptr, name.data());
#else
  return RARProcessFile(archive, RAR_EXTRACT, nullptr, name.data());
#endif
}

// Where an entry with the (checked) stored name lands below `dest_dir`.
Path EntryTarget(const Path& dest_dir, std::u16string name) {
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return WithTrailingBackslash(dest_dir) + name;
}

// Folders and links are made in one step by the library; a file's content
// is written in many, so a file goes through a temporary file.
bool LandsInOneStep(const RARHeaderDataEx& header) {
  return (header.Flags & RHDF_DIRECTORY) != 0 || header.RedirType != 0;
}

// The stored name as UTF-16 (wchar_t is 32-bit natively; characters beyond
// the 16-bit range cannot be separators or dots, so they become U+FFFD).
// Nothing when the name fills the library's array without a terminator: it
// was cut, and a check of the part we see says nothing about the rest.
std::optional<std::u16string> EntryName(const RARHeaderDataEx& header) {
  std::u16string name;
  for (std::size_t i = 0; i < sizeof(header.FileNameW) / sizeof(header.FileNameW[0]); ++i) {
    auto c = static_cast<unsigned long>(header.FileNameW[i]);
    if (c == 0) return name;
    name.push_back(c > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(c));
  }
  return std::nullopt;
}

// The largest dictionary an entry may ask for, in KiB: 1 GiB, the most that
// RAR 5 and 6 could write. The library allocates and clears a window of the
// announced size before it unpacks a byte, so a few bytes of header could
// otherwise make the launcher take 4 GiB.
constexpr unsigned kLargestDictionaryKb = 1024 * 1024;

// Why an entry may not be extracted; empty when it may.
std::string EntryRefusal(const RARHeaderDataEx& header, const std::optional<std::u16string>& name) {
  if (!name) return "Entry name too long";
  if (!IsContainedRelativePath(std::u16string_view(*name))) {
    return "Entry outside the destination folder: " + PathToText(*name);
  }
  if (header.DictSize > kLargestDictionaryKb) {
    return "Entry needs a dictionary larger than 1 GiB: " + PathToText(*name);
  }
  return std::string();
}

std::uint64_t UnpackedSize(const RARHeaderDataEx& header) {
  return (static_cast<std::uint64_t>(header.UnpSizeHigh) << 32) | header.UnpSize;
}

// `count` + `more`, held at the largest value instead of overflowing: sizes
// come from the archive's headers, and an entry of unknown size reads as
// almost 2^63 bytes.
std::int64_t AddBytes(std::int64_t count, std::uint64_t more) {
  const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - count);
  return more >= room ? std::numeric_limits<std::int64_t>::max() : count + static_cast<std::int64_t>(more);
}

int CALLBACK LibraryCallback(UINT message, LPARAM user_data, LPARAM p1, LPARAM p2) {
  auto* extractor = reinterpret_cast<RarExtractor*>(user_data);
  return extractor->OnLibraryMessage(message, static_cast<long long>(p1), static_cast<long long>(p2));
}

bool& LibraryBoundFlag() {
  static bool bound = RARGetDllVersion() > 0;
  return bound;
}

}  // namespace

bool UnrarLibraryBound() { return LibraryBoundFlag(); }
void SetUnrarLibraryBound(bool bound) { LibraryBoundFlag() = bound; }

struct RarExtractor::Archive {
  HANDLE handle = nullptr;
  std::vector<char> comment = std::vector<char>(kCommentBufferSize);
};

RarExtractor::RarExtractor(RarEvents& events) : events_(events) {
  if (UnrarLibraryBound()) dll_version_ = RARGetDllVersion();
}

int RarExtractor::OnLibraryMessage(unsigned message, long long p1, long long p2) {
  if (stop_requested_) return -1;
  switch (message) {
    case UCM_PROCESSDATA:
      processed_ = AddBytes(processed_, p2 > 0 ? static_cast<std::uint64_t>(p2) : 0);
      events_.OnDataProgress(processed_, total_);
      return 1;
    case UCM_NEEDPASSWORD:
    case UCM_NEEDPASSWORDW:
      // No password is configured and nobody is asked: hand over an empty one.
      events_.OnError("No Password!", 0);
      if (p1 != 0 && p2 > 0) {
        if (message == UCM_NEEDPASSWORDW) {
          reinterpret_cast<wchar_t*>(p1)[0] = 0;
        } else {
          reinterpret_cast<char*>(p1)[0] = 0;
        }
      }
      return 1;
    case UCM_CHANGEVOLUME:
    case UCM_CHANGEVOLUMEW:
      // Asked for a volume means it is missing: give up instead of waiting.
      return p2 == RAR_VOL_ASK ? -1 : 1;
    default:
      return 0;
  }
}

bool RarExtractor::Open(const Path& archive_path, Archive& archive) {
  LibraryPath name = ToLibraryPath(archive_path);
  RAROpenArchiveDataEx data{};
#ifdef _WIN32
  data.ArcNameW = name.data();
#else
  data.ArcName = name.data();
#endif
  data.OpenMode = RAR_OM_EXTRACT;
  data.CmtBuf = archive.comment.data();
  data.CmtBufSize = kCommentBufferSize;
  // Set here already, so a password asked for while the headers are opened
  // is answered too.
  data.Callback = &LibraryCallback;
  data.UserData = reinterpret_cast<LPARAM>(this);
  archive.handle = RAROpenArchiveEx(&data);
  if (!archive.handle) {
    events_.OnError("Cannot open archive " + PathToText(archive_path), static_cast<int>(data.OpenResult));
    return false;
  }
  switch (data.CmtState) {
    case ERAR_NO_MEMORY:
    case ERAR_BAD_DATA:
    case ERAR_UNKNOWN_FORMAT:
    case ERAR_SMALL_BUF:
      events_.OnError("Archive comment cannot be read", static_cast<int>(data.CmtState));
      break;
    default:
      break;
  }
  RARSetCallback(archive.handle, &LibraryCallback, reinterpret_cast<LPARAM>(this));
  return true;
}

void RarExtractor::Close(Archive& archive) {
  if (!archive.handle) return;
  if (RARCloseArchive(archive.handle) == ERAR_ECLOSE) events_.OnError("Cannot close archive", ERAR_ECLOSE);
  archive.handle = nullptr;
}

void RarExtractor::Extract(const Path& archive_path, const Path& dest_dir) {
  stop_requested_ = false;
  if (!UnrarLibraryBound()) {
    events_.OnError("UnRar.Dll not loaded", 0);
    return;
  }
  processed_ = 0;
  total_ = 0;
  if (!PreScan(archive_path, dest_dir)) return;
  ExtractionPass(archive_path, dest_dir);
  events_.OnDataProgress(1, 1);
}

// Totals the unpacked sizes for the progress fraction and checks every
// stored name before anything is written. False when the archive cannot be
// opened or holds an entry outside the destination.
bool RarExtractor::PreScan(const Path& archive_path, const Path& dest_dir) {
  Archive archive;
  if (!Open(archive_path, archive)) return false;
  bool safe = true;
  LibraryPath dest = ToLibraryPath(dest_dir);
  for (;;) {
    RARHeaderDataEx header{};
    if (RARReadHeaderEx(archive.handle, &header) != ERAR_SUCCESS) break;  // the pass reports errors
    const std::string refusal = EntryRefusal(header, EntryName(header));
    if (!refusal.empty()) {
      events_.OnError(refusal, 0);
      safe = false;
      break;
    }
    if (ProcessEntry(archive.handle, RAR_SKIP, dest) != ERAR_SUCCESS) break;
    // An entry continued from the previous volume was counted there.
    if ((header.Flags & RHDF_SPLITBEFORE) == 0) total_ = AddBytes(total_, UnpackedSize(header));
  }
  Close(archive);
  return safe;
}

void RarExtractor::ExtractionPass(const Path& archive_path, const Path& dest_dir) {
  Archive archive;
  if (!Open(archive_path, archive)) return;
  LibraryPath dest = ToLibraryPath(dest_dir);
  // Files written whole beside their targets, put in place together.
  std::vector<fs::PlacedFile> extracted;
  for (;;) {
    RARHeaderDataEx header{};
    int result = RARReadHeaderEx(archive.handle, &header);
    if (result == ERAR_END_ARCHIVE) break;
    if (result != ERAR_SUCCESS) {
      events_.OnError("Cannot read the next entry header", result);
      break;
    }
    // Checked again: the pre-scan may have stopped before this entry.
    const std::optional<std::u16string> name = EntryName(header);
    const std::string refusal = EntryRefusal(header, name);
    if (!refusal.empty()) {
      events_.OnError(refusal, 0);
      break;
    }
    if (LandsInOneStep(header)) {
      // A link may take the name of a file extracted before it: the files
      // go first, as they came.
      if (header.RedirType != 0 && !PutInPlace(extracted)) break;
      result = ProcessEntry(archive.handle, RAR_EXTRACT, dest);
      if (result != ERAR_SUCCESS) {
        events_.OnError("Cannot extract " + PathToText(*name), result);
        break;
      }
    } else if (!ExtractFileEntry(archive, EntryTarget(dest_dir, *name), *name, extracted)) {
      break;
    }
  }
  Close(archive);
  PutInPlace(extracted);
}

// Each file entry is written whole beside its target; only then, with the
// others, does it replace the target (PutInPlace), so an extraction cut off
// at any point leaves every file whole old or whole new.
bool RarExtractor::ExtractFileEntry(Archive& archive, const Path& target, const std::u16string& name,
                                    std::vector<fs::PlacedFile>& extracted) {
  const Path temp = fs::TempPathBeside(target);
  // An archive may hold a file twice: the later one overwrites the earlier.
  std::erase_if(extracted, [&temp](const fs::PlacedFile& file) { return file.temp == temp; });
  fs::ForceFolders(FolderOf(target));  // a failure shows in the extraction
  const int result = ExtractEntryTo(archive.handle, temp);
  if (result != ERAR_SUCCESS) {
    fs::DeleteFile(temp);
    events_.OnError("Cannot extract " + PathToText(name), result);
    return false;
  }
  extracted.push_back({temp, target});
  return true;
}

bool RarExtractor::PutInPlace(std::vector<fs::PlacedFile>& extracted) {
  const std::size_t placed = fs::PutAllInPlace(extracted);
  const bool all = placed == extracted.size();
  if (!all) events_.OnError("Cannot replace " + PathToText(extracted[placed].target), ERAR_ECREATE);
  extracted.clear();
  return all;
}

}  // namespace qg
