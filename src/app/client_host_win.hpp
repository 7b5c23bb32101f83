#pragma once
// Game clients: Play writes out and starts the game client; started clients
// register, get the chosen server's entries and the web addresses, and are
// polled by tmrCheck until they are gone; a launcher hidden for the game
// ends with its last client, or comes back when it is started again.
#include <windows.h>

#include <cstdint>

#include "app/client_slots.hpp"
#include "app/launcher_config.hpp"
#include "app/server_list.hpp"
#include "platform/owned_handle_win.hpp"
#include "platform/ui_window_win.hpp"

namespace qg {

// What client hosting needs of the main window.
class ClientHostView {
 public:
  // The main window: clients get its handle and talk to it; it owns the
  // message boxes.
  virtual HWND ClientPeerWindow() const = 0;
  // The chosen server, or null.
  virtual const TLServerInfo* ChosenServer() const = 0;
  virtual const WebAddresses& ListWebAddresses() const = 0;
  // Hides the main window while the game runs.
  virtual void HideForGame() = 0;
  // A close request, as by the close box.
  virtual void RequestClose() = 0;
  // Shows, restores and activates the main window.
  virtual void ComeForward() = 0;

 protected:
  ~ClientHostView() = default;
};

class ClientHost {
 public:
  // `config` is read when Play is clicked; `timer_owner` hosts tmrCheck.
  ClientHost(ClientHostView& view, const LauncherConfig& config, ui::Window& timer_owner);

  // Arms tmrCheck, which then always runs (the window must exist).
  void StartChecking();

  void BtnPlayClick();

  // For a close request: true when clients still run; the window is then
  // hidden and ends once they are gone.
  bool HideWhileClientsRun();

  // The client messages, and a second launcher's WM_ACTIVATE_INSTANCE.
  LRESULT OnClientQuery(WPARAM wp, LPARAM lp);
  LRESULT OnClientRegister(WPARAM wp, LPARAM lp);
  LRESULT OnActivateInstance();

 private:
  void tmrCheckTimer();
  // Asks every registered client whether it still runs, frees the slots of
  // those that do not answer; the number that do.
  int PollClients();
  // True while the client Play started last has neither registered nor
  // ended, within client_start_timeout_ms: the hidden launcher waits for it.
  bool ClientStillStarting();

  ClientHostView& view_;
  const LauncherConfig& config_;
  ui::Timer tmrCheck;
  ClientSlotTable ClientSlots;
  bool HiddenForGame = false;
  bool polling_clients_ = false;  // PollClients is waiting for a client
  win::OwnedHandle starting_client_;  // the process Play started, until it registers
  std::int64_t starting_since_ms_ = 0;
};

}  // namespace qg
