#pragma once
// The seam between the run of an update pass and the download channels:
// DownloadItem fetches an item through its channel, verifies and installs it.
#include "core/list_records.hpp"

namespace qg {

class ItemDownloader {
 public:
  virtual ~ItemDownloader() = default;
  // True when the item's file was downloaded, verified and installed. On
  // False the channel has reported its own status text (or none).
  virtual bool DownloadItem(const TUpdateItem& item) = 0;
};

}  // namespace qg
