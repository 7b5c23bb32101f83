/*
 * Turns message headers, texts and records into characters from '<' (60) to '{' (123) and back.
 * Each byte is XORed with ScrambleAt of its position, then the bits are regrouped by six, so three
 * bytes become four characters. The public methods are thin wrappers around PackSixBit and
 * UnpackSixBit, with headers going through a fixed little-endian layout on the way. Positions
 * count from zero in each call, so a block has to be decoded from its own first character, not
 * from the middle of a longer string.
 */
#include "account/edcode.hpp"

namespace qg::account {

namespace {

constexpr std::uint8_t kFirstCodeChar = 60;  // '<'

void PutU16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetU16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

// Mask of the bits a character contributes to the next byte, by bit position.
std::uint8_t PendingMask(int bit_position) {
  // After the shift, position 2 leaves six bits waiting, position 4 four and position 6 two.
  switch (bit_position) {
    case 2: return 0xFC;
    case 4: return 0xF0;
    default: return 0xC0;
  }
}

}  // namespace

TMessageHeader MakeHeader(std::uint16_t ident, std::int32_t recog, std::uint16_t param,
                          std::uint16_t tag, std::uint16_t series) {
  TMessageHeader header;
  header.Recog = recog;
  header.Ident = ident;
  header.Param = param;
  header.Tag = tag;
  header.Series = series;
  return header;
}

std::array<std::uint8_t, kHeaderBytes> HeaderToBytes(const TMessageHeader& header) {
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  // Made unsigned so that a negative value shifts out as two's complement: -2 becomes FE FF FF FF.
  const auto recog = static_cast<std::uint32_t>(header.Recog);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(recog >> (8 * i));
  PutU16(&bytes[4], header.Ident);
  PutU16(&bytes[6], header.Param);
  PutU16(&bytes[8], header.Tag);
  PutU16(&bytes[10], header.Series);
  return bytes;
}

TMessageHeader HeaderFromBytes(const std::string& bytes) {
  std::array<std::uint8_t, kHeaderBytes> raw{};
  // Missing bytes stay zero and surplus ones are ignored, so an empty string, as after a failed
  // decode, gives an all-zero header.
  for (std::size_t i = 0; i < raw.size() && i < bytes.size(); ++i) {
    raw[i] = static_cast<std::uint8_t>(bytes[i]);
  }
  std::uint32_t recog = 0;
  for (int i = 0; i < 4; ++i) recog |= static_cast<std::uint32_t>(raw[i]) << (8 * i);
  TMessageHeader header;
  header.Recog = static_cast<std::int32_t>(recog);
  header.Ident = GetU16(&raw[4]);
  header.Param = GetU16(&raw[6]);
  header.Tag = GetU16(&raw[8]);
  header.Series = GetU16(&raw[10]);
  return header;
}

std::string Codec::PackSixBit(const std::uint8_t* source, std::size_t count,
                              std::size_t capacity) const {
  std::string out;
  out.reserve(capacity < count * 2 ? capacity : count * 2);
  int bits = 0;            // bits of the current 3-byte group already used: 0, 2 or 4
  std::uint8_t carry = 0;  // 6-bit value waiting for the next byte
  for (std::size_t i = 0; i < count && out.size() < capacity; ++i) {
    const std::uint8_t x = source[i] ^ ScrambleAt(i);
    // The carried bits sit above the new ones. With the scramble left out, 41 42 43 (hex) gives
    // the values 16, 20, 9 and 3, written as "LPE?".
    const std::uint8_t made = (carry | (x >> (bits + 2))) & 63;
    carry = static_cast<std::uint8_t>(static_cast<std::uint8_t>(x << (6 - bits)) >> 2) & 63;
    bits += 2;
    if (bits < 6) {
      out.push_back(static_cast<char>(made + kFirstCodeChar));
      continue;
    }
    // End of a 3-byte group: two characters, or only the first when the
    // buffer has a single place left.
    out.push_back(static_cast<char>(made + kFirstCodeChar));
    if (out.size() < capacity) out.push_back(static_cast<char>(carry + kFirstCodeChar));
    bits = 0;
    carry = 0;
  }
  // Flushes an unfinished group: one leftover byte takes two characters, two take three. There is
  // no padding mark; the length alone tells the decoder.
  if (bits > 0 && out.size() < capacity) out.push_back(static_cast<char>(carry + kFirstCodeChar));
  return out;
}

std::string Codec::UnpackSixBit(const char* source, std::size_t count,
                                std::size_t capacity) const {
  std::string out;
  int bit_position = 2;
  int gathered = 0;
  std::uint8_t pending = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto code = static_cast<std::uint8_t>(source[i]);
    // One such character throws away the bytes decoded so far as well, so callers never see half a
    // block.
    if (code < kFirstCodeChar) return {};  // not coded text at all
    const std::uint8_t value = static_cast<std::uint8_t>(code - kFirstCodeChar) & 63;
    if (out.size() >= capacity) break;
    if (gathered + 6 >= 8) {
      // out.size() is the index of the byte being made, the same position that PackSixBit used for
      // it. For "LPE?", the value 16 waits as 40 (hex) and the top bits of 20 complete it to 41.
      const std::uint8_t byte = (pending | (value >> (6 - bit_position))) ^ ScrambleAt(out.size());
      out.push_back(static_cast<char>(byte));
      gathered = 0;
      if (bit_position < 6) {
        bit_position += 2;
      } else {
        bit_position = 2;
        // The fourth character of a group is used up completely, so nothing is left pending and a
        // new group begins.
        continue;
      }
    }
    pending = static_cast<std::uint8_t>(value << bit_position) & PendingMask(bit_position);
    gathered += 8 - bit_position;
  }
  // Bits still pending here do not fill a byte and are dropped; after a normal block they are just
  // the zero fill of its last character.
  return out;
}

std::string Codec::EncodeHeader(const TMessageHeader& header) const {
  const auto bytes = HeaderToBytes(header);
  return PackSixBit(bytes.data(), bytes.size(), CodeBufferSize);
}

TMessageHeader Codec::DecodeHeader(const std::string& coded) const {
  return HeaderFromBytes(DecodeBlock(coded));
}

std::string Codec::EncodeText(const std::string& text) const {
  // A long text is cut when the output reaches CodeBufferSize characters, whereas EncodeBlock
  // answers an input of that many bytes with "".
  return PackSixBit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                    CodeBufferSize);
}

std::string Codec::DecodeText(const std::string& coded) const {
  std::string bytes = DecodeBlock(coded);
  const auto zero = bytes.find('\0');
  // The text ends at the first zero byte. Records need DecodeBlock instead, since their zero fill
  // would cut them short here.
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

std::string Codec::EncodeBlock(const void* data, std::size_t length) const {
  if (length >= CodeBufferSize) return {};
  return PackSixBit(static_cast<const std::uint8_t*>(data), length, CodeBufferSize);
}

std::string Codec::DecodeBlock(const std::string& coded) const {
  return UnpackSixBit(coded.data(), coded.size(), CodeBufferSize);
}

}  // namespace qg::account
