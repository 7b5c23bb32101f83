#pragma once
// The peer of the downloaders' TCP connections in the fuzzing build: the
// system sockets (platform/tcp_os.hpp) are replaced by a script, so a
// harness decides what every connection receives, piece by piece, without a
// network. Connections beyond the script are refused.
#include <string>
#include <vector>

namespace qg::fuzz {

struct ScriptedConnection {
  // What successive receives give, in order; a piece longer than a
  // receive's room comes over several receives. kTimeOut stands for a
  // receive that runs out of time. After the last piece the peer closes.
  std::vector<std::string> pieces;
  bool refused = false;  // the connect fails
};

// A piece that stands for a receive time-out.
extern const std::string kTimeOut;

// Replaces the script; the next connect takes its first connection.
void SetPeerScript(std::vector<ScriptedConnection> connections);

// What the client sent on each connection so far.
const std::vector<std::string>& SentToPeer();

}  // namespace qg::fuzz
