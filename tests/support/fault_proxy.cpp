#include "support/fault_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>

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

// Lower-case ASCII, for finding header names.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The value of header `name` (lower case, with its colon) in `head`, or
// nothing.
std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
  const std::string lower = Lower(head);
  const std::size_t at = lower.find("\r\n" + name);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = lower.find_first_not_of(' ', at + 2 + name.size());
  return lower.substr(start, lower.find("\r\n", start) - start);
}

// One whole answer of the server on `upstream`: its head, then as many body
// bytes as it announces, or everything up to its close when it announces
// none. `closed` tells whether the server ends the connection after it.
std::string ReadAnswer(int upstream, bool& closed) {
  std::string answer;
  char buffer[65536];
  std::optional<std::size_t> whole;
  closed = true;
  while (!whole || answer.size() < *whole) {
    if (!WaitReadable(upstream, kReadWaitMs)) return answer;
    const ssize_t n = ::recv(upstream, buffer, sizeof(buffer), 0);
    if (n <= 0) return answer;
    answer.append(buffer, static_cast<std::size_t>(n));
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (!whole && head_end != std::string::npos) {
      const std::string head = answer.substr(0, head_end + 2);
      const std::optional<std::string> length = HeaderValue(head, "content-length:");
      if (!length) continue;  // up to the close
      closed = HeaderValue(head, "connection:") == std::string("close");
      whole = head_end + 4 + std::stoull(*length);
    }
  }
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
  // Requests on one connection follow each other (the downloader keeps its
  // connections); each answer meets the fault set when its request came.
  int upstream = -1;
  while (Answer(client, upstream)) {
  }
  if (upstream >= 0) ::close(upstream);
}

bool FaultProxy::Answer(int client, int& upstream) {
  const std::string request = ReadHead(client);
  const Fault fault = fault_;
  if (request.empty() || fault == Fault::kCloseBeforeHeader) return false;
  if (fault == Fault::kRangeNotSatisfiable) {
    return SendAll(client, "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */1\r\n"
                           "Content-Length: 0\r\n\r\n");
  }
  if (upstream < 0) upstream = Connect(target_port_);
  bool closed = true;
  const std::string answer = upstream >= 0 && SendAll(upstream, request) ? ReadAnswer(upstream, closed) : "";
  if (closed && upstream >= 0) {
    ::close(upstream);
    upstream = -1;
  }
  if (answer.empty()) return false;
  const std::size_t head_end = HeadEnd(answer);
  const auto draw = [this](std::size_t below) -> std::size_t {
    std::lock_guard<std::mutex> lock(random_mutex_);
    return below == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, below - 1)(random_);
  };
  // The faults that cut an answer end its connection; the others leave it
  // open for the next request when the server does.
  switch (fault) {
    case Fault::kNone:
      return SendAll(client, answer) && !closed;
    case Fault::kTruncatedHeader:
      SendAll(client, answer.substr(0, 1 + draw(head_end - 1)));
      return false;
    case Fault::kOversizedHeader: {
      const std::size_t line_end = answer.find("\r\n") + 2;
      return SendAll(client, answer.substr(0, line_end) + "X-Padding: " + std::string(kPaddingBytes, 'a') + "\r\n" +
                                 answer.substr(line_end)) &&
             !closed;
    }
    case Fault::kResetAt:
      SendAll(client, answer.substr(0, draw(answer.size())));
      Reset(client);
      return false;
    case Fault::kStall: {
      SendAll(client, answer.substr(0, draw(answer.size())));
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stall_ms_);
      while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      }
      return false;
    }
    case Fault::kDrip:
      for (std::size_t at = 0; at < answer.size(); at += kDripPiece) {
        if (!SendAll(client, answer.data() + at, std::min(kDripPiece, answer.size() - at))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return !closed;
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
      return SendAll(client, head + answer.substr(head_end)) && !closed;
    }
    case Fault::kLongerBody:
      // On a kept connection the surplus reads as the next answer's start.
      return SendAll(client, answer + std::string(kExtraBodyBytes, 'x')) && !closed;
    case Fault::kCloseBeforeHeader:
    case Fault::kRangeNotSatisfiable:
      break;
  }
  return false;
}

}  // namespace qg::test
