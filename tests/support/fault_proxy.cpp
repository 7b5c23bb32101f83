#include "support/fault_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/local_server.hpp"

namespace qg::test {
namespace {

constexpr int kPollMs = 20;
constexpr int kReadWaitMs = 5000;
constexpr std::size_t kDripPiece = 1024;
constexpr std::size_t kPaddingBytes = 256 * 1024;
constexpr std::size_t kExtraBodyBytes = 4096;

// The request head, through its blank line; empty when none came.
std::string ReadHead(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(fd, kReadWaitMs)) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// The server's whole answer to `request` (it closes after it: the
// downloader asks for "Connection: close").
std::string Fetch(int port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return std::string();
  std::string answer;
  if (SendAll(fd, request)) {
    char buffer[65536];
    while (WaitReadable(fd, kReadWaitMs)) {
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

// Closes with a reset instead of an orderly end.
void Reset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
}

std::size_t HeadEnd(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? answer.size() : end + 4;
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "none";
    case Fault::kCloseBeforeHeader: return "close before the header";
    case Fault::kTruncatedHeader: return "truncated header";
    case Fault::kOversizedHeader: return "oversized header";
    case Fault::kResetAt: return "reset";
    case Fault::kStall: return "stall";
    case Fault::kDrip: return "slow drip";
    case Fault::kWrongContentRange: return "wrong Content-Range";
    case Fault::kRangeNotSatisfiable: return "416";
    case Fault::kLongerBody: return "body longer than announced";
  }
  return "?";
}

FaultProxy::FaultProxy(int target_port, std::uint32_t seed, int stall_ms)
    : target_port_(target_port), stall_ms_(stall_ms), random_(seed) {
  listener_ = ListenOnLoopback(port_);
  if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
}

FaultProxy::~FaultProxy() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string FaultProxy::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultProxy::Serve() {
  while (!stopping_) {
    if (!WaitReadable(listener_, kPollMs)) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    handlers_.emplace_back([this, client] {
      Handle(client);
      ::close(client);
    });
  }
  for (std::thread& handler : handlers_) handler.join();
}

void FaultProxy::Handle(int client) {
  const std::string request = ReadHead(client);
  const Fault fault = fault_;
  if (request.empty() || fault == Fault::kCloseBeforeHeader) return;
  if (fault == Fault::kRangeNotSatisfiable) {
    SendAll(client, "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */1\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const std::string answer = Fetch(target_port_, request);
  if (answer.empty()) return;
  const std::size_t head_end = HeadEnd(answer);
  const auto draw = [this](std::size_t below) -> std::size_t {
    std::lock_guard<std::mutex> lock(random_mutex_);
    return below == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, below - 1)(random_);
  };
  switch (fault) {
    case Fault::kNone:
      SendAll(client, answer);
      return;
    case Fault::kTruncatedHeader:
      SendAll(client, answer.substr(0, 1 + draw(head_end - 1)));
      return;
    case Fault::kOversizedHeader: {
      const std::size_t line_end = answer.find("\r\n") + 2;
      SendAll(client, answer.substr(0, line_end) + "X-Padding: " + std::string(kPaddingBytes, 'a') + "\r\n" +
                          answer.substr(line_end));
      return;
    }
    case Fault::kResetAt:
      SendAll(client, answer.substr(0, draw(answer.size())));
      Reset(client);
      return;
    case Fault::kStall: {
      SendAll(client, answer.substr(0, draw(answer.size())));
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stall_ms_);
      while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      }
      return;
    }
    case Fault::kDrip:
      for (std::size_t at = 0; at < answer.size(); at += kDripPiece) {
        if (!SendAll(client, answer.data() + at, std::min(kDripPiece, answer.size() - at))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return;
    case Fault::kWrongContentRange: {
      // "bytes FIRST-LAST/TOTAL": one of its numbers off by one, or a range
      // that a 200 answer should not carry at all.
      std::string head = answer.substr(0, head_end);
      const std::size_t range = head.find("Content-Range: bytes ");
      if (range == std::string::npos) {
        head.insert(head.find("\r\n") + 2, "Content-Range: bytes 0-9/10\r\n");
      } else {
        const std::size_t first = range + 21;
        const std::size_t total = head.find('/', first) + 1;
        const std::size_t at = draw(2) == 0 ? first : total;
        const std::size_t end = head.find_first_not_of("0123456789", at);
        const long long value = std::stoll(head.substr(at, end - at));
        head.replace(at, end - at, std::to_string(draw(2) == 0 ? value + 1 : (value > 0 ? value - 1 : 1)));
      }
      SendAll(client, head + answer.substr(head_end));
      return;
    }
    case Fault::kLongerBody:
      SendAll(client, answer + std::string(kExtraBodyBytes, 'x'));
      return;
    case Fault::kCloseBeforeHeader:
    case Fault::kRangeNotSatisfiable:
      return;
  }
}

}  // namespace qg::test
