// TcpClient's system part on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>
#include <string>

#include "platform/clock.hpp"
#include "platform/encoding.hpp"
#include "platform/tcp_os.hpp"

namespace qg::tcp_os {
namespace {

// A select() time-out for the time left until the deadline; nullptr without a limit.
timeval* TimeLeft(const Deadline& deadline, timeval& tv) {
  // select() takes a null time-out as waiting without limit. Otherwise the result points to the
  // caller's `tv`, which must outlive the call.
  if (!deadline.limited) return nullptr;
  long long left = deadline.at_ms - MonotonicMs();
  if (left < 0) left = 0;
  // 2500 ms become 2 seconds and 500000 microseconds. A deadline already past gives zero, so
  // select() looks once and returns.
  tv.tv_sec = static_cast<long>(left / 1000);
  tv.tv_usec = static_cast<long>((left % 1000) * 1000);
  return &tv;
}

bool SetNonBlocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

SOCKET AsSocket(Socket socket) { return static_cast<SOCKET>(socket); }

// send() and recv() take an int count; larger requests go in part.
int Chunk(std::size_t len) { return len > 0x40000000 ? 0x40000000 : static_cast<int>(len); }

}  // namespace

// TcpClient::Connect compares with this to stop after a time-out, so it must equal what
// ConnectWithin returns.
const int kTimedOutError = WSAETIMEDOUT;

std::string Reason(int code) { return " (Winsock error " + std::to_string(code) + ")"; }

// Winsock stays started for the life of the process.
bool StartSockets(std::string& error) {
  static std::once_flag once;
  static bool started = false;
  // Threads that connect at the same moment wait here for the one start. A failed start isn't
  // tried again: later calls report the same failure.
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  if (!started) error = "Winsock could not be started";
  return started;
}

bool Resolve(const std::string& host, std::uint16_t port, std::vector<Address>& addresses,
             std::string& reason) {
  std::u16string host16 = enc::GbkToUtf16(host);
  // wchar_t is 16 bits on Windows, so the UTF-16 units carry over one for one.
  std::wstring host_w(host16.begin(), host16.end());
  std::wstring port_w = std::to_wstring(port);
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  if (::GetAddrInfoW(host_w.c_str(), port_w.c_str(), &hints, &list) != 0) {
    reason = Reason(::WSAGetLastError());
    return false;
  }
  // The addresses must be copied before the list that holds them is freed.
  addresses = CopyAddresses(list);
  ::FreeAddrInfoW(list);
  return true;
}

Socket OpenSocket(const Address& address, int& error) {
  SOCKET s = ::socket(address.family, address.socktype, address.protocol);
  // Winsock's own mark for no socket is turned into kNoSocket, the value the shared code tests.
  if (s == INVALID_SOCKET) {
    error = ::WSAGetLastError();
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

// Runs the attempt non-blocking so that select() can bound the wait, then makes the socket block
// again. Early returns skip that last step, and TcpClient closes the socket on a non-zero result.
int ConnectWithin(Socket socket, const Address& address, const Deadline& deadline) {
  const SOCKET s = AsSocket(socket);
  if (!SetNonBlocking(s, true)) return ::WSAGetLastError();
  const auto* target = reinterpret_cast<const sockaddr*>(address.sockaddr.data());
  if (::connect(s, target, static_cast<int>(address.sockaddr.size())) != 0) {
    int error = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the attempt is under way.
    if (error != WSAEWOULDBLOCK) return error;
    // Winsock reports a finished connection in the write set but a failed one in the exception
    // set. Watching just the first would turn a refusal into a wait until the deadline.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv;
    // Winsock ignores the first argument, which on other systems is the highest descriptor plus
    // one.
    int ready = ::select(0, nullptr, &writable, &failed, TimeLeft(deadline, tv));
    if (ready == SOCKET_ERROR) return ::WSAGetLastError();
    if (ready == 0) return WSAETIMEDOUT;
    if (FD_ISSET(s, &failed)) {
      int so_error = 0;
      int len = sizeof(so_error);
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
      // The set already says the attempt failed, so a missing code is replaced: returning 0 would
      // count as connected.
      return so_error != 0 ? so_error : WSAECONNREFUSED;
    }
  }
  return SetNonBlocking(s, false) ? 0 : ::WSAGetLastError();
}

long long SendSome(Socket socket, const char* data, std::size_t len, int& error) {
  // At most 0x40000000 bytes (1 GiB) go in one call; TcpClient::Send loops over the rest, so a 3
  // GiB send takes at least three calls.
  int sent = ::send(AsSocket(socket), data, Chunk(len), 0);
  if (sent == SOCKET_ERROR) {
    error = ::WSAGetLastError();
    return -1;
  }
  return sent;
}

Received ReceiveWithin(Socket socket, void* buf, std::size_t max, const Deadline& deadline) {
  const SOCKET s = AsSocket(socket);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval tv;
  // The socket blocks, so the wait comes first: recv() called without data there could outlast the
  // deadline.
  int ready = ::select(0, &readable, nullptr, nullptr, TimeLeft(deadline, tv));
  // Kept apart from a failed recv() so that TcpClient::Receive can word the two differently.
  if (ready == SOCKET_ERROR) return {Received::Outcome::kWaitFailed, 0, ::WSAGetLastError()};
  if (ready == 0) return {Received::Outcome::kTimedOut, 0, 0};
  // Returns with what has arrived and doesn't wait to fill `max`; a closed connection also counts
  // as readable and gives 0.
  int n = ::recv(s, static_cast<char*>(buf), Chunk(max), 0);
  if (n == SOCKET_ERROR) return {Received::Outcome::kReceiveFailed, 0, ::WSAGetLastError()};
  return {Received::Outcome::kData, n, 0};
}

// A Winsock socket needs closesocket; it is not a C runtime file descriptor.
void CloseSocket(Socket socket) { ::closesocket(AsSocket(socket)); }

}  // namespace qg::tcp_os
