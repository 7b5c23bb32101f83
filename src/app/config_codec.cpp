// Encoded values: six-bit text -> scrambled bytes -> zlib stream -> GBK text.
#include "app/config_codec.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace qg {
namespace {

// ---------------------------------------------------------------------------
// The scramble constants. Every published launcher and server list depends on
// them: changing any value makes all existing encoded values unreadable.
// Descrambling one byte b:
//   b ^= kKeyA; b ^= kKeyB; b = kSubstitution[b]; b ^= kKeyC; b = rotate_right(b, kRotation)
// ---------------------------------------------------------------------------
constexpr std::uint16_t kKeySeed = 0x5A3C;
constexpr std::uint8_t kKeyA = static_cast<std::uint8_t>((kKeySeed >> 8) + (kKeySeed & 0xFF));
constexpr std::uint8_t kKeyB = 0xA7;
constexpr std::uint8_t kKeyC = 0x3D;
constexpr int kRotation = 3;
constexpr std::array<std::uint8_t, 256> kSubstitution = {
    0x75, 0xAC, 0xD5, 0xC1, 0xD3, 0x7A, 0x02, 0x14, 0xB8, 0x56, 0xA9, 0x0B, 0xF8, 0x97, 0xED, 0x57,
    0xBE, 0xC2, 0x3C, 0x08, 0xBB, 0x35, 0xA2, 0xF2, 0xCC, 0x12, 0xA5, 0xB9, 0x6C, 0xBD, 0xD0, 0xCB,
    0x5A, 0x00, 0xE1, 0x15, 0x4F, 0xA6, 0x0A, 0xAB, 0xEE, 0x72, 0x85, 0x92, 0xFC, 0xDD, 0xE6, 0x36,
    0x40, 0x0F, 0x2D, 0x9A, 0x6A, 0x9B, 0xCF, 0x98, 0x44, 0xA0, 0xC0, 0xD7, 0xF9, 0x88, 0x2E, 0x37,
    0xDF, 0x83, 0xD6, 0x09, 0x18, 0xDE, 0x28, 0xCA, 0x89, 0x2B, 0xE0, 0x86, 0x20, 0x45, 0xF6, 0x5D,
    0xFF, 0x55, 0x27, 0xC3, 0x8A, 0x3A, 0x58, 0x74, 0x65, 0xDA, 0x48, 0xE2, 0x7C, 0xB0, 0x8B, 0xAE,
    0x2A, 0x99, 0x68, 0x13, 0x6F, 0x71, 0xC4, 0xB5, 0x63, 0x1B, 0x70, 0x81, 0x91, 0xD4, 0xDB, 0x9F,
    0xD2, 0x7B, 0x8F, 0x06, 0x41, 0x2F, 0xEF, 0x22, 0x64, 0x7E, 0xBC, 0x1C, 0x6B, 0xB3, 0x4E, 0x93,
    0x80, 0x04, 0xE7, 0xD1, 0xA7, 0x4C, 0x17, 0x47, 0x60, 0xF0, 0xE3, 0x0E, 0xA8, 0x49, 0x82, 0x2C,
    0x67, 0x0C, 0x77, 0xAA, 0x1D, 0xB2, 0xC8, 0xB4, 0x32, 0x01, 0x78, 0x51, 0x3D, 0xEB, 0x25, 0x10,
    0x05, 0x95, 0x79, 0x5C, 0x94, 0xBF, 0x6E, 0xA1, 0x96, 0x8C, 0x90, 0x1E, 0x76, 0x6D, 0x5B, 0x5E,
    0xEC, 0xBA, 0xFD, 0x9E, 0x7F, 0xF7, 0xF4, 0x66, 0xB1, 0x03, 0x7D, 0x29, 0xFB, 0xF1, 0x31, 0xA3,
    0x9D, 0xFA, 0x38, 0xAF, 0x73, 0x59, 0xF5, 0x42, 0x4D, 0x4B, 0xE9, 0xC5, 0xE4, 0xC7, 0x21, 0x24,
    0x3E, 0x11, 0x1A, 0x3F, 0xCE, 0x0D, 0xB6, 0x39, 0x9C, 0x43, 0x5F, 0x4A, 0x46, 0xEA, 0x26, 0xDC,
    0xE5, 0x87, 0xD9, 0x19, 0x53, 0xFE, 0xC9, 0xA4, 0x33, 0x84, 0x50, 0x30, 0xF3, 0x3B, 0x1F, 0xCD,
    0xE8, 0x23, 0x16, 0x52, 0xD8, 0x8E, 0x62, 0x69, 0x61, 0x8D, 0x34, 0xC6, 0xAD, 0x54, 0xB7, 0x07,
};

constexpr bool IsPermutation(const std::array<std::uint8_t, 256>& table) {
  std::array<bool, 256> seen{};
  for (std::uint8_t value : table) {
    if (seen[value]) return false;
    seen[value] = true;
  }
  return true;
}
static_assert(IsPermutation(kSubstitution), "the substitution table must be a permutation");
static_assert(kRotation > 0 && kRotation < 8);

constexpr std::uint8_t RotateRight(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b >> n) | (b << (8 - n)));
}

// The whole descramble of one byte as one table, and its inverse.
constexpr std::array<std::uint8_t, 256> MakeDescrambleTable() {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(i);
    b ^= kKeyA;
    b ^= kKeyB;
    b = kSubstitution[b];
    b ^= kKeyC;
    table[i] = RotateRight(b, kRotation);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kDescramble = MakeDescrambleTable();

constexpr std::array<std::uint8_t, 256> Invert(const std::array<std::uint8_t, 256>& table) {
  std::array<std::uint8_t, 256> inverse{};
  for (int i = 0; i < 256; ++i) inverse[table[i]] = static_cast<std::uint8_t>(i);
  return inverse;
}
constexpr std::array<std::uint8_t, 256> kScramble = Invert(kDescramble);

constexpr unsigned char kFirstSixBitChar = 60;  // "<"
constexpr unsigned char kZlibHeaderFirstByte = 0x78;

// Six-bit value of each character; kEndOfText (the only value with the top
// bit set) for the characters below "<".
constexpr std::uint8_t kEndOfText = 0xFF;
constexpr std::array<std::uint8_t, 256> MakeSixBitTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c < kFirstSixBitChar ? kEndOfText : static_cast<std::uint8_t>((c - kFirstSixBitChar) & 63);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kSixBit = MakeSixBitTable();

constexpr std::array<std::uint8_t, 256> MakeIdentityTable() {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr std::array<std::uint8_t, 256> kIdentity = MakeIdentityTable();

// Unpacks into `out` (kMaxDecodedBytes long), passing every byte through
// `byte_map`; returns the byte count.
std::size_t UnpackInto(const char* text, std::size_t len, std::uint8_t* out,
                       const std::array<std::uint8_t, 256>& byte_map) {
  auto value_at = [text](std::size_t i) { return kSixBit[static_cast<unsigned char>(text[i])]; };
  std::size_t count = 0;
  std::size_t i = 0;
  // Whole groups of four characters while they are all valid and fit.
  for (; i + 4 <= len && count + 3 <= kMaxDecodedBytes; i += 4) {
    unsigned p = value_at(i), q = value_at(i + 1), r = value_at(i + 2), v = value_at(i + 3);
    if ((p | q | r | v) & 0x80) break;  // one of them is kEndOfText
    out[count++] = byte_map[((p << 2) | (q >> 4)) & 0xFF];
    out[count++] = byte_map[((q & 15u) << 4) | (r >> 2)];
    out[count++] = byte_map[((r & 3u) << 6) | v];
  }
  // The rest one character at a time: an incomplete group, the end of the
  // text, or the byte limit inside a group.
  unsigned previous = 0;
  for (int position = 0; i < len; ++i, position = (position + 1) & 3) {
    unsigned value = value_at(i);
    if (value == kEndOfText) break;
    if (position != 0) {
      unsigned byte = position == 1   ? (previous << 2) | (value >> 4)
                      : position == 2 ? ((previous & 15u) << 4) | (value >> 2)
                                      : ((previous & 3u) << 6) | value;
      if (count == kMaxDecodedBytes) break;
      out[count++] = byte_map[byte & 0xFF];
    }
    previous = value;
  }
  return count;
}

// Inflates whole zlib streams (header, deflate data, Adler-32 trailer) with
// libdeflate, which decodes a short buffer in one call at a good deal less
// than zlib's streaming inflate: the list parse decodes tens of thousands of
// short values. One per thread (libdeflate's decompressor holds its tables).
// libdeflate checks the header, the deflate data and the checksum; the header
// is checked here as well, so every check this decoder makes stays visible.
class Inflater {
 public:
  Inflater() : decompressor_(libdeflate_alloc_decompressor()), output_(new char[kOutputBytes]) {}
  ~Inflater() {
    if (decompressor_) libdeflate_free_decompressor(decompressor_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Returns the text up to the first NUL, valid until the next call. The
  // stream is inflated to its end (so a damaged tail is noticed even behind
  // the NUL), but no further than kMaxInflatedBytes; bytes behind the
  // trailer are not part of the stream.
  std::optional<std::string_view> Run(const std::uint8_t* data, std::size_t len) {
    if (!decompressor_ || len < 2 || !IsZlibHeader(data[0], data[1])) return std::nullopt;
    std::size_t used = 0;
    std::size_t inflated = 0;
    // A stream of kMaxInflatedBytes or more does not fit: INSUFFICIENT_SPACE.
    if (libdeflate_zlib_decompress_ex(decompressor_, data, len, output_.get(), kOutputBytes, &used, &inflated) !=
        LIBDEFLATE_SUCCESS) {
      return std::nullopt;  // damaged, truncated, checksum wrong or too long
    }
    const void* nul = std::memchr(output_.get(), 0, inflated);
    const std::size_t text = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - output_.get()) : inflated;
    if (text >= kMaxDecodedBytes) return std::nullopt;
    return std::string_view(output_.get(), text);
  }

 private:
  static constexpr int kWindowBits = 15;
  static constexpr std::size_t kOutputBytes = kMaxInflatedBytes - 1;

  // Deflate, a window of at most 32 KiB, no preset dictionary, and the
  // header check value.
  static bool IsZlibHeader(unsigned cmf, unsigned flg) {
    return (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) + 8 <= kWindowBits && (cmf * 256 + flg) % 31 == 0 &&
           (flg & 0x20) == 0;
  }

  libdeflate_decompressor* decompressor_;
  std::unique_ptr<char[]> output_;
};

}  // namespace

std::string UnpackSixBit(const std::string& text) {
  std::string bytes(kMaxDecodedBytes, '\0');
  bytes.resize(UnpackInto(text.data(), text.size(), reinterpret_cast<std::uint8_t*>(bytes.data()), kIdentity));
  return bytes;
}

std::string PackSixBit(const std::string& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  auto put = [&text](unsigned value) { text.push_back(static_cast<char>(kFirstSixBitChar + (value & 63u))); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned a = static_cast<unsigned char>(bytes[i]);
    unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    unsigned c = static_cast<unsigned char>(bytes[i + 2]);
    put(a >> 2);
    put(((a & 3u) << 4) | (b >> 4));
    put(((b & 15u) << 2) | (c >> 6));
    put(c);
  }
  if (bytes.size() - i == 1) {
    unsigned a = static_cast<unsigned char>(bytes[i]);
    put(a >> 2);
    put((a & 3u) << 4);
  } else if (bytes.size() - i == 2) {
    unsigned a = static_cast<unsigned char>(bytes[i]);
    unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    put(a >> 2);
    put(((a & 3u) << 4) | (b >> 4));
    put((b & 15u) << 2);
  }
  return text;
}

std::string ScrambleBytes(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(kScramble[static_cast<unsigned char>(c)]);
  return bytes;
}

std::string DescrambleBytes(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(kDescramble[static_cast<unsigned char>(c)]);
  return bytes;
}

std::optional<std::string> DecodeConfigValue(const std::string& encoded) {
  return DecodeConfigValue(encoded.data(), encoded.size());
}

namespace {

// The decoded text of one value, in the calling thread's inflater until its
// next use.
std::optional<std::string_view> DecodeInPlace(const char* encoded, std::size_t encoded_len) {
  std::uint8_t block[kMaxDecodedBytes];
  std::size_t len = UnpackInto(encoded, encoded_len, block, kDescramble);
  if (len == 0) return std::nullopt;
  block[0] = kZlibHeaderFirstByte;
  thread_local Inflater inflater;
  return inflater.Run(block, len);
}

}  // namespace

std::optional<std::string> DecodeConfigValue(const char* encoded, std::size_t encoded_len) {
  const std::optional<std::string_view> text = DecodeInPlace(encoded, encoded_len);
  if (!text) return std::nullopt;
  return std::string(*text);
}

bool AppendDecodedConfigValue(const char* encoded, std::size_t encoded_len, std::string& out) {
  const std::optional<std::string_view> text = DecodeInPlace(encoded, encoded_len);
  if (!text) return false;
  out += *text;
  return true;
}

std::string EncodeConfigValue(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument("a value to encode must not contain NUL bytes");
  }
  if (text.size() >= kMaxDecodedBytes) {
    throw std::length_error("a value to encode must be shorter than " + std::to_string(kMaxDecodedBytes) +
                            " bytes");
  }
  uLongf packed_len = compressBound(static_cast<uLong>(text.size()));
  std::string packed(packed_len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_len,
                reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("zlib could not compress the value");
  }
  packed.resize(packed_len);
  // The decoder puts this byte back in place of the first one.
  if (static_cast<unsigned char>(packed[0]) != kZlibHeaderFirstByte) {
    throw std::runtime_error("zlib produced an unexpected stream header");
  }
  if (packed.size() > kMaxDecodedBytes) {
    throw std::length_error("the value does not compress to " + std::to_string(kMaxDecodedBytes) + " bytes");
  }
  return PackSixBit(ScrambleBytes(std::move(packed)));
}

}  // namespace qg
