#include "app/predecoded_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/config_codec.hpp"
#include "support/xml_escape.hpp"

namespace qg {
namespace {

// A text whose encoding needs at least one escape in XML, and that encoding.
std::pair<std::string, std::string> NeedingAnEscape(const std::string& stem) {
  for (int i = 0;; ++i) {
    const std::string text = stem + std::to_string(i);
    std::string encoded = EncodeConfigValue(text);
    if (encoded.find('<') != std::string::npos) return {text, encoded};
  }
}

// What a reader asks for: the value at `raw_at` (where its raw text starts
// in the document) as the XML reader gives it.
std::optional<std::string> FindIn(const DecodedSlice& slice, std::size_t raw_at, const std::string& encoded) {
  std::size_t hint = 0;
  const std::optional<std::string_view> found = slice.Find(raw_at, encoded, hint);
  return found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
}

// A document of `count` elements, each with one attribute holding the
// encoding of text_of(i), and where each of those values starts.
struct ValuesDocument {
  std::string text;
  std::vector<std::pair<std::size_t, std::string>> values;  // place, encoded value
};

template <class TextOf>
ValuesDocument MakeValues(int count, TextOf text_of) {
  ValuesDocument document;
  for (int i = 0; i < count; ++i) {
    const std::string encoded = EncodeConfigValue(text_of(i));
    document.text += "<V X=\"";
    document.values.emplace_back(document.text.size(), encoded);
    document.text += Escape(encoded) + "\"/>";
  }
  return document;
}

TEST(DecodedSlice, FindsTheAttributeValuesItDecoded) {
  const std::string plain = EncodeConfigValue("10.0.0.1,10.0.0.9");
  const auto [name, escaped] = NeedingAnEscape("云海山庄");
  const std::string text = EncodeConfigValue("电信线路");
  const std::string document = "<S Name=\"" + Escape(escaped) + "\"><E Addrs=\"" + plain + "\" Port=\"" +
                               Escape(plain) + "\" Check=\"3\" Odd=\"x y\">" + Escape(text) + "</E></S>";
  DecodedSlice slice;
  slice.Scan(document, 0, document.size());

  const std::size_t name_at = document.find("Name=\"") + 6;
  const std::size_t addrs_at = document.find("Addrs=\"") + 7;
  const std::size_t port_at = document.find("Port=\"") + 6;
  EXPECT_EQ(FindIn(slice, name_at, escaped), name);
  EXPECT_EQ(FindIn(slice, addrs_at, plain), "10.0.0.1,10.0.0.9");
  EXPECT_EQ(FindIn(slice, port_at, plain), "10.0.0.1,10.0.0.9");  // a repeated value, decoded once

  // Anything else is not there: another text at a known place, a place
  // where no value starts, values that do not decode, and element text.
  EXPECT_FALSE(FindIn(slice, addrs_at, plain + "<"));
  EXPECT_FALSE(FindIn(slice, name_at, Escape(escaped)));  // the raw text, escapes unresolved
  EXPECT_FALSE(FindIn(slice, addrs_at + 1, plain.substr(1)));
  EXPECT_FALSE(FindIn(slice, document.find("Check=\"") + 7, "3"));
  EXPECT_FALSE(FindIn(slice, document.find("Odd=\"") + 5, "x y"));
  EXPECT_FALSE(FindIn(slice, document.find(Escape(text)), text));
}

// A slice takes the values that start in it, whole, and only those.
TEST(DecodedSlice, TakesTheValuesThatStartInIt) {
  const std::string first = EncodeConfigValue("first"), second = EncodeConfigValue("second");
  const std::string document = "<E A=\"" + first + "\" B=\"" + second + "\"/>";
  const std::size_t first_at = document.find(first), second_at = document.find(second);
  DecodedSlice slice;
  slice.Scan(document, 0, first_at + 1);  // ends inside the first value
  EXPECT_EQ(FindIn(slice, first_at, first), "first");
  EXPECT_FALSE(FindIn(slice, second_at, second));

  slice.Scan(document, first_at + 1, document.size());  // starts inside it
  EXPECT_FALSE(FindIn(slice, first_at, first));
  EXPECT_EQ(FindIn(slice, second_at, second), "second");
}

// The reader's hint: a find moves it on, and a find behind it or far ahead
// of it still works.
TEST(DecodedSlice, FindsValuesInAnyOrderWhateverTheHint) {
  const auto [document, values] = MakeValues(40, [](int i) { return "value " + std::to_string(i); });
  DecodedSlice slice;
  slice.Scan(document, 0, document.size());
  std::size_t hint = 0;
  for (int i : {0, 1, 2, 39, 5, 4, 20, 21, 0}) {
    const std::optional<std::string_view> found = slice.Find(values[i].first, values[i].second, hint);
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(*found, "value " + std::to_string(i));
  }
}

TEST(DecodedSlice, StopsWhenAsked) {
  const std::string encoded = EncodeConfigValue("value");
  const std::string document = "<V X=\"" + encoded + "\"/>";
  std::stop_source stop;
  stop.request_stop();
  DecodedSlice slice;
  slice.Scan(document, 0, document.size(), stop.get_token());
  EXPECT_FALSE(FindIn(slice, document.find(encoded), encoded));
}

// Short values that inflate to kilobytes do not make the scan hold
// megabytes: past its budget it leaves the rest to the reader.
TEST(DecodedSlice, LeavesTheRestOnceItsBudgetIsSpent) {
  const auto [document, values] = MakeValues(200, [](int i) { return std::to_string(i) + std::string(9000, 'a'); });
  ASSERT_LT(document.size(), 30000u);  // 1.8 MB of text behind it
  DecodedSlice slice;
  slice.Scan(document, 0, document.size());
  EXPECT_TRUE(FindIn(slice, values.front().first, values.front().second));
  EXPECT_FALSE(FindIn(slice, values.back().first, values.back().second));
}

TEST(PartBegin, CutsInEqualParts) {
  EXPECT_EQ(PartBegin(100, 0, 4), 0u);
  EXPECT_EQ(PartBegin(100, 1, 4), 25u);
  EXPECT_EQ(PartBegin(100, 3, 4), 75u);
  EXPECT_EQ(PartBegin(100, 4, 4), 100u);
  EXPECT_EQ(PartBegin(7, 1, 1), 7u);
  EXPECT_EQ(PartBegin(7, 0, 0), 0u);
}

// Every value of the document is found, whichever scan's part it is in, once
// all scans have run; a scan that never ran leaves its parts to the reader.
TEST(PredecodedValues, ScansCoverTheWholeDocument) {
  const auto [document, values] = MakeValues(300, [](int i) { return "server " + std::to_string(i); });
  for (unsigned scans : {1u, 3u, 7u}) {
    PredecodedValues ahead;
    ahead.Prepare(document, scans);
    for (unsigned scan = 0; scan < scans; ++scan) ahead.Scan(scan, {});
    PredecodedValues::Cursor cursor;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::optional<std::string_view> found = ahead.Find(values[i].first, values[i].second, cursor);
      ASSERT_TRUE(found) << scans << " scans, value " << i;
      EXPECT_EQ(*found, "server " + std::to_string(i));
    }
  }
  PredecodedValues none;
  none.Prepare(document, 3);
  none.Scan(1, {});  // scans 0 and 2 never ran
  PredecodedValues::Cursor cursor;
  EXPECT_FALSE(none.Find(values.front().first, values.front().second, cursor));
  EXPECT_FALSE(none.Find(values.back().first, values.back().second, cursor));
  const auto& in_part_two = values[values.size() * 5 / 8];  // scan 1's own part: the third quarter
  EXPECT_TRUE(none.Find(in_part_two.first, in_part_two.second, cursor));
}

}  // namespace
}  // namespace qg
