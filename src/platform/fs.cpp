// The file system logic that is the same on every system, over the
// functions of fs_posix.cpp and fs_win.cpp.
#include "platform/fs.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "platform/fs_os.hpp"

namespace qg::fs {

bool ForceFolders(const Path& path) {
  Path dir = os::FolderPath(path);
  if (dir.empty()) return false;
  if (IsDirectory(dir)) return true;
  std::size_t cut = LastPathSeparator(dir);
  if (cut != Path::npos && cut > 0 && !ForceFolders(dir.substr(0, cut))) return false;
  CreateFolder(dir);
  return IsDirectory(dir);
}

namespace {

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

Path TempPathBeside(const Path& target) { return target + u".part"; }

namespace {

// Flushes the complete file `temp`; false on an error of the disk.
bool FlushTemp(const Path& temp) {
  if (!IsFile(temp)) return false;
  // A file marked read-only (an archive entry may be) cannot be opened to
  // be flushed; it still goes in place whole, only later to the disk.
  File file = File::Open(temp, File::Mode::ReadWrite);
  return !file.IsOpen() || file.Flush();
}

// How many flushes run side by side in PutAllInPlace.
constexpr std::size_t kFlushThreads = 8;

}  // namespace

bool PutInPlace(const Path& temp, const Path& target) {
  return !temp.empty() && !target.empty() && FlushTemp(temp) && os::ReplaceWith(temp, target);
}

std::size_t PutAllInPlace(const std::vector<PlacedFile>& files) {
  std::vector<char> flushed(files.size(), 0);
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> flushers;
    for (std::size_t t = 0; t < std::min(kFlushThreads, files.size()); ++t) {
      flushers.emplace_back([&] {
        for (std::size_t i = next++; i < files.size(); i = next++) flushed[i] = FlushTemp(files[i].temp) ? 1 : 0;
      });
    }
  }
  std::size_t placed = 0;
  while (placed < files.size() && flushed[placed] && os::ReplaceWith(files[placed].temp, files[placed].target)) {
    ++placed;
  }
  for (std::size_t i = placed; i < files.size(); ++i) DeleteFile(files[i].temp);
  return placed;
}

bool MoveOnto(const Path& file, const Path& target) { return os::ReplaceWith(file, target); }

bool CopyFileAtomic(const Path& from, const Path& to) {
  if (from.empty() || to.empty()) return false;
  const Path temp = TempPathBeside(to);
  if (CopyFile(from, temp) && PutInPlace(temp, to)) return true;
  DeleteFile(temp);
  return false;
}

bool WriteFileAtomic(const Path& path, const std::string& bytes, std::string* error) {
  const Path temp = TempPathBeside(path);
  {
    std::string open_error;  // names the file and the system's reason
    File file = File::Open(temp, File::Mode::CreateAlways, &open_error);
    if (!file.IsOpen()) {
      SetError(error, open_error);
      return false;
    }
    if (!file.Write(bytes.data(), bytes.size()) || !file.Flush()) {
      file.Close();
      DeleteFile(temp);
      SetError(error, "cannot write " + PathToText(temp));
      return false;
    }
  }
  if (os::ReplaceWith(temp, path)) return true;
  DeleteFile(temp);
  SetError(error, "cannot replace " + PathToText(path));
  return false;
}

std::optional<std::string> ReadWholeFile(const Path& path, std::int64_t max_bytes, std::string* error) {
  std::string open_error;  // names the file and the system's reason
  File file = File::Open(path, File::Mode::Read, &open_error);
  if (!file.IsOpen()) {
    SetError(error, open_error);
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const long long got = file.Read(buffer, sizeof(buffer));
    if (got < 0) {
      SetError(error, "cannot read " + PathToText(path));
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
    if (max_bytes != kNoSizeLimit && static_cast<std::int64_t>(content.size()) > max_bytes) {
      SetError(error, PathToText(path) + " is larger than " + std::to_string(max_bytes) + " bytes");
      return std::nullopt;
    }
  }
}

// --- File -------------------------------------------------------------------
// -1 marks a closed File on both systems: it is no file descriptor, and on
// Windows it is INVALID_HANDLE_VALUE.

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace qg::fs
