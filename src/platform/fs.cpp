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
