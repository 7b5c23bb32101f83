#pragma once
// Catches work that hangs (an endless loop, or cost that grows with the
// square of the input) without making a test wait for it: the work runs on
// its own thread, and the test only waits up to a limit far above what the
// sound behaviour needs. A test that trips it fails; the abandoned thread
// goes on in the background until the process ends. (<chrono> does not build
// with the GBK execution character set, so the wait counts steps.)
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace qg::test {

// True when `work` finished within `limit_seconds`.
inline bool FinishesWithin(int limit_seconds, std::function<void()> work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done, work = std::move(work)] {
    work();
    *done = true;
  }).detach();
  constexpr int kStepMs = 20;
  for (int waited = 0; waited < limit_seconds * 1000 && !*done; waited += kStepMs) ::usleep(kStepMs * 1000);
  return *done;
}

}  // namespace qg::test
