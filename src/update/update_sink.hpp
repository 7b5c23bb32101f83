#pragma once
// How the update worker reports to the main window. The Win32 sink turns each
// call into the window message of the same name (sent, so the worker waits,
// except Done, which is posted); tests use a recording sink.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/list_records.hpp"

#include "platform/path.hpp"

namespace qg {

class UpdateSink {
 public:
  virtual ~UpdateSink() = default;
  // WM_LIST_READY: the list is in its cache file. Returns the worker's own
  // copy of the update items the window holds after handling it (what a
  // full run walks).
  virtual std::vector<TUpdateItem> ListReady() = 0;
  // WM_UPDATE_ITEM_COUNT: how many update items the window holds now.
  virtual std::size_t ItemCount() = 0;
  virtual void Progress(int percent, int bar) = 0;           // WM_UPDATE_PROGRESS, values as sent
  virtual void Status(const std::string& text) = 0;          // WM_COPYDATA, CD_STATUS_TEXT
  virtual void SelfUpdate(const Path& new_file) = 0;  // WM_SELF_UPDATE
  virtual void Done() = 0;                                   // WM_UPDATE_DONE (posted)
  virtual std::uint32_t Now() = 0;  // tick count for the progress throttles
};

}  // namespace qg
