// TcpClient on BSD sockets.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tcp.hpp"

namespace qg {
namespace {

// <chrono> does not build with the GBK execution character set.
long long NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Milliseconds left until `deadline`, for poll(): -1 without a limit.
int MillisecondsLeft(bool limited, long long deadline) {
  if (!limited) return -1;
  long long left = deadline - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects `fd` to `address`, waiting until the deadline. Gives 0 or an errno value.
int ConnectWithin(int fd, const addrinfo& address, bool limited, long long deadline) {
  if (!SetNonBlocking(fd, true)) return errno;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, MillisecondsLeft(limited, deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t len = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    if (error != 0) return error;
  }
  return SetNonBlocking(fd, false) ? 0 : errno;
}

}  // namespace

TcpClient::~TcpClient() { Close(); }

TcpClient::TcpClient(TcpClient&& other) noexcept
    : socket_(other.socket_), last_error_(std::move(other.last_error_)) {
  other.socket_ = kNoSocket;
}

TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
  if (this != &other) {
    Close();
    socket_ = other.socket_;
    last_error_ = std::move(other.last_error_);
    other.socket_ = kNoSocket;
  }
  return *this;
}

bool TcpClient::Connect(const std::string& host, std::uint16_t port, int timeout_ms) {
  Close();
  const bool limited = timeout_ms > 0;
  const long long deadline = NowMs() + (limited ? timeout_ms : 0);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
  if (resolved != 0) {
    last_error_ = "cannot resolve " + host + ": " + ::gai_strerror(resolved);
    return false;
  }

  int error = 0;
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = ConnectWithin(fd, *a, limited, deadline);
    if (error == 0) {
      socket_ = fd;
      break;
    }
    ::close(fd);
    if (error == ETIMEDOUT) break;  // the time is used up for every address
  }
  ::freeaddrinfo(addresses);
  if (!IsOpen()) {
    last_error_ = "cannot connect to " + host + ":" + std::to_string(port) + ": " + std::strerror(error);
    return false;
  }
  last_error_.clear();
  return true;
}

bool TcpClient::Send(const void* data, std::size_t len) {
  const char* p = static_cast<const char*>(data);
  while (IsOpen() && len > 0) {
    ssize_t sent = ::send(static_cast<int>(socket_), p, len, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      last_error_ = std::string("send failed: ") + std::strerror(errno);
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
  const int fd = static_cast<int>(socket_);
  const bool limited = timeout_ms > 0;
  const long long deadline = NowMs() + (limited ? timeout_ms : 0);
  for (;;) {
    // Data that has arrived already needs no wait: one call per block while
    // a download streams.
    ssize_t n = ::recv(fd, buf, max, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, MillisecondsLeft(limited, deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      last_error_ = "no data within " + std::to_string(timeout_ms) + " ms";
      return kTimedOut;
    }
  }
  last_error_ = std::string("receive failed: ") + std::strerror(errno);
  return kFailed;
}

void TcpClient::Close() {
  if (IsOpen()) ::close(static_cast<int>(socket_));
  socket_ = kNoSocket;
}

}  // namespace qg
