#pragma once
// Starting an update pass from the main window. The pass runs on a thread of
// its own, which frees itself when the pass ends; the main window never waits
// for it or stops it.
#include <windows.h>

#include <vector>

#include "app/server_list.hpp"
#include "update/update_context.hpp"

namespace qg {

struct UpdatePassRequest {
  HWND main_window = nullptr;
  // True: list step, then patch step, ending with a posted WM_UPDATE_DONE.
  // False: list step only.
  bool full = false;
  UpdateContext context;
  // The main window's update items. A full pass reads them only between its
  // own WM_LIST_READY (sent) and its WM_UPDATE_DONE; the window leaves them
  // untouched in that time (UpdateItemList) and keeps the vector alive for
  // the rest of the process.
  const std::vector<TUpdateItem>* items = nullptr;
};

void StartUpdatePass(const UpdatePassRequest& request);

}  // namespace qg
