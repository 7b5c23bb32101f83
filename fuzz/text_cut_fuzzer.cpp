// The text-cutting routines every subsystem uses. The input gives the
// dividers or delimiters first, then the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "core/text_cut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string dividers = input.ConsumeRandomLengthString(4);
  const char open = input.ConsumeIntegral<char>();
  const char close = input.ConsumeIntegral<char>();
  // May exceed both strings (dividers holds 4 bytes at most), so the prefix comparison is also run
  // with a count past their ends.
  const std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const qg::Cut field = qg::SplitField(text, dividers);
  // Token and rest together may not outgrow the text, which would mean that bytes were duplicated
  // or invented.
  if (field.token.size() + field.rest.size() > text.size()) std::abort();
  const qg::Cut framed = qg::ExtractFramed(text, open, close);
  if (framed.token.size() > text.size() || framed.rest.size() > text.size() + 1) std::abort();
  // The results are dropped: these calls are run just to see whether they crash.
  qg::SamePrefixNoCase(text, dividers, n);
  qg::ToNumber(text, -1);
  if (qg::Trim(text).size() > text.size()) std::abort();
  if (!qg::EqualNoCase(qg::LowerAscii(text), text)) std::abort();
  return 0;
}
