/*
 * Lists a folder through a Windows find handle. Opening the search already yields one entry, so
 * the lister passes the handle and that entry to a cursor, which returns it before asking for more
 * and closes the handle at its end.
 */
#include "platform/dir_list.hpp"

#include <windows.h>


namespace qg {
namespace {

class FindCursor : public DirectoryCursor {
 public:
  FindCursor(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), pending_(first) {}
  ~FindCursor() override { FindClose(find_); }
  FindCursor(const FindCursor&) = delete;
  FindCursor& operator=(const FindCursor&) = delete;

  bool Next(DirEntry& entry) override {
    // FindFirstFileW already delivered the first entry; later ones come from FindNextFileW.
    if (has_pending_) {
      // Cleared once, so each later call goes on to FindNextFileW, which overwrites pending_.
      has_pending_ = false;
    } else if (!FindNextFileW(find_, &pending_)) {
      return false;
    }
    const DWORD attributes = pending_.dwFileAttributes;
    entry = DirEntry{};
    // wchar_t and char16_t are both 16 bits wide on Windows; the assignment copies up to the
    // terminating zero.
    entry.name = reinterpret_cast<const char16_t*>(pending_.cFileName);
    entry.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    entry.system = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    return true;
  }

 private:
  HANDLE find_;
  WIN32_FIND_DATAW pending_;
  bool has_pending_ = true;
};

class FindLister : public DirectoryLister {
 public:
  std::unique_ptr<DirectoryCursor> Open(const Path& folder) override {
    // The pattern is appended directly, so `folder` must already end in its separator.
    const Path pattern = folder + u"*.*";
    WIN32_FIND_DATAW first;
    HANDLE find = FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.c_str()), &first);
    if (find == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<FindCursor>(find, first);
  }
};

}  // namespace

DirectoryLister& SystemDirectoryLister() {
  static FindLister lister;
  return lister;
}

}  // namespace qg
