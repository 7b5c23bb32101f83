// A blog page rendered to its text (GBK in, GBK out): any page gives a text
// or a clean refusal, in time linear in its size.
#include <stdexcept>

#include "support/fuzz_input.hpp"
#include "update/html_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    qg::GbkHtmlToText(std::string(qg::fuzz::AsText(data, size)));
  } catch (const std::runtime_error&) {
    // the parser gave up on the page: reported, not a fault
  }
  return 0;
}
