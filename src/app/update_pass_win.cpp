// Starting an update pass: the update thread, with the main window's items.
#include "app/update_pass_win.hpp"

#include <utility>

#include "core/messages.hpp"
#include "update/update_thread_win.hpp"

namespace qg {

void StartUpdatePass(const UpdatePassRequest& request) {
  UpdateThreadParams params;
  params.main_window = request.main_window;
  params.with_patches = request.full;
  params.context = request.context;
  // The window never changes the vector while a full pass walks it, so its
  // size is the count the pass reads after every item.
  params.items.items = request.items;
  if (StartUpdateThread(std::move(params))) return;
  // No thread: end the pass at once, as a pass that fetched nothing, so the
  // cached list is still shown, the minute refresh goes on and servers can
  // be chosen.
  PostMessageW(request.main_window, WM_LIST_READY, 0, 0);
  if (request.full) PostMessageW(request.main_window, WM_UPDATE_DONE, 0, 0);
}

}  // namespace qg
