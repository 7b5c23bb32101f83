/*
 * Checks the byte-level text helpers: cutting fields and frames out of a string, comparing without
 * case, reading numbers and trimming. The two cutters return a Cut whose rest can be fed to the
 * next call, so a text is consumed piece by piece. Larger groups of cases sit in tables, and each
 * failure prints the text that caused it. The Chinese samples make sure that bytes outside ASCII
 * pass through unchanged.
 */
#include "core/text_cut.hpp"

#include <gtest/gtest.h>

namespace qg {
namespace {

struct SplitCase {
  std::string text;
  std::string dividers;
  std::string token;
  std::string rest;
};

// Dividers before the token are skipped, but only one after it is removed. So "//5" gives "5" with
// nothing left, while "10//15" gives "10" and leaves "/15".
TEST(SplitField, CutsAtTheFirstDividerAfterTheToken) {
  const SplitCase cases[] = {
      {"1977/10/15", "/", "1977", "10/15"},
      {"//5", "/", "5", ""},
      {"10//15", "/", "10", "/15"},
      {"/15", "/", "15", ""},
      {"", "/", "", ""},
      {"///", "/", "", ""},
      {"abc", "/", "abc", ""},
      {"abc/", "/", "abc", ""},
      {"1.2.3.4,5.6.7.8", ",", "1.2.3.4", "5.6.7.8"},
      {"a b,c", ", ", "a", "b,c"},  // any character of the set divides
      {"\r\r云海山庄\r\rxyz", "\r", "云海山庄", "\rxyz"},
  };
  for (const SplitCase& c : cases) {
    Cut cut = SplitField(c.text, c.dividers);
    EXPECT_EQ(cut.token, c.token) << "text: " << c.text;
    EXPECT_EQ(cut.rest, c.rest) << "text: " << c.text;
  }
}

TEST(SplitField, ConsecutiveDividersCountAsOne) {
  Cut first = SplitField("A\r\rB", "\r");
  // The first rest is "\rB"; the second call skips that leftover divider, so no empty field
  // appears between A and B.
  Cut second = SplitField(first.rest, "\r");
  EXPECT_EQ(first.token, "A");
  EXPECT_EQ(second.token, "B");
  EXPECT_EQ(second.rest, "");
}

TEST(SplitField, RefusesTextsOf32766BytesOrMore) {
  std::string long_text = "abc/" + std::string(32766 - 4, 'x');
  ASSERT_EQ(long_text.size(), 32766u);
  Cut cut = SplitField(long_text, "/");
  EXPECT_EQ(cut.token, "");
  EXPECT_EQ(cut.rest, "");

  // Dropping the first byte leaves 32765, one below the limit. "bc/" takes three of them, so the
  // rest is 32762 long, which is 32766 - 4.
  Cut just_below = SplitField(long_text.substr(1), "/");
  EXPECT_EQ(just_below.token, "bc");
  EXPECT_EQ(just_below.rest.size(), 32766u - 4);
}

struct FrameCase {
  std::string text;
  char open;
  char close;
  std::string inner;
  std::string rest;
};

// A missing closing character gives the text back from the opening one on, so a caller can add
// more and try again. Without an opening character both parts are empty, and so they are for texts
// of up to two characters: "#a" is dropped where "xy#abc" is kept. When both marks are the same
// character, the search for the closing one starts behind the opening one.
TEST(ExtractFramed, TakesTheTextBetweenOpenAndClose) {
  const FrameCase cases[] = {
      {"#abc!more", '#', '!', "abc", "more"},
      {"xy#abc", '#', '!', "", "#abc"},  // unfinished frame comes back whole
      {"#!", '#', '!', "", ""},          // two characters or fewer
      {"#a", '#', '!', "", ""},
      {"#!x", '#', '!', "", "x"},
      {"abc", '#', '!', "", ""},  // no opening character
      {"xx#a!b!c", '#', '!', "a", "b!c"},
      {"name=\"value\" tail", '"', '"', "value", " tail"},
      {"\"quoted\"", '"', '"', "quoted", ""},
  };
  for (const FrameCase& c : cases) {
    Cut cut = ExtractFramed(c.text, c.open, c.close);
    EXPECT_EQ(cut.token, c.inner) << "text: " << c.text;
    EXPECT_EQ(cut.rest, c.rest) << "text: " << c.text;
  }
}

TEST(SamePrefixNoCase, ComparesAsciiLettersWithoutCase) {
  const std::string header = "Content-Length:";
  // 15 is the full length of the header name with its colon. A count of 0 is no match, and neither
  // is a text shorter than the count. "Content-Type: x" is exactly 15 bytes long, so it fails by
  // its letters and not by its length.
  EXPECT_TRUE(SamePrefixNoCase("content-length: 1234", header, 15));
  EXPECT_FALSE(SamePrefixNoCase("content-length: 1234", header, 0));
  EXPECT_FALSE(SamePrefixNoCase("content-len", header, 15));
  EXPECT_FALSE(SamePrefixNoCase("Content-Type: x", header, 15));
  // Only a..z fold: other bytes compare as they are.
  EXPECT_FALSE(SamePrefixNoCase("\xE0", "\xC0", 1));
  // The count is in bytes: 4 covers the first character and one byte of the second, as each takes
  // three in UTF-8.
  EXPECT_TRUE(SamePrefixNoCase("云海", "云海", 4));
}

// Leading blanks and a sign are accepted, but anything after the digits spoils the whole number,
// even one blank. The largest value is 2^63 - 1; one more gives the fallback, which is 0 unless
// the second argument sets another.
TEST(ToNumber, ReadsWholeDecimalNumbersOnly) {
  const struct {
    std::string text;
    long long value;
  } cases[] = {
      {"20240101", 20240101}, {"-7", -7}, {"+7", 7}, {"  42", 42}, {"", 0}, {"3x", 0}, {"4 ", 0},
      {"-", 0}, {"0x10", 0}, {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ToNumber(c.text), c.value) << "text: " << c.text;
  EXPECT_EQ(ToNumber("x", -1), -1);
}

TEST(Trim, RemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim(" \t\r\n云海 山庄\r\n "), "云海 山庄");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

TEST(CaseHelpers, FoldOnlyAsciiLetters) {
  EXPECT_EQ(LowerAscii("ABC-xyz-\xC0"), "abc-xyz-\xC0");
  EXPECT_TRUE(EqualNoCase("D41D8CD98F00B204E9800998ECF8427E", "d47674ac2c7e54972b55dccb0338e717"));
  EXPECT_FALSE(EqualNoCase("abc", "abcd"));
  EXPECT_TRUE(EqualNoCase("", ""));
}

}  // namespace
}  // namespace qg
