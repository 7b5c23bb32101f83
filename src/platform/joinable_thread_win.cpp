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

void JoinableThread::Join() {
  if (handle_ == nullptr) return;
  for (;;) {
    // Wake for the thread's end and for messages sent to us; PeekMessage
    // delivers the sent ones and leaves posted messages queued.
    const DWORD woke = MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_SENDMESSAGE);
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG ignored;
    PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(handle_);
  handle_ = nullptr;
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
