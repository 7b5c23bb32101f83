#include "platform/encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qg {
namespace {

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(Encoding, GbkAndUtf8RoundTrip) {
  // Narrow literals are stored as GBK in our programs; u8 literals stay UTF-8.
  const std::string gbk = "云海山庄 v1.0";
  EXPECT_EQ(gbk.substr(0, 2), "\xD4\xC6");  // 云 in code page 936
  EXPECT_EQ(enc::GbkToUtf8(gbk), Utf8(u8"云海山庄 v1.0"));
  EXPECT_EQ(enc::Utf8ToGbk(Utf8(u8"云海山庄 v1.0")), gbk);
  EXPECT_EQ(enc::GbkToUtf8(""), "");
}

TEST(Encoding, GbkAndUtf16RoundTrip) {
  const std::string gbk = "加载配置信息失败！";
  std::u16string utf16 = enc::GbkToUtf16(gbk);
  EXPECT_EQ(utf16, u"加载配置信息失败！");
  EXPECT_EQ(enc::Utf16ToGbk(utf16), gbk);
  EXPECT_EQ(enc::GbkToUtf16("\x80"), u"\u20AC");  // code page 936 has the euro sign
}

TEST(Encoding, InvalidInputConvertsAsFarAsPossible) {
  // A lead byte without its trail byte at the end, and unmappable characters.
  std::u16string cut = enc::GbkToUtf16("ab\xD4");
  EXPECT_EQ(cut.substr(0, 2), u"ab");
  EXPECT_EQ(cut.size(), 3u);
  EXPECT_EQ(enc::Utf16ToGbk(u"a\u00C5b"), "a?b");  // no GBK form
  EXPECT_EQ(enc::Utf8ToGbk("a\xFF" "b"), "a?b");
}

}  // namespace
}  // namespace qg
