#include "app/relay_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace qg {
namespace {

// Each thread runs its first job until asked to stop, then the second job
// handed over, each under its own index; Join waits for the second jobs.
TEST(RelayThreads, RunsBothJobsOnEveryThread) {
  std::mutex mutex;
  std::set<unsigned> first_indexes, second_indexes;
  std::set<std::thread::id> first_threads, second_threads;
  std::atomic<int> stopped{0};
  RelayThreads crew(5, [&](unsigned index, std::stop_token stop) {
    {
      std::lock_guard lock(mutex);
      first_indexes.insert(index);
      first_threads.insert(std::this_thread::get_id());
    }
    while (!stop.stop_requested()) std::this_thread::yield();
    ++stopped;
  });
  crew.EndFirst();
  ASSERT_EQ(crew.size(), 5u);
  EXPECT_EQ(stopped.load(), 5);
  std::atomic<int> second_done{0};
  crew.RunSecond([&](unsigned index) {
    {
      std::lock_guard lock(mutex);
      second_indexes.insert(index);
      second_threads.insert(std::this_thread::get_id());
    }
    ++second_done;
  });
  crew.Join();
  EXPECT_EQ(second_done.load(), 5);
  EXPECT_EQ(first_indexes, (std::set<unsigned>{0, 1, 2, 3, 4}));
  EXPECT_EQ(second_indexes, first_indexes);
  EXPECT_EQ(second_threads, first_threads);  // the same threads, not new ones
  EXPECT_EQ(first_threads.count(std::this_thread::get_id()), 0u);
}

// Left to its destructor (a parse that ends before its servers are read),
// the crew stops the first jobs, runs no second job and joins.
TEST(RelayThreads, TheDestructorEndsEverything) {
  std::atomic<int> stopped{0};
  {
    RelayThreads crew(3, [&](unsigned, std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      ++stopped;
    });
  }
  EXPECT_EQ(stopped.load(), 3);

  std::atomic<int> ran{0};
  {
    RelayThreads crew(2, [](unsigned, std::stop_token) {});
    crew.EndFirst();
    crew.RunSecond({});  // no second job
  }
  {
    RelayThreads crew(0, [&](unsigned, std::stop_token) { ++ran; });
    crew.EndFirst();
    EXPECT_EQ(crew.size(), 0u);
    crew.RunSecond([&](unsigned) { ++ran; });
    crew.Join();
  }
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace qg
