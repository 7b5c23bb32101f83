#include "update/patch_install.hpp"

#include <stdexcept>

#include "core/text_cut.hpp"
#include "archive/md5.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/relative_path.hpp"
#include "platform/scope_exit.hpp"
#include "update/album_download.hpp"
#include "update/digest_cache.hpp"
#include "update/http_download.hpp"
#include "update/install_journal.hpp"
#include "update/update_run.hpp"

namespace qg {

std::string VerifyingText(const std::string& name) { return "正在验证 " + name; }
std::string VerifyFailedText(const std::string& name) { return "验证 " + name + " 失败..."; }
std::string ExtractingText(const std::string& name) { return "正在解压 " + name; }
std::string ExtractFailedText(const std::string& name) { return "解压缩 " + name + " 错误！"; }
std::string ReplaceFailedText(const std::string& name) { return "替换 " + name + " 失败！"; }

PatchInstaller::PatchInstaller(const UpdateContext& context, UpdateSink& sink)
    : context_(context), reporter_(sink), unrar_(*this) {
  const Settings& settings = context_.settings;
  if (settings.download_connections > 1) {
    ConnectionUse use;
    use.keep_alive = true;
    use.trust_complete_file = true;
    kept_downloader_ = std::make_unique<HttpRangeDownloader>(reporter_, settings.connect_timeout_ms,
                                                             settings.receive_timeout_ms, settings.low_speed, use);
    ahead_ = std::make_unique<AheadDownloads>(settings, context_.download_dir, settings.download_connections);
  }
}

PatchInstaller::~PatchInstaller() { StopAhead(); }

bool PatchInstaller::AheadRoom() const {
  // Enough to keep every connection busy while the walk verifies and
  // installs, without filling the disk far ahead of it.
  constexpr std::size_t kAheadPerConnection = 4;
  const auto connections = static_cast<std::size_t>(context_.settings.download_connections);
  return ahead_ && ahead_->Pending() < kAheadPerConnection * connections;
}

void PatchInstaller::DownloadAhead(const TUpdateItem& item) {
  if (ahead_ && RunsAhead(item)) ahead_->Add(item);
}

void PatchInstaller::NotNeeded(const TUpdateItem& item) {
  if (ahead_) ahead_->Drop(item);
}

void PatchInstaller::StopAhead() noexcept {
  if (ahead_) ahead_->Stop();
}

bool PatchInstaller::DownloadItem(const TUpdateItem& item) {
  // The ID names the download temp file inside the download folder, so it
  // must be exactly a digest's text: anything else could put that file
  // anywhere or name a device ("COM1", "NUL").
  if (!IsDigestText(item.ID)) {
    LogError("patch", "item " + item.DisplayName + ": its ID \"" + item.ID + "\" is no digest text");
    reporter_.SendStatus(VerifyFailedText(item.DisplayName));
    return false;
  }
  const Path temp_path = DownloadTempPath(context_.download_dir, item.ID);
  const bool complete = ahead_ ? DownloadWithAhead(item, temp_path) : DownloadByChannel(item, temp_path);
  if (!complete) {
    LogError("patch", "item " + item.DisplayName + ": the download of " + item.DUrl + " did not complete");
    return false;
  }
  return VerifyAndInstall(temp_path, item);
}

bool PatchInstaller::RunsAhead(const TUpdateItem& item) {
  // Every channel runs ahead: album items, and direct ones at an http or
  // https address (anything else fails in the walk's turn with its text).
  if (!IsDigestText(item.ID)) return false;
  return item.DType == Channel::kAlbum || SplitDirectAddress(item.DUrl).has_value() ||
         SplitSecureAddress(item.DUrl).has_value();
}

bool PatchInstaller::DownloadByChannel(const TUpdateItem& item, const Path& temp_path) {
  return item.DType == Channel::kAlbum ? DownloadAlbumItem(item, temp_path) : DownloadDirectItem(item, temp_path);
}

bool PatchInstaller::DownloadWithAhead(const TUpdateItem& item, const Path& temp_path) {
  // A download of its ID made ahead is waited for, what its channel
  // reported sent as this item's; an item the walk did not foresee is
  // fetched here, through its channel, in a connection slot of the pool.
  const AheadDownloads::Claimed claimed = ahead_->Claim(item, reporter_);
  switch (claimed.result) {
    case AheadDownloads::Result::kComplete:
      return true;
    case AheadDownloads::Result::kIncomplete:
      if (claimed.replayed) {
        // What the walk's own download would have ended with; its failure
        // text, if it had one, was among the reports.
        if (!claimed.error.empty()) throw std::runtime_error(claimed.error);
        return false;
      }
      break;  // the same file from another address: resumed from this one
    case AheadDownloads::Result::kNone:
      break;
  }
  AheadDownloads::Slot slot(*ahead_);
  return DownloadByChannel(item, temp_path);
}

bool PatchInstaller::FinishCutOffInstall() {
  const std::optional<TUpdateItem> item = ReadInstallJournal(context_.download_dir);
  if (!item) return true;
  LogInfo("patch", "the install of " + item->DisplayName + " was cut off; it is done again");
  reporter_.SendStatus(UpdatingText(item->DisplayName));
  reporter_.SendProgress(0, kFileBar);
  const Path archive = DownloadTempPath(context_.download_dir, item->ID);
  return fs::IsFile(archive) ? VerifyAndInstall(archive, *item) : DownloadItem(*item);
}

bool PatchInstaller::DownloadDirectItem(const TUpdateItem& item, const Path& temp_path) {
  if (kept_downloader_) return kept_downloader_->DownloadUrl(item.DUrl, temp_path);
  HttpRangeDownloader downloader(reporter_, context_.settings.connect_timeout_ms,
                                 context_.settings.receive_timeout_ms, context_.settings.low_speed);
  return downloader.DownloadUrl(item.DUrl, temp_path);
}

bool PatchInstaller::DownloadAlbumItem(const TUpdateItem& item, const Path& temp_path) {
  // With work ahead, an album that an earlier pass fetched ahead is finished
  // from its temp file by fetching its last image only.
  ConnectionUse use;
  use.trust_complete_file = ahead_ != nullptr;
  return FetchAlbumItem(reporter_, context_.settings, use, item, temp_path);
}

bool PatchInstaller::VerifyAndInstall(const Path& temp_path, const TUpdateItem& item) {
  // A complete temp file is used once: whatever happens it is deleted, so a
  // download that fails here starts from nothing next time.
  ScopeExit delete_temp{[&temp_path] { fs::DeleteFile(temp_path); }};

  reporter_.SendStatus(VerifyingText(item.DisplayName));
  reporter_.SendProgress(0, kFileBar);
  const std::string digest =
      MD5Print(MD5File(temp_path, [this](int percent) { reporter_.DigestProgress(percent); }));
  if (!EqualNoCase(digest, item.ID)) {
    LogError("patch", "item " + item.DisplayName + ": digest mismatch: " + item.DUrl + " gave " + digest +
                          ", the list expects " + item.ID);
    reporter_.SendStatus(VerifyFailedText(item.DisplayName));
    return false;
  }

  if (IsLauncherItem(item)) {
    // A download identical to the running launcher changes nothing. Handing
    // it over would restart into the same file, which would find the item
    // needed again (its MD5 list lacks this digest) and restart for ever.
    if (EqualNoCase(digest, InstalledDigest(context_.digest_cache.get(), context_.launcher_path, {}))) return true;
    // The main window puts the new file in place of the launcher and
    // restarts; this run goes no further, and nothing may still be writing
    // into the download folder the new launcher takes over.
    StopAhead();
    reporter_.SendSelfUpdate(temp_path);
    return false;
  }
  switch (item.Check) {
    case CheckMode::kWhenMissing:
    case CheckMode::kUnlessDigestListed:
      return Install(temp_path, item);
    case CheckMode::kNever:
    case CheckMode::kNeverToo:
      break;  // never downloaded in the first place
  }
  return true;
}

bool PatchInstaller::Install(const Path& temp_path, const TUpdateItem& item) {
  // Targets come from the server list (GBK): converted once, and anything
  // that would leave the client folder fails like a failed extraction or copy.
  if (item.ZIP) {
    // The record keeps the archive's install pending until the extraction
    // has ended; a kill before that makes the next pass do it again.
    const std::optional<Path> folder = ContainedPathFromGbk(item.SDir);
    bool ok = folder && WriteInstallJournal(context_.download_dir, item);
    if (ok) {
      ok = ExtractArchive(temp_path, context_.client_dir + *folder, item.DisplayName);
      ClearInstallJournal(context_.download_dir);
    }
    if (!ok) {
      LogError("patch", "item " + item.DisplayName + ": extracting into \"" + item.SDir + "\" failed");
      reporter_.SendStatus(ExtractFailedText(item.DisplayName));
    }
    return ok;
  }
  const std::string relative_name = item.SDir + item.FName;
  const std::optional<Path> relative_target = ContainedPathFromGbk(relative_name);
  const bool ok = relative_target && CopyToTarget(temp_path, context_.client_dir + *relative_target);
  if (!ok) {
    LogError("patch", "item " + item.DisplayName + ": replacing " + relative_name + " failed");
    reporter_.SendStatus(ReplaceFailedText(item.DisplayName));
  }
  return ok;
}

bool PatchInstaller::ExtractArchive(const Path& temp_path, const Path& target_dir,
                                    const std::string& name) {
  unrar_failed_ = false;
  reporter_.SendStatus(ExtractingText(name));
  try {
    unrar_.Extract(temp_path, target_dir);
  } catch (...) {
    LogError("patch", "extracting " + PathToText(temp_path) + " failed: " + CurrentExceptionText());
    return false;
  }
  return !unrar_failed_;
}

bool PatchInstaller::CopyToTarget(const Path& temp_path, const Path& target_path) {
  const Path folder = FolderOf(target_path);
  if (!folder.empty()) fs::ForceFolders(folder);  // a failure shows in the copy
  // The verified download goes in place itself when the client folder's
  // volume holds both (so a kill leaves no spent download behind); else a
  // copy of it does.
  return fs::PutInPlace(temp_path, target_path) || fs::CopyFileAtomic(temp_path, target_path);
}

void PatchInstaller::OnDataProgress(std::int64_t processed, std::int64_t total) {
  // Called from inside the RAR library: a report that ends the pass must
  // not unwind through it. The extraction stops; the next report ends the pass.
  try {
    reporter_.RarDataProgress(processed, total);
  } catch (...) {
    unrar_.RequestStop();
  }
}

void PatchInstaller::OnError(const std::string& text, int code) {
  LogError("patch", "RAR extraction: " + text + " (code " + std::to_string(code) + ")");
  unrar_failed_ = true;
}

}  // namespace qg
