// The system-socket layer of TcpClient (platform/tcp_os.hpp) over the
// scripted peer: the fuzzing build links this in place of tcp_posix.cpp.
#include <cerrno>
#include <cstring>

#include "platform/tcp_os.hpp"
#include "support/scripted_peer.hpp"

namespace qg {
namespace {

// One static instance is shared by all the socket calls, and a Socket is simply an index into
// script. The sent list gets one string for each accepted connection, not for each script entry,
// so its indexes drift from the script's once a connection is refused.
struct PeerState {
  std::vector<fuzz::ScriptedConnection> script;
  std::size_t next_connection = 0;
  std::vector<std::string> sent;
  // The open connection: its index in the script and where its reading is.
  tcp_os::Socket open = tcp_os::kNoSocket;
  std::size_t piece = 0;
  std::size_t offset = 0;
};

PeerState& Peer() {
  static PeerState state;
  return state;
}

fuzz::ScriptedConnection* OpenConnection(tcp_os::Socket socket) {
  PeerState& peer = Peer();
  // A single connection is open at a time: after another one connects, the earlier socket fails
  // here and its sends and receives report EBADF.
  if (socket == tcp_os::kNoSocket || socket != peer.open) return nullptr;
  return &peer.script[static_cast<std::size_t>(socket)];
}

}  // namespace

namespace fuzz {

const std::string kTimeOut = "\x01<time-out>\x01";

void SetPeerScript(std::vector<ScriptedConnection> connections) {
  PeerState& peer = Peer();
  // Resets the sent texts and the open socket too, so nothing from one script leaks into the next.
  peer = PeerState{};
  peer.script = std::move(connections);
}

const std::vector<std::string>& SentToPeer() { return Peer().sent; }

}  // namespace fuzz

namespace tcp_os {

const int kTimedOutError = ETIMEDOUT;

std::string Reason(int code) { return std::string(": ") + std::strerror(code); }

bool StartSockets(std::string&) { return true; }

bool Resolve(const std::string&, std::uint16_t, std::vector<Address>& addresses, std::string&) {
  // One default address gives the caller something to try; the script takes no notice of
  // addresses.
  addresses.assign(1, Address{});
  return true;
}

Socket OpenSocket(const Address&, int& error) {
  PeerState& peer = Peer();
  if (peer.next_connection >= peer.script.size()) {
    error = ECONNREFUSED;
    return kNoSocket;
  }
  // The entry is used up here, before connecting, so a refused connection is not offered again.
  return static_cast<Socket>(peer.next_connection++);
}

int ConnectWithin(Socket socket, const Address&, const Deadline&) {
  PeerState& peer = Peer();
  if (peer.script[static_cast<std::size_t>(socket)].refused) return ECONNREFUSED;
  // Opening the socket and adding its sent string go together, which is why SendSome can append to
  // sent.back().
  peer.open = socket;
  peer.piece = 0;
  peer.offset = 0;
  peer.sent.emplace_back();
  return 0;
}

long long SendSome(Socket socket, const char* data, std::size_t len, int& error) {
  if (!OpenConnection(socket)) {
    error = EBADF;
    return -1;
  }
  Peer().sent.back().append(data, len);
  return static_cast<long long>(len);
}

Received ReceiveWithin(Socket socket, void* buf, std::size_t max, const Deadline&) {
  fuzz::ScriptedConnection* connection = OpenConnection(socket);
  if (!connection) return {Received::Outcome::kReceiveFailed, 0, EBADF};
  PeerState& peer = Peer();
  while (peer.piece < connection->pieces.size()) {
    const std::string& piece = connection->pieces[peer.piece];
    // The marker is stepped over as it is reported, so the next call reads on with the following
    // piece.
    if (piece == fuzz::kTimeOut) {
      ++peer.piece;
      return {Received::Outcome::kTimedOut, 0, 0};
    }
    if (peer.offset < piece.size()) {
      // Pieces are never merged: a 10-byte piece read with max 4 arrives as 4, 4 and 2 bytes.
      const std::size_t n = std::min(max, piece.size() - peer.offset);
      std::memcpy(buf, piece.data() + peer.offset, n);
      peer.offset += n;
      return {Received::Outcome::kData, static_cast<long long>(n), 0};
    }
    // Steps over finished and empty pieces; returning zero bytes for an empty one would look like
    // the peer closing.
    ++peer.piece;
    peer.offset = 0;
  }
  return {Received::Outcome::kData, 0, 0};  // the peer has closed
}

void CloseSocket(Socket socket) {
  PeerState& peer = Peer();
  if (socket == peer.open) peer.open = kNoSocket;
}

}  // namespace tcp_os
}  // namespace qg
