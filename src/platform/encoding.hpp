#pragma once
// Conversions between the launcher's GBK byte strings (code page 936) and
// other encodings. Invalid input converts as far as possible; never throws.
#include <string>

namespace qg::enc {

std::string GbkToUtf8(const std::string& gbk);
std::string Utf8ToGbk(const std::string& utf8);
std::u16string GbkToUtf16(const std::string& gbk);
std::string Utf16ToGbk(const std::u16string& utf16);
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

}  // namespace qg::enc
