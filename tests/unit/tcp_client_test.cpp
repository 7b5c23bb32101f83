/*
 * Drives TcpClient over real loopback sockets, with a FaultServer as the peer wherever a
 * connection has to succeed. A server is given its answers up front, and its port is used only
 * after ok() has been asserted. The tests then follow the client through connecting, sending, and
 * reading until the peer closes or a wait runs out. The failure cases compare LastError() as well,
 * so the wording of those messages is part of what is fixed here.
 */
#include "platform/tcp.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "support/fault_server.hpp"

namespace qg {
namespace {

using test::FaultAnswer;
using test::FaultServer;

constexpr int kWaitMs = 5000;

// Reads until the peer closes (or a read fails); what arrived.
std::string ReceiveToClose(TcpClient& tcp) {
  std::string got;
  char buf[64];
  long long n;
  while ((n = tcp.Receive(buf, sizeof buf, kWaitMs)) > 0) got.append(buf, static_cast<std::size_t>(n));
  // Any count that is not positive ends the loop, but only 0 means that the peer closed. A timeout
  // or a failed read is reported here, and the caller still gets the bytes that came before it.
  EXPECT_EQ(n, 0) << tcp.LastError();
  return got;
}

// A loopback port that nothing listens on.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
  // reads back which. As listen is never called and the socket is closed, a connection to that
  // port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(TcpClient, SendsAndReceivesUntilThePeerCloses) {
  // The answer is given in two pieces, and the client must deliver them joined and in order,
  // however the reads happen to split them.
  FaultServer server({FaultAnswer{{"abc", "defg"}}});
  ASSERT_TRUE(server.ok());
  TcpClient tcp;
  ASSERT_TRUE(tcp.Connect("127.0.0.1", static_cast<std::uint16_t>(server.port()), kWaitMs))
      << tcp.LastError();
  EXPECT_TRUE(tcp.LastError().empty());
  ASSERT_TRUE(tcp.Send("HEAD\r\n\r\n"));
  EXPECT_EQ(ReceiveToClose(tcp), "abcdefg");
  EXPECT_EQ(server.Requests().at(0), "HEAD\r\n\r\n");
}

TEST(TcpClient, ReceiveTimesOutWhileThePeerIsSilent) {
  // The server sends nothing and keeps the connection open; if it closed, Receive would see the
  // end of the stream instead of a timeout. A timeout is not fatal: the client stays open
  // afterwards.
  FaultServer server({FaultAnswer{{}, /*hold_open=*/true}});
  ASSERT_TRUE(server.ok());
  TcpClient tcp;
  ASSERT_TRUE(tcp.Connect("localhost", static_cast<std::uint16_t>(server.port()), kWaitMs))
      << tcp.LastError();
  char buf[8];
  EXPECT_EQ(tcp.Receive(buf, sizeof buf, 50), TcpClient::kTimedOut);
  EXPECT_EQ(tcp.LastError(), "no data within 50 ms");
  EXPECT_TRUE(tcp.IsOpen());
}

TEST(TcpClient, RefusedConnectionSaysWhere) {
  const int port = ClosedPort();
  TcpClient tcp;
  EXPECT_FALSE(tcp.Connect("127.0.0.1", static_cast<std::uint16_t>(port), kWaitMs));
  EXPECT_FALSE(tcp.IsOpen());
  EXPECT_EQ(tcp.LastError(), "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST(TcpClient, UnresolvableHostSaysSo) {
  TcpClient tcp;
  EXPECT_FALSE(tcp.Connect("bad host name", 80, kWaitMs));
  // Only the start of the message is compared, since the reason after the colon comes from the
  // system's resolver and varies. rfind with position 0 matches at the very beginning or not at
  // all.
  EXPECT_EQ(tcp.LastError().rfind("cannot resolve bad host name: ", 0), 0u) << tcp.LastError();
}

TEST(TcpClient, ClosedConnectionNeitherSendsNorReceives) {
  TcpClient tcp;
  EXPECT_FALSE(tcp.Send("x"));
  EXPECT_TRUE(tcp.Send(""));  // nothing to send is no failure
  char buf[8];
  EXPECT_EQ(tcp.Receive(buf, sizeof buf, 50), TcpClient::kFailed);
  EXPECT_EQ(tcp.LastError(), "receive on a closed connection");
}

TEST(TcpClient, MoveHandsTheConnectionOver) {
  FaultServer server({FaultAnswer{{"ok"}}});
  ASSERT_TRUE(server.ok());
  TcpClient first;
  ASSERT_TRUE(first.Connect("127.0.0.1", static_cast<std::uint16_t>(server.port()), kWaitMs));
  // The connection passes through both the move constructor and the move assignment. The exchange
  // at the end runs on the third object, which shows that the socket survived both steps.
  TcpClient second(std::move(first));
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is closed
  TcpClient third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());  // NOLINT(bugprone-use-after-move)
  ASSERT_TRUE(third.Send("\r\n\r\n"));
  EXPECT_EQ(ReceiveToClose(third), "ok");
}

}  // namespace
}  // namespace qg
