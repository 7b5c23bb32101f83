#pragma once
// TFormMain, the launcher's only window: a borderless picture window with the
// server tree, the status line and progress bars, the web page and ten
// picture buttons. It keeps the controls, the configuration, the instance
// lock and the update passes, routes the window messages, and hands the work
// to four delegates, each of which sees the window through a narrow view
// that the window implements:
//
//   ListRefresh       list_refresh_win.hpp  tmrStart, listtime, the list's
//                                           parse into the tree, the passes'
//                                           start and end
//   ServerProbe       server_probe_win.hpp  server choice and the gate probe
//   ClientHost        client_host_win.hpp   game client launch, client slots
//                                           and messages, tmrCheck
//   LauncherHandOver  hand_over_win.hpp     relocation, self-replacement,
//                                           DeleteTimer
//
// Files: main_window_win.cpp (controls, message routing, buttons, the views),
// startup_win.cpp (start-up, instance lock).
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account/account_dialogs_win.hpp"
#include "app/client_host_win.hpp"
#include "app/hand_over_win.hpp"
#include "app/launcher_config.hpp"
#include "app/list_refresh_win.hpp"
#include "app/server_probe_win.hpp"
#include "app/server_list.hpp"
#include "app/update_passes_win.hpp"
#include "platform/ui_controls_win.hpp"
#include "platform/ui_form_win.hpp"
#include "platform/ui_web_browser_win.hpp"

namespace qg {

// The named shared memory that marks the running launcher of a network: 4
// bytes holding its main window handle. Released when the window goes, or
// earlier when a new launcher takes over.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The main window of another launcher holding `name`, or null. When there
  // is none, takes the lock and stores `own_window` in it.
  HWND Acquire(const std::string& name, HWND own_window);
  void Release();

 private:
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
};

class TFormMain : public ui::Form,
                  private HandOverView,
                  private ListRefreshView,
                  private ServerProbeView,
                  private ClientHostView {
 public:
  explicit TFormMain(ui::ApplicationWindow& application);
  ~TFormMain() override;

  // Start-up: the sequence that decides whether this launcher runs.
  StartOutcome FormCreate();
  // Places the tree and the page and shows the window.
  void FormShow();

  // The status line and the two progress bars (bar 1: overall).
  void SetStatusText(const std::string& text) override;
  void SetProgress(int percent, int bar);

  const LauncherConfig& config() const { return config_; }

  // True when the window has joined all its update threads; one still
  // waiting in the network keeps this false (see FormDestroy).
  bool ThreadsEnded() const { return threads_ended_; }

 private:
  // Building the window.
  void CreateControls();
  void PaintBackground(HDC dc, const RECT& rect) override;

  // The hand-over's view (startup_win.cpp).
  HWND FinderOwner() const override;
  void ReleaseInstanceLock() override;
  void PostClose() override;

  // The update passes' messages (main_window_win.cpp).
  void ListenToUpdatePasses();

  // The list refresh's view (main_window_win.cpp).
  void EnableListButtons() override;
  void ClearServerTree() override;
  HTREEITEM AddServerNode(HTREEITEM parent, const std::string& name, LPARAM data) override;
  void ExpandServerNode(HTREEITEM node) override;
  void ShowPage(const std::string& address) override;
  bool StartUpdatePass(bool full, const UpdateContext& context) override;

  // The server probe's view (main_window_win.cpp).
  bool ServerChoiceOpen() const override;
  std::shared_ptr<TLServerInfo> ServerOfNode(HTREEITEM item) const override;
  void SetStatusColor(COLORREF color) override;
  void SetPlayEnabled(bool enabled) override;

  // The client host's view (main_window_win.cpp).
  HWND ClientPeerWindow() const override;
  const TLServerInfo* ChosenServer() const override;
  const WebAddresses& ListWebAddresses() const override;
  void HideForGame() override;
  void RequestClose() override;
  void ComeForward() override;

  // Buttons and window handling (main_window_win.cpp).
  void OpenAccountDialog(AccountDialog kind);
  void OpenWebAddress(WebKey key);
  void BtnSetupClick();
  void BtnMinClick();
  void BtnCloseClick();
  void ImageBgMouseDown();
  bool FormCloseQuery();
  void FormDestroy();
  LRESULT OnCopyData(WPARAM wp, LPARAM lp);

  ui::ApplicationWindow& application_;

  // Controls, in tab order.
  ui::TreeView TreeViewServer;
  ui::WebBrowser WebBrowser;
  ui::PictureButton BtnPlay;
  ui::PictureButton BtnUpdating;
  ui::PictureButton EzRgnBtn1;
  ui::PictureButton EzRgnBtn2;
  ui::PictureButton BtnSetup;
  ui::PictureButton EzRgnBtn3;
  ui::PictureButton EzRgnBtn4;
  ui::PictureButton BtnExit;
  ui::PictureButton BtnMin;
  ui::PictureButton BtnClose;
  ui::Label LabelLog;
  ui::ProgressBar ProgressNow;
  ui::Label LabelNow;
  ui::ProgressBar ProgressAll;
  ui::Label LabelAll;
  ui::Label RzLabel1;
  ui::Picture ImageBg;  // last: lowest in the z-order, under every control

  // State.
  LauncherConfig config_;
  InstanceLock instance_;
  LauncherHandOver hand_over_;
  // The delegates, after what they refer to.
  ClientHost clients_;
  ServerProbe probe_;
  ListRefresh list_;
  bool threads_ended_ = true;
  // Owns the update threads; first to go, so none outlives what it reports to.
  std::unique_ptr<UpdatePasses> passes_;
};

}  // namespace qg
