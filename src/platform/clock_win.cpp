/*
 * Takes the milliseconds since system start from the 64-bit tick count.
 */
#include <windows.h>

#include "platform/clock.hpp"

namespace qg {
std::int64_t MonotonicMs() { return static_cast<std::int64_t>(::GetTickCount64()); }
}  // namespace qg
