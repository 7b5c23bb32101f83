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
#include "platform/wininet_win.hpp"

namespace qg {
namespace {

const wchar_t kUserAgent[] = L"Mozilla/5.0 (compatible; Questgate)";
// WinINet does not ask for compressed answers by itself (Wine neither).
const wchar_t kAcceptEncoding[] = L"Accept-Encoding: gzip, deflate\r\n";

class WinInetHttpClient final : public HttpClient {
 public:
  explicit WinInetHttpClient(int timeout_ms)
      : timeout_ms_(static_cast<DWORD>(timeout_ms)),
        session_(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
    if (session_) win::SetInternetDword(session_.get(), INTERNET_OPTION_HTTP_DECODING, TRUE);
  }

  HttpText GetText(const std::string& url) override {
    win::UrlParts parts;
    if (!session_) return Failed("the HTTP client could not start", GetLastError());
    if (url.empty() || !win::CrackUrl(win::Wide(url), parts)) return {"", "not an http or https address: " + url};
    const std::int64_t started = MonotonicMs();

    win::InternetHandle connection(InternetConnectW(session_.get(), parts.host.c_str(), parts.port,
                                               nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return Failed("cannot connect to " + url, GetLastError());
    win::SetInternetTimeouts(connection.get(), timeout_ms_);

    // Always from the server: the minute refresh must see a changed list.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (parts.secure) flags |= INTERNET_FLAG_SECURE;
    win::InternetHandle request(HttpOpenRequestW(connection.get(), L"GET", parts.path.c_str(), nullptr,
                                            nullptr, nullptr, flags, 0));
    if (!request) return Failed("cannot open the request for " + url, GetLastError());
    win::SetInternetTimeouts(request.get(), timeout_ms_);
    win::SetInternetDword(request.get(), INTERNET_OPTION_HTTP_DECODING, TRUE);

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
  win::InternetHandle session_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(int timeout_ms) {
  return std::make_unique<WinInetHttpClient>(timeout_ms);
}

}  // namespace qg
