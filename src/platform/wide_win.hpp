#pragma once
// GBK <-> UTF-16 at the Win32 boundary (code page 936, whatever the system
// locale), for the W functions. Windows-only code includes this.
#include <string>

#include "platform/encoding.hpp"

namespace qg::win {

inline std::wstring Wide(const std::string& gbk) {
  std::u16string text = enc::GbkToUtf16(gbk);
  return std::wstring(text.begin(), text.end());
}

inline std::string Gbk(const std::wstring& wide) {
  return enc::Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
}

}  // namespace qg::win
