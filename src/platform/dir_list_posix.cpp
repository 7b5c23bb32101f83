/*
 * Lists a folder with readdir and examines each name with lstat, following links only to learn
 * whether they lead to a folder. The lister opens the directory and hands it to a cursor, which
 * closes it when destroyed.
 */
#include "platform/dir_list.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/fs.hpp"

namespace qg {
namespace {

class PosixCursor : public DirectoryCursor {
 public:
  PosixCursor(DIR* dir, std::string native_folder)
      : dir_(dir), native_folder_(std::move(native_folder)) {}
  ~PosixCursor() override { closedir(dir_); }
  // A copy would close the same DIR a second time.
  PosixCursor(const PosixCursor&) = delete;
  PosixCursor& operator=(const PosixCursor&) = delete;

  bool Next(DirEntry& entry) override {
    const dirent* item = readdir(dir_);
    if (item == nullptr) return false;
    // Clears what the caller's previous entry left; hidden and system stay false.
    entry = DirEntry{};
    entry.name = PathFromUtf8(item->d_name);
    const std::string path = native_folder_ + item->d_name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return true;  // vanished: a plain entry
    if (S_ISLNK(info.st_mode)) {
      entry.is_link = true;
      struct stat target {};
      // stat follows the link; if the target is missing, the entry remains a link that is no
      // folder.
      entry.is_directory = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    } else {
      entry.is_directory = S_ISDIR(info.st_mode);
    }
    return true;
  }

 private:
  DIR* dir_;
  std::string native_folder_;  // with a trailing "/"
};

class PosixLister : public DirectoryLister {
 public:
  std::unique_ptr<DirectoryCursor> Open(const Path& folder) override {
    std::string native = fs::NativePath(folder);
    if (native.empty()) return nullptr;
    // Next appends the bare name to this text, so the separator must be there.
    if (native.back() != '/') native += '/';
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr) return nullptr;
    return std::make_unique<PosixCursor>(dir, std::move(native));
  }
};

}  // namespace

DirectoryLister& SystemDirectoryLister() {
  static PosixLister lister;
  return lister;
}

}  // namespace qg
