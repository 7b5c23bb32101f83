#pragma once
#include <cstdint>

namespace qg {
// Milliseconds from an arbitrary start, wrapping at 2^32 like the system tick count.
std::uint32_t TickCount();
}  // namespace qg
