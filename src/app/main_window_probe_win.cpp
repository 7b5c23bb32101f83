// Choosing a server in the tree, and the status probe of its gates: every
// gate of the chosen server is tried at once; the first that answers makes
// the server open and becomes the address the account dialogs talk to.
#include "app/main_window_win.hpp"

#include "app/gate_probe_win.hpp"
#include "app/probe_targets.hpp"
#include "core/settings.hpp"
#include "platform/log.hpp"
#include "platform/ui_palette_win.hpp"

namespace qg {

bool TFormMain::TreeViewServerChanging(HTREEITEM) {
  // No server can be chosen before the first update pass has ended.
  return SelectionEnabled;
}

void TFormMain::TreeViewServerChange(HTREEITEM item) {
  if (!SelectionEnabled || item == nullptr) return;
  const LPARAM data = TreeViewServer.ItemData(item);
  if (data <= 0 || static_cast<std::size_t>(data) > tree_records_.size()) {
    // A group node.
    LabelLog.SetTextColor(ui::kYellow);
    SetStatusText("请先选择服务器...");
    SelectedServer.reset();
    BtnPlay.SetEnabled(false);
    BtnPlay.Repaint();
    return;
  }

  SelectedServer = tree_records_[static_cast<std::size_t>(data) - 1];
  SelectedServer->Open = false;
  BtnPlay.SetEnabled(false);
  BtnPlay.Repaint();
  LabelLog.SetTextColor(ui::kYellow);
  SetStatusText("正在检测服务器状态...");
  ++ProbeCounter;
  SelectedServer->ProbeId = ProbeCounter;
  // Counted in full before any probe can report: failures arrive through
  // the message loop only.
  const std::vector<ProbeTarget> targets = ProbeTargets(*SelectedServer);
  PendingProbes = static_cast<std::int32_t>(targets.size());
  for (const ProbeTarget& target : targets) ProbeGate(target.address, target.port, SelectedServer->ProbeId);
}

void TFormMain::ProbeGate(const std::string& address, int port, std::uint32_t generation) {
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
bool TFormMain::ProbeIsCurrent(std::uint32_t generation) const {
  return SelectedServer && SelectedServer->ProbeId == generation && !SelectedServer->Open;
}

void TFormMain::ClientSocketError(std::uint32_t generation) {
  // The text changes whatever the event's age; the colour only when it counts.
  SetStatusText("服务器正在维护");
  if (!ProbeIsCurrent(generation)) return;
  if (--PendingProbes > 0) return;
  LogInfo("probe", "no gate of server " + SelectedServer->Name + " answered");
  BtnPlay.SetEnabled(false);
  BtnPlay.Repaint();
  LabelLog.SetTextColor(ui::kRed);
  SetStatusText("服务器正在维护...");
}

void TFormMain::ClientSocketRead(std::uint32_t generation, const std::string& address, std::uint16_t port) {
  SetStatusText("服务器读取数据");
  if (!ProbeIsCurrent(generation)) return;
  SelectedServer->Open = true;
  SelectedServer->GateAddress = address;
  SelectedServer->GatePort = port;
  BtnPlay.SetEnabled(true);
  BtnPlay.Repaint();
  LabelLog.SetTextColor(ui::kLime);
  SetStatusText("服务器正常开放...");
}

}  // namespace qg
