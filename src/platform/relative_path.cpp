#include "platform/relative_path.hpp"


namespace qg {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// "..", "...", ". ." and the like: Windows drops trailing dots and blanks,
// so any such component with two dots or more climbs out.
bool ClimbsOut(std::u16string_view component) {
  int dots = 0;
  for (char16_t c : component) {
    if (c == u'.') {
      ++dots;
    } else if (c != u' ') {
      return false;
    }
  }
  return dots >= 2;
}

}  // namespace

bool IsContainedRelativePath(std::u16string_view path) {
  if (path.empty()) return true;
  if (IsSeparator(path[0])) return false;                    // "\x", "/x", "\\server"
  if (path.size() >= 2 && path[1] == u':') return false;     // "C:", "C:x"
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (ClimbsOut(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool IsContainedRelativePath(const std::string& gbk_path) { return ContainedPathFromGbk(gbk_path).has_value(); }

std::optional<Path> ContainedPathFromGbk(const std::string& gbk_path) {
  Path wide = PathFromGbk(gbk_path);
  if (wide.empty() && !gbk_path.empty()) return std::nullopt;  // not convertible: refuse
  if (!IsContainedRelativePath(PathView(wide))) return std::nullopt;
  return wide;
}

}  // namespace qg
