// The update worker's HTTP client on WinINet. WinINet follows redirects
// itself and keeps cookies for the whole process; gzip and deflate answers
// are decoded by it once decoding is switched on and asked for.
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

#include "platform/clock.hpp"
#include "platform/system_error_win.hpp"
#include "platform/wide_win.hpp"
#include "platform/http_client.hpp"

namespace qg {
namespace {

const wchar_t kUserAgent[] = L"Mozilla/5.0 (compatible; Questgate)";
// WinINet does not ask for compressed answers by itself (Wine neither).
const wchar_t kAcceptEncoding[] = L"Accept-Encoding: gzip, deflate\r\n";

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

void SetDword(HINTERNET handle, DWORD option, DWORD value) {
  InternetSetOptionW(handle, option, &value, sizeof value);
}

// Time-outs count on the connect and request handles (Wine ignores them on
// the session handle).
void SetTimeouts(HINTERNET handle, DWORD timeout_ms) {
  SetDword(handle, INTERNET_OPTION_CONNECT_TIMEOUT, timeout_ms);
  SetDword(handle, INTERNET_OPTION_SEND_TIMEOUT, timeout_ms);
  SetDword(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, timeout_ms);
}

struct UrlParts {
  bool secure = false;
  INTERNET_PORT port = 0;
  std::wstring host;
  std::wstring path;  // with the query
};

bool CrackUrl(const std::wstring& url, UrlParts& parts) {
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  // Non-zero lengths without buffers: the parts are pointed to in `url`.
  c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return false;
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
  if (!c.lpszHostName || c.dwHostNameLength == 0) return false;
  parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
  parts.port = c.nPort;
  parts.host.assign(c.lpszHostName, c.dwHostNameLength);
  if (c.lpszUrlPath) parts.path.assign(c.lpszUrlPath, c.dwUrlPathLength);
  if (c.lpszExtraInfo) parts.path.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (parts.path.empty()) parts.path = L"/";
  return true;
}

class WinInetHttpClient final : public HttpClient {
 public:
  explicit WinInetHttpClient(int timeout_ms)
      : timeout_ms_(static_cast<DWORD>(timeout_ms)),
        session_(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
    if (session_) SetDword(session_.get(), INTERNET_OPTION_HTTP_DECODING, TRUE);
  }

  HttpText GetText(const std::string& url) override {
    UrlParts parts;
    if (!session_) return Failed("the HTTP client could not start", GetLastError());
    if (url.empty() || !CrackUrl(win::Wide(url), parts)) return {"", "not an http or https address: " + url};
    const std::int64_t started = MonotonicMs();

    InternetHandle connection(InternetConnectW(session_.get(), parts.host.c_str(), parts.port,
                                               nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return Failed("cannot connect to " + url, GetLastError());
    SetTimeouts(connection.get(), timeout_ms_);

    // Always from the server: the minute refresh must see a changed list.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (parts.secure) flags |= INTERNET_FLAG_SECURE;
    InternetHandle request(HttpOpenRequestW(connection.get(), L"GET", parts.path.c_str(), nullptr,
                                            nullptr, nullptr, flags, 0));
    if (!request) return Failed("cannot open the request for " + url, GetLastError());
    SetTimeouts(request.get(), timeout_ms_);
    SetDword(request.get(), INTERNET_OPTION_HTTP_DECODING, TRUE);

    if (!HttpSendRequestW(request.get(), kAcceptEncoding, static_cast<DWORD>(-1), nullptr, 0))
      return Failed("no answer from " + url, GetLastError());
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr))
      return Failed("no status from " + url, GetLastError());
    if (status < 200 || status > 299) return {"", "HTTP status " + std::to_string(status) + " (" + url + ")"};
    return ReadBody(request.get(), url, started);
  }

 private:
  static HttpText Failed(const std::string& what, DWORD code) {
    return {"", what + ": " + win::Win32ErrorText(code) + " (" + std::to_string(code) + ")"};
  }

  // The decoded body; fails when reading fails, the body grows past the cap
  // or takes longer than the whole-fetch limit.
  HttpText ReadBody(HINTERNET request, const std::string& url, std::int64_t started) {
    const std::int64_t whole_fetch_ms = static_cast<std::int64_t>(timeout_ms_) * kHttpWholeFetchFactor;
    std::string body;
    char buffer[16384];
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(request, buffer, sizeof buffer, &got)) return Failed("reading " + url, GetLastError());
      if (got == 0) return {std::move(body), ""};
      if (body.size() + got > kMaxHttpBodyBytes) return {"", "the answer of " + url + " is too large"};
      body.append(buffer, got);
      if (MonotonicMs() - started > whole_fetch_ms) return {"", "the answer of " + url + " took too long"};
    }
  }

  DWORD timeout_ms_;
  InternetHandle session_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(int timeout_ms) {
  return std::make_unique<WinInetHttpClient>(timeout_ms);
}

}  // namespace qg
