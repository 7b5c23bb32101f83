#pragma once
// Tells whether a path that comes from outside (a server list, an archive
// entry) stays inside the folder it is taken relative to.
#include <string>
#include <optional>
#include <string_view>

#include "platform/path.hpp"

namespace qg {

// False for a path that is absolute ("\x", "/x"), names a share ("\\server")
// or a drive ("C:", "C:x"), or has a ".." component (or one of only dots and
// blanks, which Windows reads as ".."). Both "\" and "/" separate components.
// An empty path is the folder itself and is contained.
bool IsContainedRelativePath(std::u16string_view path);

// The same test for a GBK path (converted first, so a second byte of a
// Chinese character is never taken for a separator).
bool IsContainedRelativePath(const std::string& gbk_path);

// A GBK folder or file name from outside, converted once to a path to join,
// when the converted path passes the test above; nullopt otherwise (also
// when it does not convert).
std::optional<Path> ContainedPathFromGbk(const std::string& gbk_path);

}  // namespace qg
