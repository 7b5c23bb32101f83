#include "platform/async_socket_win.hpp"

#include <ws2tcpip.h>

#include <optional>
#include <utility>

#include "platform/message_token.hpp"
#include "platform/name_lookup_win.hpp"
#include "platform/read_ready.hpp"

namespace qg {

namespace {

constexpr wchar_t kClassName[] = L"TQgAsyncSocket";
constexpr long kEvents = FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;
constexpr UINT_PTR kTimeLimitTimer = 1;

// The window's messages. wParam is the token for the first two, lParam the
// attempt they belong to.
constexpr UINT kLookupDone = WM_APP + 1;
constexpr UINT kFailLater = WM_APP + 2;
// Socket events: each attempt has a message of its own, so a queued event of
// a closed socket can never be taken for an event of a new socket that got
// the same handle value.
constexpr UINT kFirstSocketMessage = WM_APP + 0x100;
constexpr UINT kSocketMessageCount = 0x3000;

bool IsSocketMessage(UINT msg) { return msg >= kFirstSocketMessage && msg < kFirstSocketMessage + kSocketMessageCount; }

bool IsOurs(WPARAM wp) { return wp == static_cast<WPARAM>(InternalMessageToken()); }

}  // namespace

AsyncSocket::AsyncSocket() {
  RegisterOwnClass(kClassName, 0);
  CreateTopLevel(kClassName, "AsyncSocket", "", 0, 0, RECT{0, 0, 0, 0}, HWND_MESSAGE);
}

AsyncSocket::~AsyncSocket() { Close(); }

void AsyncSocket::Open(const std::string& host, std::uint16_t port, int time_limit_ms) {
  Close();
  port_ = port;
  if (time_limit_ms > 0) {
    deadline_ = GetTickCount64() + static_cast<ULONGLONG>(time_limit_ms);
    SetTimer(hwnd(), kTimeLimitTimer, static_cast<UINT>(time_limit_ms), nullptr);
  }
  if (inet_pton(AF_INET, host.c_str(), &address_) == 1) {
    address_known_ = true;
    return Connect();
  }
  lookup_ = NameLookup::Start(host, hwnd(), kLookupDone, static_cast<LPARAM>(attempt_));
  if (!lookup_) FailLater(WSAENOBUFS);  // no thread for the lookup
}

void AsyncSocket::Close() {
  ++attempt_;
  CloseSocket();
  lookup_.reset();  // its thread ends on its own; nobody waits for it
  address_known_ = false;
  StopTimeLimit();
}

void AsyncSocket::StopTimeLimit() {
  if (deadline_ == 0) return;
  deadline_ = 0;
  KillTimer(hwnd(), kTimeLimitTimer);
}

std::string AsyncSocket::PeerAddress() const {
  if (!address_known_) return "";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address_, text, sizeof text);
  return text;
}

void AsyncSocket::SendText(const std::string& bytes) {
  if (!connected_) return;
  outbox_ += bytes;
  Flush();
}

void AsyncSocket::Connect() {
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return FailLater(WSAGetLastError());
  // Also makes the socket non-blocking.
  if (WSAAsyncSelect(socket_, hwnd(), SocketMessage(), kEvents) == SOCKET_ERROR) {
    return FailLater(WSAGetLastError());
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port_);
  peer.sin_addr = address_;
  if (connect(socket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    FailLater(WSAGetLastError());
  }
}

void AsyncSocket::CloseSocket() {
  connected_ = false;
  outbox_.clear();
  if (socket_ == INVALID_SOCKET) return;
  WSAAsyncSelect(socket_, hwnd(), 0, 0);  // no further events
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

// Reported from the message loop like every other event, never from inside
// the call that found it.
void AsyncSocket::FailLater(int error) {
  CloseSocket();
  pending_error_ = error;
  PostMessageW(hwnd(), kFailLater, static_cast<WPARAM>(InternalMessageToken()), static_cast<LPARAM>(attempt_));
}

void AsyncSocket::Fail(int error) {
  Close();
  if (on_error) on_error(error);
}

LRESULT AsyncSocket::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  const bool this_attempt = static_cast<std::uint32_t>(lp) == attempt_;
  if (IsSocketMessage(msg)) {
    if (msg == SocketMessage()) OnSocketEvent(wp, lp);
    return 0;
  }
  switch (msg) {
    case kLookupDone:
      if (IsOurs(wp) && this_attempt) OnLookupDone();
      return 0;
    case kFailLater:
      if (IsOurs(wp) && this_attempt && pending_error_ != 0) Fail(std::exchange(pending_error_, 0));
      return 0;
    case WM_TIMER:
      if (wp == kTimeLimitTimer) OnTimer();
      return 0;
    default:
      return Window::HandleMessage(msg, wp, lp);
  }
}

void AsyncSocket::OnLookupDone() {
  if (!lookup_ || !lookup_->Done()) return;
  const std::optional<in_addr> address = lookup_->Address();
  lookup_.reset();  // one result, one connection
  if (!address) return Fail(WSAHOST_NOT_FOUND);
  address_ = *address;
  address_known_ = true;
  Connect();
}

void AsyncSocket::OnTimer() {
  // Another program may post WM_TIMER too: only the clock decides.
  if (deadline_ == 0 || GetTickCount64() < deadline_) return;
  Close();
  if (on_time_limit) on_time_limit();
}

void AsyncSocket::OnSocketEvent(WPARAM wp, LPARAM lp) {
  if (socket_ == INVALID_SOCKET || static_cast<SOCKET>(wp) != socket_) return;  // stale
  const int error = WSAGETSELECTERROR(lp);
  if (error != 0) return Fail(error);
  switch (WSAGETSELECTEVENT(lp)) {
    case FD_CONNECT: {
      sockaddr_in peer{};
      int size = sizeof peer;
      if (connected_ || getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return;  // not so
      connected_ = true;
      if (on_connect) on_connect();
      break;
    }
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
      const std::uint32_t attempt = attempt_;
      if (!text.empty() && on_read) on_read(text);
      if (attempt != attempt_ || !PeerClosed()) break;  // a handler closed it, or not closed at all
      CloseSocket();
      if (on_disconnect) on_disconnect();
      break;
    }
    default:
      break;
  }
}

// After the socket was read empty: true when the peer has really closed (a
// read gives 0 bytes), not when nothing is there yet.
bool AsyncSocket::PeerClosed() {
  char byte = 0;
  const int got = recv(socket_, &byte, 1, MSG_PEEK);
  if (got == 0) return true;
  return got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK && WSAGetLastError() != WSAENOTCONN;
}

void AsyncSocket::Flush() {
  while (!outbox_.empty() && socket_ != INVALID_SOCKET) {
    const int sent = send(socket_, outbox_.data(), static_cast<int>(outbox_.size()), 0);
    if (sent == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) FailLater(error);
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

UINT AsyncSocket::SocketMessage() const { return kFirstSocketMessage + attempt_ % kSocketMessageCount; }

}  // namespace qg
