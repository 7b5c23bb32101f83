#include "app/config_codec.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace qg {
namespace {

TEST(UnpackSixBit, FourCharactersMakeThreeBytes) {
  EXPECT_EQ(UnpackSixBit("<<<<"), std::string(3, '\0'));
  // "{" is 123 = 60 + 63: all six bits set.
  EXPECT_EQ(UnpackSixBit("{{{{"), "\xFF\xFF\xFF");
}

TEST(UnpackSixBit, IncompleteGroupsAndTheEndOfInput) {
  EXPECT_EQ(UnpackSixBit("{{").size(), 1u);
  EXPECT_EQ(UnpackSixBit("{{"), "\xFF");
  EXPECT_EQ(UnpackSixBit("{{{"), "\xFF\xFF");
  EXPECT_EQ(UnpackSixBit("{"), "");
  EXPECT_EQ(UnpackSixBit(""), "");
  // A character below "<" ends the input.
  EXPECT_EQ(UnpackSixBit("{{{{ {{{{"), "\xFF\xFF\xFF");
  EXPECT_EQ(UnpackSixBit(";{{{{"), "");
  // Only the low six bits of (code - 60) count: 124 ("|") wraps to 0.
  EXPECT_EQ(UnpackSixBit("||||"), std::string(3, '\0'));
}

TEST(UnpackSixBit, StopsAtTheByteLimit) {
  std::string text(20000, '{');
  EXPECT_EQ(UnpackSixBit(text).size(), kMaxDecodedBytes);
}

TEST(PackSixBit, IsTheInverseOfUnpacking) {
  for (std::size_t len = 0; len < 10; ++len) {
    std::string bytes;
    for (std::size_t i = 0; i < len; ++i) bytes.push_back(static_cast<char>(0x5A * (i + 3)));
    std::string text = PackSixBit(bytes);
    EXPECT_EQ(text.size(), len / 3 * 4 + (len % 3 ? len % 3 + 1 : 0));
    EXPECT_EQ(UnpackSixBit(text), bytes) << "length " << len;
  }
}

TEST(DecodeConfigValue, RoundTripsTexts) {
  const std::string texts[] = {
      "http://list.example.com/serverlist.txt",
      "云海山庄",
      "a",
      "",
      std::string(5000, 'x') + "云",
      std::string(kMaxDecodedBytes - 1, 'y'),
  };
  for (const std::string& text : texts) {
    std::string encoded = EncodeConfigValue(text);
    for (char c : encoded) ASSERT_GE(static_cast<unsigned char>(c), 60) << "encoded: " << encoded;
    std::optional<std::string> decoded = DecodeConfigValue(encoded);
    ASSERT_TRUE(decoded.has_value()) << "text of " << text.size() << " bytes";
    EXPECT_EQ(*decoded, text);
  }
}

TEST(DecodeConfigValue, RefusesInvalidInput) {
  const std::string good = EncodeConfigValue("http://list.example.com/");
  const std::string inputs[] = {
      "",                               // nothing to inflate
      " " + good,                       // ends before the first character
      "{",                              // one value: no byte
      "<<<<<<<<<<<<",                   // not a zlib stream
      good.substr(0, good.size() / 2),  // truncated stream: never partial text
      good.substr(0, good.size() - 4),  // the checksum missing
  };
  for (const std::string& input : inputs) EXPECT_FALSE(DecodeConfigValue(input).has_value()) << input;

  std::string damaged = good;
  damaged[good.size() / 2] = damaged[good.size() / 2] == '<' ? '=' : '<';
  EXPECT_FALSE(DecodeConfigValue(damaged).has_value());
}

// The appending form gives the same text behind what the buffer held, and
// leaves the buffer as it was when the value does not decode.
TEST(AppendDecodedConfigValue, AppendsTheTextOrNothing) {
  const std::string encoded = EncodeConfigValue("云海山庄");
  std::string out = "kept:";
  EXPECT_TRUE(AppendDecodedConfigValue(encoded.data(), encoded.size(), out));
  EXPECT_EQ(out, "kept:云海山庄");
  const std::string truncated = encoded.substr(0, encoded.size() - 4);
  EXPECT_FALSE(AppendDecodedConfigValue(truncated.data(), truncated.size(), out));
  EXPECT_FALSE(AppendDecodedConfigValue("", 0, out));
  EXPECT_EQ(out, "kept:云海山庄");
}

TEST(DecodeConfigValue, IgnoresWhatFollowsTheEncodedText) {
  const std::string encoded = EncodeConfigValue("abc");
  EXPECT_EQ(DecodeConfigValue(encoded + " trailing words"), "abc");
}

// Encodes raw bytes, NULs and all, without the encoder's checks.
std::string EncodeRaw(const std::string& bytes) {
  uLongf len = compressBound(static_cast<uLong>(bytes.size()));
  std::string stream(len, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(stream.data()), &len,
                     reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size())),
            Z_OK);
  stream.resize(len);
  return PackSixBit(ScrambleBytes(stream));
}

// A zlib stream of `text`, with a chance to change its bytes before packing.
std::string ZlibStream(const std::string& text) {
  uLongf len = compressBound(static_cast<uLong>(text.size()));
  std::string stream(len, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(stream.data()), &len, reinterpret_cast<const Bytef*>(text.data()),
                     static_cast<uLong>(text.size())),
            Z_OK);
  stream.resize(len);
  return stream;
}
std::string Pack(const std::string& stream) { return PackSixBit(ScrambleBytes(stream)); }

TEST(DecodeConfigValue, ChecksTheStreamHeaderAndChecksum) {
  const std::string good = ZlibStream("http://list.example.com/");
  ASSERT_EQ(DecodeConfigValue(Pack(good)), "http://list.example.com/");

  std::string wrong_checksum = good;
  wrong_checksum.back() = static_cast<char>(wrong_checksum.back() ^ 1);
  EXPECT_FALSE(DecodeConfigValue(Pack(wrong_checksum)).has_value());

  std::string wrong_header_check = good;
  wrong_header_check[1] = static_cast<char>(wrong_header_check[1] + 1);
  EXPECT_FALSE(DecodeConfigValue(Pack(wrong_header_check)).has_value());

  // 0x78 0xBB passes the header check but asks for a preset dictionary.
  std::string wants_dictionary = good;
  wants_dictionary[1] = static_cast<char>(0xBB);
  ASSERT_EQ((0x78 * 256 + 0xBB) % 31, 0);
  EXPECT_FALSE(DecodeConfigValue(Pack(wants_dictionary)).has_value());

  // Bytes behind the checksum are not part of the stream.
  EXPECT_EQ(DecodeConfigValue(Pack(good + "xyz")), "http://list.example.com/");
}

// A zlib stream of `text` made with the given level and strategy, in two
// pieces when `flush_midway` (a sync flush puts an empty stored block between
// them): the decoder must take every block kind a writer may choose.
std::string DeflatedWith(const std::string& text, int level, int strategy, bool flush_midway) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  std::string stream(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(stream.data());
  z.avail_out = static_cast<uInt>(stream.size());
  const std::size_t half = flush_midway ? text.size() / 2 : text.size();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(half);
  EXPECT_EQ(deflate(&z, flush_midway ? Z_SYNC_FLUSH : Z_NO_FLUSH), Z_OK);
  z.avail_in = static_cast<uInt>(text.size() - half);
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  stream.resize(z.total_out);
  deflateEnd(&z);
  return stream;
}

TEST(DecodeConfigValue, InflatesEveryKindOfDeflateBlock) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "10.0." + std::to_string(i % 7) + "." + std::to_string(i) + ",云海;";
  const struct {
    const char* what;
    int level, strategy;
    bool flush_midway;
  } cases[] = {
      {"stored", 0, Z_DEFAULT_STRATEGY, false},    {"stored, two blocks", 0, Z_DEFAULT_STRATEGY, true},
      {"fixed Huffman", 6, Z_FIXED, false},        {"Huffman only", 6, Z_HUFFMAN_ONLY, false},
      {"dynamic Huffman", 9, Z_DEFAULT_STRATEGY, false}, {"dynamic, flushed midway", 9, Z_DEFAULT_STRATEGY, true},
      {"run lengths", 6, Z_RLE, true},
  };
  for (const auto& c : cases) {
    for (const std::string& value : {text, std::string("a"), text.substr(0, 40)}) {
      EXPECT_EQ(DecodeConfigValue(Pack(DeflatedWith(value, c.level, c.strategy, c.flush_midway))), value)
          << c.what << ", " << value.size() << " bytes";
    }
  }
}

TEST(DecodeConfigValue, RefusesResultsOfTheLimitOrMore) {
  EXPECT_EQ(DecodeConfigValue(EncodeRaw(std::string(kMaxDecodedBytes - 1, 'z'))).value_or("?").size(),
            kMaxDecodedBytes - 1);
  EXPECT_FALSE(DecodeConfigValue(EncodeRaw(std::string(kMaxDecodedBytes, 'z'))).has_value());
  EXPECT_FALSE(DecodeConfigValue(EncodeRaw(std::string(1 << 20, 'z'))).has_value());
  // The text ends at the first NUL; what follows it does not count.
  EXPECT_EQ(DecodeConfigValue(EncodeRaw(std::string("abc\0", 4) + std::string(50000, 'q'))), "abc");
  EXPECT_FALSE(
      DecodeConfigValue(EncodeRaw(std::string(kMaxDecodedBytes, 'z') + std::string(1, '\0'))).has_value());
}

// Behind the NUL a stream could still inflate to any size (13 KB of value
// gave 10 MB): the whole stream must inflate to less than kMaxInflatedBytes.
TEST(DecodeConfigValue, RefusesStreamsThatInflateBeyondTheBoundBehindTheNul) {
  const std::string text("abc\0", 4);
  EXPECT_EQ(DecodeConfigValue(EncodeRaw(text + std::string(kMaxInflatedBytes - 1 - text.size(), 'q'))), "abc");
  EXPECT_FALSE(DecodeConfigValue(EncodeRaw(text + std::string(kMaxInflatedBytes - text.size(), 'q'))).has_value());
  const std::string bomb = EncodeRaw(text + std::string(10 << 20, 'q'));
  EXPECT_LT(bomb.size(), 20000u);
  EXPECT_FALSE(DecodeConfigValue(bomb).has_value());
}

TEST(DecodeConfigValue, OverwritesTheFirstStreamByte) {
  // Whatever the first byte carries, the decoder reads a zlib header there.
  std::string bytes = UnpackSixBit(EncodeConfigValue("abc"));
  bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
  EXPECT_EQ(DecodeConfigValue(PackSixBit(bytes)), "abc");
}

TEST(EncodeConfigValue, RefusesWhatCannotComeBack) {
  EXPECT_THROW(EncodeConfigValue(std::string(kMaxDecodedBytes, 'z')), std::length_error);
  EXPECT_THROW(EncodeConfigValue(std::string("a\0b", 3)), std::invalid_argument);
}

TEST(ScrambleBytes, DescrambleUndoesIt) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(DescrambleBytes(ScrambleBytes(all)), all);
  EXPECT_NE(ScrambleBytes(all), all);
}

}  // namespace
}  // namespace qg
