#pragma once
// A random number drawn once per process. Messages that our own threads send
// to our windows carry it in wParam; a handler ignores such a message without
// it, so no other program on the desktop can pass for one of our threads.
#include <cstdint>

namespace qg {

// Never 0; the same value for the life of the process. Thread-safe.
std::uintptr_t InternalMessageToken();

}  // namespace qg
