#include "support/fault_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/local_server.hpp"

namespace qg::test {
namespace {

constexpr int kPollMs = 20;
constexpr int kPiecePauseMs = 40;
constexpr int kRequestWaitMs = 5000;

}  // namespace

std::string ResponseHead(const std::string& status_line, const std::vector<std::string>& headers) {
  std::string head = status_line + "\r\n";
  for (const std::string& h : headers) head += h + "\r\n";
  return head + "\r\n";
}

FaultServer::FaultServer(std::vector<FaultAnswer> answers) : answers_(std::move(answers)) {
  listener_ = ListenOnLoopback(port_);
  if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
}

FaultServer::~FaultServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string FaultServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> FaultServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<int> FaultServer::RequestConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return request_connections_;
}

void FaultServer::Serve() {
  std::size_t next = 0;
  int connections = 0;
  while (!stopping_) {
    if (!WaitReadable(listener_, kPollMs)) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections;
    int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    for (bool first = true; next < answers_.size(); first = false) {
      const Served served = Answer(connection, connections, answers_[next], first);
      if (served == Served::kNoRequest) break;
      ++next;
      if (served == Served::kClose) break;
    }
    ::close(connection);
  }
}

FaultServer::Served FaultServer::Answer(int connection, int connection_number, const FaultAnswer& answer,
                                        bool first) {
  // Read the request head. A kept connection the client closes instead of
  // asking again leaves the answer for the next connection.
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && WaitReadable(connection, kRequestWaitMs)) {
    ssize_t n = ::recv(connection, buf, sizeof(buf), 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  if (request.empty() && !first) return Served::kNoRequest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    request_connections_.push_back(connection_number);
  }

  for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
    if (i > 0) ::usleep((answer.piece_pause_ms < 0 ? kPiecePauseMs : answer.piece_pause_ms) * 1000);
    if (!SendAll(connection, answer.pieces[i])) return Served::kClose;
  }
  if (answer.keep_connection) return Served::kKeep;
  if (!answer.hold_open) return Served::kClose;
  while (!stopping_) {
    if (!WaitReadable(connection, kPollMs)) continue;
    ssize_t n = ::recv(connection, buf, sizeof(buf), 0);
    if (n <= 0) return Served::kClose;  // the client has closed
  }
  return Served::kClose;
}

}  // namespace qg::test
