// TcpClient's system part on BSD sockets.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.hpp"
#include "platform/tcp_os.hpp"

namespace qg::tcp_os {
namespace {

// The current flags are read first so that just O_NONBLOCK changes.
bool SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Milliseconds left until the deadline, for poll(): -1 without a limit.
int MillisecondsLeft(const Deadline& deadline) {
  // poll() takes a negative time as no limit and 0 as a look without waiting, so a deadline
  // already past still gets one check.
  if (!deadline.limited) return -1;
  long long left = deadline.at_ms - MonotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

const sockaddr* SocketAddress(const Address& address) {
  return reinterpret_cast<const sockaddr*>(address.sockaddr.data());
}

}  // namespace

// ConnectWithin returns this same code when poll() runs out of time, and TcpClient::Connect then
// stops trying addresses.
const int kTimedOutError = ETIMEDOUT;

std::string Reason(int code) { return std::string(": ") + std::strerror(code); }

bool StartSockets(std::string&) { return true; }

bool Resolve(const std::string& host, std::uint16_t port, std::vector<Address>& addresses,
             std::string& reason) {
  // AF_UNSPEC asks for IPv4 and IPv6 alike; SOCK_STREAM keeps the list from repeating an address
  // for other socket types.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (resolved != 0) {
    // getaddrinfo has its own error codes, which strerror, and so Reason, would word wrongly.
    reason = std::string(": ") + ::gai_strerror(resolved);
    return false;
  }
  // The copy includes the socket addresses themselves, so nothing points into the list once it is
  // freed.
  addresses = CopyAddresses(list);
  ::freeaddrinfo(list);
  return true;
}

Socket OpenSocket(const Address& address, int& error) {
  // SOCK_CLOEXEC keeps the descriptor from passing to a program started with exec.
  int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  if (fd < 0) {
    error = errno;
    return kNoSocket;
  }
  return fd;
}

// The socket is made non-blocking because a blocking connect can't be held to the deadline. An
// early return leaves it that way; TcpClient closes the socket on a non-zero result.
int ConnectWithin(Socket socket, const Address& address, const Deadline& deadline) {
  const int fd = static_cast<int>(socket);
  if (!SetNonBlocking(fd, true)) return errno;
  if (::connect(fd, SocketAddress(address), static_cast<socklen_t>(address.sockaddr.size())) != 0) {
    // EINPROGRESS means the attempt goes on in the background; other codes are final.
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      // The time left is worked out anew after a signal: with 3000 ms, an interruption after 1000
      // leaves a wait of 2000.
      ready = ::poll(&p, 1, MillisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    // The socket becomes writable when the attempt ends, whether it succeeded or not; SO_ERROR
    // holds the outcome.
    int error = 0;
    socklen_t len = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    if (error != 0) return error;
  }
  return SetNonBlocking(fd, false) ? 0 : errno;
}

long long SendSome(Socket socket, const char* data, std::size_t len, int& error) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    ssize_t sent = ::send(static_cast<int>(socket), data, len, MSG_NOSIGNAL);
    if (sent >= 0) return sent;
    // A signal that interrupts the call before any byte was taken is no error; the same bytes are
    // offered again.
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

Received ReceiveWithin(Socket socket, void* buf, std::size_t max, const Deadline& deadline) {
  const int fd = static_cast<int>(socket);
  for (;;) {
    // Data that has arrived already needs no wait: one call per block while
    // a download streams.
    ssize_t n = ::recv(fd, buf, max, MSG_DONTWAIT);
    // 0 bytes is the peer's close and is passed on as data of length 0.
    if (n >= 0) return {Received::Outcome::kData, n, 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd p{fd, POLLIN, 0};
    // Readiness leads back to recv() instead of being taken as data, so a false wake-up just costs
    // another wait for the time left.
    int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;  // worded as the receive's failure
    if (ready == 0) return {Received::Outcome::kTimedOut, 0, 0};
  }
  // No other call comes between the failed recv() or poll() and this line, so errno is still
  // theirs.
  return {Received::Outcome::kReceiveFailed, 0, errno};
}

void CloseSocket(Socket socket) { ::close(static_cast<int>(socket)); }

}  // namespace qg::tcp_os
