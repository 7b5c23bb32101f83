// File system access on Windows: every path is converted from GBK to UTF-16
// and handed to the W functions, so the launcher works on any system locale.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/encoding.hpp"
#include "platform/fs.hpp"
#include "platform/fs_os.hpp"
#include "platform/gbk_path.hpp"
#include "platform/system_error_win.hpp"

namespace qg::fs {
namespace {

std::wstring Wide(const std::string& path) {
  std::u16string utf16 = enc::GbkToUtf16(path);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Narrow(const std::wstring& text) {
  return enc::Utf16ToGbk(std::u16string(text.begin(), text.end()));
}

DWORD Attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(Wide(path).c_str());
}

}  // namespace

// Keeps the root of a drive ("C:\").
std::string os::FolderPath(const std::string& path) {
  std::string trimmed = WithoutTrailingSeparators(path);
  if (trimmed.size() == 2 && trimmed[1] == ':' && path.size() > 2) trimmed += path[2];
  return trimmed;
}

std::string NativePath(const std::string& path) { return path; }

bool IsFile(const std::string& path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::int64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

const std::int64_t kFileTimeTicksPerSecond = 10000000;

std::optional<FileStamp> StampOf(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Opened for its attributes only, sharing everything: a running program
  // or a reader elsewhere keeps the file open.
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  FileStamp stamp;
  stamp.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.last_write = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return stamp;
}

std::int64_t FileTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool CreateFolder(const std::string& path) {
  std::string dir = os::FolderPath(path);
  return !dir.empty() && ::CreateDirectoryW(Wide(dir).c_str(), nullptr) != 0;
}

bool DeleteFile(const std::string& path) {
  return !path.empty() && ::DeleteFileW(Wide(path).c_str()) != 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() && ::MoveFileW(Wide(from).c_str(), Wide(to).c_str()) != 0;
}

bool CopyFile(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() && ::CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != 0;
}

bool os::ReplaceWith(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() &&
         ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string CurrentDirectory() {
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::vector<wchar_t> buffer(needed + 1);
  DWORD len = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (len == 0 || len >= buffer.size()) return std::string();
  return os::FolderPath(Narrow(std::wstring(buffer.data(), len)));
}

bool SetCurrentDirectory(const std::string& path) {
  return !path.empty() && ::SetCurrentDirectoryW(Wide(path).c_str()) != 0;
}

// --- File -------------------------------------------------------------------

namespace {
HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
}  // namespace

File File::Open(const std::string& path, Mode mode, std::string* error) {
  DWORD access = GENERIC_READ;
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
                               : ::CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error) *error = "cannot open " + path + ": " + win::Win32ErrorText(path.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError());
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
    DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD put = 0;
    if (!::WriteFile(AsHandle(handle_), p, chunk, &put, nullptr) || put == 0) return false;
    p += put;
    len -= put;
  }
  return true;
}

void File::Close() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

}  // namespace qg::fs
