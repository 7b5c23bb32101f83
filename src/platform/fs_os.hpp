#pragma once
// What the shared part of the file system access (fs.cpp) takes from each
// system's part (fs_posix.cpp, fs_win.cpp).
#include "platform/path.hpp"

namespace qg::fs::os {

// `path` without trailing separators, as a folder is named to the system.
// On Windows the root of a drive keeps its one ("C:\").
Path FolderPath(const Path& path);

// Puts the file `from` in the place of `to` in one step, replacing it (also
// when `to` is marked read-only), written through to the disk.
bool ReplaceWith(const Path& from, const Path& to);

}  // namespace qg::fs::os
