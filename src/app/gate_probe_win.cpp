#include "app/gate_probe_win.hpp"

#include <iterator>

#include "platform/async_socket_win.hpp"

namespace qg {

namespace {

constexpr wchar_t kClassName[] = L"TQgGateProbes";
// Asks the window to release the ended probes; carries nothing, so another
// program posting it can only make that happen sooner.
constexpr UINT kReleaseEnded = WM_APP + 3;

}  // namespace

struct GateProbes::Probe {
  std::uint32_t generation = 0;
  std::uint16_t port = 0;
  bool ended = false;
  AsyncSocket socket;
};

GateProbes::GateProbes(GateProbeSink sink, int time_limit_ms)
    : sink_(std::move(sink)), time_limit_ms_(time_limit_ms > 0 ? time_limit_ms : 1) {
  RegisterOwnClass(kClassName, 0);
  CreateTopLevel(kClassName, "GateProbes", "", 0, 0, RECT{0, 0, 0, 0}, HWND_MESSAGE);
}

GateProbes::~GateProbes() = default;

void GateProbes::Start(const std::string& host, std::uint16_t port, std::uint32_t generation) {
  auto owned = std::make_unique<Probe>();
  Probe& probe = *owned;
  probe.generation = generation;
  probe.port = port;
  probe.socket.on_connect = [this, &probe] { Connected(probe); };
  probe.socket.on_read = [this, &probe](const std::string&) { Answer(probe); };
  // Closed without an answer: neither an answer nor a failure. The probe
  // waits for its time limit.
  probe.socket.on_disconnect = [] {};
  probe.socket.on_error = [this, &probe](int) { Fail(probe); };
  probe.socket.on_time_limit = [this, &probe] { TimeUp(probe); };
  probes_[next_serial_++] = std::move(owned);
  probe.socket.Open(host, port, time_limit_ms_);
}

LRESULT GateProbes::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kReleaseEnded) {
    ReleaseEnded();
    return 0;
  }
  return Window::HandleMessage(msg, wp, lp);
}

void GateProbes::Connected(Probe& probe) {
  // A connection of an older choice, or of a server already found open.
  if (!sink_.is_current(probe.generation)) return End(probe);
  probe.socket.SendText("*");
}

void GateProbes::Answer(Probe& probe) {
  // The bytes themselves mean nothing: any answer is an open gate.
  if (probe.ended) return;
  const std::uint32_t generation = probe.generation;
  const std::string address = probe.socket.PeerAddress();
  End(probe);
  sink_.on_answered(generation, address, probe.port);
}

void GateProbes::Fail(Probe& probe) {
  if (probe.ended) return;
  End(probe);
  sink_.on_failed(probe.generation);
}

void GateProbes::TimeUp(Probe& probe) {
  if (probe.ended) return;
  End(probe);
  // Only a probe that still decides the server's state counts as failed; a
  // stale one just goes, as if it had never been answered.
  if (sink_.is_current(probe.generation)) sink_.on_failed(probe.generation);
}

void GateProbes::End(Probe& probe) {
  probe.ended = true;
  probe.socket.Close();
  // Released from the message loop, after the event that ended it.
  if (!release_posted_) release_posted_ = PostMessageW(hwnd(), kReleaseEnded, 0, 0) != FALSE;
}

void GateProbes::ReleaseEnded() {
  release_posted_ = false;
  for (auto it = probes_.begin(); it != probes_.end();) {
    it = it->second->ended ? probes_.erase(it) : std::next(it);
  }
}

}  // namespace qg
