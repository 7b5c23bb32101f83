#include "update/ahead_downloads.hpp"

#include <algorithm>
#include <utility>

#include "core/text_cut.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "update/album_download.hpp"
#include "update/http_download.hpp"
#include "update/update_report.hpp"
#include "update/update_sink.hpp"

namespace qg {
namespace {

bool SameItem(const TUpdateItem& a, const TUpdateItem& b) {
  return a.ID == b.ID && a.DUrl == b.DUrl && a.SDir == b.SDir && a.FName == b.FName &&
         a.DisplayName == b.DisplayName;
}

}  // namespace

// One report of a download's channel, kept for the walk to send.
struct AheadDownloads::Report {
  bool is_status = false;
  int percent = 0;   // the file bar's value
  std::string text;  // the status text
};

struct AheadDownloads::Job {
  enum class State { kQueued, kRunning, kDone };
  TUpdateItem item;
  std::string key;
  Path temp_path;
  // Guarded by the pool's mutex.
  State state = State::kQueued;
  bool complete = false;
  std::string error;     // what the download threw
  bool dropped = false;  // not needed: forgotten (and its file removed) when it ends
  std::vector<Report> reports;  // what the channel reported, in order
  std::size_t replayed = 0;     // how many of them the walk has sent
};

// A download thread's reports go to its job, in order, for the walk to send
// when it claims the job; nothing reaches the window from here. File bar
// values that follow one another collapse into the last while the walk has
// not sent them (the bar shows only the latest), so a long download keeps
// a short record.
class AheadDownloads::RecordingSink final : public UpdateSink {
 public:
  explicit RecordingSink(AheadDownloads& pool) : pool_(pool) {}

  void Start(Job* job) { job_ = job; }

  std::vector<TUpdateItem> ListReady() override { return {}; }
  std::size_t ItemCount() override { return 0; }
  void Progress(int percent, int bar) override {
    if (bar != kFileBar || job_ == nullptr) return;
    {
      std::lock_guard lock(pool_.mutex_);
      std::vector<Report>& reports = job_->reports;
      if (!reports.empty() && !reports.back().is_status) {
        if (reports.back().percent == percent) return;
        if (reports.size() > job_->replayed) {
          reports.back().percent = percent;
          return Changed();
        }
      }
      reports.push_back(Report{false, percent, {}});
    }
    Changed();
  }
  void Status(const std::string& text) override {
    if (job_ == nullptr) return;
    {
      std::lock_guard lock(pool_.mutex_);
      job_->reports.push_back(Report{true, 0, text});
    }
    Changed();
  }
  void SelfUpdate(const Path&) override {}
  void Done() override {}
  std::uint32_t Now() override { return TickCount(); }

 private:
  void Changed() { pool_.job_changed_.notify_all(); }

  AheadDownloads& pool_;
  Job* job_ = nullptr;
};

AheadDownloads::AheadDownloads(const Settings& settings, Path download_dir, int connections)
    : settings_(settings), download_dir_(std::move(download_dir)), connections_(std::max(connections, 1)) {}

AheadDownloads::~AheadDownloads() { Stop(); }

void AheadDownloads::Add(const TUpdateItem& item) {
  auto job = std::make_shared<Job>();
  job->item = item;
  job->key = LowerAscii(item.ID);
  job->temp_path = DownloadTempPath(download_dir_, item.ID);
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.count(job->key) != 0) return;
    jobs_[job->key] = job;
    queue_.push_back(job);
    try {
      // Without any thread the jobs stay queued and the walk, claiming
      // them, fetches the items itself.
      if (threads_.size() < static_cast<std::size_t>(connections_)) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      LogError("update", "no thread for downloads ahead: " + CurrentExceptionText());
    }
  }
  work_ready_.notify_one();
}

std::size_t AheadDownloads::Pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(jobs_.begin(), jobs_.end(), [](const auto& entry) { return !entry.second->dropped; }));
}

AheadDownloads::Claimed AheadDownloads::Claim(const TUpdateItem& item, UpdateReporter& reporter) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(LowerAscii(item.ID));
  if (found == jobs_.end()) return {};
  const std::shared_ptr<Job> job = found->second;
  job->dropped = false;
  if (job->state == Job::State::kQueued && threads_.empty()) {
    Forget(job);  // no thread to fetch it
    return {};
  }
  if (job->state == Job::State::kQueued) {
    // The walk needs it now: next in line.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), job), queue_.end());
    queue_.push_front(job);
    work_ready_.notify_all();
  }
  // What another item's address reported is not this item's to show.
  const bool own = job->item.DUrl == item.DUrl && job->item.DType == item.DType;
  for (;;) {
    if (own && job->replayed < job->reports.size()) {
      const Report report = job->reports[job->replayed++];
      lock.unlock();
      if (report.is_status) {
        reporter.SendStatus(report.text);
      } else {
        reporter.SendProgress(report.percent, kFileBar);
      }
      lock.lock();
      continue;
    }
    if (job->state == Job::State::kDone) break;
    // Stop drops a job still queued: nothing was fetched for it then.
    if (job->state == Job::State::kQueued && stopping_) return {};
    job_changed_.wait(lock);
  }
  Forget(job);
  return {job->complete ? Result::kComplete : Result::kIncomplete, own, job->error};
}

AheadDownloads::Slot::Slot(AheadDownloads& pool) : pool_(pool) {
  std::unique_lock lock(pool_.mutex_);
  ++pool_.walk_waiting_;
  pool_.job_changed_.wait(lock, [this] { return pool_.stopping_ || pool_.busy_slots_ < pool_.connections_; });
  --pool_.walk_waiting_;
  ++pool_.busy_slots_;
}

AheadDownloads::Slot::~Slot() {
  {
    std::lock_guard lock(pool_.mutex_);
    --pool_.busy_slots_;
  }
  pool_.work_ready_.notify_all();
}

void AheadDownloads::Drop(const TUpdateItem& item) {
  std::lock_guard lock(mutex_);
  const auto found = jobs_.find(LowerAscii(item.ID));
  if (found == jobs_.end() || !SameItem(found->second->item, item)) return;
  const std::shared_ptr<Job> job = found->second;
  switch (job->state) {
    case Job::State::kQueued:
      Forget(job);
      break;
    case Job::State::kRunning:
      job->dropped = true;  // EndJob finishes the drop
      break;
    case Job::State::kDone:
      // A complete file of an item that is up to date serves no later pass.
      if (job->complete) fs::DeleteFile(job->temp_path);
      Forget(job);
      break;
  }
}

void AheadDownloads::Stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& job : queue_) jobs_.erase(job->key);
    queue_.clear();
  }
  cancel_ = true;
  work_ready_.notify_all();
  job_changed_.notify_all();
  for (std::thread& thread : threads_) {
    try {
      if (thread.joinable()) thread.join();
    } catch (...) {
      LogError("update", "a download thread could not be joined: " + CurrentExceptionText());
    }
  }
  threads_.clear();
}

void AheadDownloads::Work() {
  RecordingSink sink(*this);
  UpdateReporter reporter(sink);
  ConnectionUse use;
  use.keep_alive = true;
  use.trust_complete_file = true;
  use.cancel = &cancel_;
  // The thread's own connections: the direct channel's is kept from one
  // item to the next (over TLS too); album images get one each.
  HttpRangeDownloader downloader(reporter, settings_.connect_timeout_ms, settings_.receive_timeout_ms,
                                 settings_.low_speed, use);
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] {
        return stopping_ || (!queue_.empty() && walk_waiting_ == 0 && busy_slots_ < connections_);
      });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
      job->state = Job::State::kRunning;
      ++busy_slots_;
    }
    sink.Start(job.get());
    bool complete = false;
    std::string error;
    try {
      complete = job->item.DType == Channel::kAlbum ? FetchAlbumItem(reporter, settings_, use, job->item, job->temp_path)
                                                     : downloader.DownloadUrl(job->item.DUrl, job->temp_path);
    } catch (...) {
      error = CurrentExceptionText();
    }
    sink.Start(nullptr);
    EndJob(job, complete, error);
  }
}

void AheadDownloads::EndJob(const std::shared_ptr<Job>& job, bool complete, const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    --busy_slots_;
    job->state = Job::State::kDone;
    job->complete = complete;
    job->error = error;
    if (job->dropped) {
      if (complete) fs::DeleteFile(job->temp_path);
      Forget(job);
    }
  }
  job_changed_.notify_all();
  work_ready_.notify_one();
}

void AheadDownloads::Forget(const std::shared_ptr<Job>& job) {
  const auto found = jobs_.find(job->key);
  if (found != jobs_.end() && found->second == job) jobs_.erase(found);
  queue_.erase(std::remove(queue_.begin(), queue_.end(), job), queue_.end());
}

}  // namespace qg
