#pragma once
// The launcher's one kind of client connection: a non-blocking TCP socket
// whose name lookup, socket events (WSAAsyncSelect) and time limit all arrive
// as messages of a hidden window of its own, so every handler runs on the
// thread that made it, in its message loop:
//
//   AsyncSocket socket;
//   socket.on_connect = [&] { socket.SendText("*"); };
//   socket.on_read = [&](const std::string& text) { ... };
//   socket.Open("gate.example", 7000, 5000);  // returns at once; events follow
//
// A host name is looked up beside the UI thread (see name_lookup_win.hpp);
// a lookup still running when the socket closes or goes is simply no longer
// waited for. No handler is ever called from inside Open, Close or SendText.
// Handlers may call Close or Open; events of an earlier connection are then
// dropped. The object must not be destroyed inside one of its own handlers.
//
// Winsock must be started (WSAStartup) by the program. The window's own
// messages carry the process's InternalMessageToken and count only with it,
// and a socket event counts only when the socket agrees with it, so other
// programs posting the same numbers change nothing.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui_window_win.hpp"

namespace qg {

class NameLookup;

class AsyncSocket : private ui::Window {
 public:
  AsyncSocket();
  ~AsyncSocket() override;

  // Starts connecting to `host` (a dotted IPv4 address or a host name, GBK)
  // on `port`. With `time_limit_ms` > 0, on_time_limit follows that long
  // after Open unless the connection is closed, or the limit stopped, first;
  // a close by the peer does not stop it.
  void Open(const std::string& host, std::uint16_t port, int time_limit_ms = 0);
  // Ends the connection, its lookup and its time limit; no more events.
  void Close();
  // The time limit no longer applies (e.g. once connected).
  void StopTimeLimit();
  bool Connected() const { return connected_; }
  // The address connected to, dotted; empty before the lookup has ended.
  std::string PeerAddress() const;

  // Queues the whole text; what the system does not take now goes out when
  // the socket can write again. Nothing happens while not connected.
  void SendText(const std::string& bytes);

  std::function<void()> on_connect;
  // What has arrived and was not read yet (at most kMaxReadPerEvent a time).
  std::function<void(const std::string& text)> on_read;
  // The peer closed the connection (anything it sent before came first).
  std::function<void()> on_disconnect;
  // A Winsock error code: lookup (WSAHOST_NOT_FOUND), connect, read or write
  // failure. The connection is closed and its time limit stopped.
  std::function<void(int error)> on_error;
  // The time limit passed. The connection is closed.
  std::function<void()> on_time_limit;

 private:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnLookupDone();
  void OnSocketEvent(WPARAM wp, LPARAM lp);
  void OnTimer();
  void Connect();
  void CloseSocket();
  void FailLater(int error);
  void Fail(int error);
  void Flush();
  bool PeerClosed();
  std::string Receive(std::size_t limit);
  UINT SocketMessage() const;

  std::uint32_t attempt_ = 0;  // counts Opens and Closes: older messages are stale
  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
  std::uint16_t port_ = 0;
  in_addr address_{};
  bool address_known_ = false;
  std::shared_ptr<NameLookup> lookup_;
  int pending_error_ = 0;  // reported by the next kFailLater of this attempt
  ULONGLONG deadline_ = 0;  // 0: no time limit running
  std::string outbox_;
};

}  // namespace qg
