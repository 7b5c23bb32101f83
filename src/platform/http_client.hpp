#pragma once
// The update worker's general HTTP client, for the server list and for web
// pages (blog posts, album pages). One client per worker thread: it follows
// redirects, keeps the cookies of earlier answers for its whole life, accepts
// gzip- and deflate-encoded answers and decodes them. Not for patch files,
// which have their own resumable downloader.
#include <cstddef>
#include <memory>
#include <string>

namespace qg {

// Answers whose decoded body grows beyond this are refused, so a hostile or
// broken server cannot exhaust memory.
constexpr std::size_t kMaxHttpBodyBytes = 16 * 1024 * 1024;

// The answer to one GET: the body, or why there is none.
struct HttpText {
  std::string body;   // empty on failure
  std::string error;  // empty on success; else the reason, e.g. "HTTP status 404"
  bool ok() const { return error.empty(); }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A GET of `url` (a GBK byte string; http or https). Fails, with the reason
  // in `error`, on no connection, a time-out, a status other than 2xx after
  // the redirects, a body over kMaxHttpBodyBytes, an undecodable encoding.
  virtual HttpText GetText(const std::string& url) = 0;
};

// The platform's client (libcurl natively, WinINet on Windows). Connecting
// and every stall of the answer are limited to `timeout_ms`, the whole fetch
// to kHttpWholeFetchFactor times that.
constexpr int kHttpWholeFetchFactor = 4;
std::unique_ptr<HttpClient> MakeHttpClient(int timeout_ms);

}  // namespace qg
