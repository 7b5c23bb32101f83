#pragma once
// A small blocking TCP client for the downloaders: connect with name
// resolution and a time limit, send everything, receive with a time limit.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qg {

class TcpClient {
 public:
  // Results of Receive besides a byte count (> 0) and 0 (peer closed).
  static constexpr long long kTimedOut = -1;
  static constexpr long long kFailed = -2;

  TcpClient() = default;
  ~TcpClient();
  TcpClient(TcpClient&& other) noexcept;
  TcpClient& operator=(TcpClient&& other) noexcept;
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Resolves `host` and connects to the first address that answers within
  // `timeout_ms` (0 or less: as long as the system lets it). Closes an open
  // connection first. On failure LastError() says why.
  bool Connect(const std::string& host, std::uint16_t port, int timeout_ms);

  // Sends every byte; false on error.
  bool Send(const void* data, std::size_t len);
  bool Send(const std::string& text) { return Send(text.data(), text.size()); }

  // Waits up to `timeout_ms` (0 or less: no limit) for data and receives up
  // to `max` bytes. Gives the byte count, 0 when the peer has closed the
  // connection, kTimedOut or kFailed.
  long long Receive(void* buf, std::size_t max, int timeout_ms);

  void Close();
  bool IsOpen() const { return socket_ != kNoSocket; }

  const std::string& LastError() const { return last_error_; }

 private:
  static constexpr std::intptr_t kNoSocket = -1;
  std::intptr_t socket_ = kNoSocket;  // a file descriptor or a SOCKET
  std::string last_error_;
};

}  // namespace qg
