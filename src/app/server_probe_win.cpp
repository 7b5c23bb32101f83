// Server choice and the gate probe.
#include "app/server_probe_win.hpp"

#include "app/gate_probe_win.hpp"
#include "app/probe_targets.hpp"
#include "core/settings.hpp"
#include "platform/log.hpp"
#include "platform/ui_palette_win.hpp"

namespace qg {

ServerProbe::ServerProbe(ServerProbeView& view) : view_(view) {}

ServerProbe::~ServerProbe() = default;

bool ServerProbe::TreeViewServerChanging(HTREEITEM) {
  // No server can be chosen before the first update pass has ended.
  return view_.ServerChoiceOpen();
}

void ServerProbe::TreeViewServerChange(HTREEITEM item) {
  if (!view_.ServerChoiceOpen() || item == nullptr) return;
  std::shared_ptr<TLServerInfo> server = view_.ServerOfNode(item);
  if (!server) {
    // A group node.
    view_.SetStatusColor(ui::kYellow);
    view_.SetStatusText("请先选择服务器...");
    SelectedServer.reset();
    view_.SetPlayEnabled(false);
    return;
  }

  SelectedServer = std::move(server);
  SelectedServer->Open = false;
  view_.SetPlayEnabled(false);
  view_.SetStatusColor(ui::kYellow);
  view_.SetStatusText("正在检测服务器状态...");
  ++ProbeCounter;
  SelectedServer->ProbeId = ProbeCounter;
  // Counted in full before any probe can report: failures arrive through
  // the message loop only.
  const std::vector<ProbeTarget> targets = ProbeTargets(*SelectedServer);
  PendingProbes = static_cast<std::int32_t>(targets.size());
  for (const ProbeTarget& target : targets) ProbeGate(target.address, target.port, SelectedServer->ProbeId);
}

void ServerProbe::ProbeGate(const std::string& address, int port, std::uint32_t generation) {
  if (!probes_) {
    GateProbeSink sink;
    sink.is_current = [this](std::uint32_t probe) { return ProbeIsCurrent(probe); };
    sink.on_failed = [this](std::uint32_t probe) { ClientSocketError(probe); };
    sink.on_answered = [this](std::uint32_t probe, const std::string& gate, std::uint16_t gate_port) {
      ClientSocketRead(probe, gate, gate_port);
    };
    probes_ = std::make_shared<GateProbes>(std::move(sink), CurrentSettings().probe_timeout_ms);
  }
  probes_->Start(address, static_cast<std::uint16_t>(port), generation);
}

// An event counts only while its server is still the chosen one, its choice
// is the latest, and no gate has answered yet.
bool ServerProbe::ProbeIsCurrent(std::uint32_t generation) const {
  return SelectedServer && SelectedServer->ProbeId == generation && !SelectedServer->Open;
}

void ServerProbe::ClientSocketError(std::uint32_t generation) {
  // The text changes whatever the event's age; the colour only when it counts.
  view_.SetStatusText("服务器正在维护");
  if (!ProbeIsCurrent(generation)) return;
  if (--PendingProbes > 0) return;
  LogInfo("probe", "no gate of server " + SelectedServer->Name + " answered");
  view_.SetPlayEnabled(false);
  view_.SetStatusColor(ui::kRed);
  view_.SetStatusText("服务器正在维护...");
}

void ServerProbe::ClientSocketRead(std::uint32_t generation, const std::string& address, std::uint16_t port) {
  view_.SetStatusText("服务器读取数据");
  if (!ProbeIsCurrent(generation)) return;
  SelectedServer->Open = true;
  SelectedServer->GateAddress = address;
  SelectedServer->GatePort = port;
  view_.SetPlayEnabled(true);
  view_.SetStatusColor(ui::kLime);
  view_.SetStatusText("服务器正常开放...");
}

}  // namespace qg
