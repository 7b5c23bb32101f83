// The patch downloader's https stream on libcurl (native builds: tools,
// tests). libcurl pushes what arrives into callbacks; the multi interface
// lets Receive pull it at the caller's pace instead. The handles live as
// long as the stream, so a connection whose answer was read to its end
// carries the stream's next request to the same server (libcurl keeps its
// connections in the multi handle).
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.hpp"
#include "platform/curl_global_posix.hpp"
#include "platform/http_stream.hpp"

namespace qg {
namespace {

bool IsCertificateError(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

class CurlHttpStream final : public HttpStream {
 public:
  CurlHttpStream() { InitCurlOnce(); }
  ~CurlHttpStream() override {
    Close();
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
  }
  CurlHttpStream(const CurlHttpStream&) = delete;
  CurlHttpStream& operator=(const CurlHttpStream&) = delete;

  bool Open(const std::string& url, const std::string& header_lines, int timeout_ms) override {
    Close();
    if (!multi_) multi_ = curl_multi_init();
    if (easy_) {
      curl_easy_reset(easy_);  // every option is set again below; its connections stay
    } else {
      easy_ = curl_easy_init();
    }
    if (!multi_ || !easy_) return Fail(StreamFailure::kConnect, "the HTTP client could not start");
    for (std::size_t at = 0; at < header_lines.size();) {
      const std::size_t end = header_lines.find("\r\n", at);
      const std::string line = header_lines.substr(at, end - at);
      if (!line.empty()) headers_ = curl_slist_append(headers_, line.c_str());
      at = end == std::string::npos ? header_lines.size() : end + 2;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // The status line must read "HTTP/1.1 200 OK": HTTP/2 has no reason phrase.
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
    // libcurl reads no environment for its trust store; like the curl tool,
    // a bundle named by CURL_CA_BUNDLE replaces the system's.
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
      curl_easy_setopt(easy_, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlHttpStream::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlHttpStream::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_multi_add_handle(multi_, easy_);
    added_ = true;

    if (!Pump(timeout_ms, [this] { return header_done_; }) || !header_done_) {
      if (finished_ && result_ != CURLE_OK) {
        return Fail(IsCertificateError(result_) ? StreamFailure::kCertificate : StreamFailure::kConnect,
                    curl_easy_strerror(result_));
      }
      return Fail(StreamFailure::kConnect, finished_ ? "the server closed before its answer" : "no answer in time");
    }
    return true;
  }

  long long Receive(char* buffer, std::size_t size, int timeout_ms) override {
    if (!added_) return -1;
    if (pending_.size() == taken_ && !finished_) {
      if (!Pump(timeout_ms, [this] { return pending_.size() > taken_; })) {
        error_ = "nothing arrived in time";
        return -1;
      }
    }
    if (pending_.size() > taken_) {
      const std::size_t n = std::min(size, pending_.size() - taken_);
      std::memcpy(buffer, pending_.data() + taken_, n);
      taken_ += n;
      if (taken_ == pending_.size()) pending_.clear(), taken_ = 0;
      return static_cast<long long>(n);
    }
    if (result_ == CURLE_OK) return 0;
    error_ = curl_easy_strerror(result_);
    return -1;
  }

  // Ends the transfer. One that libcurl has not finished (the caller
  // stopped early) loses its connection; a finished one leaves it for the
  // next Open.
  void Close() override {
    if (added_) {
      if (!finished_) {
        int running = 0;
        curl_multi_perform(multi_, &running);  // the end may be in already
      }
      curl_multi_remove_handle(multi_, easy_);
      added_ = false;
    }
    if (headers_) curl_slist_free_all(headers_);
    headers_ = nullptr;
    header_.clear();
    pending_.clear();
    taken_ = 0;
    header_done_ = finished_ = false;
    result_ = CURLE_OK;
  }

  StreamFailure failure() const override { return failure_; }
  std::string LastError() const override { return error_; }

 private:
  bool Fail(StreamFailure failure, const std::string& error) {
    failure_ = failure;
    error_ = error;
    return false;
  }

  // Lets libcurl work until `ready` holds or the transfer ends; false when
  // neither happened within `timeout_ms` of no progress.
  template <typename Ready>
  bool Pump(int timeout_ms, Ready ready) {
    std::int64_t quiet_since = MonotonicMs();
    for (;;) {
      const std::size_t before = pending_.size() + header_.size();
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return false;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      if (ready() || finished_) return true;
      if (pending_.size() + header_.size() != before) quiet_since = MonotonicMs();
      const std::int64_t left = timeout_ms - (MonotonicMs() - quiet_since);
      if (timeout_ms > 0 && left <= 0) return false;
      curl_multi_poll(multi_, nullptr, 0, timeout_ms > 0 ? static_cast<int>(std::min<std::int64_t>(left, 1000)) : 1000,
                      nullptr);
    }
  }

  // Header lines of every answer arrive here, the status line first; only
  // the last answer's header (after any interim 1xx ones) is handed on.
  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlHttpStream*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) self->header_.clear();
    self->header_ += line;
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200 && !self->header_done_) {
        self->pending_ += self->header_;  // the body comes after it
        self->header_done_ = true;
      }
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlHttpStream*>(user);
    self->pending_.append(data, size * count);
    return size * count;
  }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool added_ = false;  // easy_ is in multi_: a transfer is open
  curl_slist* headers_ = nullptr;
  std::string header_;   // the answer's header as far as it has come
  std::string pending_;  // bytes not handed out yet (header, then body)
  std::size_t taken_ = 0;
  bool header_done_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  StreamFailure failure_ = StreamFailure::kNone;
  std::string error_;
};

}  // namespace

std::unique_ptr<HttpStream> MakeHttpStream() { return std::make_unique<CurlHttpStream>(); }

}  // namespace qg
