#pragma once
// The update worker on Windows: one update pass on a thread of its own,
// owned by the main window, which reports with window messages.
//
// Every message carries the process's InternalMessageToken in wParam and the
// pass's serial in lParam; the data of a message stays here, in the pass,
// never behind a pointer in the message:
//   WM_LIST_READY (sent)       the window hands over its items: HandOverItems
//   WM_UPDATE_ITEM_COUNT (sent) the window answers with its item count
//   WM_UPDATE_PROGRESS (sent)  lParam also holds bar << 24 | percent << 16
//   WM_COPYDATA (sent)         kind CD_STATUS_TEXT, dwData the token
//   WM_SELF_UPDATE (sent)      the window reads NewLauncherFile
//   WM_UPDATE_DONE (posted)    end of a full pass
// The sends make the worker wait until the window has handled them. After
// RequestStop the worker sends nothing more and ends at its next report.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/list_records.hpp"
#include "platform/joinable_thread_win.hpp"
#include "platform/path.hpp"
#include "update/update_context.hpp"

namespace qg {

struct UpdateThreadParams {
  HWND main_window = nullptr;
  std::uint32_t serial = 0;  // names the pass in its messages; never 0
  // True: list step, patch step, then a posted WM_UPDATE_DONE. False: the
  // list step only.
  bool with_patches = false;
  UpdateContext context;  // the thread owns its copy
};

// The serial of a pass in lParam; the rest of lParam is the message's own.
inline std::uint32_t PassSerialOf(LPARAM lp) { return static_cast<std::uint32_t>(lp & 0xFFFF); }

class UpdateThread {
 public:
  // Starts the pass; see Started.
  explicit UpdateThread(UpdateThreadParams params);
  // Stops and joins.
  ~UpdateThread();
  UpdateThread(const UpdateThread&) = delete;
  UpdateThread& operator=(const UpdateThread&) = delete;

  // False when no thread could be started: the window then hears nothing.
  bool Started() const { return thread_.Started(); }
  bool Finished() const { return thread_.Finished(); }
  std::uint32_t serial() const { return params_.serial; }
  bool with_patches() const { return params_.with_patches; }

  // Asks the pass to end at its next report; returns at once.
  void RequestStop() { stop_ = true; }
  void Join() { thread_.Join(); }
  bool JoinFor(DWORD limit_ms) { return thread_.JoinFor(limit_ms); }

  // The window's items, for the worker to walk. Called on the window's
  // thread while it handles this pass's WM_LIST_READY.
  void HandOverItems(std::vector<TUpdateItem> items);
  // The new launcher file of the WM_SELF_UPDATE being handled; "" at any
  // other time.
  Path NewLauncherFile() const;

 private:
  class Sink;
  void Execute();

  const UpdateThreadParams params_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;  // guards the two hand-over slots
  std::vector<TUpdateItem> handed_items_;
  Path new_launcher_file_;
  bool self_update_sending_ = false;
  JoinableThread thread_;  // last: starts once everything above exists
};

}  // namespace qg
