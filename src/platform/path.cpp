/*
 * Converts path text between UTF-16, GBK and UTF-8 and takes paths apart as plain strings, without
 * asking the file system. Conversions to GBK go through PathToGbk, whose round trip decides
 * whether the bytes still name the same file; PathToText builds on it and escapes the characters
 * that fail. FolderOf and FileNameOf both cut at LastPathSeparator, so their results joined give
 * the path back.
 */
#include "platform/path.hpp"

#include <cstdint>
#include <cstdio>

#include "platform/encoding.hpp"

namespace qg {
namespace {

bool IsSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

// Folds by code unit, so the result doesn't depend on the locale.
char16_t LowerAscii(char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch - u'A' + u'a') : ch; }

}  // namespace

Path PathFromGbk(std::string_view gbk) { return enc::GbkToUtf16(std::string(gbk)); }

Path PathFromUtf8(std::string_view utf8) { return enc::Utf8ToUtf16(std::string(utf8)); }

std::string PathToUtf8(PathView path) { return enc::Utf16ToUtf8(Path(path)); }

std::optional<std::string> PathToGbk(PathView path) {
  // The conversion puts a stand-in where a character has no GBK form; only a
  // text that converts back unchanged names the same file.
  std::string gbk = enc::Utf16ToGbk(Path(path));
  if (enc::GbkToUtf16(gbk) != path) return std::nullopt;
  return gbk;
}

std::string PathToText(PathView path) {
  // The whole text is tried first; the loop below is for texts with at least one character that
  // fails.
  if (std::optional<std::string> gbk = PathToGbk(path)) return *gbk;
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // One character: a surrogate pair stays together.
    const bool pair = path[i] >= 0xD800 && path[i] <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
                      path[i + 1] <= 0xDFFF;
    const PathView character = path.substr(i, pair ? 2 : 1);
    if (std::optional<std::string> gbk = PathToGbk(character)) {
      text += *gbk;
    } else {
      // For U+1F600, stored as D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      const std::uint32_t code =
          pair ? 0x10000 + ((static_cast<std::uint32_t>(path[i]) - 0xD800) << 10) + (path[i + 1] - 0xDC00) : path[i];
      // The longest escape, "<U+10FFFF>", takes 10 characters and the terminator.
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(code));
      text += escaped;
    }
    if (pair) ++i;
  }
  return text;
}

std::size_t LastPathSeparator(PathView path) {
  // `i` is one past the tested character, so the unsigned index can stop at 0 without wrapping
  // round.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return PathView::npos;
}

Path WithoutTrailingSeparators(PathView path) {
  std::size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  return Path(path.substr(0, end));
}

Path WithTrailingBackslash(PathView folder) {
  if (!folder.empty() && IsSeparator(folder.back())) return Path(folder);
  return Path(folder) + u'\\';
}

Path FileNameOf(PathView path) {
  const std::size_t last = LastPathSeparator(path);
  // A path that ends in a separator has an empty name.
  return Path(last == PathView::npos ? path : path.substr(last + 1));
}

Path FolderOf(PathView path) {
  const std::size_t last = LastPathSeparator(path);
  return last == PathView::npos ? Path() : Path(path.substr(0, last + 1));
}

bool SameNameNoCase(PathView a, PathView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace qg
