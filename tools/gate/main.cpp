// qggate: a login gate for tests and the demo. It speaks the gate's side of
// the account protocol on one TCP port and keeps accounts in SQLite.
//
//   qggate --port N --db FILE [--bind 127.0.0.1] [--scramble-offset X]
//          [--banned NAME]... [--no-recovery] [--recovery-recog N]
//
// Once listening it prints "qggate: listening on ADDRESS:PORT" on stdout
// (with --port 0 the system picks the port), then one line per request on
// stderr. SIGINT or SIGTERM end it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "account_store.hpp"
#include "core/settings.hpp"
#include "core/text_cut.hpp"
#include "gate_server.hpp"
#include "gate_service.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

struct Options {
  std::string bind = "127.0.0.1";
  std::optional<long> port;
  std::string db;
  std::vector<std::string> banned;
  qggate::ServiceOptions service;
};

const char kUsage[] =
    "usage: qggate --port N --db FILE [--bind 127.0.0.1] [--scramble-offset X]\n"
    "              [--banned NAME]... [--no-recovery] [--recovery-recog N]\n";

// Decimal, or hexadecimal with 0x; nothing when it is no number in range.
std::optional<long> ParseNumber(const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 0);
  if (errno || end == text || *end || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  options.service.scramble_offset = qg::Settings{}.scramble_offset;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    auto number = [&](long low, long high) -> std::optional<long> {
      const char* text = value();
      if (!text) return std::nullopt;
      auto n = ParseNumber(text, low, high);
      if (!n) error = name + ": '" + text + "' is not a number from " + std::to_string(low) +
                      " to " + std::to_string(high);
      return n;
    };
    if (name == "--port") {
      if (!(options.port = number(0, 65535))) return std::nullopt;
    } else if (name == "--db") {
      const char* text = value();
      if (!text) return std::nullopt;
      options.db = text;
    } else if (name == "--bind") {
      const char* text = value();
      if (!text) return std::nullopt;
      options.bind = text;
    } else if (name == "--scramble-offset") {
      const auto n = number(0, 255);
      if (!n) return std::nullopt;
      options.service.scramble_offset = static_cast<std::uint8_t>(*n);
    } else if (name == "--banned") {
      const char* text = value();
      if (!text) return std::nullopt;
      options.banned.push_back(qg::LowerAscii(text));
    } else if (name == "--no-recovery") {
      options.service.recovery = false;
    } else if (name == "--recovery-recog") {
      const auto n = number(-2147483647L - 1, 2147483647L);
      if (!n) return std::nullopt;
      options.service.recovery_recog = static_cast<std::int32_t>(*n);
    } else {
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  if (!options.port || options.db.empty()) {
    error = "--port and --db are required";
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<Options> options = ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "qggate: %s\n%s", error.c_str(), kUsage);
    return 2;
  }

  // Stop signals are held back except while the server waits (see Run).
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    qggate::AccountStore store(options->db);
    for (const std::string& name : options->banned) store.AddBanned(name);
    qggate::GateService service(store, options->service);
    qggate::GateServer server(service);
    server.Listen(options->bind, static_cast<std::uint16_t>(*options->port));
    std::printf("qggate: listening on %s:%u\n", options->bind.c_str(), server.port());
    std::fflush(stdout);
    server.Run(g_stop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qggate: %s\n", e.what());
    return 1;
  }
  return 0;
}
