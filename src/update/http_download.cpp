#include "update/http_download.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/text_cut.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/scope_exit.hpp"

namespace qg {
namespace {

constexpr std::size_t kReceiveSize = 8192;
constexpr std::size_t kWriteBehindSize = 0x80000;  // 512 KiB
// A header that has not ended after this many bytes is unreadable; it keeps
// a server that never sends the blank line from filling the memory.
constexpr std::size_t kMaxHeaderSize = 65536;

const char kAddressError[] = "下载地址错误. code 102";
const char kConnectError[] = "连接更新服务器失败！";
const char kDisconnected[] = "与更新服务器断开连接. code 101";

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The request's lines that both channels send, in the order of the
// hand-written request.
std::string CommonHeaderLines(std::int64_t resume_from) {
  std::string lines = "Accept: */*\r\n";
  if (resume_from > 0) lines += "Range: bytes=" + std::to_string(resume_from) + "-\r\n";
  lines += "Accept-Language: zh-cn\r\n";
  lines += kAcceptEncodingLine;
  lines += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  return lines;
}

std::string BuildRequest(const DirectAddress& address, std::int64_t resume_from, bool keep_alive) {
  return "GET " + address.path + " HTTP/1.1\r\n" + CommonHeaderLines(resume_from) + "Host: " + address.host_port +
         (keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
}

// How long a cancellable receive waits before it looks at its flag again.
constexpr int kCancelSliceMs = 200;

std::optional<DirectAddress> SplitAddress(const std::string& durl, const std::string& scheme,
                                          std::uint16_t default_port) {
  if (!SamePrefixNoCase(durl, scheme, scheme.size()) || HasControlCharacter(durl)) return std::nullopt;
  Cut parts = SplitField(durl.substr(scheme.size()), "/\\");
  if (parts.token.empty()) return std::nullopt;

  DirectAddress address;
  address.host_port = parts.token;
  address.path = "/" + parts.rest;
  address.host = address.host_port;
  address.port = default_port;
  if (address.host_port.find(':') != std::string::npos) {
    Cut host = SplitField(address.host_port, ":");
    address.host = host.token;
    long long port = ToNumber(host.rest);
    address.port = port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
  }
  return address;
}

// Calls `take` with each line of a response header (empty lines skipped)
// until it gives false.
template <typename Take>
void ForEachHeaderLine(const std::string& header, Take take) {
  std::string rest = header;
  for (;;) {
    Cut next = SplitField(rest, "\r\n");
    if (next.token.empty() || !take(next.token)) return;
    rest = next.rest;
  }
}

// The text after the first occurrence of `mark` in `line`, or "" without one.
std::string After(const std::string& line, char mark) {
  std::size_t at = line.find(mark);
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

// FIRST of a "Content-Range: bytes FIRST-LAST/TOTAL" line; -1 without one.
long long RangeStart(const std::string& line) {
  static const std::string kUnit = "bytes ";
  const std::string value = Trim(line.substr(line.find(':') + 1));
  if (!SamePrefixNoCase(value, kUnit, kUnit.size())) return -1;
  const std::string first = SplitField(value.substr(kUnit.size()), "-").token;
  if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos) return -1;
  return ToNumber(first, -1);
}

}  // namespace

const char kCertificateErrorText[] = "更新服务器证书验证失败！";

std::optional<DirectAddress> SplitDirectAddress(const std::string& durl) { return SplitAddress(durl, "HTTP://", 80); }

std::optional<DirectAddress> SplitSecureAddress(const std::string& durl) {
  return SplitAddress(durl, "HTTPS://", 443);
}

bool ParseResponseHeader(const std::string& header, ResponseHeader& result) {
  result = ResponseHeader{};
  ForEachHeaderLine(header, [&result](const std::string& line) {
    if (SamePrefixNoCase(line, "HTTP/", 5)) {
      result.status = ToNumber(ExtractFramed(line, ' ', ' ').token);
    } else if (SamePrefixNoCase(line, "Content-Length:", 15)) {
      result.size = ToNumber(After(line, ' '));
    } else if (SamePrefixNoCase(line, "Content-Range:", 14)) {
      // The total after "/" is the whole file's length; it ends the reading.
      result.size = ToNumber(After(line, '/'));
      result.range_start = RangeStart(line);
      return false;
    }
    return true;
  });
  return result.status > 0 && result.size > 0;
}

AnswerFraming ReadAnswerFraming(const std::string& header) {
  AnswerFraming framing;
  bool http11 = false;
  bool close = false;
  bool keep_alive = false;
  bool transfer_encoding = false;
  ForEachHeaderLine(header, [&](const std::string& line) {
    if (SamePrefixNoCase(line, "HTTP/", 5)) {
      http11 = SamePrefixNoCase(line, "HTTP/1.1 ", 9);
    } else if (SamePrefixNoCase(line, "Content-Length:", 15)) {
      const std::string value = Trim(line.substr(15));
      framing.body_length = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos
                                ? ToNumber(value, -1)
                                : -1;
    } else if (SamePrefixNoCase(line, "Connection:", 11)) {
      const std::string value = LowerAscii(line.substr(11));
      close = close || value.find("close") != std::string::npos;
      keep_alive = keep_alive || value.find("keep-alive") != std::string::npos;
    } else if (SamePrefixNoCase(line, "Transfer-Encoding:", 18)) {
      transfer_encoding = true;
    }
    return true;
  });
  framing.reusable = framing.body_length >= 0 && !transfer_encoding && !close && (http11 || keep_alive);
  return framing;
}

Path DownloadTempPath(const Path& download_dir, const std::string& id) {
  return download_dir + PathFromGbk(id) + u".down";
}

// The download temp file behind a write-behind buffer. Bytes reach the file
// when the buffer would overflow and when Flush is called.
class HttpRangeDownloader::TempFile {
 public:
  explicit TempFile(const Path& path) : path_(path), buffer_(kWriteBehindSize) {
    Open(fs::File::Mode::ReadWrite);
    done_ = file_.Size();
    if (done_ < 0 || !file_.SeekEnd()) throw std::runtime_error("cannot read the size of " + PathToText(path_));
  }

  std::int64_t done() const { return done_; }                  // bytes in the file
  std::int64_t received() const { return done_ + buffered_; }  // with the buffer

  // Stores the bytes that fit below `total`; false when some did not.
  bool Append(const char* data, std::size_t n, std::int64_t total) {
    std::int64_t room = total - received();
    bool fits = room >= static_cast<std::int64_t>(n);
    if (!fits) n = room > 0 ? static_cast<std::size_t>(room) : 0;
    if (buffered_ + n >= buffer_.size()) Flush();
    std::copy(data, data + n, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += n;
    return fits;
  }

  void Flush() {
    if (buffered_ == 0) return;
    if (!file_.Write(buffer_.data(), buffered_)) throw std::runtime_error("cannot write to " + PathToText(path_));
    done_ += static_cast<std::int64_t>(buffered_);
    buffered_ = 0;
  }

  // Empties the file for a download from the first byte. Truncating keeps
  // bytes of an earlier, longer file from trailing the new one.
  void StartOver() {
    buffered_ = 0;
    file_.Close();
    Open(fs::File::Mode::CreateAlways);
    done_ = 0;
  }

 private:
  void Open(fs::File::Mode mode) {
    std::string error;
    file_ = fs::File::Open(path_, mode, &error);
    if (!file_.IsOpen()) throw std::runtime_error(error);
  }

  Path path_;
  fs::File file_;
  std::vector<char> buffer_;
  std::size_t buffered_ = 0;
  std::int64_t done_ = 0;
};

bool LowSpeedGuard::Received(std::size_t bytes, std::uint32_t now) {
  if (limit_.bytes_per_second <= 0 || limit_.window_ms <= 0) return true;
  window_bytes_ += bytes;
  const std::uint32_t elapsed = now - window_start_;  // unsigned: survives the wrap
  if (elapsed < static_cast<std::uint32_t>(limit_.window_ms)) return true;
  const std::uint64_t wanted = static_cast<std::uint64_t>(limit_.bytes_per_second) * elapsed / 1000;
  if (window_bytes_ < wanted) return false;
  window_start_ = now;
  window_bytes_ = 0;
  return true;
}

// Where an answer comes from. Start sends the GET (with a range from
// `resume_from` on when above 0); on false the source has logged why and
// FailureText is the status text to show.
class HttpRangeDownloader::Source {
 public:
  virtual ~Source() = default;
  virtual bool Start(std::int64_t resume_from) = 0;
  virtual long long Receive(char* block, std::size_t size, int timeout_ms) = 0;
  virtual void Close() = 0;
  virtual std::string LastError() const = 0;
  virtual std::string FailureText() const { return kConnectError; }
  virtual std::string Where() const = 0;  // for the log
  // True when Start sent the request over a connection kept from before.
  virtual bool Reused() const { return false; }
  // The answer is over and the connection may carry the next request.
  virtual void Keep() {}
  // True when a receive that runs out of time leaves the transfer usable,
  // so a long wait can be made in short slices.
  virtual bool Sliceable() const { return true; }
};

// The hand-written request over the downloader's TCP client, on the
// connection kept from the previous answer when it goes to the same server.
class HttpRangeDownloader::PlainSource final : public Source {
 public:
  PlainSource(HttpRangeDownloader& owner, const DirectAddress& address)
      : owner_(owner),
        socket_(owner.socket_),
        address_(address),
        endpoint_(address.host + ":" + std::to_string(address.port)) {}

  bool Start(std::int64_t resume_from) override {
    const std::string request = BuildRequest(address_, resume_from, owner_.use_.keep_alive);
    const bool kept = owner_.kept_endpoint_ == endpoint_ && socket_.IsOpen();
    owner_.kept_endpoint_.clear();  // in use now: kept again only by Keep
    reused_ = kept && socket_.Send(request);
    if (reused_) return true;
    socket_.Close();
    if (socket_.Connect(address_.host, address_.port, owner_.connect_timeout_ms_) && socket_.Send(request))
      return true;
    LogError("download", endpoint_ + ": " + socket_.LastError());
    socket_.Close();
    return false;
  }
  long long Receive(char* block, std::size_t size, int timeout_ms) override {
    return socket_.Receive(block, size, timeout_ms);
  }
  void Close() override {
    socket_.Close();
    owner_.kept_endpoint_.clear();
  }
  std::string LastError() const override { return socket_.LastError(); }
  std::string Where() const override { return address_.host + address_.path; }
  bool Reused() const override { return reused_; }
  void Keep() override { owner_.kept_endpoint_ = endpoint_; }

 private:
  HttpRangeDownloader& owner_;
  TcpClient& socket_;
  const DirectAddress& address_;
  const std::string endpoint_;
  bool reused_ = false;
};

// The platform's client, over TLS for https addresses. The client keeps
// its connections itself: a kept stream reuses one whose answer was read to
// its end.
class HttpRangeDownloader::SecureSource final : public Source {
 public:
  SecureSource(HttpStream& stream, const std::string& url, const DirectAddress& address, int connect_timeout_ms)
      : stream_(stream), url_(url), address_(address), connect_timeout_ms_(connect_timeout_ms) {}

  bool Start(std::int64_t resume_from) override {
    if (stream_.Open(url_, CommonHeaderLines(resume_from), connect_timeout_ms_)) return true;
    LogError("download", url_ + ": " + stream_.LastError());
    return false;
  }
  long long Receive(char* block, std::size_t size, int timeout_ms) override {
    return stream_.Receive(block, size, timeout_ms);
  }
  void Close() override { stream_.Close(); }
  void Keep() override { stream_.Close(); }  // the answer is over; the client keeps the connection
  // A receive that runs out of time ends the client's transfer.
  bool Sliceable() const override { return false; }
  std::string LastError() const override { return stream_.LastError(); }
  std::string FailureText() const override {
    return stream_.failure() == StreamFailure::kCertificate ? kCertificateErrorText : kConnectError;
  }
  std::string Where() const override { return address_.host + address_.path; }

 private:
  HttpStream& stream_;
  std::string url_;
  const DirectAddress& address_;
  int connect_timeout_ms_;
};

HttpRangeDownloader::~HttpRangeDownloader() = default;

HttpRangeDownloader::HttpRangeDownloader(UpdateReporter& reporter, int connect_timeout_ms,
                                         int receive_timeout_ms, LowSpeedLimit low_speed, ConnectionUse use)
    : reporter_(reporter),
      connect_timeout_ms_(connect_timeout_ms),
      receive_timeout_ms_(receive_timeout_ms),
      low_speed_(low_speed),
      use_(use) {}

bool HttpRangeDownloader::DownloadUrl(const std::string& durl, const Path& temp_path) {
  if (std::optional<DirectAddress> address = SplitDirectAddress(durl)) return DownloadDirect(*address, temp_path);
  if (std::optional<DirectAddress> address = SplitSecureAddress(durl))
    return DownloadSecure(durl, *address, temp_path);
  LogError("download", "not a download address: " + durl);
  reporter_.SendStatus(kAddressError);
  return false;
}

bool HttpRangeDownloader::DownloadDirect(const DirectAddress& address, const Path& temp_path) {
  PlainSource source(*this, address);
  return Download(source, temp_path);
}

bool HttpRangeDownloader::DownloadSecure(const std::string& url, const DirectAddress& address,
                                         const Path& temp_path) {
  // Kept connections: one client for the downloader's life. Otherwise a
  // client per file, whose connection ends with it.
  std::unique_ptr<HttpStream> single;
  if (!use_.keep_alive) {
    single = MakeHttpStream();
  } else if (!kept_stream_) {
    kept_stream_ = MakeHttpStream();
  }
  SecureSource source(single ? *single : *kept_stream_, url, address, connect_timeout_ms_);
  return Download(source, temp_path);
}

bool HttpRangeDownloader::Download(Source& source, const Path& temp_path) {
  bool keep = false;
  ScopeExit close_source{[&source, &keep] {
    if (keep) {
      source.Keep();
    } else {
      source.Close();
    }
  }};

  TempFile file(temp_path);
  Outcome outcome = Transfer(source, file);
  if (outcome == Outcome::kStale) {
    // Only a kept connection goes stale; the next try connects anew and
    // resumes from what reached the file.
    LogDetail("download", source.Where() + ": the kept connection failed; trying a new one");
    file.Flush();
    outcome = Transfer(source, file);
  }
  if (outcome == Outcome::kRestart) {
    // The partial file could not be resumed: fetch the whole file. After
    // this nothing is resumed, so there is no second restart.
    file.StartOver();
    outcome = Transfer(source, file);
  }
  keep = outcome == Outcome::kComplete && use_.keep_alive && kept_after_answer_;
  return outcome == Outcome::kComplete || outcome == Outcome::kHeld;
}

long long ReceiveUnlessCancelled(const std::function<long long(int)>& receive, int timeout_ms,
                                 const std::atomic<bool>* cancel) {
  if (cancel == nullptr) return receive(timeout_ms);
  // The same time limit, waited for in slices so that a cancel is seen.
  const std::uint32_t start = TickCount();
  for (;;) {
    if (cancel->load()) return TcpClient::kTimedOut;
    int slice = kCancelSliceMs;
    if (timeout_ms > 0) {
      const std::uint32_t elapsed = TickCount() - start;
      if (elapsed >= static_cast<std::uint32_t>(timeout_ms)) return TcpClient::kTimedOut;
      slice = std::min<int>(slice, timeout_ms - static_cast<int>(elapsed));
    }
    const long long n = receive(slice);
    if (n != TcpClient::kTimedOut) return n;
  }
}

long long HttpRangeDownloader::ReceiveBlock(Source& source, char* block, std::size_t size) {
  if (!source.Sliceable()) {
    // Looked at between blocks only.
    if (Cancelled()) return TcpClient::kTimedOut;
    return source.Receive(block, size, receive_timeout_ms_);
  }
  return ReceiveUnlessCancelled([&](int ms) { return source.Receive(block, size, ms); }, receive_timeout_ms_,
                                use_.cancel);
}

HttpRangeDownloader::Outcome HttpRangeDownloader::Transfer(Source& source, TempFile& file) {
  if (!source.Start(file.done())) {
    reporter_.SendStatus(source.FailureText());
    return Outcome::kFailed;
  }

  std::string header;
  bool in_body = false;
  std::int64_t total = 0;
  // With keep_alive: the body bytes still to come when the answer announced
  // its length, and whether the connection carries the next request after
  // them. -1: the body ends when the server closes.
  std::int64_t body_left = -1;
  bool reusable = false;
  kept_after_answer_ = false;
  char block[kReceiveSize];
  LowSpeedGuard low_speed(low_speed_, TickCount());
  for (;;) {
    const long long n = ReceiveBlock(source, block, sizeof(block));
    // Too slow counts as the server closing, once the block in hand is kept.
    const bool too_slow = !low_speed.Received(n > 0 ? static_cast<std::size_t>(n) : 0, TickCount());
    bool overflow = false;
    std::size_t body_bytes = 0;
    const char* body_data = block;
    std::string first_body;  // the bytes after the header in its last block
    if (n > 0 && in_body) {
      body_bytes = static_cast<std::size_t>(n);
    } else if (n > 0) {
      // The blank line that ends the header may arrive split over blocks.
      std::size_t search_from = header.size() >= 3 ? header.size() - 3 : 0;
      header.append(block, static_cast<std::size_t>(n));
      std::size_t end = header.find("\r\n\r\n", search_from);
      const bool ended = end != std::string::npos;
      if (ended || header.size() > kMaxHeaderSize) {
        if (ended) {
          first_body = header.substr(end + 4);
          header.resize(end + 4);
        }
        Outcome start = StartBody(header, ended, file, total);
        if (start != Outcome::kComplete) return start;
        in_body = true;
        if (use_.keep_alive) {
          const AnswerFraming framing = ReadAnswerFraming(header);
          body_left = framing.body_length;
          reusable = framing.reusable;
        }
        body_data = first_body.data();
        body_bytes = first_body.size();
      }
    }
    if (body_bytes > 0) {
      if (body_left >= 0 && static_cast<std::int64_t>(body_bytes) > body_left) {
        // More than the answer announced: the connection is out of step.
        body_bytes = static_cast<std::size_t>(body_left);
        overflow = true;
      }
      if (!file.Append(body_data, body_bytes, total)) overflow = true;
      if (body_left >= 0) body_left -= static_cast<std::int64_t>(body_bytes);
    }
    // One progress value per block with body data; the first block may hold
    // the whole of a small file.
    if (body_bytes > 0) {
      reporter_.SendProgress(PercentOf(static_cast<double>(file.received()), static_cast<double>(total)),
                             kFileBar);
    }
    // Asked to keep the connection, a server may well keep it after an
    // answer of no usable length too: the file's size ends that body.
    const bool answer_over =
        in_body && (body_left == 0 || (use_.keep_alive && body_left < 0 && file.received() == total));
    if (n > 0 && !overflow && !too_slow && !answer_over) continue;

    // The server has closed the connection, gone silent, failed or become
    // too slow, or sent more than it announced, or the answer's announced
    // body is in: whatever arrived stays in the file.
    const std::string reason = n < 0         ? (Cancelled() ? "stopped" : source.LastError())
                               : overflow    ? "more data than announced"
                               : too_slow    ? "below the low-speed limit"
                               : answer_over ? "the answer ended"
                                             : "closed";
    kept_after_answer_ = answer_over && reusable && !overflow && !too_slow;
    if (!kept_after_answer_) source.Close();
    file.Flush();
    if (!in_body || file.done() != total) {
      if (source.Reused() && !Cancelled()) return Outcome::kStale;
      LogError("download", source.Where() + ": the transfer ended after " +
                               std::to_string(file.done()) + " of " + std::to_string(total) + " bytes (" + reason + ")");
      reporter_.SendStatus(kDisconnected);
      return Outcome::kFailed;
    }
    return Outcome::kComplete;
  }
}

// Decides from the response header how the body is taken. kComplete means
// "go on with the body", with `total` set to the whole file's size. A header
// that never ended (too long) is unreadable whatever it holds.
HttpRangeDownloader::Outcome HttpRangeDownloader::StartBody(const std::string& header, bool ended,
                                                            TempFile& file, std::int64_t& total) {
  ResponseHeader parsed;
  const bool resuming = file.done() > 0;
  if (!ParseResponseHeader(header, parsed) || !ended) {
    if (resuming) return Outcome::kRestart;
    LogError("download", "unreadable response header, status " + std::to_string(parsed.status));
    reporter_.SendStatus("读取数据出错. code " + std::to_string(parsed.status) + " size " + std::to_string(parsed.size));
    return Outcome::kFailed;
  }
  if (!resuming && parsed.status != 200) {
    LogError("download", "HTTP status " + std::to_string(parsed.status));
    reporter_.SendStatus("读取数据出错. code " + std::to_string(parsed.status));
    return Outcome::kFailed;
  }
  // Nothing is left to fetch: the whole length is what the file holds.
  if (resuming && use_.trust_complete_file && parsed.status == 416 && parsed.size == file.done()) {
    LogDetail("download", "the temp file holds all " + std::to_string(parsed.size) + " bytes already");
    return Outcome::kHeld;
  }
  // A part that does not start where the file ends cannot be appended.
  if (resuming && (parsed.status != 206 || parsed.range_start != file.done())) return Outcome::kRestart;
  total = parsed.size;
  return Outcome::kComplete;
}

}  // namespace qg
