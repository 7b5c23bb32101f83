/*
 * Reads the system's monotonic clock, which wall-clock changes do not set back.
 */
#include <time.h>

#include "platform/clock.hpp"

namespace qg {
std::int64_t MonotonicMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
}  // namespace qg
