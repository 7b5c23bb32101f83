// Version resources (qgtool): building them and reading them back.
#include "qgtool/version_info.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qgtool;

// The tests below read the second string by index, and the layout test checks the one-letter pair
// byte by byte, so keep the order and values. 65535 is the largest number a 16-bit version part
// can hold.
VersionResource Sample() {
  VersionResource info;
  info.file_version = {{1, 2, 3, 4}};
  info.product_version = {{5, 6, 7, 65535}};
  info.strings = {{u"FileDescription", u"Questgate"}, {u"OriginalFilename", u"\u4e91\u6d77\r<abc\r12"}, {u"A", u"B"}};
  return info;
}

// Skips the three 16-bit header fields and collects units up to the zero terminator, which must be
// present because the loop has no other end.
std::u16string KeyAt(const Bytes& b, std::size_t at) {
  std::u16string key;
  for (std::size_t i = at + 6; Get16(b, i); i += 2) key += static_cast<char16_t>(Get16(b, i));
  return key;
}

// Finds the block with `key` (searching every 4-byte aligned offset) and
// returns its offset.
std::size_t FindBlock(const Bytes& b, std::u16string_view key) {
  // Stepping by 4 means a block that starts off a 4-byte boundary is not found at its own offset.
  for (std::size_t at = 0; at + 8 < b.size(); at += 4) {
    bool match = true;
    // The loop runs one step past the key to compare the terminator too, so searching for "A" does
    // not stop at a longer key that begins with A.
    for (std::size_t i = 0; i <= key.size() && match; ++i)
      match = at + 6 + 2 * i + 1 < b.size() && Get16(b, at + 6 + 2 * i) == (i < key.size() ? key[i] : 0);
    if (match) return at;
  }
  return std::string::npos;
}

TEST(VersionInfo, RoundTrip) {
  const VersionReadout read = ReadVersionResource(BuildVersionResource(Sample()));
  ASSERT_TRUE(read.file_version);
  EXPECT_EQ(read.file_version->ToString(), "1.2.3.4");
  EXPECT_EQ(read.product_version->ToString(), "5.6.7.65535");
  ASSERT_EQ(read.translations.size(), 1u);
  // Sample sets no translation, so this pair comes from the builder. The table's name below is the
  // same pair as eight hex digits: 0x0804 and 0x03A8 give 080403a8.
  EXPECT_EQ(read.translations[0], (Translation{0x0804, 0x03A8}));
  ASSERT_EQ(read.tables.size(), 1u);
  EXPECT_EQ(read.tables[0].name, u"080403a8");
  EXPECT_EQ(read.tables[0].strings, Sample().strings);
  EXPECT_EQ(read.String(u"OriginalFilename"), Sample().strings[1].second);
  EXPECT_EQ(read.String(u"originalfilename"), Sample().strings[1].second);  // keys ignore case
  EXPECT_FALSE(read.String(u"CompanyName"));
}

TEST(VersionInfo, LayoutFollowsTheBlockRules) {
  const Bytes b = BuildVersionResource(Sample());
  // Root: length of the whole, 52-byte binary value, the fixed info after the
  // padded key.
  EXPECT_EQ(Get16(b, 0), b.size());
  EXPECT_EQ(Get16(b, 2), 52u);
  EXPECT_EQ(Get16(b, 4), 0u);
  EXPECT_EQ(KeyAt(b, 0), u"VS_VERSION_INFO");
  // The key has 15 characters and a terminator, 32 bytes; after the 6-byte header that ends at 38,
  // and padding moves the fixed info to 40.
  EXPECT_EQ(Get32(b, 40), 0xFEEF04BDu);
  // Two version parts share each 32-bit value, the first in the upper half: 1.2 becomes
  // 0x00010002.
  EXPECT_EQ(Get32(b, 40 + 8), 0x00010002u);   // file version, high
  EXPECT_EQ(Get32(b, 40 + 12), 0x00030004u);  // file version, low

  // A string of one character: 6 header + "A\0" (4) padded to 12, then
  // "B\0": 16 bytes in all, value length in characters with the terminator.
  const std::size_t a = FindBlock(b, u"A");
  ASSERT_NE(a, std::string::npos);
  EXPECT_EQ(Get16(b, a), 16u);
  EXPECT_EQ(Get16(b, a + 2), 2u);
  EXPECT_EQ(Get16(b, a + 4), 1u);
  EXPECT_EQ(Get16(b, a + 12), u'B');
  const std::size_t original = FindBlock(b, u"OriginalFilename");
  ASSERT_NE(original, std::string::npos);
  // The text has 10 characters, counting both carriage returns, so the stored length is 11
  // characters and not 22 bytes.
  EXPECT_EQ(Get16(b, original + 2), Sample().strings[1].second.size() + 1);

  const std::size_t translation = FindBlock(b, u"Translation");
  ASSERT_NE(translation, std::string::npos);
  // This value is binary, so its length counts bytes: one pair of 16-bit numbers.
  EXPECT_EQ(Get16(b, translation + 2), 4u);
  const std::size_t value = translation + 6 + 2 * 12 + 2;  // key with terminator, padded to 4
  EXPECT_EQ(Get16(b, value), 0x0804u);
  EXPECT_EQ(Get16(b, value + 2), 0x03A8u);

  // FindBlock looks only at multiples of 4, so finding a key is itself the proof of alignment.
  for (const char16_t* key : {u"StringFileInfo", u"080403a8", u"VarFileInfo", u"FileDescription"})
    EXPECT_NE(FindBlock(b, key), std::string::npos) << "every block starts on a 4-byte boundary";
}

TEST(VersionInfo, LooksUpTheFirstTranslationsTable) {
  // Two tables, the translation lists the second one first; strings whose
  // value length counts bytes (as some writers do) still read whole.
  auto block = [](std::u16string key, std::uint16_t type, std::uint16_t value_length, const Bytes& value,
                  std::vector<Bytes> children) {
    // Six bytes are held for the header and filled in last, when the block's full length is known.
    Bytes out(6);
    for (char16_t c : key) Append16(out, c);
    Append16(out, 0);
    PadTo(out, 4);
    out.insert(out.end(), value.begin(), value.end());
    for (const auto& c : children) {
      // Padding goes in front of a child, so it counts towards the parent's length but not towards
      // that of the child before it.
      PadTo(out, 4);
      out.insert(out.end(), c.begin(), c.end());
    }
    Put16(out, 0, static_cast<std::uint16_t>(out.size()));
    Put16(out, 2, value_length);
    Put16(out, 4, type);
    return out;
  };
  auto text = [](std::u16string s) {
    Bytes out;
    for (char16_t c : s) Append16(out, c);
    Append16(out, 0);
    return out;
  };
  Bytes pairs;
  // The first pair names the table that stands second in the resource, so a lookup that simply
  // took the first table would return "english".
  for (std::uint16_t v : {0x0804, 0x03A8, 0x0409, 0x04B0}) Append16(pairs, v);
  // Each word takes 8 characters with its terminator, 16 bytes. The first string declares 8,
  // counting characters, and the second 16, counting bytes. The second table's name also has a
  // capital A, so matching it to the translation must not depend on case.
  const Bytes resource =
      block(u"VS_VERSION_INFO", 0, 0, {},
            {block(u"StringFileInfo", 1, 0, {},
                   {block(u"040904b0", 1, 0, {}, {block(u"OriginalFilename", 1, 8, text(u"english"), {})}),
                    block(u"080403A8", 1, 0, {}, {block(u"OriginalFilename", 1, 16, text(u"chinese"), {})})}),
             block(u"VarFileInfo", 1, 0, {}, {block(u"Translation", 0, 8, pairs, {})})});
  const VersionReadout read = ReadVersionResource(resource);
  EXPECT_FALSE(read.file_version);  // no fixed info
  ASSERT_EQ(read.translations.size(), 2u);
  EXPECT_EQ(read.String(u"OriginalFilename"), u"chinese");
}

// A table alone is not enough: with no translation to select it, the lookup gives nothing instead
// of falling back to the first table.
TEST(VersionInfo, NoTranslationMeansNoStrings) {
  VersionReadout read;
  read.tables.push_back({u"080403a8", {{u"OriginalFilename", u"x"}}});
  EXPECT_FALSE(read.String(u"OriginalFilename"));
}

TEST(VersionInfo, DamagedResourcesAreRefused) {
  const Bytes good = BuildVersionResource(Sample());
  Bytes too_long = good;
  // The root claims 4 bytes more than the buffer holds.
  Put16(too_long, 0, static_cast<std::uint16_t>(good.size() + 4));
  Bytes child_too_long = good;
  // 0xFFF0 is 65520 bytes, far more than the parent block contains.
  Put16(child_too_long, FindBlock(good, u"StringFileInfo"), 0xFFF0);
  Bytes short_length = good;
  // A length of 3 cannot even cover the block's own 6-byte header.
  Put16(short_length, 0, 3);
  Bytes unterminated(good.begin(), good.begin() + 20);
  // Twenty bytes hold the header and the first 7 characters of the key. The length is set to
  // match, so the missing terminator is what must be noticed.
  Put16(unterminated, 0, 20);
  Bytes wrong_root = good;
  Put16(wrong_root, 6, u'X');
  for (const Bytes* bad : {&too_long, &child_too_long, &short_length, &unterminated, &wrong_root})
    EXPECT_THROW(ReadVersionResource(*bad), FormatError);
}

TEST(VersionInfo, TooLongValueIsRefused) {
  VersionResource info = Sample();
  // 40000 characters take 80000 bytes, more than a 16-bit block length can state, although the
  // count of 40001 with the terminator would still fit its own field.
  info.strings.push_back({u"Comments", std::u16string(40000, u'x')});
  EXPECT_THROW(BuildVersionResource(info), FormatError);
}

TEST(VersionInfo, ParsesVersionTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
  };
  // The limits are tested from both sides: 65535 passes and 65536 fails, while 99999999999 would
  // overflow 32 bits and must not wrap into range. Leading zeros are accepted but not kept, so
  // "02" prints as "2".
  const Case cases[] = {
      {"1.0.0.0", true, "1.0.0.0"},
      {"65535.0.1.02", true, "65535.0.1.2"},
      {"1.2.3", false, ""},
      {"1.2.3.4.5", false, ""},
      {"1.2.3.65536", false, ""},
      {"1..3.4", false, ""},
      {"1.2.3.4 ", false, ""},
      {"-1.2.3.4", false, ""},
      {"", false, ""},
      {"a.b.c.d", false, ""},
      {"99999999999.0.0.0", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = FileVersion::Parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok);
    if (v) {
      EXPECT_EQ(v->ToString(), c.back);
    }
  }
}

}  // namespace
