#pragma once
// Choosing a server in the tree, and the status probe of its gates: every
// gate of the chosen server is tried at once; the first that answers makes
// the server open and becomes the address the account dialogs and the game
// client talk to. Each choice is a new probe generation; events of an older
// one change the status text at most.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/server_list.hpp"

namespace qg {

class GateProbes;

// What server probing needs of the main window.
class ServerProbeView {
 public:
  // Whether servers can be chosen yet (the first full pass has ended).
  virtual bool ServerChoiceOpen() const = 0;
  // The record behind a tree node; null for a group node.
  virtual std::shared_ptr<TLServerInfo> ServerOfNode(HTREEITEM item) const = 0;
  // The status line: its text and its colour.
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetStatusColor(COLORREF color) = 0;
  // Enables or disables Play (and repaints it).
  virtual void SetPlayEnabled(bool enabled) = 0;

 protected:
  ~ServerProbeView() = default;
};

class ServerProbe {
 public:
  explicit ServerProbe(ServerProbeView& view);
  ~ServerProbe();
  ServerProbe(const ServerProbe&) = delete;
  ServerProbe& operator=(const ServerProbe&) = delete;

  // The tree's selection events.
  bool TreeViewServerChanging(HTREEITEM item);
  void TreeViewServerChange(HTREEITEM item);

  // The chosen server, or null. Kept alive on its own: it survives rebuilds
  // of the tree.
  const std::shared_ptr<TLServerInfo>& Selected() const { return SelectedServer; }

 private:
  void ProbeGate(const std::string& address, int port, std::uint32_t generation);
  bool ProbeIsCurrent(std::uint32_t generation) const;
  void ClientSocketError(std::uint32_t generation);
  void ClientSocketRead(std::uint32_t generation, const std::string& address, std::uint16_t port);

  ServerProbeView& view_;
  std::shared_ptr<TLServerInfo> SelectedServer;
  std::uint32_t ProbeCounter = 0;
  std::int32_t PendingProbes = 0;
  // The probes' connections; made with the first probe.
  std::shared_ptr<GateProbes> probes_;
};

}  // namespace qg
