#include <windows.h>

#include "platform/clock.hpp"

namespace qg {
std::uint32_t TickCount() { return ::GetTickCount(); }
}  // namespace qg
