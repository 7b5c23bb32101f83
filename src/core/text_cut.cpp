/*
 * Cuts, compares and converts byte strings, keeping no state between calls. The two cutting
 * functions return a piece and the remaining text, so a list can be walked by passing the rest
 * back in. Input that does not fit gives empty parts, false or the caller's fallback.
 */
#include "core/text_cut.hpp"

#include <climits>

namespace qg {
namespace {

// Texts this long are not cut at all (both parts empty).
constexpr std::size_t kSplitLimit = 32766;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

Cut SplitField(const std::string& text, const std::string& dividers) {
  Cut cut;
  if (text.empty() || text.size() >= kSplitLimit) return cut;
  std::size_t start = text.find_first_not_of(dividers);
  if (start == std::string::npos) return cut;  // only dividers
  std::size_t end = text.find_first_of(dividers, start);
  if (end == std::string::npos) {
    cut.token = text.substr(start);
  } else {
    cut.token = text.substr(start, end - start);
    // Drops just one divider: "a,,b" leaves ",b", and the next call skips the extra comma, so
    // empty fields are never returned.
    cut.rest = text.substr(end + 1);
  }
  return cut;
}

Cut ExtractFramed(const std::string& text, char open, char close) {
  Cut cut;
  if (text.size() <= 2) return cut;
  std::size_t body;
  if (text[0] == open) {
    body = 1;
  } else {
    std::size_t at = text.find(open);
    if (at == std::string::npos) return cut;
    body = at + 1;
  }
  std::size_t end = text.find(close, body);
  // Text before the opening character is lost here too: "x[ab" gives back "[ab".
  if (end == std::string::npos) {
    // Unfinished frame: give it back with its opening character.
    cut.rest.push_back(open);
    cut.rest.append(text, body, std::string::npos);
  } else {
    cut.token = text.substr(body, end - body);
    cut.rest = text.substr(end + 1);
  }
  return cut;
}

bool SamePrefixNoCase(const std::string& a, const std::string& b, std::size_t n) {
  if (n == 0 || a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

long long ToNumber(const std::string& text, long long fallback) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return fallback;
  // Accumulate as a negative number so that LLONG_MIN fits.
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    int digit = text[i] - '0';
    // The division rounds toward zero, which makes the limit exact: at -922337203685477580 a digit
    // 8 still fits and gives LLONG_MIN, while a digit 9 is refused.
    if (value < (LLONG_MIN + digit) / 10) return fallback;  // overflow
    value = value * 10 - digit;
  }
  if (!negative) {
    // LLONG_MIN has no positive counterpart, so negating it would overflow.
    if (value == LLONG_MIN) return fallback;
    value = -value;
  }
  return value;
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // SamePrefixNoCase is false for n == 0, so two empty texts need their own test to count as
  // equal.
  return a.size() == b.size() && (a.empty() || SamePrefixNoCase(a, b, a.size()));
}

}  // namespace qg
