/*
 * Checks the coding of message bytes as printable text and the byte layout of message headers,
 * with worked examples, round trips and limits. Byte i of a block is XORed with (offset + i) mod
 * 256, the bits are cut into groups of six from the top, and each group plus 60 gives a character
 * from '<' to '{'. ScrambleBytes cancels the XOR to expose the packing, and RandomBytes supplies
 * repeatable data. The scramble index starts again with each block, so text has to be decoded on
 * the boundaries it was encoded with. Unusable input comes out as an empty string, a zeroed header
 * or a shortened result.
 */
#include "account/edcode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qg::account {
namespace {

constexpr std::uint8_t kOffset = 0x2B;

// Bytes that equal the scramble values (or their complement), so the coded
// result shows the bare six-bit packing.
std::string ScrambleBytes(std::uint8_t offset, std::size_t count, bool complement) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    // The sum wraps like the codec's own index: offset 0xFE gives FE, FF, 00. The complement is
    // computed as an int and cut back to its low byte, so 0x2B becomes 0xD4.
    auto value = static_cast<std::uint8_t>((offset + i) & 0xFF);
    bytes.push_back(static_cast<char>(complement ? ~value : value));
  }
  return bytes;
}

// The fixed seed makes a failure repeatable. A shorter result is a prefix of a longer one with the
// same seed, and any byte value can occur, zero included.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(gen() & 0xFF));
  return bytes;
}

TEST(Edcode, HeaderBytesAreLittleEndianWithoutGaps) {
  // Every byte of the small fields differs, so a swapped field or byte order shows. Recog comes
  // first in the bytes although MakeHeader takes it second; -2 is stored as FE FF FF FF.
  const auto bytes = HeaderToBytes(MakeHeader(0x0102, -2, 0x0304, 0x0506, 0x0708));
  const std::array<std::uint8_t, 12> expected = {0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01,
                                                 0x04, 0x03, 0x06, 0x05, 0x08, 0x07};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(HeaderFromBytes(std::string(bytes.begin(), bytes.end())),
            MakeHeader(0x0102, -2, 0x0304, 0x0506, 0x0708));
}

TEST(Edcode, MakeHeaderTakesIdentFirst) {
  const TMessageHeader header = MakeHeader(87, 5, 6, 7, 8);
  EXPECT_EQ(header.Ident, 87);
  EXPECT_EQ(header.Recog, 5);
  EXPECT_EQ(header.Param, 6);
  EXPECT_EQ(header.Tag, 7);
  EXPECT_EQ(header.Series, 8);
}

TEST(Edcode, RequestHeaderRoundTrips) {
  const Codec codec(kOffset);
  // Twelve header bytes are 96 bits, which make exactly 16 characters with no bits left over.
  const std::string coded = codec.EncodeHeader(MakeHeader(87, 0, 0, 0, 0));
  ASSERT_EQ(coded.size(), 16u);
  const TMessageHeader header = codec.DecodeHeader(coded);
  EXPECT_EQ(header.Ident, 87);
  EXPECT_EQ(header.Recog, 0);
  EXPECT_EQ(header.Param, 0);
  EXPECT_EQ(header.Tag, 0);
  EXPECT_EQ(header.Series, 0);
  // A negative result code survives as well.
  EXPECT_EQ(codec.DecodeHeader(codec.EncodeHeader(MakeHeader(5067, -4, 0, 0, 0))).Recog, -4);
}

TEST(Edcode, BitsArePackedMostSignificantFirst) {
  // Offset 0: bytes 01 02 03 are scrambled with 0, 1, 2 into 01 03 01,
  // whose bits 000000 010000 001100 000001 give the characters 60+0, 60+16,
  // 60+12, 60+1.
  const Codec codec(0);
  EXPECT_EQ(codec.EncodeBlock(std::string("\x01\x02\x03", 3)), "<LH=");
}

TEST(Edcode, ZeroAndFullBitsGiveTheEndsOfTheAlphabet) {
  // With offset 0xFE the scramble value passes 0xFF inside the three bytes. XOR with itself leaves
  // zero bits, the character 60; XOR with the complement leaves 63 in each group, the character
  // 123.
  for (std::uint8_t offset : {std::uint8_t{0}, kOffset, std::uint8_t{0xFE}}) {
    const Codec codec(offset);
    EXPECT_EQ(codec.EncodeBlock(ScrambleBytes(offset, 3, false)), "<<<<") << int(offset);
    EXPECT_EQ(codec.EncodeBlock(ScrambleBytes(offset, 3, true)), "{{{{") << int(offset);
  }
}

TEST(Edcode, ScrambleIndexWrapsAfter256Bytes) {
  const Codec codec(kOffset);
  // From 0x2B the value reaches 0xFF at index 212 and is 0 again at 213. The 300 bytes are 2400
  // bits, or 400 characters; an index that failed to wrap would break the run of '<'.
  EXPECT_EQ(codec.EncodeBlock(ScrambleBytes(kOffset, 300, false)), std::string(400, '<'));
}

TEST(Edcode, BlockSizes) {
  const Codec codec(kOffset);
  // The character count is bytes * 8 / 6 rounded up: 158 bytes are 1264 bits, so 210 full groups
  // and a padded one make 211.
  const struct {
    std::size_t bytes, chars;
  } cases[] = {{12, 16}, {158, 211}, {110, 147}, {1, 2}, {2, 3}, {3, 4}, {0, 0}};
  for (const auto& c : cases) {
    const std::string coded = codec.EncodeBlock(RandomBytes(c.bytes, 1));
    EXPECT_EQ(coded.size(), c.chars) << c.bytes << " bytes";
    for (char ch : coded) {
      EXPECT_GE(static_cast<unsigned char>(ch), '<');
      EXPECT_LE(static_cast<unsigned char>(ch), '{');
    }
  }
}

TEST(Edcode, BlocksRoundTripAtEveryLength) {
  for (std::uint8_t offset : {std::uint8_t{0}, kOffset, std::uint8_t{0xFF}}) {
    const Codec codec(offset);
    // The range covers all three remainders of a length divided by 3 and goes past 256, where the
    // scramble values repeat.
    for (std::size_t length = 0; length <= 260; ++length) {
      const std::string bytes = RandomBytes(length, static_cast<unsigned>(length));
      ASSERT_EQ(codec.DecodeBlock(codec.EncodeBlock(bytes)), bytes) << length;
    }
  }
}

TEST(Edcode, TrailingCharactersDecodeToWholeBytesOnly) {
  const Codec codec(kOffset);
  const std::string four = codec.EncodeBlock(std::string("abc"));
  // Two characters carry 12 bits, one byte and 4 spare bits; three carry 18, two bytes and 2 spare
  // bits; a single one has only 6 bits and gives nothing.
  EXPECT_EQ(codec.DecodeBlock(four.substr(0, 2)).size(), 1u);
  EXPECT_EQ(codec.DecodeBlock(four.substr(0, 3)).size(), 2u);
  EXPECT_EQ(codec.DecodeBlock(four.substr(0, 1)), "");
  EXPECT_EQ(codec.DecodeBlock(four.substr(0, 2)), "a");
}

TEST(Edcode, TextWithACharacterBelowTheAlphabetDecodesToNothing) {
  const Codec codec(kOffset);
  const std::string coded = codec.EncodeText("hello world");
  // '1', '!' and the space all lie below '<' (60). One of them at the start, inside or at the end
  // spoils the whole text, not just the bytes near it.
  for (const std::string& bad : {coded.substr(0, 4) + "1" + coded.substr(4), "1" + coded,
                                 coded + "!", coded.substr(0, 8) + " " + coded.substr(8)}) {
    EXPECT_EQ(codec.DecodeText(bad), "") << bad;
  }
  // Sixteen '<' would decode to the scramble values 2B, 2C and so on, so an all-zero header can
  // only come from the rejected last character.
  const TMessageHeader zeros;
  EXPECT_EQ(codec.DecodeHeader("<<<<<<<<<<<<<<<1"), zeros);
}

TEST(Edcode, DecodeTextStopsAtTheFirstZeroByte) {
  const Codec codec(kOffset);
  // The explicit length 9 keeps the zero byte and "word" in the string; built from the literal
  // alone it would end at "pass".
  EXPECT_EQ(codec.DecodeText(codec.EncodeBlock(std::string("pass\0word", 9))), "pass");
  EXPECT_EQ(codec.DecodeText(""), "");
}

TEST(Edcode, DecodeHeaderReadsMissingBytesAsZero) {
  const Codec codec(kOffset);
  // The nines would show up if the fields beyond the cut were read from anywhere but the text.
  const std::string coded = codec.EncodeHeader(MakeHeader(5066, 0x01020304, 9, 9, 9));
  // 8 characters give 6 bytes: Recog and Ident survive, the rest is zero.
  const TMessageHeader header = codec.DecodeHeader(coded.substr(0, 8));
  EXPECT_EQ(header, MakeHeader(5066, 0x01020304, 0, 0, 0));
}

TEST(Edcode, OneBlockAndTwoBlocksDifferAfterTheFirst) {
  const Codec codec(kOffset);
  // Six bytes fill eight characters exactly, so both forms have equal length and the second part
  // starts at character 8. There 'g' (0x67) is XORed with 0x31 in the single block but with 0x2B
  // in a block of its own.
  const std::string first = "abcdef", second = "ghijkl";
  const std::string whole = codec.EncodeText(first + second);
  const std::string split = codec.EncodeText(first) + codec.EncodeText(second);
  ASSERT_EQ(whole.size(), split.size());
  EXPECT_EQ(whole.substr(0, 8), split.substr(0, 8));
  EXPECT_NE(whole.substr(8), split.substr(8));
  // Each block decodes only on its own boundary.
  EXPECT_EQ(codec.DecodeText(split.substr(8)), second);
  EXPECT_NE(codec.DecodeText(whole.substr(8)), second);
}

TEST(Edcode, DifferentOffsetsGiveDifferentTexts) {
  EXPECT_NE(Codec(1).EncodeText("same"), Codec(2).EncodeText("same"));
  // A wrong offset is not detected, it just yields other bytes: 's' (0x73) is sent as 0x71 under
  // offset 2 and read as 0x70, 'p', under offset 1.
  EXPECT_NE(Codec(1).DecodeText(Codec(2).EncodeText("same")), "same");
}

TEST(Edcode, BufferLimits) {
  const Codec codec(kOffset);
  // Input as long as the buffer is refused outright, while one byte less is accepted and its
  // output cut at the buffer size, though 29999 bytes would need 39999 characters.
  EXPECT_EQ(codec.EncodeBlock(std::string(CodeBufferSize, 'x')), "");
  EXPECT_EQ(codec.EncodeBlock(std::string(CodeBufferSize + 5, 'x')), "");
  EXPECT_EQ(codec.EncodeBlock(std::string(CodeBufferSize - 1, 'x')).size(), CodeBufferSize);
  // 22500 bytes fill the buffer exactly; more are cut off.
  EXPECT_EQ(codec.EncodeText(std::string(22500, 'x')).size(), CodeBufferSize);
  // Random bytes make the comparison depend on the content of the kept part, not just on its
  // length.
  const std::string long_text = RandomBytes(22600, 7);
  const std::string coded = codec.EncodeText(long_text);
  EXPECT_EQ(coded, codec.EncodeText(long_text.substr(0, 22500)));
  // Decoding stops at 30000 bytes.
  EXPECT_EQ(codec.DecodeBlock(std::string(40004, '<')).size(), CodeBufferSize);
}

TEST(Edcode, PackStopsWhenTheOutputIsFull) {
  const Codec codec(kOffset);
  const std::string bytes = RandomBytes(6, 3);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::string full = codec.PackSixBit(data, 6, 100);
  ASSERT_EQ(full.size(), 8u);
  // Each smaller capacity must give a prefix of the full text: packing stops between characters
  // and does not fail.
  for (std::size_t capacity = 0; capacity <= 8; ++capacity) {
    EXPECT_EQ(codec.PackSixBit(data, 6, capacity), full.substr(0, capacity)) << capacity;
  }
  const std::string coded = full;
  // The last argument limits decoded bytes, not characters read, so 4 of the 6 bytes come back.
  EXPECT_EQ(codec.UnpackSixBit(coded.data(), coded.size(), 4), bytes.substr(0, 4));
}

}  // namespace
}  // namespace qg::account
