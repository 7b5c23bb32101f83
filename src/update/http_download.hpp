#pragma once
// The direct download channel: fetches an update item's file over HTTP/1.1
// into its download temp file, resuming a partial file with a byte range.
// For http addresses the request is written by hand; https addresses go
// through the platform's client, which checks the server's certificate. The
// body is stored exactly as received.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/settings.hpp"
#include "platform/http_stream.hpp"
#include "platform/path.hpp"
#include "platform/tcp.hpp"
#include "update/update_report.hpp"

namespace qg {

// The encoding both download channels ask for. The body is stored exactly as
// it arrives and its digest is checked against the file's own, so a server
// must send the file's own bytes: asking for gzip made servers that compress
// text types (Apache's default, nginx with gzip on) send a body that is not
// the file.
inline constexpr char kAcceptEncodingLine[] = "Accept-Encoding: identity\r\n";

// The parts of an "http://host[:port]/path" download address.
struct DirectAddress {
  std::string host;
  std::uint16_t port = 80;
  std::string host_port;  // host and port as written, for the Host line
  std::string path;       // begins with "/"
};

// Splits a download address. Gives nothing when it does not begin with
// "http://" (any case), names no host, or holds control characters (which
// would end the request line early). A port that is not a number from 1 to
// 65535 becomes 0, so the connect fails.
std::optional<DirectAddress> SplitDirectAddress(const std::string& durl);
// The same for "https://" addresses (port 443 unless one is written).
std::optional<DirectAddress> SplitSecureAddress(const std::string& durl);

// The status text of an https download whose server certificate was refused.
extern const char kCertificateErrorText[];

struct ResponseHeader {
  long long status = 0;  // from the status line; 0 without a reason phrase
  long long size = 0;    // Content-Range total, else Content-Length
  // First byte of the Content-Range ("bytes FIRST-LAST/TOTAL"); -1 without
  // one or when it names no first byte.
  long long range_start = -1;
};

// Reads the status and the file size from a response header. True when both
// are greater than 0.
bool ParseResponseHeader(const std::string& header, ResponseHeader& result);

// What a response header says about the connection after its body.
struct AnswerFraming {
  long long body_length = -1;  // Content-Length; -1 without a usable one
  // True when the body ends after body_length bytes and the server keeps
  // the connection for another request: HTTP/1.1 without "Connection:
  // close" (HTTP/1.0 only with "Connection: keep-alive"), a length, and no
  // Transfer-Encoding.
  bool reusable = false;
};
AnswerFraming ReadAnswerFraming(const std::string& header);

// The item's download temp file: download_dir + id + ".down".
Path DownloadTempPath(const Path& download_dir, const std::string& id);

// Watches one transfer against a LowSpeedLimit (app/settings.hpp). Times are tick counts in
// milliseconds (they may wrap).
class LowSpeedGuard {
 public:
  LowSpeedGuard(LowSpeedLimit limit, std::uint32_t now) : limit_(limit), window_start_(now) {}
  // Counts `bytes` received by `now`. False once a whole window has passed
  // with fewer bytes than the limit asks for.
  bool Received(std::size_t bytes, std::uint32_t now);

 private:
  LowSpeedLimit limit_;
  std::uint32_t window_start_;
  std::uint64_t window_bytes_ = 0;
};

// One receive of a transfer that may be cancelled: `receive(ms)` waits up
// to ms for bytes (giving TcpClient::kTimedOut when none came). The whole
// wait is limited to `timeout_ms` (0 or less: none) and, with `cancel`, is
// made in slices so that the flag turning true ends it within a fraction of
// a second, as a time-out.
long long ReceiveUnlessCancelled(const std::function<long long(int)>& receive, int timeout_ms,
                                 const std::atomic<bool>* cancel);

// How a downloader uses its connections. The defaults make one connection
// per file, with "Connection: close", as a single download does.
struct ConnectionUse {
  // Ask for "Connection: keep-alive" and, when the answer allows it, keep
  // the connection for the next http download to the same host and port; a
  // body then ends at its Content-Length. Any failure on a kept connection
  // is retried once on a new one (the server may have closed it meanwhile).
  // https downloads share one platform client for the downloader's life,
  // which keeps its connections the same way.
  bool keep_alive = false;
  // A resumed download answered 416 with the temp file's own size as the
  // whole length holds the whole file already (made ahead by an earlier
  // pass that stopped before it): it counts as complete and its digest
  // decides. Without this the file is fetched again from the start.
  bool trust_complete_file = false;
  // When set, a download ends (as a failure, its bytes kept) within a
  // fraction of a second after it turns true, rather than at its time limit
  // (over https: once the block it waits for has come or its time is up).
  const std::atomic<bool>* cancel = nullptr;
};

class HttpRangeDownloader {
 public:
  // Time limits in milliseconds (0 or less: none). A connect that runs out
  // of time is a failed connect; a receive that does, or a transfer slower
  // than `low_speed`, is the server closing.
  HttpRangeDownloader(UpdateReporter& reporter, int connect_timeout_ms, int receive_timeout_ms,
                      LowSpeedLimit low_speed = {}, ConnectionUse use = {});
  ~HttpRangeDownloader();
  HttpRangeDownloader(const HttpRangeDownloader&) = delete;
  HttpRangeDownloader& operator=(const HttpRangeDownloader&) = delete;

  // Splits `durl` and downloads it into `temp_path`: http addresses over the
  // hand-written channel, https addresses through the platform's client
  // (DownloadSecure). An unusable address reports "下载地址错误. code 102"
  // and gives false.
  bool DownloadUrl(const std::string& durl, const Path& temp_path);

  // Downloads into `temp_path`, appending to what it already holds with a
  // range request. True when the file holds exactly the announced size and
  // the server has finished; on false the status text (if any) has been sent
  // and every byte received is kept for the next try. Throws
  // std::runtime_error when the temp file cannot be opened or written.
  bool DownloadDirect(const DirectAddress& address, const Path& temp_path);

  // DownloadDirect for an https address, over TLS with the system's
  // certificate checks; a refused certificate reports kCertificateErrorText
  // and gives false with the temp file untouched.
  bool DownloadSecure(const std::string& url, const DirectAddress& address, const Path& temp_path);

 private:
  class TempFile;
  class Source;
  class PlainSource;
  class SecureSource;
  // kStale: a kept connection failed before the file was complete; no text
  // was sent and a new connection may try again. kHeld: the temp file was
  // complete already (trust_complete_file).
  enum class Outcome { kComplete, kFailed, kRestart, kStale, kHeld };
  bool Download(Source& source, const Path& temp_path);
  Outcome Transfer(Source& source, TempFile& file);
  Outcome StartBody(const std::string& header, bool ended, TempFile& file, std::int64_t& total);
  long long ReceiveBlock(Source& source, char* block, std::size_t size);
  bool Cancelled() const { return use_.cancel != nullptr && use_.cancel->load(); }

  UpdateReporter& reporter_;
  int connect_timeout_ms_;
  int receive_timeout_ms_;
  LowSpeedLimit low_speed_;
  ConnectionUse use_;
  TcpClient socket_;
  // "host:port" while socket_ is open after a complete answer that left the
  // connection usable for the next request; "" otherwise.
  std::string kept_endpoint_;
  bool kept_after_answer_ = false;  // the last Transfer's answer left the connection usable
  // With keep_alive: the https client, which keeps its connections.
  std::unique_ptr<HttpStream> kept_stream_;
};

}  // namespace qg
