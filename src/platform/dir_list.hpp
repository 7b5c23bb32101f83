#pragma once
// Reading the entries of one folder, one at a time, in the order the file
// system returns them. Paths and names are qg::Path, as in qg::fs. The Windows lister uses FindFirstFileW/FindNextFileW; the native one
// readdir and lstat, so the logic built on it runs in unit tests.
#include <memory>
#include <string>

#include "platform/path.hpp"

namespace qg {

struct DirEntry {
  Path name;                  // without the folder; "." and ".." included
  bool is_directory = false;  // also for a link whose target is a folder
  bool is_link = false;       // symbolic link, junction or other reparse point
  bool hidden = false;        // Windows attributes; never set natively
  bool system = false;
};

class DirectoryCursor {
 public:
  virtual ~DirectoryCursor() = default;
  // Fills `entry` with the next entry; false at the end or on a read error.
  virtual bool Next(DirEntry& entry) = 0;
};

class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;
  // Starts reading `folder` (ending in "\"); nullptr when it cannot be read.
  virtual std::unique_ptr<DirectoryCursor> Open(const Path& folder) = 0;
};

// The operating system's lister.
DirectoryLister& SystemDirectoryLister();

}  // namespace qg
