#pragma once
// What TcpClient (tcp.cpp) takes from each system's sockets (tcp_posix.cpp,
// tcp_win.cpp). Error codes are errno values natively and Winsock codes on
// Windows; Reason words them the system's way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qg::tcp_os {

using Socket = std::intptr_t;  // a file descriptor or a SOCKET
inline constexpr Socket kNoSocket = -1;

// The error code of a connection attempt that ran out of time.
extern const int kTimedOutError;

// When a wait ends; without a limit it lasts as long as the system lets it.
struct Deadline {
  bool limited = false;
  long long at_ms = 0;
};

// One address of a resolved host, copied out of the resolver's list.
struct Address {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  std::vector<unsigned char> sockaddr;  // the system's socket address
};

// Copies a resolver's list (addrinfo, ADDRINFOW on Windows) in its order.
template <typename AddrInfo>
std::vector<Address> CopyAddresses(const AddrInfo* list) {
  std::vector<Address> addresses;
  for (const AddrInfo* a = list; a != nullptr; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
    addresses.push_back({a->ai_family, a->ai_socktype, a->ai_protocol,
                         std::vector<unsigned char>(bytes, bytes + a->ai_addrlen)});
  }
  return addresses;
}

// What waiting for data and receiving it came to.
struct Received {
  enum class Outcome { kData, kTimedOut, kWaitFailed, kReceiveFailed };
  Outcome outcome = Outcome::kData;
  long long bytes = 0;  // kData: the byte count, 0 when the peer has closed
  int error = 0;        // the failures: the system's error code
};

// The system's words for error `code`, to follow a message: ": Connection
// refused" natively, " (Winsock error 10061)" on Windows.
std::string Reason(int code);

// Readies the system's sockets for the process; false with the whole
// message in `error`.
bool StartSockets(std::string& error);

// The addresses of `host`:`port` for a TCP stream, in the resolver's order.
// On failure gives false and the system's words for it in `reason`.
bool Resolve(const std::string& host, std::uint16_t port, std::vector<Address>& addresses,
             std::string& reason);

// A new socket for `address`, or kNoSocket with the error code in `error`.
Socket OpenSocket(const Address& address, int& error);

// Connects `socket` to `address`, waiting until the deadline; the socket
// blocks again afterwards. Gives 0 or an error code (kTimedOutError when the
// time ran out).
int ConnectWithin(Socket socket, const Address& address, const Deadline& deadline);

// Sends some of the `len` bytes at `data`: gives how many, or -1 with the
// error code in `error`.
long long SendSome(Socket socket, const char* data, std::size_t len, int& error);

// Waits until the deadline for data and receives up to `max` bytes.
Received ReceiveWithin(Socket socket, void* buf, std::size_t max, const Deadline& deadline);

void CloseSocket(Socket socket);

}  // namespace qg::tcp_os
