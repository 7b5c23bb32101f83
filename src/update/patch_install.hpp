#pragma once
// Downloading, verifying and installing one update item: the item's file is
// fetched into its download temp file through its channel, proved by its
// digest, then extracted (RAR archives) or copied into the client folder, or
// handed to the main window when it is a new launcher.
#include <memory>
#include <string>

#include "core/list_records.hpp"
#include "archive/unrar.hpp"
#include "update/ahead_downloads.hpp"
#include "update/http_download.hpp"
#include "update/item_download.hpp"
#include "update/update_context.hpp"
#include "update/update_report.hpp"

namespace qg {

// Status texts of installation (GBK).
std::string VerifyingText(const std::string& name);       // "正在验证 " + name
std::string VerifyFailedText(const std::string& name);    // "验证 " + name + " 失败..."
std::string ExtractingText(const std::string& name);      // "正在解压 " + name
std::string ExtractFailedText(const std::string& name);   // "解压缩 " + name + " 错误！"
std::string ReplaceFailedText(const std::string& name);   // "替换 " + name + " 失败！"

class PatchInstaller : public ItemDownloader, private RarEvents {
 public:
  // Installed paths are context.client_dir + SDir + FName (the client folder
  // is also the process's current folder, so an empty client_dir works too).
  // With settings.download_connections above 1, items are fetched ahead
  // (direct ones at http and https addresses, and albums) on that many
  // connections, each kept for the next request to the same server where
  // the channel allows it; at 1 every item gets a connection of its own,
  // closed after it, and nothing is fetched ahead.
  PatchInstaller(const UpdateContext& context, UpdateSink& sink);
  ~PatchInstaller() override;

  bool DownloadItem(const TUpdateItem& item) override;
  bool AheadRoom() const override;
  void DownloadAhead(const TUpdateItem& item) override;
  void NotNeeded(const TUpdateItem& item) override;
  void StopAhead() noexcept override;
  // An archive whose extraction was cut off (install_journal.hpp) is
  // verified and extracted again, or downloaded again when it is gone.
  bool FinishCutOffInstall() override;

  // Verifies the complete temp file against the item's ID and installs it.
  // The temp file is gone afterwards, whatever the result.
  bool VerifyAndInstall(const Path& temp_path, const TUpdateItem& item);
  // Extracts the archive into `target_dir`; true unless an error was reported.
  bool ExtractArchive(const Path& temp_path, const Path& target_dir, const std::string& name);
  // Creates the target's folders and replaces the target in one step with
  // the temp file (moved there, or copied where it cannot be moved).
  bool CopyToTarget(const Path& temp_path, const Path& target_path);

 protected:
  // The channels: each fills `temp_path` and tells whether it is complete,
  // having sent its own status text when not. Virtual so tests can stand in.
  virtual bool DownloadDirectItem(const TUpdateItem& item, const Path& temp_path);
  virtual bool DownloadAlbumItem(const TUpdateItem& item, const Path& temp_path);

  const UpdateContext& context() const { return context_; }
  UpdateReporter& reporter() { return reporter_; }

 private:
  bool Install(const Path& temp_path, const TUpdateItem& item);
  // True for the items the downloads ahead take: albums, and http or https
  // addresses of the direct channel, whose ID names a temp file.
  static bool RunsAhead(const TUpdateItem& item);
  bool DownloadByChannel(const TUpdateItem& item, const Path& temp_path);
  bool DownloadWithAhead(const TUpdateItem& item, const Path& temp_path);

  // RarEvents of the extraction.
  void OnDataProgress(std::int64_t processed, std::int64_t total) override;
  void OnError(const std::string& message, int message_id) override;

  const UpdateContext& context_;
  UpdateReporter reporter_;
  // With work ahead: the walk's own downloader, whose connection is kept
  // from item to item, and the downloads ahead.
  std::unique_ptr<HttpRangeDownloader> kept_downloader_;
  std::unique_ptr<AheadDownloads> ahead_;
  RarExtractor unrar_;    // FUnRar
  bool unrar_failed_ = false;  // FUnRarFailed
};

}  // namespace qg
