#pragma once
// A TCP proxy on 127.0.0.1 in front of a real HTTP server that spoils the
// server's answers the way broken networks and servers do, for the download
// fault campaign:
//
//   FaultProxy proxy(nginx.port(), seed);
//   proxy.SetFault(Fault::kResetAt);      // every later connection
//   ... download proxy.Url("/f") ...
//
// Each request goes to the server unchanged (on a connection of its own
// kept as long as the client keeps its own); the server's whole answer is
// read and then passed on spoiled. Where the fault bites (an offset into
// the answer, which part of a Content-Range is wrong) is drawn from a
// generator seeded with `seed`, one draw per connection, so a run with the
// same seed and the same requests meets the same faults. Each connection
// is served on a thread of its own, so a stalled one holds up no other.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qg::test {

enum class Fault {
  kNone,               // the answer as the server sent it
  kCloseBeforeHeader,  // the request is read, then the connection closed
  kTruncatedHeader,    // part of the header, then a close
  kOversizedHeader,    // a header line of 256 KiB before the server's own
  kResetAt,            // the answer up to a random offset, then a reset
  kStall,              // the answer up to a random offset, then silence
  kDrip,               // the whole answer in small pieces with pauses
  kWrongContentRange,  // a Content-Range whose first byte or total is wrong
  kRangeNotSatisfiable,  // 416 instead of the server's answer
  kLongerBody,         // the answer, then bytes beyond its announced length
};
const char* FaultName(Fault fault);

class FaultProxy {
 public:
  // `stall_ms`: how long a stalled connection stays silent before it closes.
  FaultProxy(int target_port, std::uint32_t seed, int stall_ms = 1500);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  bool ok() const { return port_ != 0; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  void SetFault(Fault fault) { fault_ = fault; }
  int connections() const { return connections_; }

 private:
  void Serve();
  void Handle(int client);
  // Answers the connection's next request; false when the connection ends.
  bool Answer(int client, int& upstream);

  int target_port_;
  int stall_ms_;
  std::mutex random_mutex_;
  std::mt19937 random_;
  std::atomic<Fault> fault_{Fault::kNone};
  std::atomic<int> connections_{0};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> handlers_;  // joined when the proxy stops
};

}  // namespace qg::test
