#pragma once
// The client finder dialog: shown at start-up when the launcher's folder is
// no client folder. The player lets it search the fixed drives, or picks a
// folder by hand, and confirms with OK.
#include <windows.h>

#include <string>

#include "platform/path.hpp"

namespace qg {

// Shows the finder modally, owned by `owner` (the application window), and
// returns the folder OK accepted, with a trailing "\"; "" when the dialog was
// closed without one.
Path ShowClientFinder(HWND owner);

// The shell's browse-for-folder dialog; the chosen folder's path trimmed of
// blanks and control characters, or "" on Cancel or for an item that is no
// file-system folder.
Path BrowseForFolder(HWND owner, const std::string& title);

}  // namespace qg
