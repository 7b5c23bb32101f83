#pragma once
// A non-blocking TCP client socket whose events arrive as messages of a
// window (WSAAsyncSelect), so its handlers run on that window's thread, in
// its message loop, like the events of a form's client socket component:
//
//   AsyncSocket socket(dialog, WM_APP + 1);
//   socket.on_connect = [&] { socket.SendText("*"); };
//   socket.on_read = [&](const std::string& text) { ... };
//   socket.Open("127.0.0.1", 7000);  // returns at once; events follow
//
// Winsock must be started (WSAStartup) by the program. Handlers may call
// Close; events of a socket that was closed meanwhile are dropped.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui_window_win.hpp"

namespace qg {

class AsyncSocket {
 public:
  // Events are delivered to `window` as `message`, which must be reserved for
  // this socket on that window.
  AsyncSocket(ui::Window& window, UINT message);
  ~AsyncSocket();
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // Starts connecting to `host` (a dotted IPv4 address or a host name) on
  // `port`. A failure to start is reported through on_error as well.
  void Open(const std::string& host, std::uint16_t port);
  void Close();
  bool Connected() const { return connected_; }

  // Queues the whole text; what the system does not take now goes out when
  // the socket can write again. Nothing happens while not connected.
  void SendText(const std::string& bytes);

  std::function<void()> on_connect;
  // Everything that has arrived and was not read yet, in one piece.
  std::function<void(const std::string& text)> on_read;
  // The peer closed the connection.
  std::function<void()> on_disconnect;
  // A Winsock error code: lookup, connect, read or write failure.
  std::function<void(int error)> on_error;

 private:
  LRESULT OnSocketMessage(WPARAM wp, LPARAM lp);
  void Flush();
  std::string Receive(std::size_t limit);
  void Fail(int error);

  ui::Window& window_;
  UINT message_;
  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
  std::string outbox_;
};

}  // namespace qg
