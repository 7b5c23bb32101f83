/*
 * Runs the gate as a child process and talks to it over TCP. The GateProcess constructor makes a
 * work folder, spawns the binary with stdout on a pipe and stderr in a log file, and takes the
 * port from the first line printed. The port stays 0 when a step fails, which is what ok() tests,
 * and error_ says why. GateConnection gathers raw bytes up to a '!' and leaves their meaning to
 * the session.
 */
#include "support/gate_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qg::test {
namespace {

namespace stdfs = std::filesystem;

constexpr int kStartTimeoutMs = 10000;

// One line from `fd`, waiting at most `timeout_ms` in total.
std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    while (read(fd, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    // While bytes are left, a hang-up comes together with POLLIN, so they are read first; the next
    // round sees the hang-up alone and returns what was gathered.
    if (!(p.revents & POLLIN)) break;  // closed: the gate ended
  }
  return line;
}

}  // namespace

std::string GateProcess::BinaryPath() {
  if (const char* build = std::getenv("QG_BUILD_DIR")) return std::string(build) + "/qggate";
  // Run by hand: the binary sits two folders above tests/unit.
  const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
  // For /b/tests/unit/t the three parents are /b/tests/unit, /b/tests and /b, giving /b/qggate.
  return (self.parent_path().parent_path().parent_path() / "qggate").string();
}

GateProcess::GateProcess(const std::vector<std::string>& extra_args, const std::string& db_path) {
  char pattern[] = "/tmp/qg-gate-XXXXXX";
  // mkdtemp writes the final name into the array, so it must be writable.
  if (!mkdtemp(pattern)) {
    error_ = "no temp folder";
    return;
  }
  work_dir_ = pattern;
  db_path_ = db_path.empty() ? work_dir_ + "/accounts.db" : db_path;
  log_path_ = work_dir_ + "/gate.log";

  const std::string binary = BinaryPath();
  std::vector<std::string> args = {binary, "--port", "0", "--db", db_path_};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends close on exec, but the copy made on descriptor 1 does not, so the gate keeps
  // just its stdout.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this write end still open here, the pipe would never report its end if the gate died
  // early.
  close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    error_ = "cannot start " + binary;
    return;
  }
  const std::string line = ReadLine(out[0], kStartTimeoutMs);
  close(out[0]);
  const auto colon = line.rfind(':');
  if (line.rfind("qggate: listening on ", 0) != 0 || colon == std::string::npos) {
    error_ = "qggate did not start: '" + line + "' " + Log();
    return;
  }
  port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
}

GateProcess::~GateProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Give it a moment to end by itself before forcing it.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
    // If the loop has already reaped the gate, this returns -1, not 0, and the kill is skipped.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (!work_dir_.empty()) {
    std::error_code ignored;
    stdfs::remove_all(work_dir_, ignored);
  }
}

bool GateProcess::running() const {
  return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

std::string GateProcess::Log() const {
  std::ifstream in(log_path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

GateConnection::GateConnection(std::uint16_t port, const account::Codec& codec,
                               account::ReplyShape shape)
    : session_(codec, shape) {
  tcp_.Connect("127.0.0.1", port, 5000);
}

bool GateConnection::PassGateCheck() {
  if (!tcp_.Send(std::string(account::kGateCheck))) return false;
  char c = 0;
  // Reads a single byte so that anything after the star stays in the socket; the session then gets
  // the star as a literal.
  if (tcp_.Receive(&c, 1, 5000) != 1 || c != '*') return false;
  return session_.Read(*this, "*").kind == account::GateRead::Kind::kGateCheck;
}

std::string GateConnection::ReadRaw(int count, int timeout_ms) {
  std::string received;
  char buffer[4096];
  // Counts over everything received, so the result may run past the last '!' wanted. The time
  // limit applies to each Receive; when one fails, the partial text is returned.
  while (std::count(received.begin(), received.end(), '!') < count) {
    const long long got = tcp_.Receive(buffer, sizeof buffer, timeout_ms);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

account::GateRead GateConnection::ReadReply(int timeout_ms) {
  return session_.Read(*this, ReadRaw(1, timeout_ms));
}

}  // namespace qg::test
