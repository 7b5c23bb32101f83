/*
 * Runs the gate's sockets in one loop. Each round of Run rebuilds the poll list, reads and writes
 * the clients that are ready, accepts new ones and then removes those marked closing. Received
 * bytes become units in the client's stream, Handle queues the replies in the outbox, and WriteTo
 * sends what the socket takes, leaving the rest for a later round. Listen must succeed before Run,
 * which polls the socket it opened.
 */
#include "gate_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qggate {

namespace {

constexpr std::size_t kMaxClients = 256;
// A client that sends requests but never reads the replies is dropped here.
constexpr std::size_t kMaxOutbox = 1024 * 1024;

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw SystemError("fcntl");
}

std::string PeerName(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

GateServer::~GateServer() {
  for (Client& client : clients_) close(client.fd);
  if (listen_fd_ >= 0) close(listen_fd_);
}

void GateServer::Listen(const std::string& address, std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw SystemError("socket");
  const int yes = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
    throw SystemError("cannot bind " + address + ":" + std::to_string(port));
  }
  if (listen(listen_fd_, 64) < 0) throw SystemError("listen");
  MakeNonBlocking(listen_fd_);
  socklen_t length = sizeof local;
  if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
    throw SystemError("getsockname");
  }
  port_ = ntohs(local.sin_port);
}

void GateServer::Run(const volatile std::sig_atomic_t& stop) {
  // The wait mask is the thread's present mask minus the two stop signals. ppoll puts it in place
  // only for the wait, so a signal that came earlier stays pending, interrupts the wait with
  // EINTR, and the loop then tests `stop` again.
  sigset_t wait_mask;
  sigprocmask(SIG_SETMASK, nullptr, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);

  std::vector<pollfd> fds;
  while (!stop) {
    // Slot 0 is the listening socket and slot i is the client at place i - 1 of the list, which is
    // why the walk below can pair them by counting.
    fds.assign(1, pollfd{listen_fd_, POLLIN, 0});
    for (const Client& client : clients_) {
      short events = client.closing ? 0 : POLLIN;
      if (!client.outbox.empty()) events |= POLLOUT;
      fds.push_back(pollfd{client.fd, events, 0});
    }
    if (ppoll(fds.data(), fds.size(), nullptr, &wait_mask) < 0) {
      if (errno == EINTR) continue;
      throw SystemError("poll");
    }
    // Clients accepted below are not in `fds` yet; walk only the old ones.
    auto client = clients_.begin();
    for (std::size_t i = 1; i < fds.size(); ++i, ++client) {
      // POLLHUP and POLLERR arrive without being asked for; reading then brings out the end of the
      // stream or the error, and ReadFrom marks the client closing.
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(*client);
      if (fds[i].revents & POLLOUT) WriteTo(*client);
    }
    if (fds[0].revents & POLLIN) Accept();
    // Removal waits until the walk is over, because erasing earlier would break its iterator or
    // the pairing with `fds`.
    clients_.remove_if([](const Client& c) {
      if (c.closing && c.outbox.empty()) {
        close(c.fd);
        return true;
      }
      return false;
    });
  }
}

// Takes connections until the queue is empty, which relies on Listen having made the socket
// non-blocking: otherwise the last accept4 would hold up every client.
void GateServer::Accept() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or an aborted connection: nothing to serve
    if (clients_.size() >= kMaxClients) {
      close(fd);
      continue;
    }
    Client& client = clients_.emplace_back();
    client.fd = fd;
    client.peer = PeerName(peer);
  }
}

void GateServer::ReadFrom(Client& client) {
  if (client.closing) return;
  char buffer[4096];
  const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Zero means the peer has closed its side. Replies still queued are dropped, as a closing client
  // is removed only once its outbox is empty.
  if (got <= 0) {
    client.closing = true;
    client.outbox.clear();
    return;
  }
  for (const ClientUnit& unit : client.stream.Feed(std::string(buffer, got))) Handle(client, unit);
  if (client.stream.overflowed() || client.outbox.size() > kMaxOutbox) {
    Log(client, "dropped: too much unfinished or unread data");
    client.closing = true;
    client.outbox.clear();
    return;
  }
  WriteTo(client);
}

void GateServer::WriteTo(Client& client) {
  while (!client.outbox.empty()) {
    // A send may take only part: with 1000 bytes queued and 600 sent, 400 stay and the loop tries
    // again until EAGAIN. MSG_NOSIGNAL turns a write to a closed connection into an error return
    // instead of SIGPIPE.
    const ssize_t sent = send(client.fd, client.outbox.data(), client.outbox.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      client.closing = true;
      client.outbox.clear();
      return;
    }
    client.outbox.erase(0, static_cast<std::size_t>(sent));
  }
}

void GateServer::Handle(Client& client, const ClientUnit& unit) {
  switch (unit.kind) {
    case ClientUnit::Kind::kHello:
      client.outbox += '*';
      return;
    case ClientUnit::Kind::kConfirm:
      return;
    case ClientUnit::Kind::kMalformed:
      Log(client, "ignored: malformed frame of " + std::to_string(unit.text.size()) + " bytes");
      return;
    case ClientUnit::Kind::kRequest: {
      ServiceAnswer answer;
      try {
        answer = service_.HandleRequest(unit.text);
      } catch (const std::exception& e) {
        // A database that cannot be written must not end the gate.
        answer = {"", std::string("failed: ") + e.what()};
      }
      Log(client, "#" + std::string(1, unit.sequence) + " " + answer.log_line);
      client.outbox += answer.reply;
      return;
    }
  }
}

void GateServer::Log(const Client& client, const std::string& line) const {
  // Account names come from the client: keep control bytes out of the log.
  std::string printable = line;
  // The cast matters where char is signed: a GBK byte such as 0xC4 would be negative, count as
  // below 32 and become '?'.
  for (char& c : printable) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  std::fprintf(stderr, "qggate: %s %s\n", client.peer.c_str(), printable.c_str());
}

}  // namespace qggate
