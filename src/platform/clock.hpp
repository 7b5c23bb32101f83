#pragma once
// The one clock of the launcher: milliseconds from an arbitrary start that
// never go back. Time limits, throttles and waits all read it. (<chrono>
// does not build with the GBK execution character set.)
#include <cstdint>

namespace qg {

std::int64_t MonotonicMs();

// The same clock, wrapping at 2^32 like the system tick count, for the
// throttles that compare ticks by unsigned difference.
inline std::uint32_t TickCount() { return static_cast<std::uint32_t>(MonotonicMs()); }

}  // namespace qg
