#include "update/ahead_downloads.hpp"

#include <algorithm>
#include <utility>

#include "core/text_cut.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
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

struct AheadDownloads::Job {
  enum class State { kQueued, kRunning, kDone };
  TUpdateItem item;
  std::string key;
  Path temp_path;
  // Guarded by the pool's mutex.
  State state = State::kQueued;
  bool complete = false;
  std::string status;  // the failure text the channel sent
  std::string error;   // what the download threw
  bool dropped = false;  // not needed: forgotten (and its file removed) when it ends
  int percent = -1;      // the file bar's last value; -1 before the first
};

// A download thread's reports: its file bar goes to its job for the walk to
// show; everything else is kept back (the walk reports in its own order).
class AheadDownloads::QuietSink final : public UpdateSink {
 public:
  explicit QuietSink(AheadDownloads& pool) : pool_(pool) {}

  void Start(Job* job) {
    job_ = job;
    last_percent_ = -1;
    last_status_.clear();
  }
  const std::string& last_status() const { return last_status_; }

  std::vector<TUpdateItem> ListReady() override { return {}; }
  std::size_t ItemCount() override { return 0; }
  void Progress(int percent, int bar) override {
    if (bar != kFileBar || percent == last_percent_ || job_ == nullptr) return;
    last_percent_ = percent;
    {
      std::lock_guard lock(pool_.mutex_);
      job_->percent = percent;
    }
    pool_.job_changed_.notify_all();
  }
  void Status(const std::string& text) override { last_status_ = text; }
  void SelfUpdate(const Path&) override {}
  void Done() override {}
  std::uint32_t Now() override { return TickCount(); }

 private:
  AheadDownloads& pool_;
  Job* job_ = nullptr;
  int last_percent_ = -1;
  std::string last_status_;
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

AheadDownloads::Claimed AheadDownloads::Claim(const std::string& id, const std::function<void(int)>& progress) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(LowerAscii(id));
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
  int shown = -1;
  for (;;) {
    const int percent = job->percent;
    if (percent >= 0 && percent != shown) {
      shown = percent;
      lock.unlock();
      progress(percent);
      lock.lock();
      continue;
    }
    if (job->state == Job::State::kDone) break;
    // Stop drops a job still queued: nothing was fetched for it then.
    if (job->state == Job::State::kQueued && stopping_) return {};
    job_changed_.wait(lock);
  }
  Forget(job);
  return {job->complete ? Result::kComplete : Result::kIncomplete, job->status, job->error, job->item.DUrl};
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
  QuietSink sink(*this);
  UpdateReporter reporter(sink);
  ConnectionUse use;
  use.keep_alive = true;
  use.trust_complete_file = true;
  use.cancel = &cancel_;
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
      complete = downloader.DownloadUrl(job->item.DUrl, job->temp_path);
    } catch (...) {
      error = CurrentExceptionText();
    }
    const std::string status = sink.last_status();
    sink.Start(nullptr);
    EndJob(job, complete, status, error);
  }
}

void AheadDownloads::EndJob(const std::shared_ptr<Job>& job, bool complete, const std::string& status,
                            const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    --busy_slots_;
    job->state = Job::State::kDone;
    job->complete = complete;
    job->status = status;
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
