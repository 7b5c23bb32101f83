/*
 * Drains a socket through the caller's receive function into one string, with `limit` bounding how
 * much a single call takes.
 */
#include "platform/read_ready.hpp"

#include <algorithm>

namespace qg {

std::string ReadReady(const ReceiveFn& receive, std::size_t limit) {
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - text.size());
    const int got = receive(buffer, static_cast<int>(want));
    // Bytes gathered before the end or a failure are still returned; the caller can't tell from
    // the text which of them stopped the loop.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace qg
