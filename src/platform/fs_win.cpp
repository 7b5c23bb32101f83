// File system access on Windows: paths are UTF-16 and go to the W functions
// unchanged, so the launcher works in any folder on any system locale.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/fs_os.hpp"
#include "platform/system_error_win.hpp"
#include "platform/wide_win.hpp"

namespace qg::fs {
namespace {

using win::PathChars;

// Gives INVALID_FILE_ATTRIBUTES for an empty path too, so callers treat it like a missing one.
DWORD Attributes(const Path& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(PathChars(path));
}

}  // namespace

// Keeps the root of a drive ("C:\").
Path os::FolderPath(const Path& path) {
  Path trimmed = WithoutTrailingSeparators(path);
  // Trimming turns `C:\` into `C:`, which to Windows means the current folder of that drive, so
  // the separator is put back. A path given as just `C:` has no third character and stays as it
  // is.
  if (trimmed.size() == 2 && trimmed[1] == u':' && path.size() > 2) trimmed += path[2];
  return trimmed;
}

bool IsFile(const Path& path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const Path& path) {
  DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too. Without the first test a
  // missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::int64_t> FileSize(const Path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !::GetFileAttributesExW(PathChars(path), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. The high half must be
  // widened before the shift.
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

const std::int64_t kFileTimeTicksPerSecond = 10000000;

// Volume and file index can be had only from an open handle. Without FILE_FLAG_BACKUP_SEMANTICS a
// folder cannot be opened this way, and it gives nothing just as a missing file does.
std::optional<FileStamp> StampOf(const Path& path) {
  if (path.empty()) return std::nullopt;
  // Opened for its attributes only, sharing everything: a running program
  // or a reader elsewhere keeps the file open.
  const HANDLE handle = ::CreateFileW(PathChars(path), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  // The result is kept rather than returned on at once, so that the handle is closed on success
  // and failure alike.
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  FileStamp stamp;
  stamp.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.last_write = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
  stamp.volume = info.dwVolumeSerialNumber;
  // The index tells files apart only within one volume, so it has meaning only together with the
  // serial number above.
  stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return stamp;
}

// Same epoch and ticks as FileStamp::last_write, so the two can be subtracted: a difference of
// 30000000 is three seconds.
std::int64_t FileTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool CreateFolder(const Path& path) {
  Path dir = os::FolderPath(path);
  return !dir.empty() && ::CreateDirectoryW(PathChars(dir), nullptr) != 0;
}

bool DeleteFile(const Path& path) {
  return !path.empty() && ::DeleteFileW(PathChars(path)) != 0;
}

// MoveFileW fails when `to` exists, which is the rule the native version checks for by hand.
bool RenameFile(const Path& from, const Path& to) {
  return !from.empty() && !to.empty() && ::MoveFileW(PathChars(from), PathChars(to)) != 0;
}

// FALSE lets the copy replace an existing file. CopyFileW also carries the attributes over, so the
// copy of a read-only file is read-only; FlushTemp has to cope with such temporary files.
bool CopyFile(const Path& from, const Path& to) {
  return !from.empty() && !to.empty() && ::CopyFileW(PathChars(from), PathChars(to), FALSE) != 0;
}

bool os::ReplaceWith(const Path& from, const Path& to) {
  if (from.empty() || to.empty()) return false;
  // MOVEFILE_COPY_ALLOWED is left out on purpose of the single step: a target on another volume
  // makes the move fail instead of turning it into a copy.
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(PathChars(from), PathChars(to), kFlags)) return true;
  // A read-only target refuses the move. Patches replace such files as the
  // extraction always has (archives store the attribute with the entry).
  const DWORD code = ::GetLastError();
  // Reading the attributes can change the last error, so the move's own code was saved before.
  // Only an existing read-only file gets a second try; otherwise the caller sees the first move's
  // error.
  const DWORD attributes = Attributes(to);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::SetLastError(code);
    return false;
  }
  ::SetFileAttributesW(PathChars(to), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (::MoveFileExW(PathChars(from), PathChars(to), kFlags)) return true;
  // Saved before the attribute is put back, since that call may overwrite it. A failed replacement
  // thus leaves the target read-only as it was and reports why the second move failed.
  const DWORD retry_code = ::GetLastError();
  ::SetFileAttributesW(PathChars(to), attributes);
  ::SetLastError(retry_code);
  return false;
}

Path CurrentDirectory() {
  // Asked with no buffer, the call gives the length with the terminating null; the second call
  // gives it without. For `C:\ab` that is 6, then 5.
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return Path();
  std::vector<wchar_t> buffer(needed + 1);
  DWORD len = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  // If the current folder changed to a longer one between the calls, the result is the size
  // needed, not a length, and the buffer holds no usable path.
  if (len == 0 || len >= buffer.size()) return Path();
  return os::FolderPath(win::ToPath(std::wstring_view(buffer.data(), len)));
}

bool SetCurrentDirectory(const Path& path) {
  return !path.empty() && ::SetCurrentDirectoryW(PathChars(path)) != 0;
}

// --- File -------------------------------------------------------------------

namespace {
HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
}  // namespace

File File::Open(const Path& path, Mode mode, std::string* error) {
  DWORD access = GENERIC_READ;
  // Holds for both writing modes: while the file is open, others can open it for reading only.
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::Read:
      // Others may go on reading and writing, but not delete or rename it.
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case Mode::ReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case Mode::CreateAlways:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  File file;
  HANDLE handle = path.empty() ? INVALID_HANDLE_VALUE
                               : ::CreateFileW(PathChars(path), access, share, nullptr, disposition,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
  // Folders end here too, as CreateFileW does not open them with these flags; the native version
  // needs its own test.
  if (handle == INVALID_HANDLE_VALUE) {
    // An empty path never reached CreateFileW, so the last error would belong to some earlier
    // call.
    if (error) *error = "cannot open " + PathToText(path) + ": " + win::Win32ErrorText(path.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError());
    return file;
  }
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  return file;
}

bool File::IsOpen() const { return AsHandle(handle_) != INVALID_HANDLE_VALUE; }

std::int64_t File::Size() const {
  LARGE_INTEGER size;
  if (!IsOpen() || !::GetFileSizeEx(AsHandle(handle_), &size)) return -1;
  return size.QuadPart;
}

bool File::Seek(std::int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return IsOpen() && offset >= 0 && ::SetFilePointerEx(AsHandle(handle_), distance, nullptr, FILE_BEGIN);
}

bool File::SeekEnd() {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return IsOpen() && ::SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_END);
}

// One call gives at most 1 GiB, and a short count is no end of file: callers go on until 0.
long long File::Read(void* buf, std::size_t len) {
  if (!IsOpen()) return -1;
  // ReadFile takes a 32-bit count; larger requests are read in part.
  DWORD want = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
  DWORD got = 0;
  if (!::ReadFile(AsHandle(handle_), buf, want, &got, nullptr)) return -1;
  return got;
}

bool File::Write(const void* buf, std::size_t len) {
  if (!IsOpen()) return false;
  const char* p = static_cast<const char*>(buf);
  while (len > 0) {
    // Larger data goes out in pieces of at most 1 GiB: 2.5 GiB takes rounds of 1, 1 and 0.5.
    DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD put = 0;
    // A successful call that took no bytes counts as a failure, or the loop would never end.
    if (!::WriteFile(AsHandle(handle_), p, chunk, &put, nullptr) || put == 0) return false;
    p += put;
    len -= put;
  }
  return true;
}

// FlushFileBuffers needs write access, so this gives false for a file opened with Mode::Read.
bool File::Flush() { return IsOpen() && ::FlushFileBuffers(AsHandle(handle_)) != 0; }

// Closing twice does nothing the second time, because -1 reads as INVALID_HANDLE_VALUE in IsOpen.
void File::Close() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

}  // namespace qg::fs
