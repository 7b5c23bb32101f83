#include "update/update_thread_win.hpp"

#include <process.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/http_client.hpp"
#include "update/patch_install.hpp"

namespace qg {

void WindowUpdateSink::ListReady() { SendMessageW(window_, WM_LIST_READY, 0, 0); }

void WindowUpdateSink::Progress(int percent, int bar) {
  SendMessageW(window_, WM_UPDATE_PROGRESS, static_cast<WPARAM>(percent), static_cast<LPARAM>(bar));
}

void WindowUpdateSink::Status(const std::string& text) {
  // A fresh NUL-terminated GBK copy for the length of the send.
  std::vector<char> block(text.begin(), text.end());
  block.push_back('\0');
  COPYDATASTRUCT data{};
  data.dwData = 0;  // the kind travels in wParam
  data.cbData = static_cast<DWORD>(block.size());
  data.lpData = block.data();
  SendMessageW(window_, WM_COPYDATA, CD_STATUS_TEXT, reinterpret_cast<LPARAM>(&data));
}

void WindowUpdateSink::SelfUpdate(const std::string& new_file) {
  std::vector<char> path(new_file.begin(), new_file.end());
  path.push_back('\0');
  SendMessageW(window_, WM_SELF_UPDATE, 0, reinterpret_cast<LPARAM>(path.data()));
}

void WindowUpdateSink::Done() { PostMessageW(window_, WM_UPDATE_DONE, 0, 0); }

std::uint32_t WindowUpdateSink::Now() { return TickCount(); }

namespace {

// Everything one pass owns; freed by the thread when the pass ends.
struct UpdateThread {
  UpdateThreadParams params;
  WindowUpdateSink sink;

  explicit UpdateThread(UpdateThreadParams p) : params(std::move(p)), sink(params.main_window) {}

  void Execute() {
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<ItemDownloader> downloader;
    try {
      http = MakeHttpClient(params.context.settings.http_timeout_ms);
      if (params.with_patches) {
        downloader = params.make_downloader
                         ? params.make_downloader(params.context, sink, *http)
                         : std::make_unique<PatchInstaller>(params.context, sink);
      }
    } catch (...) {
      // Without channels the run still fetches the list; a needed item then
      // fails and ends stage 2.
      LogError("update", "the download channels could not be set up: " + CurrentExceptionText());
    }
    if (!http) {
      LogError("update", "the pass cannot start without an HTTP client");
      // The pass cannot start, but the window still hears the end of each
      // stage, so its list refresh and its server selection go on.
      sink.ListReady();
      if (params.with_patches) sink.Done();
      return;
    }
    UpdateRun run(params.context, sink, *http, params.with_patches, params.items, downloader.get());
    run.Execute();
  }
};

unsigned __stdcall ThreadMain(void* arg) {
  std::unique_ptr<UpdateThread> thread(static_cast<UpdateThread*>(arg));
  try {
    thread->Execute();
  } catch (...) {
    // The run contains its own failures; nothing may escape the thread.
    LogError("update", "the update thread failed: " + CurrentExceptionText());
  }
  return 0;
}

}  // namespace

bool StartUpdateThread(UpdateThreadParams params) {
  auto thread = std::make_unique<UpdateThread>(std::move(params));
  // _beginthreadex, not CreateThread: the thread uses the C runtime.
  const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadMain, thread.get(), 0, nullptr);
  if (handle == 0) {
    LogError("update", "the update thread could not start: " + std::string(std::strerror(errno)));
    return false;
  }
  thread.release();  // the thread frees it
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

}  // namespace qg
