// The login gate's coding, both ways: decoding takes any text, and what is
// encoded decodes back to itself. The first byte is the scramble offset.
#include <cstdlib>

#include "account/edcode.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qg::account::Codec codec(data[0]);
  const std::string text(qg::fuzz::AsText(data + 1, size - 1));

  codec.DecodeHeader(text);
  codec.DecodeText(text);
  if (codec.DecodeBlock(text).size() > qg::account::CodeBufferSize) std::abort();

  // Within the buffer, a block decodes back to its bytes.
  if ((text.size() + 2) / 3 * 4 < qg::account::CodeBufferSize &&
      codec.DecodeBlock(codec.EncodeBlock(text)) != text) {
    std::abort();
  }
  for (char c : codec.EncodeText(text)) {
    if (c < '<' || c > '{') std::abort();  // never a framing character
  }
  const qg::account::TMessageHeader header = qg::account::HeaderFromBytes(text);
  if (codec.DecodeHeader(codec.EncodeHeader(header)) != header) std::abort();
  return 0;
}
