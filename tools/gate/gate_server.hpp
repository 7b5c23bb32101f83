#pragma once
// The gate's network side: one listening socket and any number of clients in
// a single poll() loop. Each client's bytes go through its RequestStream;
// requests go to the GateService, whose replies are queued for that client.
#include <csignal>
#include <cstdint>
#include <list>
#include <string>

#include "gate_service.hpp"
#include "request_stream.hpp"

namespace qggate {

class GateServer {
 public:
  explicit GateServer(GateService& service) : service_(service) {}
  ~GateServer();
  GateServer(const GateServer&) = delete;
  GateServer& operator=(const GateServer&) = delete;

  // Binds an IPv4 address; port 0 picks a free port (see port()). Throws
  // std::runtime_error saying what failed.
  void Listen(const std::string& address, std::uint16_t port);
  std::uint16_t port() const { return port_; }

  // Serves until `stop` becomes non-zero. SIGINT and SIGTERM should be
  // blocked by the caller: they are let through only while waiting, so a
  // signal can never slip in between the test of `stop` and the wait.
  void Run(const volatile std::sig_atomic_t& stop);

 private:
  struct Client {
    int fd = -1;
    std::string peer;
    RequestStream stream;
    std::string outbox;
    bool closing = false;  // drop once the outbox is empty
  };

  void Accept();
  void ReadFrom(Client& client);
  void WriteTo(Client& client);
  void Handle(Client& client, const ClientUnit& unit);
  void Log(const Client& client, const std::string& line) const;

  GateService& service_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::list<Client> clients_;
};

}  // namespace qggate
