// Wraps the C library's getaddrinfo (see CMakeLists.txt). Every other name
// goes to the real function unchanged.
#include <dlfcn.h>
#include <netdb.h>
#include <time.h>

#include <cstdlib>
#include <string_view>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

bool IsSlowName(const char* node) {
  // The leading dot means "a.slow.test" matches but "slow.test" itself does not.
  return node != nullptr && std::string_view(node).ends_with(".slow.test");
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  // RTLD_NEXT skips this definition; a plain call would come back here and recurse.
  static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (IsSlowName(node)) {
    const char* wait = std::getenv("QG_SLOW_LOOKUP_MS");
    const long ms = wait != nullptr ? std::atol(wait) : 5000;
    timespec pause{ms / 1000, (ms % 1000) * 1000000};
    // A signal can end the sleep early; nanosleep then leaves the remaining time in pause for the
    // next turn.
    while (nanosleep(&pause, &pause) != 0) {
    }
    node = "127.0.0.1";
  }
  return real(node, service, hints, result);
}
