#pragma once
// The value encoding of the launcher's configuration string and of the
// encoded values of the server list: zlib deflate, a byte scramble, and six-bit
// text over the 64 characters from "<" (60) upwards.
#include <optional>
#include <string>

namespace qg {

// Largest decoded text (exclusive): results of this size or more are refused.
constexpr std::size_t kMaxDecodedBytes = 10240;

// Decodes one encoded value. Returns nothing on empty or invalid input, on an
// inflate error and for results of kMaxDecodedBytes or more; never partial text.
std::optional<std::string> DecodeConfigValue(const std::string& encoded);

// The operator side (qgtool): encodes a GBK text so DecodeConfigValue gives
// it back.
std::string EncodeConfigValue(const std::string& text);

}  // namespace qg
