#pragma once
// The process, its files and the shell (Windows only): own path, command
// line, path identity, starting programs and documents, shortcuts. Paths
// are qg::Path, as Windows gives them.
#include <windows.h>

#include <string>

#include "platform/path.hpp"

namespace qg::shell {

// Full path of the running executable, as the system reports it.
Path OwnModulePath();

// The first command-line argument, or an empty text.
Path FirstArgument();

// `path` made absolute and normalised ("." and ".." resolved, "/" made "\"),
// with short (8.3) names expanded when the file exists. Empty on failure.
Path FullPath(const Path& path);

// The short (8.3) form of an existing `path`, or empty when the system has
// none for it (short names switched off, or no such file).
Path ShortPath(const Path& path);

// True when both paths name the same existing file (same volume and file
// index), whatever their spelling.
bool SameFile(const Path& a, const Path& b);

// One argument for a command line, quoted so that the started program's
// command-line parser gives it back unchanged.
Path QuoteArgument(const Path& argument);

// Opens `file` (a path or a web address) with the shell's "open" verb in a
// normal window. `parameters` and `directory` may be empty. True when the
// shell accepted it.
bool ShellOpen(HWND parent, const Path& file, const Path& parameters, const Path& directory = Path());

// The current user's desktop folder without a trailing "\", or empty.
Path DesktopFolder();

// Creates or replaces the shortcut file `link_path` pointing to `target`,
// starting in `working_dir`. COM must be initialised on this thread.
bool CreateShortcut(const Path& link_path, const Path& target, const Path& working_dir);

}  // namespace qg::shell
