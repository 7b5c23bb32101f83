#pragma once
// Small routines that cut the launcher's byte strings (GBK: one character is
// one byte here, a Chinese character counts as two). Stateless; any thread.
#include <string>

namespace qg {

struct Cut {
  std::string token;  // or the inner text for ExtractFramed
  std::string rest;
};

// Skips leading dividers, takes the token up to the next divider; the rest is
// everything after that divider. Texts of 32766 bytes or more give both empty.
Cut SplitField(const std::string& text, const std::string& dividers);

// Inner text between the first `open` and the next `close` after it; see the
// unit tests for the cases with no opening or no closing character.
Cut ExtractFramed(const std::string& text, char open, char close);

// True when n > 0, both texts have n bytes, and their first n bytes are equal
// after upper-casing ASCII a..z.
bool SamePrefixNoCase(const std::string& a, const std::string& b, std::size_t n);

// Whole decimal number: leading blanks and a sign allowed, anything else
// makes it `fallback`. Used wherever a text is read "as a number".
long long ToNumber(const std::string& text, long long fallback = 0);

// Trims bytes of code 32 or less from both ends.
std::string Trim(const std::string& text);

// ASCII-only case conversion, other bytes unchanged.
std::string LowerAscii(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace qg
