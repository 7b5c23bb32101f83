#pragma once
// The test gate (qggate) as a child process, and a client that talks to it
// with the launcher's own protocol code.
//
//   GateProcess gate({"--banned", "villain"});
//   ASSERT_TRUE(gate.ok()) << gate.error();
//   GateConnection conn(gate.port(), codec, ReplyShape::kHeaderAndBody);
//   ASSERT_TRUE(conn.PassGateCheck());
//   conn.Send(CodedChangePassRequest(codec, form));
//   GateRead reply = conn.ReadReply();
//
// Every wait has a time limit; a missing answer shows up as a failed read,
// never as a hang.
#include <sys/types.h>

#include <string>
#include <vector>

#include "account/gate_protocol.hpp"
#include "platform/tcp.hpp"

namespace qg::test {

class GateProcess {
 public:
  // Starts qggate on a free port with a fresh database in a temp folder
  // (unless `db_path` names one) and waits for its "listening" line.
  explicit GateProcess(const std::vector<std::string>& extra_args = {},
                       const std::string& db_path = "");
  ~GateProcess();
  GateProcess(const GateProcess&) = delete;
  GateProcess& operator=(const GateProcess&) = delete;

  // The qggate binary of the build tree the tests run from.
  static std::string BinaryPath();

  bool ok() const { return port_ != 0; }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  const std::string& db_path() const { return db_path_; }
  bool running() const;
  // Everything the gate wrote to stderr so far.
  std::string Log() const;

 private:
  std::string work_dir_;
  std::string db_path_;
  std::string log_path_;
  std::string error_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

class GateConnection : public account::GateLink {
 public:
  GateConnection(std::uint16_t port, const account::Codec& codec, account::ReplyShape shape);

  bool Connected() const override { return tcp_.IsOpen(); }
  void SendText(const std::string& bytes) override { tcp_.Send(bytes); }

  // Sends "*", expects exactly "*" back and lets the session answer "#+!".
  bool PassGateCheck();
  // Frames and sends one coded request with the next sequence digit.
  void Send(const std::string& coded) { session_.SendFramed(*this, coded); }
  void SendRaw(const std::string& bytes) { tcp_.Send(bytes); }
  // Reads until `count` replies ("!") have arrived or `timeout_ms` passes.
  std::string ReadRaw(int count = 1, int timeout_ms = 5000);
  // One reply as the launcher's dialogs read it.
  account::GateRead ReadReply(int timeout_ms = 5000);

 private:
  TcpClient tcp_;
  account::GateSession session_;
};

}  // namespace qg::test
