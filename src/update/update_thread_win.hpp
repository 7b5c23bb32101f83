#pragma once
// The update worker on Windows: a thread of its own per update pass, which
// reports to the main window with window messages and frees itself when the
// pass ends. Nobody waits for it or stops it.
#include <windows.h>

#include <functional>
#include <memory>

#include "update/item_download.hpp"
#include "update/update_context.hpp"
#include "update/update_run.hpp"
#include "update/update_sink.hpp"

namespace qg {

class HttpClient;

// Turns the run's reports into the main window's messages: every one sent
// (the worker waits until the window has handled it), except Done, which is
// posted. Data behind lParam lives only during the send.
class WindowUpdateSink final : public UpdateSink {
 public:
  explicit WindowUpdateSink(HWND main_window) : window_(main_window) {}
  void ListReady() override;
  void Progress(int percent, int bar) override;
  void Status(const std::string& text) override;
  void SelfUpdate(const std::string& new_file) override;
  void Done() override;
  std::uint32_t Now() override;

 private:
  HWND window_;
};

// Builds the download channels of a full pass (the default: PatchInstaller).
using ItemDownloaderFactory = std::function<std::unique_ptr<ItemDownloader>(
    const UpdateContext& context, UpdateSink& sink, HttpClient& http)>;

struct UpdateThreadParams {
  HWND main_window = nullptr;
  // True: list step, patch step, then a posted WM_UPDATE_DONE. False: the
  // list step only.
  bool with_patches = false;
  UpdateContext context;  // copied; the thread owns its copy
  // The main window's items, read by a full pass; see update_run.hpp for the
  // rule that lets the thread read them without a lock.
  UpdateItemsView items;
  ItemDownloaderFactory make_downloader;  // empty: PatchInstaller
};

// Starts the pass on a new thread and returns at once. False when no thread
// could be started (the main window then gets no message at all).
bool StartUpdateThread(UpdateThreadParams params);

}  // namespace qg
