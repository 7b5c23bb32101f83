// The server list's refresh: the update passes' start and end, and the
// parse of the cached list into the tree.
#include "app/list_refresh_win.hpp"

#include <exception>

#include "app/list_guard.hpp"
#include "app/web_link.hpp"
#include "archive/md5.hpp"
#include "core/settings.hpp"
#include "core/text_cut.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/shell_win.hpp"
#include "update/digest_cache.hpp"

namespace qg {

namespace {

// The digest text of a file; an unreadable file gives an empty text, which
// differs from every stored digest.
std::string DigestOf(const Path& path) {
  try {
    return MD5FileText(path);
  } catch (const std::exception& e) {
    LogError("list", std::string("cannot take the digest of the cached list: ") + e.what());
    return {};
  }
}

}  // namespace

ListRefresh::ListRefresh(ListRefreshView& view, const LauncherConfig& config, ui::Window& timer_owner)
    : view_(view),
      config_(config),
      tmrStart(timer_owner, 10, [this] { tmrStartTimer(); }),
      listtime(timer_owner, static_cast<UINT>(CurrentSettings().list_refresh_ms), [this] { listtimeTimer(); }) {}

void ListRefresh::Start() { tmrStart.SetEnabled(true); }

void ListRefresh::StartPass(bool full) {
  UpdateContext context;
  context.client_dir = config_.ClientDir;
  context.network_id = config_.NetworkId;
  context.list_address = config_.ListAddress;
  context.list_cache_path = config_.ListCachePath;
  context.download_dir = config_.DownloadDir;
  context.launcher_path = config_.LauncherPath;
  context.settings = CurrentSettings();
  if (config_.ListKey) context.list_acceptor = std::make_shared<ListGuard>(*config_.ListKey, ListSerialFile());
  // Only a full pass checks installed files.
  if (full) context.digest_cache = MakeDigestCache(context.settings, config_.LauncherPath, config_.NetworkId);
  if (view_.StartUpdatePass(full, context)) return;
  // No thread: end the pass at once, as a pass that fetched nothing, so the
  // cached list is still shown, the minute refresh goes on and servers can
  // be chosen.
  OnListReady();
  if (full) OnUpdateDone();
}

void ListRefresh::tmrStartTimer() {
  tmrStart.SetEnabled(false);
  if (UpdatePassStarted) return;
  UpdatePassStarted = true;
  fs::SetCurrentDirectory(config_.ClientDir);
  const Path desktop = shell::DesktopFolder();
  if (!desktop.empty()) {
    shell::CreateShortcut(desktop + u"\\" + PathFromGbk(config_.Title) + u".lnk", config_.LauncherPath,
                          FolderOf(config_.LauncherPath));
  }
  fs::CreateFolder(config_.ClientDir + u"Resource\\");
  view_.SetStatusText("正在获取服务器列表信息...");
  UpdateItems.FullPassStarted();
  StartPass(true);
}

void ListRefresh::listtimeTimer() {
  listtime.SetEnabled(false);
  StartPass(false);
}

void ListRefresh::OnListReady() {
  if (EqualNoCase(DigestOf(config_.ListCachePath), LastListDigest)) {
    listtime.SetEnabled(true);
    UpdateItems.ListHandled();
    return;
  }
  view_.SetStatusText("正在解析服务器列表信息...");
  ParseCachedList();
  LastListDigest = DigestOf(config_.ListCachePath);
  listtime.SetEnabled(true);
  UpdateItems.ListHandled();
}

void ListRefresh::ParseCachedList() {
  // Any failure ends the parse; what was built before it stays.
  try {
    std::string error;
    const bool exists = fs::IsFile(config_.ListCachePath);
    const std::optional<std::string> document =
        exists ? fs::ReadWholeFile(config_.ListCachePath, fs::kNoSizeLimit, &error) : std::nullopt;
    if (document && config_.ListKey) {
      // A cached list that does not verify (changed on disk, or older than
      // one accepted since) changes nothing.
      const ListCheck check = ListGuard(*config_.ListKey, ListSerialFile()).Check(*document);
      if (!check.Accepted()) {
        LogError("list", "the cached server list was refused: " + check.Message());
        view_.SetStatusText(kListNotVerifiedText);
        view_.EnableListButtons();
        return;
      }
    }
    view_.ClearServerTree();
    tree_records_.Clear();  // the chosen server keeps its own record alive
    if (!exists) return;

    ParsedList parsed;
    if (document) {
      parsed = ParseServerList(*document, web_);
      if (!parsed.complete) LogError("list", "the server list was read in part: " + parsed.error);
    } else {
      LogError("list", error);
    }
    view_.EnableListButtons();
    FillTree(parsed);
    UpdateItems.Append(parsed.items);
    const std::string page = PageAfterParse(parsed.complete, web_[Loginframe]);
    if (!page.empty()) view_.ShowPage(page);
  } catch (const std::exception& e) {
    LogError("list", std::string("showing the server list failed: ") + e.what());
  }
}

// Beside the settings file, which is beside the launcher.
Path ListRefresh::ListSerialFile() const {
  return ListSerialPath(FolderOf(config_.LauncherPath), config_.NetworkId);
}

void ListRefresh::FillTree(const ParsedList& parsed) {
  for (const ServerGroup& group : parsed.groups) {
    HTREEITEM group_node = view_.AddServerNode(nullptr, group.Name, 0);
    for (const std::shared_ptr<TLServerInfo>& server : group.Servers) {
      view_.AddServerNode(group_node, server->Name, tree_records_.Add(server));
    }
    if (group.Expanded) view_.ExpandServerNode(group_node);
  }
}

void ListRefresh::OnUpdateDone() {
  SelectionEnabled = true;
  UpdatePassStarted = false;
  UpdateItems.FullPassDone();
}

}  // namespace qg
