/*
 * Sets numeric options and time-outs on WinINet handles, and splits a web address into the pieces
 * needed to connect and send a request.
 */
#include "platform/wininet_win.hpp"

namespace qg::win {

void SetInternetDword(HINTERNET handle, DWORD option, DWORD value) {
  InternetSetOptionW(handle, option, &value, sizeof value);
}

void SetInternetTimeouts(HINTERNET handle, DWORD timeout_ms) {
  SetInternetDword(handle, INTERNET_OPTION_CONNECT_TIMEOUT, timeout_ms);
  SetInternetDword(handle, INTERNET_OPTION_SEND_TIMEOUT, timeout_ms);
  SetInternetDword(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, timeout_ms);
}

bool CrackUrl(const std::wstring& url, UrlParts& parts) {
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  // Non-zero lengths without buffers: the parts are pointed to in `url`.
  c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return false;
  // All checks come before the first write to `parts`, so a rejected address leaves the caller's
  // values unchanged.
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (!c.lpszHostName || c.dwHostNameLength == 0) return false;
  parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
  parts.port = c.nPort;
  // The component pointers lead into `url` and are not terminated there, so each copy needs its
  // length.
  parts.host.assign(c.lpszHostName, c.dwHostNameLength);
  if (c.lpszUrlPath) parts.path.assign(c.lpszUrlPath, c.dwUrlPathLength);
  if (c.lpszExtraInfo) parts.path.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (parts.path.empty()) parts.path = L"/";
  return true;
}

}  // namespace qg::win
