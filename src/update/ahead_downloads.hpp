#pragma once
// Downloads of a full pass's items, made ahead of its in-order walk on a few
// threads of their own: direct items (http and https) and album items. Each
// thread keeps its connection for the next request to the same server, where
// the channel allows it. A download lands in the item's usual temp file (so a
// pass that stops leaves it for the next one to resume) and reports nothing
// to the window: what its channel reported (file bar values and status
// texts, an album's "正在下载" among them) is kept in order with the job, and
// the walk sends it when it reaches the item (Claim), so the player sees
// what a download of the walk's own would have shown, in the same order.
//
// The threads and the walk share `connections` slots: a download (ahead or
// the walk's own, WalkSlot) runs only in a free slot, and the walk is served
// first.
//
// Downloads are keyed by the item's ID, which names the temp file, so two
// downloads never write one file: the walk claims the ID before it fetches
// an item itself.
//
// The threads are portable std::threads owned by the pool: Stop (or the
// destructor) ends and joins them, so the worker that owns the pool has
// joined them before it ends. They touch nothing but their temp files and
// the pool; the items they fetch are their own copies, and each thread has
// its own connections and HTTP clients.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/list_records.hpp"
#include "core/settings.hpp"
#include "platform/path.hpp"
#include "update/update_report.hpp"

namespace qg {

class AheadDownloads {
 public:
  // Up to `connections` threads (at least one), started with the first
  // Add, fetching with the time limits of `settings` into `download_dir`.
  AheadDownloads(const Settings& settings, Path download_dir, int connections);
  ~AheadDownloads();
  AheadDownloads(const AheadDownloads&) = delete;
  AheadDownloads& operator=(const AheadDownloads&) = delete;

  // Queues the download of `item` (an http or https address of the direct
  // channel, or an album; its ID a digest text) unless one of its ID is
  // queued, running or not yet claimed, or the pool has stopped.
  void Add(const TUpdateItem& item);
  // Downloads queued, running or done and not yet claimed.
  std::size_t Pending() const;

  enum class Result {
    kNone,        // no download of the ID: the walk fetches it itself
    kComplete,    // the temp file is complete
    kIncomplete,  // the download ended early; the temp file keeps its bytes
  };
  struct Claimed {
    Result result = Result::kNone;
    // The download was made from the item's own address and channel, and
    // `reporter` has been sent what it reported. Otherwise (the same file
    // named by another item) nothing was replayed.
    bool replayed = false;
    std::string error;  // kIncomplete: what the download threw, if it did
  };
  // Takes the download of item.ID out of the pool, first waiting for it to
  // end (a queued one goes to the front of the queue). A download of the
  // item's own address sends its channel's reports through `reporter` on the
  // calling thread as they come, in the order they were made. `reporter`
  // may throw; the download then stays in the pool until Stop.
  Claimed Claim(const TUpdateItem& item, UpdateReporter& reporter);
  // `item` turned out not to be needed: its queued download is dropped and
  // the temp file of a complete one deleted (when it completes, for one that
  // is running). Downloads made for other items of the same ID stay.
  void Drop(const TUpdateItem& item);
  // A slot for a download of the walk's own while it lives: waits until one
  // is free, ahead of the threads. Nothing to wait for once the pool stopped.
  class Slot {
   public:
    explicit Slot(AheadDownloads& pool);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    AheadDownloads& pool_;
  };

  // Drops the queue, cancels the running downloads (their bytes stay in
  // their temp files) and joins the threads. The pool takes nothing after.
  void Stop() noexcept;

 private:
  struct Job;
  struct Report;
  class RecordingSink;
  void Work();
  void EndJob(const std::shared_ptr<Job>& job, bool complete, const std::string& error);
  void Forget(const std::shared_ptr<Job>& job);  // with mutex_ held

  const Settings settings_;
  const Path download_dir_;
  const int connections_;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;   // a job was queued, a slot freed, or the pool stops
  std::condition_variable job_changed_;  // a job's progress or state changed
  std::deque<std::shared_ptr<Job>> queue_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;  // by ID in lower case
  bool stopping_ = false;
  int busy_slots_ = 0;
  int walk_waiting_ = 0;  // the walk waits for a slot: the threads let it go first
  std::atomic<bool> cancel_{false};
  std::vector<std::thread> threads_;
};

}  // namespace qg
