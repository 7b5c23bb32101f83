#include "update_pass.hpp"

#include <memory>
#include <vector>

#include "app/list_guard.hpp"
#include "app/server_list.hpp"
#include "console_sink.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/path.hpp"
#include "progress_line.hpp"
#include "update/digest_cache.hpp"
#include "update/list_fetch.hpp"
#include "update/patch_install.hpp"
#include "update/update_report.hpp"
#include "update/update_run.hpp"

namespace qgtool {
namespace {

// Answers the list step from a local file: the operator's list before it is
// published. Every other address is refused.
class ListFileClient : public qg::HttpClient {
 public:
  explicit ListFileClient(std::string path) : path_(std::move(path)) {}

  qg::HttpText GetText(const std::string& address) override {
    if (address != path_) return {"", "no address other than the list file is answered"};
    std::string error;
    std::optional<std::string> bytes = qg::fs::ReadWholeFile(qg::PathFromUtf8(path_), qg::fs::kNoSizeLimit, &error);
    if (!bytes) return {"", error};
    // A bare document stands for the page that carries it.
    if (!qg::CutListDocument(*bytes)) *bytes = "$BEGIN\r\n" + *bytes + "\r\n$END\r\n";
    return {std::move(*bytes), ""};
  }

 private:
  std::string path_;
};

// The launcher window's side of one pass: status texts and the file bar on
// the console, the items from the cache file at the end of the list step,
// and the new launcher of a SELF item kept for after the pass.
class PassSink : public ConsoleSink {
 public:
  PassSink(ProgressLine& progress, const UpdatePassOptions& options)
      : ConsoleSink(progress), progress_(progress), options_(options) {}

  // The worker walks a copy of what the window holds, as in the launcher.
  std::vector<qg::TUpdateItem> ListReady() override {
    LoadCachedList();
    return items_;
  }
  std::size_t ItemCount() override { return items_.size(); }
  void Progress(int percent, int bar) override {
    // The overall bar counts items; the line shows the current file, and only
    // on a terminal: in a log, the status texts tell the pass.
    if (bar == qg::kFileBar && progress_.terminal()) ConsoleSink::Progress(percent, bar);
  }
  void Status(const std::string& text) override {
    last_status_ = text;
    ConsoleSink::Status(text);
  }
  // The file goes once the worker hears back, so it is put in place now,
  // as the launcher's window does before it restarts.
  void SelfUpdate(const qg::Path& new_file) override {
    self_update_ = qg::fs::CopyFileAtomic(new_file, options_.config.LauncherPath) ? LauncherSwap::kReplaced
                                                                                 : LauncherSwap::kNotReplaced;
  }

  enum class LauncherSwap { kNone, kReplaced, kNotReplaced };
  const std::string& last_status() const { return last_status_; }
  LauncherSwap self_update() const { return self_update_; }

 private:
  void LoadCachedList() {
    const qg::LauncherConfig& config = options_.config;
    std::string error;
    const std::optional<std::string> document =
        qg::fs::ReadWholeFile(config.ListCachePath, qg::fs::kNoSizeLimit, &error);
    if (!document) {
      progress_.Message("no server list: " + error);
      return;
    }
    if (config.ListKey) {
      const qg::ListCheck check =
          qg::ListGuard(*config.ListKey, qg::ListSerialPath(qg::FolderOf(config.LauncherPath), config.NetworkId))
              .Check(*document);
      if (!check.Accepted()) {
        progress_.Message("the cached server list was refused: " + qg::enc::GbkToUtf8(check.Message()));
        return;
      }
    }
    qg::WebAddresses web;
    const qg::ParsedList parsed = qg::ParseServerList(*document, web);
    if (!parsed.complete) progress_.Message("the server list was read in part: " + qg::enc::GbkToUtf8(parsed.error));
    items_.insert(items_.end(), parsed.items.begin(), parsed.items.end());
    progress_.Message("server list: " + std::to_string(parsed.groups.size()) + " group(s), " +
                      std::to_string(parsed.items.size()) + " update item(s)");
  }

  ProgressLine& progress_;
  const UpdatePassOptions& options_;
  std::vector<qg::TUpdateItem> items_;
  std::string last_status_;
  LauncherSwap self_update_ = LauncherSwap::kNone;
};

qg::UpdateContext MakeContext(const UpdatePassOptions& options) {
  const qg::LauncherConfig& config = options.config;
  qg::UpdateContext context;
  context.client_dir = config.ClientDir;
  context.network_id = config.NetworkId;
  context.list_address = options.list_file.value_or(config.ListAddress);
  context.list_cache_path = config.ListCachePath;
  context.download_dir = config.DownloadDir;
  context.launcher_path = config.LauncherPath;
  context.settings = options.settings;
  context.digest_cache = qg::MakeDigestCache(options.settings, config.LauncherPath, config.NetworkId);
  if (config.ListKey) {
    context.list_acceptor = std::make_shared<qg::ListGuard>(
        *config.ListKey, qg::ListSerialPath(qg::FolderOf(config.LauncherPath), config.NetworkId));
  }
  return context;
}

// One pass of the launcher's worker; `sink` hears it.
void RunOnce(const UpdatePassOptions& options, PassSink& sink) {
  const qg::UpdateContext context = MakeContext(options);
  std::unique_ptr<qg::HttpClient> http;
  if (options.list_file) {
    http = std::make_unique<ListFileClient>(*options.list_file);
  } else {
    http = qg::MakeHttpClient(options.settings.http_timeout_ms);
  }
  // The launcher's start-up makes the resource folder the cache file lives in.
  qg::fs::CreateFolder(options.config.ClientDir + u"Resource\\");
  qg::PatchInstaller installer(context, sink);
  qg::UpdateRun run(context, sink, *http, true, &installer);
  run.Execute();
}

}  // namespace

UpdatePassResult RunUpdatePass(const UpdatePassOptions& options, ProgressLine& progress) {
  UpdatePassResult result;
  // The launcher works in its client folder.
  qg::fs::SetCurrentDirectory(options.config.ClientDir);
  for (;;) {
    PassSink sink(progress, options);
    try {
      RunOnce(options, sink);
    } catch (...) {
      qg::LogError("update", "the pass could not run: " + qg::CurrentExceptionText());
      progress.Message("the pass could not run: " + qg::enc::GbkToUtf8(qg::CurrentExceptionText()));
    }
    progress.Finish();
    result.last_status = sink.last_status();
    switch (sink.self_update()) {
      case PassSink::LauncherSwap::kNone:
        result.ready = result.last_status == qg::kReadyToPlayText;
        return result;
      case PassSink::LauncherSwap::kNotReplaced:
        progress.Message("the new launcher could not replace " + qg::PathToUtf8(options.config.LauncherPath));
        return result;
      case PassSink::LauncherSwap::kReplaced:
        break;
    }
    // The restarted launcher finds its own item in place. Asked again, the
    // item's MD5 does not name its own download: stop rather than loop.
    if (++result.launcher_updates > 1) {
      progress.Message("the new launcher is not accepted by its own update item either; the pass stops");
      return result;
    }
    progress.Message("the launcher was replaced by the downloaded one; its pass follows");
  }
}

}  // namespace qgtool
