// Threads that do a first job and then one handed over later.
#include "app/relay_threads.hpp"

#include <system_error>

namespace qg {

RelayThreads::RelayThreads(unsigned threads, FirstJob first) : first_(std::move(first)), wanted_(threads) {
  try {
    if (wanted_ > 0) first_thread_ = std::thread([this] { StartOthers(); });
  } catch (const std::system_error&) {
    // No thread to be had: the caller does without.
  }
  if (!first_thread_.joinable()) {
    std::lock_guard lock(mutex_);
    all_started_ = true;
  }
}

RelayThreads::~RelayThreads() {
  EndFirst();
  {
    std::lock_guard lock(mutex_);
    handed_over_ = true;  // with no second job, if none was handed over
  }
  changed_.notify_all();
  Join();
}

void RelayThreads::StartOthers() {
  unsigned started = 1;
  for (; started < wanted_; ++started) {
    try {
      others_.emplace_back([this, index = started] { Run(index); });
    } catch (...) {
      break;  // no more threads (or memory) to be had: the others do without
    }
  }
  {
    std::lock_guard lock(mutex_);
    started_ = started;
    all_started_ = true;
  }
  changed_.notify_all();
  Run(0);
  for (std::thread& other : others_) other.join();
}

void RelayThreads::Run(unsigned index) {
  first_(index, stop_.get_token());
  {
    std::unique_lock lock(mutex_);
    ++first_done_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return handed_over_; });
  }
  // Set once, before handed_over_, and never changed after it.
  if (second_) second_(index);
}

void RelayThreads::EndFirst() {
  stop_.request_stop();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return all_started_ && first_done_ == started_; });
}

void RelayThreads::RunSecond(SecondJob second) {
  {
    std::lock_guard lock(mutex_);
    second_ = std::move(second);
    handed_over_ = true;
  }
  changed_.notify_all();
}

void RelayThreads::Join() {
  if (first_thread_.joinable()) first_thread_.join();
}

}  // namespace qg
