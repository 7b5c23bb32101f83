#pragma once
// The server list on screen: tmrStart starts the one full update pass, and
// listtime a list-only pass a minute after each list; every WM_LIST_READY
// digests the cached list and, when it changed, checks and parses it into
// the server tree, the web addresses and the update items. The end of the
// full pass (WM_UPDATE_DONE) opens the choice of a server.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

#include "app/launcher_config.hpp"
#include "app/server_list.hpp"
#include "app/server_nodes.hpp"
#include "app/update_items.hpp"
#include "platform/ui_window_win.hpp"
#include "update/update_context.hpp"

namespace qg {

// What list refresh needs of the main window.
class ListRefreshView {
 public:
  virtual void SetStatusText(const std::string& text) = 0;
  // Enables the account buttons (a list, even a refused one, was handled).
  virtual void EnableListButtons() = 0;
  // The server tree: emptied, then filled node by node; `data` is what
  // ServerOfNode is later handed back.
  virtual void ClearServerTree() = 0;
  virtual HTREEITEM AddServerNode(HTREEITEM parent, const std::string& name, LPARAM data) = 0;
  virtual void ExpandServerNode(HTREEITEM node) = 0;
  // Shows `address` in the web page.
  virtual void ShowPage(const std::string& address) = 0;
  // Starts an update pass; false when no thread could be started.
  virtual bool StartUpdatePass(bool full, const UpdateContext& context) = 0;

 protected:
  ~ListRefreshView() = default;
};

class ListRefresh {
 public:
  // `config` is read from the first tmrStart on; `timer_owner` hosts
  // tmrStart and listtime.
  ListRefresh(ListRefreshView& view, const LauncherConfig& config, ui::Window& timer_owner);

  // Arms tmrStart (start-up ended well).
  void Start();

  // An update pass's WM_LIST_READY and a full pass's WM_UPDATE_DONE.
  void OnListReady();
  void OnUpdateDone();

  // Whether servers can be chosen (the first full pass has ended).
  bool ChoiceOpen() const { return SelectionEnabled; }
  // The record behind a tree node's item data; null for a group node.
  std::shared_ptr<TLServerInfo> RecordOf(LPARAM data) const { return tree_records_.RecordOf(data); }
  const WebAddresses& web() const { return web_; }
  const UpdateItemList& items() const { return UpdateItems; }

 private:
  void tmrStartTimer();
  void listtimeTimer();
  void StartPass(bool full);
  void ParseCachedList();
  void FillTree(const ParsedList& parsed);
  Path ListSerialFile() const;

  ListRefreshView& view_;
  const LauncherConfig& config_;
  ui::Timer tmrStart;
  ui::Timer listtime;
  bool UpdatePassStarted = false;
  bool SelectionEnabled = false;
  std::string LastListDigest;
  WebAddresses web_{};
  UpdateItemList UpdateItems;
  // The records behind the server nodes of the current tree.
  ServerNodeTable tree_records_;
};

}  // namespace qg
