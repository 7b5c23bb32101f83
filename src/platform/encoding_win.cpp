// Code page 936 conversions through the system's own tables.
#include <windows.h>

#include <string>

#include "platform/encoding.hpp"

namespace qg::enc {
namespace {

constexpr UINT kGbkCodePage = 936;

// Two calls: the first has no output buffer and only returns the length in UTF-16 units, the
// second fills a buffer of exactly that size. The text's size is passed instead of -1, so no
// terminator is counted and zero bytes inside the text are converted too. The GBK bytes 0x9C 0x5C
// give a length of 1.
std::u16string MultiToWide(UINT code_page, const std::string& text) {
  // The system function reports a length of 0 as an error, so empty text is answered before the
  // call.
  if (text.empty()) return std::u16string();
  int len = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (len <= 0) return std::u16string();
  std::wstring wide(static_cast<std::size_t>(len), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), len);
  // wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
  return std::u16string(wide.begin(), wide.end());
}

std::string WideToMulti(UINT code_page, const std::u16string& text) {
  if (text.empty()) return std::string();
  std::wstring wide(text.begin(), text.end());
  // CP_UTF8 requires both last arguments to be null. For code page 936 this means a character it
  // lacks becomes the system's default character, and the caller is not told.
  int len = ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                  nullptr, nullptr);
  if (len <= 0) return std::string();
  std::string multi(static_cast<std::size_t>(len), '\0');
  ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), multi.data(), len, nullptr,
                        nullptr);
  return multi;
}

}  // namespace

std::u16string GbkToUtf16(const std::string& gbk) { return MultiToWide(kGbkCodePage, gbk); }
std::string Utf16ToGbk(const std::u16string& utf16) { return WideToMulti(kGbkCodePage, utf16); }
std::u16string Utf8ToUtf16(const std::string& utf8) { return MultiToWide(CP_UTF8, utf8); }
std::string Utf16ToUtf8(const std::u16string& utf16) { return WideToMulti(CP_UTF8, utf16); }
// The system converts only between a code page and UTF-16, so UTF-16 is the step between the two
// encodings.
std::string GbkToUtf8(const std::string& gbk) { return WideToMulti(CP_UTF8, GbkToUtf16(gbk)); }
std::string Utf8ToGbk(const std::string& utf8) { return Utf16ToGbk(MultiToWide(CP_UTF8, utf8)); }

}  // namespace qg::enc
