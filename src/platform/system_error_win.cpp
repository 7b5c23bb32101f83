/*
 * Asks Windows for the message of an error code, trims the line end and blanks from it and
 * converts it to GBK, falling back to the bare number.
 */
#include "platform/system_error_win.hpp"

#include "platform/wide_win.hpp"

namespace qg::win {

std::string Win32ErrorText(DWORD code) {
  // WinINet's codes (12001 to 12175) have their texts in its own module.
  const HMODULE wininet = code >= 12001 && code <= 12175 ? ::GetModuleHandleW(L"wininet.dll") : nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store the address of a new buffer here, hence
  // the cast below and the LocalFree afterwards.
  wchar_t* text = nullptr;
  // With a module given, its messages are searched before the system's. IGNORE_INSERTS leaves
  // marks such as %1 as they are, since no arguments are passed to fill them.
  DWORD len = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS | (wininet ? FORMAT_MESSAGE_FROM_HMODULE : 0),
                               wininet, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = len ? std::wstring(text, len) : std::wstring();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(code);
  return Gbk(message);
}

}  // namespace qg::win
