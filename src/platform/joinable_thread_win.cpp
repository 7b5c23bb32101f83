#include "platform/joinable_thread_win.hpp"

#include <process.h>

#include <utility>

#include "platform/log.hpp"

namespace qg {

JoinableThread::JoinableThread(std::function<void()> body) : shared_(std::make_shared<Shared>()) {
  shared_->body = std::move(body);
  // The thread holds its own reference: the object may move meanwhile.
  auto* arg = new std::shared_ptr<Shared>(shared_);
  // _beginthreadex, not CreateThread: the body uses the C runtime.
  const uintptr_t handle = _beginthreadex(nullptr, 0, &JoinableThread::Main, arg, 0, nullptr);
  if (handle == 0) {
    delete arg;
    shared_->finished = true;
    return;
  }
  handle_ = reinterpret_cast<HANDLE>(handle);
}

JoinableThread::JoinableThread(JoinableThread&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), shared_(std::move(other.shared_)) {}

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = std::exchange(other.handle_, nullptr);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

bool JoinableThread::Finished() const { return !shared_ || shared_->finished; }

bool JoinableThread::JoinFor(DWORD limit_ms) {
  if (handle_ == nullptr) return true;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    DWORD wait = limit_ms;
    if (limit_ms != INFINITE) {
      const ULONGLONG waited = GetTickCount64() - start;
      wait = waited >= limit_ms ? 0 : static_cast<DWORD>(limit_ms - waited);
    }
    // Wake for the thread's end and for messages sent to us; PeekMessage
    // delivers the sent ones and leaves posted messages queued.
    const DWORD woke = MsgWaitForMultipleObjects(1, &handle_, FALSE, wait, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0 + 1) {
      MSG ignored;
      PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    if (woke != WAIT_OBJECT_0) return false;  // time is up (or the wait failed)
    break;
  }
  CloseHandle(handle_);
  handle_ = nullptr;
  return true;
}

unsigned __stdcall JoinableThread::Main(void* arg) {
  const std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(arg));
  Shared& shared = **owned;
  try {
    shared.body();
  } catch (...) {
    // The body contains its own failures; nothing may leave the thread.
    LogError("thread", "a thread failed: " + CurrentExceptionText());
  }
  shared.finished = true;
  return 0;
}

}  // namespace qg
