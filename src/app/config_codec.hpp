#pragma once
// The value encoding of the launcher's configuration string and of the
// encoded values of the server list: zlib deflate, a byte scramble, and six-bit
// text over the 64 characters from "<" (60) upwards.
#include <optional>
#include <string>

namespace qg {

// Largest decoded text (exclusive): results of this size or more are refused.
// The six-bit unpacking also stops after this many bytes.
constexpr std::size_t kMaxDecodedBytes = 10240;
// Largest whole stream (exclusive), the bytes behind the text's NUL
// included: a short value must not be able to inflate to megabytes.
constexpr std::size_t kMaxInflatedBytes = 65536;

// Decodes one encoded value. Returns nothing on empty or invalid input, on an
// inflate error, for results of kMaxDecodedBytes or more and for streams of
// kMaxInflatedBytes or more; never partial text.
std::optional<std::string> DecodeConfigValue(const std::string& encoded);
// The same for text that is not held in a std::string (an XML attribute).
std::optional<std::string> DecodeConfigValue(const char* encoded, std::size_t len);
// The same, appending the text to `out` (left as it was on failure), for a
// caller that keeps many values in one buffer.
bool AppendDecodedConfigValue(const char* encoded, std::size_t len, std::string& out);

// The operator side (qgtool): encodes a GBK text so DecodeConfigValue gives
// it back. Throws std::invalid_argument for a text that holds a NUL byte and
// std::length_error for one the decoder would refuse as too long.
std::string EncodeConfigValue(const std::string& text);

// The six-bit text layer on its own (exposed for tests): every character of
// code 60 or more carries six bits, four characters make three bytes, and a
// character below 60 ends the text. At most kMaxDecodedBytes bytes come out.
std::string UnpackSixBit(const std::string& text);
std::string PackSixBit(const std::string& bytes);

// The byte scramble on its own (exposed for tests): Scramble is the inverse
// of Descramble, byte for byte.
std::string ScrambleBytes(std::string bytes);
std::string DescrambleBytes(std::string bytes);

}  // namespace qg
