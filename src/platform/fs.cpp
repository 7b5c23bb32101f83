// The file system logic that is the same on every system, over the
// functions of fs_posix.cpp and fs_win.cpp.
#include "platform/fs.hpp"

#include <utility>

#include "platform/fs_os.hpp"
#include "platform/gbk_path.hpp"

namespace qg::fs {

bool ForceFolders(const std::string& path) {
  std::string dir = os::FolderPath(path);
  if (dir.empty()) return false;
  if (IsDirectory(dir)) return true;
  std::size_t cut = LastPathSeparator(dir);
  if (cut != std::string::npos && cut > 0 && !ForceFolders(dir.substr(0, cut))) return false;
  CreateFolder(dir);
  return IsDirectory(dir);
}

namespace {

// The temporary name beside a target that the atomic replaces write first.
std::string TempBeside(const std::string& path) { return path + ".part"; }

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool CopyFileAtomic(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  const std::string temp = TempBeside(to);
  if (CopyFile(from, temp) && os::ReplaceWith(temp, to)) return true;
  DeleteFile(temp);
  return false;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temp = TempBeside(path);
  {
    std::string open_error;  // names the file and the system's reason
    File file = File::Open(temp, File::Mode::CreateAlways, &open_error);
    if (!file.IsOpen()) {
      SetError(error, open_error);
      return false;
    }
    if (!file.Write(bytes.data(), bytes.size())) {
      file.Close();
      DeleteFile(temp);
      SetError(error, "cannot write " + temp);
      return false;
    }
  }
  if (os::ReplaceWith(temp, path)) return true;
  DeleteFile(temp);
  SetError(error, "cannot replace " + path);
  return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::int64_t max_bytes, std::string* error) {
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
      SetError(error, "cannot read " + path);
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
    if (max_bytes != kNoSizeLimit && static_cast<std::int64_t>(content.size()) > max_bytes) {
      SetError(error, path + " is larger than " + std::to_string(max_bytes) + " bytes");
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
