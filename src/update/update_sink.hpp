#pragma once
// How the update worker reports to the main window. The Win32 sink turns each
// call into the window message of the same name (sent, so the worker waits,
// except Done, which is posted); tests use a recording sink.
#include <cstdint>
#include <string>

namespace qg {

class UpdateSink {
 public:
  virtual ~UpdateSink() = default;
  virtual void ListReady() = 0;                              // WM_LIST_READY
  virtual void Progress(int percent, int bar) = 0;           // WM_UPDATE_PROGRESS, values as sent
  virtual void Status(const std::string& text) = 0;          // WM_COPYDATA, CD_STATUS_TEXT
  virtual void SelfUpdate(const std::string& new_file) = 0;  // WM_SELF_UPDATE
  virtual void Done() = 0;                                   // WM_UPDATE_DONE (posted)
  virtual std::uint32_t Now() = 0;  // tick count for the progress throttles
};

}  // namespace qg
