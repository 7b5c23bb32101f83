#pragma once
// The process, its files and the shell (Windows only): own path, command
// line, path identity, starting programs and documents, shortcuts.
#include <windows.h>

#include <string>

namespace qg::shell {

// Full path of the running executable, as the system reports it.
std::string OwnModulePath();

// The first command-line argument, or an empty text.
std::string FirstArgument();

// `path` made absolute and normalised ("." and ".." resolved, "/" made "\"),
// with short (8.3) names expanded when the file exists. Empty on failure.
std::string FullPath(const std::string& path);

// True when both paths name the same existing file (same volume and file
// index), whatever their spelling.
bool SameFile(const std::string& a, const std::string& b);

// One argument for a command line, quoted so that the started program's
// command-line parser gives it back unchanged.
std::string QuoteArgument(const std::string& argument);

// Opens `file` with the shell's "open" verb in a normal window. `parameters`
// and `directory` may be empty. True when the shell accepted it.
bool ShellOpen(HWND parent, const std::string& file, const std::string& parameters,
               const std::string& directory = std::string());

// The current user's desktop folder without a trailing "\", or empty.
std::string DesktopFolder();

// Creates or replaces the shortcut file `link_path` pointing to `target`,
// starting in `working_dir`. COM must be initialised on this thread.
bool CreateShortcut(const std::string& link_path, const std::string& target, const std::string& working_dir);

}  // namespace qg::shell
