#pragma once
// The seam between the run of an update pass and the download channels:
// DownloadItem fetches an item through its channel, verifies and installs it.
//
// A downloader may also fetch items ahead of the run's in-order walk. The
// run names the items it expects to need (DownloadAhead, in list order, while
// AheadRoom allows), says which of them it found not needed after all
// (NotNeeded) and ends the work ahead with its stage (StopAhead). Work ahead
// reports nothing: every report comes from DownloadItem, in the walk's order.
#include "core/list_records.hpp"

namespace qg {

// True for the item that stands for the launcher itself: Check 3 with FName
// "SELF" (any case). Its file is the running launcher, not one in the
// client folder.
bool IsLauncherItem(const TUpdateItem& item);

class ItemDownloader {
 public:
  virtual ~ItemDownloader() = default;
  // True when the item's file was downloaded, verified and installed. On
  // False the channel has reported its own status text (or none).
  virtual bool DownloadItem(const TUpdateItem& item) = 0;

  // True while the downloader takes another item to fetch ahead.
  virtual bool AheadRoom() const { return false; }
  // `item` will probably be needed: its file may be fetched into its temp
  // file now. Items that cannot be fetched ahead are ignored.
  virtual void DownloadAhead(const TUpdateItem& /*item*/) {}
  // The walk found `item` up to date: what was fetched ahead for it goes.
  virtual void NotNeeded(const TUpdateItem& /*item*/) {}
  // Ends every download ahead (their bytes stay for the next pass) and waits
  // for them. Never throws.
  virtual void StopAhead() noexcept {}
  // Done first in every pass: finishes an install that an earlier run began
  // and never ended (the launcher was killed). False, with its status text,
  // when that failed; the pass ends then.
  virtual bool FinishCutOffInstall() { return true; }
};

}  // namespace qg
