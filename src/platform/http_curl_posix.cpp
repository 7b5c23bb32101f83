// The update worker's HTTP client on libcurl (native builds: tools, tests).
#include <curl/curl.h>

#include <string>
#include <utility>

#include "platform/curl_global_posix.hpp"
#include "platform/http_client.hpp"

namespace qg {
namespace {

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(int timeout_ms) : timeout_ms_(timeout_ms) {
    InitCurlOnce();
    curl_ = curl_easy_init();
    if (curl_) {
      // An empty cookie file name starts the cookie engine without reading a
      // file; the cookies then live as long as this handle.
      curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");
    }
  }
  ~CurlHttpClient() override {
    if (curl_) curl_easy_cleanup(curl_);
  }
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpText GetText(const std::string& url) override {
    if (!curl_) return Failed("the HTTP client could not start");
    if (url.empty()) return Failed("no address");
    // The handle is reused so its cookie store carries over; every option a
    // request depends on is set again here.
    Body body;
    const long timeout_s = (timeout_ms_ + 999) / 1000;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl_, CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; Questgate)");
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms_));
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, timeout_s);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms_) * kHttpWholeFetchFactor);
    curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpBodyBytes));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlHttpClient::OnData);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);

    const CURLcode rc = curl_easy_perform(curl_);
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    if (rc != CURLE_OK) return Failed(std::string(curl_easy_strerror(rc)) + " (" + url + ")");
    if (status < 200 || status > 299) return Failed("HTTP status " + std::to_string(status) + " (" + url + ")");
    return {std::move(body.bytes), ""};
  }

 private:
  static HttpText Failed(std::string reason) { return {"", std::move(reason)}; }

  struct Body {
    std::string bytes;
  };

  // Receives decoded bytes; refusing them (a short count) aborts the transfer.
  static size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > kMaxHttpBodyBytes) return 0;
    body->bytes.append(data, n);
    return n;
  }

  CURL* curl_ = nullptr;
  int timeout_ms_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(int timeout_ms) {
  return std::make_unique<CurlHttpClient>(timeout_ms);
}

}  // namespace qg
