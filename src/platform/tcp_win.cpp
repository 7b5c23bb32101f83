// TcpClient on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>
#include <string>

#include "platform/encoding.hpp"
#include "platform/tcp.hpp"

namespace qg {
namespace {

// <chrono> does not build with the GBK execution character set.
long long NowMs() { return static_cast<long long>(::GetTickCount64()); }

// Winsock stays started for the life of the process.
bool StartWinsock() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

std::string WinsockError(const char* what, int code) {
  return std::string(what) + " (Winsock error " + std::to_string(code) + ")";
}

// A select() time-out for the time left until `deadline`; nullptr without a limit.
timeval* TimeLeft(bool limited, long long deadline, timeval& tv) {
  if (!limited) return nullptr;
  long long left = deadline - NowMs();
  if (left < 0) left = 0;
  tv.tv_sec = static_cast<long>(left / 1000);
  tv.tv_usec = static_cast<long>((left % 1000) * 1000);
  return &tv;
}

bool SetNonBlocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

// Connects `s` to `address`, waiting until the deadline. Gives 0 or a Winsock error.
int ConnectWithin(SOCKET s, const ADDRINFOW& address, bool limited, long long deadline) {
  if (!SetNonBlocking(s, true)) return ::WSAGetLastError();
  if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv;
    int ready = ::select(0, nullptr, &writable, &failed, TimeLeft(limited, deadline, tv));
    if (ready == SOCKET_ERROR) return ::WSAGetLastError();
    if (ready == 0) return WSAETIMEDOUT;
    if (FD_ISSET(s, &failed)) {
      int so_error = 0;
      int len = sizeof(so_error);
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
      return so_error != 0 ? so_error : WSAECONNREFUSED;
    }
  }
  return SetNonBlocking(s, false) ? 0 : ::WSAGetLastError();
}

SOCKET AsSocket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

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
  if (!StartWinsock()) {
    last_error_ = "Winsock could not be started";
    return false;
  }
  const bool limited = timeout_ms > 0;
  const long long deadline = NowMs() + (limited ? timeout_ms : 0);

  std::u16string host16 = enc::GbkToUtf16(host);
  std::wstring host_w(host16.begin(), host16.end());
  std::wstring port_w = std::to_wstring(port);
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* addresses = nullptr;
  if (::GetAddrInfoW(host_w.c_str(), port_w.c_str(), &hints, &addresses) != 0) {
    last_error_ = WinsockError(("cannot resolve " + host).c_str(), ::WSAGetLastError());
    return false;
  }

  int error = 0;
  for (ADDRINFOW* a = addresses; a; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      error = ::WSAGetLastError();
      continue;
    }
    error = ConnectWithin(s, *a, limited, deadline);
    if (error == 0) {
      socket_ = static_cast<std::intptr_t>(s);
      break;
    }
    ::closesocket(s);
    if (error == WSAETIMEDOUT) break;  // the time is used up for every address
  }
  ::FreeAddrInfoW(addresses);
  if (!IsOpen()) {
    last_error_ = WinsockError(("cannot connect to " + host + ":" + std::to_string(port)).c_str(), error);
    return false;
  }
  last_error_.clear();
  return true;
}

bool TcpClient::Send(const void* data, std::size_t len) {
  const char* p = static_cast<const char*>(data);
  while (IsOpen() && len > 0) {
    int chunk = len > 0x40000000 ? 0x40000000 : static_cast<int>(len);
    int sent = ::send(AsSocket(socket_), p, chunk, 0);
    if (sent == SOCKET_ERROR) {
      last_error_ = WinsockError("send failed", ::WSAGetLastError());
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
  const SOCKET s = AsSocket(socket_);
  const bool limited = timeout_ms > 0;
  const long long deadline = NowMs() + (limited ? timeout_ms : 0);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval tv;
  int ready = ::select(0, &readable, nullptr, nullptr, TimeLeft(limited, deadline, tv));
  if (ready == SOCKET_ERROR) {
    last_error_ = WinsockError("waiting for data failed", ::WSAGetLastError());
    return kFailed;
  }
  if (ready == 0) {
    last_error_ = "no data within " + std::to_string(timeout_ms) + " ms";
    return kTimedOut;
  }
  int chunk = max > 0x40000000 ? 0x40000000 : static_cast<int>(max);
  int n = ::recv(s, static_cast<char*>(buf), chunk, 0);
  if (n == SOCKET_ERROR) {
    last_error_ = WinsockError("receive failed", ::WSAGetLastError());
    return kFailed;
  }
  return n;
}

void TcpClient::Close() {
  if (IsOpen()) ::closesocket(AsSocket(socket_));
  socket_ = kNoSocket;
}

}  // namespace qg
