#include <time.h>

#include "platform/clock.hpp"

namespace qg {
std::uint32_t TickCount() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Wraps at 2^32 like the system tick count.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}
}  // namespace qg
