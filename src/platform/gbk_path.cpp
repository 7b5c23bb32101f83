/*
 * Finds, trims and rewrites separators in GBK paths. Everything rests on one walk from the first
 * byte, which steps over double-byte characters whole; scanning backwards could not tell a "\"
 * from a second byte. The functions only handle the text and never ask the file system.
 */
#include "platform/gbk_path.hpp"

namespace qg {
namespace {

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Calls visit(position, is_separator) for every character of `path`; a
// double-byte character is one call at its first byte.
template <typename Visit>
void ForEachCharacter(std::string_view path, Visit visit) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A lead byte at the very end has no partner and counts as a single character that is no
    // separator.
    if (IsGbkLeadByte(path[i]) && i + 1 < path.size()) {
      visit(i, false);
      ++i;
    } else {
      visit(i, IsSeparator(path[i]));
    }
  }
}

}  // namespace

std::size_t LastPathSeparator(std::string_view path) {
  std::size_t last = std::string_view::npos;
  ForEachCharacter(path, [&](std::size_t at, bool separator) {
    if (separator) last = at;
  });
  return last;
}

std::string WithoutTrailingSeparators(std::string_view path) {
  // The end of the last character that is not a separator.
  std::size_t end = 0;
  ForEachCharacter(path, [&](std::size_t at, bool separator) {
    // For 0x9C 0x5C the character starts at 0 and `end` becomes 2, so its second byte is not cut
    // off.
    if (!separator) end = at + (IsGbkLeadByte(path[at]) && at + 1 < path.size() ? 2 : 1);
  });
  if (end == 0 && !path.empty()) end = 1;
  return std::string(path.substr(0, end));
}

std::string WithTrailingBackslash(std::string_view folder) {
  const std::size_t last = LastPathSeparator(folder);
  // A folder ending in 0x9C 0x5C has no separator there, so it still gets its "\".
  const bool ends_with_separator = !folder.empty() && last == folder.size() - 1;
  return ends_with_separator ? std::string(folder) : std::string(folder) + "\\";
}

std::string FileNameOf(std::string_view path) {
  const std::size_t last = LastPathSeparator(path);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string FolderOf(std::string_view path) {
  const std::size_t last = LastPathSeparator(path);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string WithSeparators(std::string_view path, char separator) {
  std::string out(path);
  ForEachCharacter(path, [&](std::size_t at, bool is_separator) {
    // A separator is one byte, so positions in `path` and `out` stay equal.
    if (is_separator) out[at] = separator;
  });
  return out;
}

}  // namespace qg
