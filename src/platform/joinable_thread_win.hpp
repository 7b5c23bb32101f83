#pragma once
// The one way the launcher starts a thread: an owned, joinable thread.
//
//   JoinableThread worker([&] { run.Execute(); });
//   ...
//   worker.Join();  // also done by the destructor
//
// Join waits for the thread to end while still taking messages that other
// threads send to windows of the joining thread, so a worker that waits in a
// SendMessage to a window of ours can never deadlock the thread joining it.
// Nothing that escapes the body leaves the thread.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qg {

class JoinableThread {
 public:
  JoinableThread() = default;
  // Starts `body` on a new thread. Started() tells whether that worked.
  explicit JoinableThread(std::function<void()> body);
  ~JoinableThread() { Join(); }
  JoinableThread(JoinableThread&& other) noexcept;
  JoinableThread& operator=(JoinableThread&& other) noexcept;
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;

  bool Started() const { return handle_ != nullptr; }
  // True once the body has returned (or the thread never started).
  bool Finished() const;
  // Waits for the end of the thread; a no-op when there is none.
  void Join() { JoinFor(INFINITE); }
  // Waits at most `limit_ms` for the end of the thread; true when it has
  // ended (and is joined).
  bool JoinFor(DWORD limit_ms);

 private:
  struct Shared {
    std::function<void()> body;
    std::atomic<bool> finished{false};
  };
  static unsigned __stdcall Main(void* arg);

  HANDLE handle_ = nullptr;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qg
