// The value decoder of the configuration string and the server list: six-bit
// unpacking, descrambling, inflate. Whatever comes in, the result is whole
// text below the limit or nothing, and a decoded text encodes back to itself.
#include <cstdlib>
#include <stdexcept>

#include "app/config_codec.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(qg::fuzz::AsText(data, size));
  if (qg::UnpackSixBit(input).size() > qg::kMaxDecodedBytes) std::abort();
  const std::optional<std::string> decoded = qg::DecodeConfigValue(input.data(), input.size());
  if (!decoded) return 0;
  if (decoded->size() >= qg::kMaxDecodedBytes || decoded->find('\0') != std::string::npos) std::abort();
  try {
    if (qg::DecodeConfigValue(qg::EncodeConfigValue(*decoded)) != decoded) std::abort();
  } catch (const std::length_error&) {
    // the text does not compress below the unpacking limit: the encoder says so
  }
  return 0;
}
