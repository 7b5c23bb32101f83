#include "update/update_run.hpp"

#include <algorithm>
#include <optional>

#include "core/text_cut.hpp"
#include "platform/fs.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/relative_path.hpp"
#include "platform/scope_exit.hpp"
#include "update/digest_cache.hpp"
#include "update/list_fetch.hpp"

namespace qg {

const char* const kReadyToPlayText = "您现在可以进入游戏了！";

std::string CheckingText(const std::string& name) { return "正在效验 " + name; }
std::string UpdatingText(const std::string& name) { return "正在更新 " + name; }

bool IsLauncherItem(const TUpdateItem& item) {
  return item.Check == CheckMode::kUnlessDigestListed && EqualNoCase(item.FName, "SELF");
}

bool DigestInList(const std::string& digest, const std::string& accepted) {
  std::size_t begin = 0;
  while (begin <= accepted.size()) {
    std::size_t end = accepted.find(';', begin);
    if (end == std::string::npos) end = accepted.size();
    const std::string entry = accepted.substr(begin, end - begin);
    if (!entry.empty() && EqualNoCase(entry, digest)) return true;
    begin = end + 1;
  }
  return false;
}

UpdateRun::UpdateRun(const UpdateContext& context, UpdateSink& sink, HttpClient& http,
                     bool with_patches, ItemDownloader* downloader)
    : context_(context),
      sink_(sink),
      reporter_(sink),
      http_(http),
      with_patches_(with_patches),
      downloader_(downloader) {}

void UpdateRun::Execute() {
  // Each stage is the boundary of its failures: what the player sees of a
  // failure is the last status text; the log gets the reason.
  if (with_patches_) {
    LogInfo("update", "full pass started");
  } else {
    LogDetail("update", "list refresh started");  // once a minute: detail only
  }
  try {
    FetchServerList();
  } catch (...) {
    LogError("list", "the list step failed: " + CurrentExceptionText());
  }
  if (!with_patches_) return;
  try {
    ProcessUpdateItems();
  } catch (...) {
    LogError("update", "the patch step failed: " + CurrentExceptionText());
  }
  // The digests taken in this pass spare the next one the reading.
  try {
    std::string error;
    if (context_.digest_cache && !context_.digest_cache->Save(&error)) {
      LogError("update", "the digest cache could not be written: " + error);
    }
  } catch (...) {
    LogError("update", "the digest cache could not be written: " + CurrentExceptionText());
  }
  // The items applied were those of the last accepted list; the player still
  // learns that the new one was refused.
  try {
    if (list_refused_) reporter_.SendStatus(kListNotVerifiedText);
  } catch (...) {
  }
  try {
    sink_.Done();
  } catch (...) {
    LogError("update", "announcing the end of the pass failed: " + CurrentExceptionText());
  }
}

void UpdateRun::FetchServerList() {
  try {
    const ListFetchResult result = FetchListToFile(http_, context_.list_address, context_.list_cache_path,
                                                   context_.settings, context_.list_acceptor.get());
    list_refused_ = result.refused;
    if (list_refused_) reporter_.SendStatus(kListNotVerifiedText);
  } catch (...) {
    items_ = sink_.ListReady();
    throw;
  }
  items_ = sink_.ListReady();
}

void UpdateRun::ProcessUpdateItems() {
  // Records the window gets after ListReady are left for a later run.
  const std::size_t walk_count = items_.size();
  if (downloader_ && !downloader_->FinishCutOffInstall()) {
    LogError("update", "the pass stops: an install cut off in an earlier run could not be finished");
    return;
  }
  if (walk_count == 0) {
    reporter_.SendProgress(100, kOverallBar);
    reporter_.SendProgress(100, kFileBar);
  } else {
    fs::ForceFolders(context_.download_dir);
    reporter_.SendProgress(walk_count >= 100 ? 0 : static_cast<int>(100 - walk_count), kOverallBar);
    reporter_.SendProgress(0, kFileBar);

    // Downloads ahead end with the stage, however it ends; what they
    // fetched waits in the temp files for the next pass.
    ScopeExit stop_ahead{[this] {
      if (downloader_) downloader_->StopAhead();
    }};
    ahead_next_ = 0;
    for (std::size_t i = 0; i < walk_count; ++i) {
      const TUpdateItem& item = items_[i];
      FillAhead(i, walk_count);
      if (IsItemNeeded(item)) {
        LogDetail("update", "item " + item.DisplayName + " (" + item.SDir + item.FName + ") is needed");
        reporter_.SendStatus(UpdatingText(item.DisplayName));
        reporter_.SendProgress(0, kFileBar);
        // A failed item ends the stage; its own text stays on screen.
        if (!downloader_ || !downloader_->DownloadItem(item)) {
          LogError("update", "the pass stops at item " + item.DisplayName +
                                 (downloader_ ? "" : ": there is no download channel"));
          return;
        }
      } else {
        LogDetail("update", "item " + item.DisplayName + " is up to date");
        if (downloader_) downloader_->NotNeeded(item);
      }
      SendOverallProgress(i);
    }
  }
  reporter_.SendProgress(100, kFileBar);
  reporter_.SendStatus(kReadyToPlayText);
  LogInfo("update", "all " + std::to_string(walk_count) + " update items are in place");
}

// SDir is relative to the client folder (which is also the current folder).
Path UpdateRun::InstalledPath(const TUpdateItem& item) const {
  return context_.client_dir + PathFromGbk(item.SDir + item.FName);
}

Path UpdateRun::CheckedPath(const TUpdateItem& item) const {
  return IsLauncherItem(item) ? context_.launcher_path : InstalledPath(item);
}

bool UpdateRun::IsItemNeeded(const TUpdateItem& item) {
  // A target outside the client folder is never looked at (the list would
  // make the launcher probe any file or contact any share): such an item
  // counts as needed, and its install refuses the target.
  const bool examines_file = item.Check == CheckMode::kWhenMissing || item.Check == CheckMode::kUnlessDigestListed;
  if (examines_file && !IsLauncherItem(item) && !IsContainedRelativePath(item.SDir + item.FName)) return true;
  switch (item.Check) {
    case CheckMode::kWhenMissing:
      // Present is good enough, however old: the content is not examined.
      return !fs::IsFile(InstalledPath(item));
    case CheckMode::kUnlessDigestListed:
      return !InstalledDigestAccepted(item);
    case CheckMode::kNever:
    case CheckMode::kNeverToo:
      break;
  }
  return false;
}

bool UpdateRun::NeededAsFarAsKnown(const TUpdateItem& item) const {
  // A target outside the client folder is not looked at here either.
  if (!IsLauncherItem(item) && !IsContainedRelativePath(item.SDir + item.FName)) return false;
  const Path path = CheckedPath(item);
  switch (item.Check) {
    case CheckMode::kWhenMissing:
      return !fs::IsFile(path);
    case CheckMode::kUnlessDigestListed: {
      if (item.MD5.empty()) return true;
      // A missing file's digest is 32 zeros; a present one's is known only
      // from a trusted cache entry (its walk sends "正在效验" first).
      static const std::string kMissingFileDigest(32, '0');
      if (!fs::IsFile(path)) return !fs::IsDirectory(path) && !DigestInList(kMissingFileDigest, item.MD5);
      if (!context_.digest_cache) return false;
      const std::optional<std::string> cached = context_.digest_cache->Peek(path);
      return cached && !DigestInList(*cached, item.MD5);
    }
    case CheckMode::kNever:
    case CheckMode::kNeverToo:
      break;
  }
  return false;
}

void UpdateRun::FillAhead(std::size_t current, std::size_t walk_count) {
  if (!downloader_) return;
  // From the current item on: the walk takes even that one from the
  // downloads ahead, so every download it foresaw shares their connections.
  ahead_next_ = std::max(ahead_next_, current);
  while (ahead_next_ < walk_count && downloader_->AheadRoom()) {
    const TUpdateItem& next = items_[ahead_next_++];
    if (NeededAsFarAsKnown(next)) downloader_->DownloadAhead(next);
  }
}

bool UpdateRun::InstalledDigestAccepted(const TUpdateItem& item) {
  const Path path = CheckedPath(item);
  reporter_.SendStatus(CheckingText(item.DisplayName));
  const std::string digest = InstalledDigest(context_.digest_cache.get(), path,
                                             [this](int percent) { reporter_.DigestProgress(percent); });
  return DigestInList(digest, item.MD5);
}

void UpdateRun::SendOverallProgress(std::size_t done_index) {
  const std::size_t count = sink_.ItemCount();
  const std::size_t done = done_index + 1;
  if (count >= 100) {
    reporter_.SendProgress(PercentOf(static_cast<double>(done), static_cast<double>(count)),
                           kOverallBar);
  } else {
    reporter_.SendProgress(static_cast<int>(100 - count + done), kOverallBar);
  }
}

}  // namespace qg
