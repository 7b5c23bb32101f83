#pragma once
// The main window's update passes: it starts them here, this owns their
// threads, and this tells the messages of a pass from anything another
// program sends with the same numbers (see update/update_thread_win.hpp).
//
// A list-only pass is released once it has ended; a full pass once the
// window has handled its WM_UPDATE_DONE. StopAll asks every pass to stop and
// joins those that end in time; the destructor joins the rest.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "update/update_context.hpp"
#include "update/update_thread_win.hpp"

namespace qg {

class UpdatePasses {
 public:
  explicit UpdatePasses(HWND main_window) : window_(main_window) {}
  ~UpdatePasses() = default;
  UpdatePasses(const UpdatePasses&) = delete;
  UpdatePasses& operator=(const UpdatePasses&) = delete;

  // Starts a pass (full: list step, patch step and WM_UPDATE_DONE). False
  // when no thread could be started; the window then hears nothing of it.
  bool Start(bool full, const UpdateContext& context);

  // The pass that sent the message with these parameters, or null when the
  // message is not one of our passes' (or the passes are stopping).
  UpdateThread* Sender(WPARAM wp, LPARAM lp);

  // For WM_UPDATE_DONE: true when it comes from a full pass not yet done,
  // which is then joined and released.
  bool FinishFullPass(WPARAM wp, LPARAM lp);

  // Asks every pass to stop and joins those that end within `limit_ms`; no
  // pass is heard from again. True when none is left. A pass still running
  // waits in a network call: what it wrote so far is resumed next time.
  bool StopAll(DWORD limit_ms);

 private:
  void ReleaseEndedListPasses();

  HWND window_;
  std::uint32_t next_serial_ = 1;
  bool stopping_ = false;
  std::vector<std::unique_ptr<UpdateThread>> passes_;
};

}  // namespace qg
