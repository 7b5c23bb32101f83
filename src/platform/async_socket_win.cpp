#include "platform/async_socket_win.hpp"

#include <ws2tcpip.h>

#include "platform/read_ready.hpp"

namespace qg {

namespace {

constexpr long kEvents = FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;

// The IPv4 address of `host`: dotted text directly, other names through the
// system's resolver. 0 and the Winsock error when there is none.
bool Resolve(const std::string& host, in_addr& address, int& error) {
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error != 0 || found == nullptr) {
    if (error == 0) error = WSAHOST_NOT_FOUND;
    return false;
  }
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

AsyncSocket::AsyncSocket(ui::Window& window, UINT message) : window_(window), message_(message) {
  window_.OnMessage(message_, [this](WPARAM wp, LPARAM lp) { return OnSocketMessage(wp, lp); });
}

AsyncSocket::~AsyncSocket() {
  Close();
  window_.OnMessage(message_, [](WPARAM, LPARAM) -> LRESULT { return 0; });
}

void AsyncSocket::Open(const std::string& host, std::uint16_t port) {
  Close();
  in_addr address{};
  int error = 0;
  if (!Resolve(host, address, error)) return Fail(error);
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return Fail(WSAGetLastError());
  // Also makes the socket non-blocking.
  if (WSAAsyncSelect(socket_, window_.hwnd(), message_, kEvents) == SOCKET_ERROR) {
    return Fail(WSAGetLastError());
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr = address;
  if (connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    return Fail(WSAGetLastError());
  }
}

void AsyncSocket::Close() {
  connected_ = false;
  outbox_.clear();
  if (socket_ == INVALID_SOCKET) return;
  // No more events for this socket; any already queued carry its handle and
  // are dropped by OnSocketMessage.
  WSAAsyncSelect(socket_, window_.hwnd(), 0, 0);
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

void AsyncSocket::SendText(const std::string& bytes) {
  if (!connected_) return;
  outbox_ += bytes;
  Flush();
}

void AsyncSocket::Flush() {
  while (!outbox_.empty() && socket_ != INVALID_SOCKET) {
    const int sent = send(socket_, outbox_.data(), static_cast<int>(outbox_.size()), 0);
    if (sent == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) Fail(error);
      return;  // FD_WRITE brings us back
    }
    outbox_.erase(0, static_cast<std::size_t>(sent));
  }
}

std::string AsyncSocket::Receive(std::size_t limit) {
  return ReadReady(
      [this](char* buffer, int size) {
        return socket_ == INVALID_SOCKET ? 0 : recv(socket_, buffer, size, 0);  // <= 0: the event says why
      },
      limit);
}

void AsyncSocket::Fail(int error) {
  Close();
  if (on_error) on_error(error);
}

LRESULT AsyncSocket::OnSocketMessage(WPARAM wp, LPARAM lp) {
  if (socket_ == INVALID_SOCKET || static_cast<SOCKET>(wp) != socket_) return 0;  // stale
  const int error = WSAGETSELECTERROR(lp);
  const int event = WSAGETSELECTEVENT(lp);
  if (error != 0) {
    Fail(error);
    return 0;
  }
  switch (event) {
    case FD_CONNECT:
      connected_ = true;
      if (on_connect) on_connect();
      break;
    case FD_READ: {
      // One event's share; Winsock posts FD_READ again while data remains.
      const std::string text = Receive(kMaxReadPerEvent);
      if (!text.empty() && on_read) on_read(text);
      break;
    }
    case FD_WRITE:
      Flush();
      break;
    case FD_CLOSE: {
      // Data that arrived just before the close is still delivered; after
      // the peer's close no more can arrive than the socket holds.
      const std::string text = Receive(std::string::npos);
      if (!text.empty() && on_read) on_read(text);
      if (static_cast<SOCKET>(wp) != socket_) break;  // a handler closed it
      Close();
      if (on_disconnect) on_disconnect();
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace qg
