#pragma once
// A scripted HTTP peer on 127.0.0.1 for the download tests: each connection
// gets the next scripted answer, sent piece by piece, so that tests can
// produce what a real server rarely does on demand (a header split over two
// segments, a connection dropped mid-body, a server that never answers).
//
//   FaultServer server({FaultAnswer{{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", "abc"}}});
//   ... download server.Url("/f") ...
//   EXPECT_NE(server.Requests()[0].find("Range:"), std::string::npos);
//
// The server runs on its own thread and serves one connection at a time.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qg::test {

struct FaultAnswer {
  // Sent one after another with a short pause between, so that each piece
  // arrives in its own segment.
  std::vector<std::string> pieces;
  // The pause before each piece after the first; below 0 the short default.
  int piece_pause_ms = -1;
  // After the pieces, keep the connection open (no close) until the client
  // closes it or the server stops.
  bool hold_open = false;
  // After the pieces, read the next request on the same connection and
  // give it the next scripted answer (a server that keeps connections).
  bool keep_connection = false;
};

class FaultServer {
 public:
  // Connections beyond the scripted answers are closed without a word.
  explicit FaultServer(std::vector<FaultAnswer> answers);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // The request heads received so far (through the blank line), in order.
  std::vector<std::string> Requests() const;
  // For each of Requests(), the number of the connection it came on (from 1).
  std::vector<int> RequestConnections() const;

 private:
  void Serve();
  // kNoRequest: a kept connection the client closed instead of asking
  // again; its answer is left for the next connection.
  enum class Served { kClose, kKeep, kNoRequest };
  Served Answer(int connection, int connection_number, const FaultAnswer& answer, bool first);

  std::vector<FaultAnswer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> request_connections_;
  std::thread thread_;
};

// A response head: the status line as given, then each header line, each
// ending in CR LF, and the blank line.
std::string ResponseHead(const std::string& status_line, const std::vector<std::string>& headers = {});

}  // namespace qg::test
