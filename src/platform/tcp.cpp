// TcpClient: what a connection does, written once over the system's
// sockets (tcp_os.hpp).
#include "platform/tcp.hpp"

#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/tcp_os.hpp"

namespace qg {
namespace {

// 0 or less: no limit.
tcp_os::Deadline DeadlineAfter(int timeout_ms) {
  // The end is a fixed point on the monotonic clock, so several waits can share it: at 5000 ms, a
  // limit of 3000 gives 8000.
  const bool limited = timeout_ms > 0;
  return {limited, MonotonicMs() + (limited ? timeout_ms : 0)};
}

}  // namespace

TcpClient::~TcpClient() { Close(); }

// The source is left with kNoSocket, so its destructor doesn't close the socket that now belongs
// here.
TcpClient::TcpClient(TcpClient&& other) noexcept
    : socket_(std::exchange(other.socket_, kNoSocket)), last_error_(std::move(other.last_error_)) {}

TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
  // Moving a client onto itself must not close its own connection.
  if (this != &other) {
    Close();
    socket_ = std::exchange(other.socket_, kNoSocket);
    last_error_ = std::move(other.last_error_);
  }
  return *this;
}

bool TcpClient::Connect(const std::string& host, std::uint16_t port, int timeout_ms) {
  Close();
  if (!tcp_os::StartSockets(last_error_)) return false;
  // Taken before the name is resolved and shared by all addresses: time spent on resolving or on
  // one address is gone for the next.
  const tcp_os::Deadline deadline = DeadlineAfter(timeout_ms);

  std::vector<tcp_os::Address> addresses;
  std::string reason;
  if (!tcp_os::Resolve(host, port, addresses, reason)) {
    last_error_ = "cannot resolve " + host + reason;
    return false;
  }

  int error = 0;
  for (const tcp_os::Address& address : addresses) {
    const tcp_os::Socket socket = tcp_os::OpenSocket(address, error);
    // The system may not support this address's family; the next one may still work.
    if (socket == tcp_os::kNoSocket) continue;
    error = tcp_os::ConnectWithin(socket, address, deadline);
    if (error == 0) {
      // The member is set after a successful connection, so IsOpen() below tells whether any
      // address answered.
      socket_ = socket;
      break;
    }
    tcp_os::CloseSocket(socket);
    if (error == tcp_os::kTimedOutError) break;  // the time is used up for every address
  }
  if (!IsOpen()) {
    last_error_ = "cannot connect to " + host + ":" + std::to_string(port) + tcp_os::Reason(error);
    return false;
  }
  last_error_.clear();
  return true;
}

// The system may take less than it is offered: 10 bytes may go as 6 and then 4. With `len` 0
// nothing is sent and the result is true.
bool TcpClient::Send(const void* data, std::size_t len) {
  const char* p = static_cast<const char*>(data);
  while (IsOpen() && len > 0) {
    int error = 0;
    const long long sent = tcp_os::SendSome(socket_, p, len, error);
    if (sent < 0) {
      last_error_ = "send failed" + tcp_os::Reason(error);
      // The connection stays open, and how much had gone out before the error isn't reported.
      return false;
    }
    p += sent;
    len -= static_cast<std::size_t>(sent);
  }
  return len == 0;
}

long long TcpClient::Receive(void* buf, std::size_t max, int timeout_ms) {
  if (!IsOpen()) {
    last_error_ = "receive on a closed connection";
    return kFailed;
  }
  // The limit counts from this call, so a long transfer may go on as long as each wait for data is
  // short enough.
  const tcp_os::Received got = tcp_os::ReceiveWithin(socket_, buf, max, DeadlineAfter(timeout_ms));
  using Outcome = tcp_os::Received::Outcome;
  switch (got.outcome) {
    case Outcome::kData:
      // May be 0, the peer's orderly close, which is not a failure and leaves last_error_ alone.
      return got.bytes;
    case Outcome::kTimedOut:
      last_error_ = "no data within " + std::to_string(timeout_ms) + " ms";
      return kTimedOut;
    case Outcome::kWaitFailed:
      last_error_ = "waiting for data failed" + tcp_os::Reason(got.error);
      return kFailed;
    case Outcome::kReceiveFailed:
      break;
  }
  last_error_ = "receive failed" + tcp_os::Reason(got.error);
  return kFailed;
}

void TcpClient::Close() {
  if (IsOpen()) tcp_os::CloseSocket(socket_);
  // Makes a second Close harmless, as when the destructor follows an explicit one. last_error_ is
  // kept for the caller to read.
  socket_ = kNoSocket;
}

}  // namespace qg
