#pragma once
// Separators in GBK paths. The second byte of a double-byte character may be
// 0x5C, the code of "\" ("淺" is 0x9C 0x5C), so a path is read character by
// character: "\" and "/" separate only where they stand alone.
#include <string>
#include <string_view>

namespace qg {

// True for the first byte of a double-byte GBK character.
inline bool IsGbkLeadByte(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte >= 0x81 && byte <= 0xFE;
}

// Position of the last separator of `path`, or npos when it has none.
std::size_t LastPathSeparator(std::string_view path);

// `path` without the separators at its end; a path of separators only keeps
// its first one (the root).
std::string WithoutTrailingSeparators(std::string_view path);

// `folder` with a "\" appended unless its last character is a separator.
std::string WithTrailingBackslash(std::string_view folder);

// The name after the last separator (the whole path when it has none), and
// the folder part up to and including that separator (empty when none).
std::string FileNameOf(std::string_view path);
std::string FolderOf(std::string_view path);

// `path` with every separator written as `separator`.
std::string WithSeparators(std::string_view path, char separator);

}  // namespace qg
