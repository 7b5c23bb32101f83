/*
 * Starts libcurl under a once flag; callers arriving meanwhile wait for it.
 */
#include "platform/curl_global_posix.hpp"

#include <curl/curl.h>

#include <mutex>

namespace qg {

void InitCurlOnce() {
  static std::once_flag done;
  std::call_once(done, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace qg
