#pragma once
// The login gate's message coding: a 12-byte header record and a six-bit
// text coding with a per-byte scramble, so that every coded character lies
// between '<' (60) and '{' (123) and never collides with the framing
// characters '#', '!', '*', '+', digits or blanks.
//
// Texts are byte strings (GBK); one character is one byte. Each Encode call
// codes one block: the scramble index starts at 0 again, so a message made of
// several blocks must be decoded block by block at the same boundaries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qg::account {

// Working buffer of every coding operation, and the most characters (or
// bytes) that one operation produces.
inline constexpr std::size_t CodeBufferSize = 30000;

inline constexpr std::size_t kHeaderBytes = 12;
inline constexpr std::size_t kHeaderChars = 16;  // 12 bytes coded

struct TMessageHeader {
  std::int32_t Recog = 0;   // result code in replies, 0 in requests
  std::uint16_t Ident = 0;  // message kind
  std::uint16_t Param = 0;
  std::uint16_t Tag = 0;
  std::uint16_t Series = 0;

  bool operator==(const TMessageHeader&) const = default;
};

TMessageHeader MakeHeader(std::uint16_t ident, std::int32_t recog, std::uint16_t param,
                          std::uint16_t tag, std::uint16_t series);

// The 12 bytes on the wire, little-endian, no gaps.
std::array<std::uint8_t, kHeaderBytes> HeaderToBytes(const TMessageHeader& header);
// Reads the first 12 bytes of `bytes`; bytes it does not supply read as zero.
TMessageHeader HeaderFromBytes(const std::string& bytes);

// The coding, bound to the scramble offset shared with the login gate
// (qg::Settings::scramble_offset). Stateless apart from that value.
class Codec {
 public:
  explicit Codec(std::uint8_t scramble_offset) : offset_(scramble_offset) {}

  std::uint8_t scramble_offset() const { return offset_; }

  // Always 16 characters.
  std::string EncodeHeader(const TMessageHeader& header) const;
  // Decodes the whole text and takes the first 12 bytes; a text that does
  // not decode gives a header of zeros.
  TMessageHeader DecodeHeader(const std::string& coded) const;

  // All bytes of `text` as one block; the result stops at CodeBufferSize
  // characters.
  std::string EncodeText(const std::string& text) const;
  // One block; the bytes before the first zero byte.
  std::string DecodeText(const std::string& coded) const;

  // `length` bytes as one block; CodeBufferSize bytes or more give "".
  std::string EncodeBlock(const void* data, std::size_t length) const;
  std::string EncodeBlock(const std::string& bytes) const {
    return EncodeBlock(bytes.data(), bytes.size());
  }
  // One block, every decoded byte (zeros included). Used to read fixed
  // records back.
  std::string DecodeBlock(const std::string& coded) const;

  // The two cores. PackSixBit turns `count` bytes into at most `capacity`
  // characters; UnpackSixBit turns `count` characters into at most
  // `capacity` bytes, and gives "" when any character is below '<'.
  std::string PackSixBit(const std::uint8_t* source, std::size_t count,
                         std::size_t capacity) const;
  std::string UnpackSixBit(const char* source, std::size_t count, std::size_t capacity) const;

 private:
  std::uint8_t ScrambleAt(std::size_t index) const {
    return static_cast<std::uint8_t>((offset_ + index) & 0xFF);
  }

  std::uint8_t offset_;
};

}  // namespace qg::account
