#pragma once
// A few threads that each do two jobs in turn: the first from the moment
// they start, the second once the owner hands it over. The list parse uses
// them to decode values while the document loads and then, on the same
// threads (whose caches hold those values), to read their share of the
// servers; starting threads twice would cost about as much as a share.
//
//   RelayThreads crew(3, [&](unsigned i, std::stop_token stop) { ScanPart(i, stop); });
//   ...                                   // the owner's own work
//   crew.EndFirst();                      // first jobs asked to end, and ended
//   crew.RunSecond([&](unsigned i) { ReadShare(i); });
//   ...                                   // the owner's own share
//   crew.Join();
//
// The jobs must not throw. The destructor ends everything: it asks the first
// jobs to stop, hands out no second job and joins.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace qg {

class RelayThreads {
 public:
  using FirstJob = std::function<void(unsigned index, std::stop_token stop)>;
  using SecondJob = std::function<void(unsigned index)>;

  // Starts up to `threads` threads, each running first(index, stop). The
  // caller starts only the first, which starts the others: the caller goes
  // on with its own work at once. Fewer start when the system refuses one;
  // size() says how many did.
  RelayThreads(unsigned threads, FirstJob first);
  ~RelayThreads();
  RelayThreads(const RelayThreads&) = delete;
  RelayThreads& operator=(const RelayThreads&) = delete;

  // How many threads started; known once EndFirst has returned.
  unsigned size() const { return started_; }

  // Asks every first job to stop and waits until each has returned.
  void EndFirst();
  // Every thread runs second(index) (an empty job: nothing) and then ends.
  // Returns at once; call it once, after EndFirst.
  void RunSecond(SecondJob second);
  // Waits for every thread to end.
  void Join();

 private:
  void StartOthers();
  void Run(unsigned index);

  FirstJob first_;
  const unsigned wanted_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool all_started_ = false;  // the first thread has started the others
  unsigned started_ = 0;
  unsigned first_done_ = 0;
  bool handed_over_ = false;
  SecondJob second_;
  std::thread first_thread_;
  std::vector<std::thread> others_;  // started, and joined, by the first thread
};

}  // namespace qg
