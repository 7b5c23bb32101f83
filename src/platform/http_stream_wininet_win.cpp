// The patch downloader's https stream on WinINet, which checks the server's
// certificate against the system's store. No decoding, no redirects, no
// cookies and no cache: the bytes are the file's as the server sent them.
// The session and the connection handle live as long as the stream, so an
// answer read to its end leaves its connection to the stream's next request
// to the same server. Handles are used on the thread that owns the stream.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/http_stream.hpp"
#include "platform/system_error_win.hpp"
#include "platform/wide_win.hpp"
#include "platform/wininet_win.hpp"

namespace qg {
namespace {

const wchar_t kUserAgent[] = L"Mozilla/3.0 (compatible; Indy Library)";

// Sorts WinINet's error codes for Open: a wrong name, an expired date, an unknown issuer or a
// revocation check that could not be completed all count as a refused certificate; other codes
// become kConnect.
bool IsCertificateError(DWORD code) {
  switch (code) {
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
      return true;
    default:
      return false;
  }
}

// The raw header as WinINet keeps it, ending in exactly one empty line.
std::string RawHeader(HINTERNET request) {
  // The first query has no buffer and only reports the bytes needed, terminator included; the
  // second reports them without it. For 10 characters that is 22, then 20, so the resize drops the
  // terminator.
  DWORD size = 0;
  HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr)) return "";
  text.resize(size / sizeof(wchar_t));
  std::string header = win::Gbk(text);
  while (!header.empty() && (header.back() == '\r' || header.back() == '\n')) header.pop_back();
  return header + "\r\n\r\n";
}

class WinInetHttpStream final : public HttpStream {
 public:
  bool Open(const std::string& url, const std::string& header_lines, int timeout_ms) override {
    Close();
    win::UrlParts parts;
    if (!win::CrackUrl(win::Wide(url), parts)) return Fail(StreamFailure::kConnect, "not an http or https address", 0);
    if (!session_) session_.reset(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session_) return Fail(StreamFailure::kConnect, "the HTTP client could not start", GetLastError());
    if (!connection_ || parts.host != host_ || parts.port != port_) {
      connection_.reset(InternetConnectW(session_.get(), parts.host.c_str(), parts.port, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0));
      host_ = parts.host;
      port_ = parts.port;
    }
    if (!connection_) return Fail(StreamFailure::kConnect, "cannot connect", GetLastError());
    win::SetInternetTimeouts(connection_.get(), static_cast<DWORD>(timeout_ms));
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
                  INTERNET_FLAG_KEEP_CONNECTION;
    if (parts.secure) flags |= INTERNET_FLAG_SECURE;
    request_.reset(HttpOpenRequestW(connection_.get(), L"GET", parts.path.c_str(), nullptr, nullptr, nullptr,
                                    flags, 0));
    if (!request_) return Fail(StreamFailure::kConnect, "cannot open the request", GetLastError());
    win::SetInternetTimeouts(request_.get(), static_cast<DWORD>(timeout_ms));
    const std::wstring headers = win::Wide(header_lines);
    if (!HttpSendRequestW(request_.get(), headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0)) {
      const DWORD code = GetLastError();
      return Fail(IsCertificateError(code) ? StreamFailure::kCertificate : StreamFailure::kConnect,
                  "no answer", code);
    }
    header_ = RawHeader(request_.get());
    header_taken_ = 0;
    return true;
  }

  long long Receive(char* buffer, std::size_t size, int timeout_ms) override {
    if (!request_) return -1;
    // Header and body never share one call: with a 300-byte header and a 128-byte buffer the calls
    // return 128, 128 and 44, and the next one starts the body.
    if (header_taken_ < header_.size()) {
      const std::size_t n = std::min(size, header_.size() - header_taken_);
      std::memcpy(buffer, header_.data() + header_taken_, n);
      header_taken_ += n;
      return static_cast<long long>(n);
    }
    win::SetInternetDword(request_.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(timeout_ms));
    DWORD got = 0;
    if (!InternetReadFile(request_.get(), buffer, static_cast<DWORD>(size), &got)) {
      const DWORD code = GetLastError();
      // Only the text changes here; failure_ keeps describing Open.
      error_ = win::Win32ErrorText(code) + " (" + std::to_string(code) + ")";
      return -1;
    }
    // A successful read of 0 bytes is WinINet's end of the body, which is also this method's end
    // value.
    return got;
  }

  // Ends the request; the session and the connection handle stay.
  void Close() override {
    request_.reset();
    header_.clear();
    header_taken_ = 0;
  }

  StreamFailure failure() const override { return failure_; }
  std::string LastError() const override { return error_; }

 private:
  // A code of 0 means the reason is our own and has no system text to append. Returns false so
  // that Open can return it directly.
  bool Fail(StreamFailure failure, const std::string& what, DWORD code) {
    failure_ = failure;
    error_ = code == 0 ? what : what + ": " + win::Win32ErrorText(code) + " (" + std::to_string(code) + ")";
    return false;
  }

  // Closed in the reverse order: the request, the connection, the session.
  win::InternetHandle session_;
  win::InternetHandle connection_;
  win::InternetHandle request_;
  std::wstring host_;  // what connection_ was made for
  INTERNET_PORT port_ = 0;
  std::string header_;
  std::size_t header_taken_ = 0;
  StreamFailure failure_ = StreamFailure::kNone;
  std::string error_;
};

}  // namespace

std::unique_ptr<HttpStream> MakeHttpStream() { return std::make_unique<WinInetHttpStream>(); }

}  // namespace qg
