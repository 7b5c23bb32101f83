#pragma once
// Reading what a non-blocking socket has ready, for the handlers of socket
// events that run on the user interface thread.
#include <cstddef>
#include <functional>
#include <string>

namespace qg {

// Takes up to `size` bytes into `buffer`; gives the count, or 0 or less when
// nothing more is ready now (would block, closed or failed).
using ReceiveFn = std::function<int(char* buffer, int size)>;

// What one read event may take at most: a peer that keeps the socket full
// must not keep the event's handler (and the window) busy for ever. The
// system posts another read event while data remains.
constexpr std::size_t kMaxReadPerEvent = 64 * 1024;

// Receives what is ready, in pieces, until nothing more is ready or `limit`
// bytes were taken.
std::string ReadReady(const ReceiveFn& receive, std::size_t limit);

}  // namespace qg
