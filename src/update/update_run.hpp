#pragma once
// One run of the update worker, free of any window system: stage 1 fetches
// the server list into the cache file and reports ListReady; a full run then
// goes on to stage 2, which brings the client folder up to date with the
// update items, and ends with Done. The Win32 thread (update_thread_win.hpp)
// only builds the parts and calls Execute on its own thread.
//
// The update items belong to the main window. The run gets its own copy of
// them as the answer to ListReady and walks that copy; the overall bar counts
// the items the window holds at the time (ItemCount), which later lists may
// change while the run walks its copy.
#include <cstddef>
#include <string>
#include <vector>

#include "core/list_records.hpp"
#include "update/item_download.hpp"
#include "update/update_context.hpp"
#include "update/update_report.hpp"

namespace qg {

class HttpClient;

class UpdateRun {
 public:
  // A list-only run needs no downloader.
  UpdateRun(const UpdateContext& context, UpdateSink& sink, HttpClient& http, bool with_patches,
            ItemDownloader* downloader = nullptr);

  // The whole run. Never throws: a failure ends its stage, ListReady always
  // follows stage 1 and, in a full run, Done always follows stage 2.
  void Execute();

  // Stage 1. Sends ListReady in every case (keeping the items it answers),
  // then lets an exception through.
  void FetchServerList();
  // Stage 2, over the items ListReady answered.
  void ProcessUpdateItems();

 private:
  Path InstalledPath(const TUpdateItem& item) const;
  // The file whose state decides the item: the launcher's for the launcher
  // item, else the installed one.
  Path CheckedPath(const TUpdateItem& item) const;
  bool IsItemNeeded(const TUpdateItem& item);
  bool InstalledDigestAccepted(const TUpdateItem& item);
  // True when `item` is needed by what is known without reading a file or
  // sending a text; false also when that cannot be told yet.
  bool NeededAsFarAsKnown(const TUpdateItem& item) const;
  // Names the next items that look needed to the downloader, from item
  // `current` on, while it has room.
  void FillAhead(std::size_t current, std::size_t walk_count);
  void SendOverallProgress(std::size_t done_index);

  const UpdateContext& context_;
  UpdateSink& sink_;
  UpdateReporter reporter_;
  HttpClient& http_;
  bool with_patches_;
  std::vector<TUpdateItem> items_;  // the run's own copy
  ItemDownloader* downloader_;
  std::size_t ahead_next_ = 0;  // the first item FillAhead has not looked at
  bool list_refused_ = false;  // the fetched list failed its signature check
};

// The texts of stage 2 (GBK).
std::string CheckingText(const std::string& name);  // "正在效验 " + name
std::string UpdatingText(const std::string& name);  // "正在更新 " + name
extern const char* const kReadyToPlayText;           // "您现在可以进入游戏了！"

// True when one of the ';'-separated entries of `accepted` equals `digest`
// without regard to case; empty entries are skipped.
bool DigestInList(const std::string& digest, const std::string& accepted);

}  // namespace qg
