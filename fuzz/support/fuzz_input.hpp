#pragma once
// Helpers shared by the harnesses: cutting an input into its parts and a
// scratch folder per process.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_peer.hpp"

namespace qg::fuzz {

// The input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Cuts `text` at every `separator`, into at most `max_parts` parts (the last
// one keeps the rest).
std::vector<std::string> SplitOn(std::string_view text, std::string_view separator, std::size_t max_parts);

// Peer scripts written as text, so seeds stay readable: connections are
// separated by "\n=CONN=\n" and the pieces of one connection by
// "\n=PIECE=\n"; a piece "=TIMEOUT=" is a receive that runs out of time and
// a connection "=REFUSED=" one that cannot be made.
std::vector<ScriptedConnection> ReadPeerScript(std::string_view text);

// An empty folder of this process (created once, emptied on every call);
// its path ends in "/".
const std::string& FreshScratchFolder();

}  // namespace qg::fuzz
