// The response header reader of both download channels, what a header says
// of its connection, and the split of a download address; the first line of
// the input is the address.
#include <cstdlib>

#include "support/fuzz_input.hpp"
#include "update/http_download.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = qg::fuzz::SplitOn(qg::fuzz::AsText(data, size), "\n", 2);
  if (const auto address = qg::SplitDirectAddress(parts[0])) {
    if (address->path.empty() || address->path[0] != '/' || address->host_port.empty()) std::abort();
    for (unsigned char c : address->path) {
      if (c < 0x20 || c == 0x7F) std::abort();  // would end the request line early
    }
  }
  qg::ResponseHeader header;
  const bool readable = qg::ParseResponseHeader(parts.back(), header);
  if (readable != (header.status > 0 && header.size > 0)) std::abort();
  if (header.range_start < -1) std::abort();
  // A connection is kept only after a body of a known length.
  const qg::AnswerFraming framing = qg::ReadAnswerFraming(parts.back());
  if (framing.body_length < -1 || (framing.reusable && framing.body_length < 0)) std::abort();
  return 0;
}
