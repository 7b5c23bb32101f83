#pragma once
// GBK <-> UTF-16 at the Win32 boundary (code page 936, whatever the system
// locale), for the W functions. Windows-only code includes this.
#include <string>
#include <string_view>

#include "platform/encoding.hpp"
#include "platform/path.hpp"

namespace qg::win {

inline std::wstring Wide(const std::string& gbk) {
  std::u16string text = enc::GbkToUtf16(gbk);
  return std::wstring(text.begin(), text.end());
}

inline std::string Gbk(const std::wstring& wide) {
  return enc::Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
}

// A path as the W functions take it, and a path they gave (both UTF-16).
inline const wchar_t* PathChars(const Path& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }
inline Path ToPath(std::wstring_view wide) { return Path(wide.begin(), wide.end()); }

}  // namespace qg::win
