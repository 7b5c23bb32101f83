#pragma once
// A GET whose answer is read as it arrives, header first, through the
// platform's HTTP client (libcurl natively, WinINet on Windows) with the
// system's certificate checks: the patch downloader's channel for https
// addresses. (Plain http keeps the downloader's own hand-written channel.)
//
//   std::unique_ptr<HttpStream> stream = MakeHttpStream();
//   if (!stream->Open(url, "Range: bytes=100-\r\n", 5000)) ... stream->failure() ...
//   while ((n = stream->Receive(block, sizeof block, 5000)) > 0) ...
#include <cstddef>
#include <memory>
#include <string>

namespace qg {

enum class StreamFailure {
  kNone,
  kConnect,      // no connection, or no answer in time
  kCertificate,  // the server's certificate was refused
};

class HttpStream {
 public:
  virtual ~HttpStream() = default;

  // Sends a GET of `url` (http or https, ASCII) with `header_lines` (each
  // ending in CR LF) beside the client's own Host line, and waits up to
  // `timeout_ms` for the connection and the answer's header. Redirects are
  // not followed and the body is not decoded. False when no answer came:
  // failure() tells why in short, LastError() in words.
  virtual bool Open(const std::string& url, const std::string& header_lines, int timeout_ms) = 0;

  // The next bytes of the answer as the server sent it: first its header
  // (the status line and the header lines, each ending in CR LF, then an
  // empty line), then the body (a chunked body comes unchunked). Up to
  // `size` bytes; 0 once the server has finished, -1 on an error or when
  // nothing came for `timeout_ms`.
  virtual long long Receive(char* buffer, std::size_t size, int timeout_ms) = 0;

  virtual void Close() = 0;
  virtual StreamFailure failure() const = 0;
  virtual std::string LastError() const = 0;
};

std::unique_ptr<HttpStream> MakeHttpStream();

}  // namespace qg
