#pragma once
// What the WinINet clients share: a handle owner, options, time-outs and the
// parts of an address.
#include <windows.h>
#include <wininet.h>

#include <string>

namespace qg::win {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() { reset(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(HINTERNET handle = nullptr) {
    if (handle_) InternetCloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HINTERNET handle_;
};

void SetInternetDword(HINTERNET handle, DWORD option, DWORD value);

// Connect, send and receive time-outs. They count on the connect and request
// handles (Wine ignores them on the session handle).
void SetInternetTimeouts(HINTERNET handle, DWORD timeout_ms);

struct UrlParts {
  bool secure = false;
  INTERNET_PORT port = 0;
  std::wstring host;
  std::wstring path;  // with the query
};

// Splits an http or https address; false for anything else.
bool CrackUrl(const std::wstring& url, UrlParts& parts);

}  // namespace qg::win
