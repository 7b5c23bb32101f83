#include "update/update_thread_win.hpp"

#include <stdexcept>
#include <utility>

#include "core/messages.hpp"
#include "platform/clock.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/message_token.hpp"
#include "update/patch_install.hpp"
#include "update/update_run.hpp"
#include "update/update_sink.hpp"

namespace qg {

namespace {

// Thrown by the sink once the pass is asked to stop; ends the run at the
// boundary of its stage.
struct UpdateStopped : std::runtime_error {
  UpdateStopped() : std::runtime_error("the pass was stopped: the window closes") {}
};

WPARAM Token() { return static_cast<WPARAM>(InternalMessageToken()); }

}  // namespace

// Turns the run's reports into the main window's messages.
class UpdateThread::Sink final : public UpdateSink {
 public:
  explicit Sink(UpdateThread& pass) : pass_(pass) {}

  std::vector<TUpdateItem> ListReady() override {
    Send(WM_LIST_READY, 0);
    std::lock_guard lock(pass_.mutex_);
    return std::exchange(pass_.handed_items_, {});
  }

  std::size_t ItemCount() override { return static_cast<std::size_t>(Send(WM_UPDATE_ITEM_COUNT, 0)); }

  void Progress(int percent, int bar) override {
    Send(WM_UPDATE_PROGRESS, (static_cast<LPARAM>(bar & 0x7F) << 24) | (static_cast<LPARAM>(percent & 0x7F) << 16));
  }

  void Status(const std::string& text) override {
    ThrowIfStopped();
    // A fresh NUL-terminated GBK copy for the length of the send.
    std::vector<char> block(text.begin(), text.end());
    block.push_back('\0');
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(InternalMessageToken());  // the kind travels in wParam
    data.cbData = static_cast<DWORD>(block.size());
    data.lpData = block.data();
    SendMessageW(pass_.params_.main_window, WM_COPYDATA, CD_STATUS_TEXT, reinterpret_cast<LPARAM>(&data));
  }

  void SelfUpdate(const Path& new_file) override {
    {
      std::lock_guard lock(pass_.mutex_);
      pass_.new_launcher_file_ = new_file;
      pass_.self_update_sending_ = true;
    }
    Send(WM_SELF_UPDATE, 0);
    std::lock_guard lock(pass_.mutex_);
    pass_.new_launcher_file_.clear();
    pass_.self_update_sending_ = false;
  }

  void Done() override {
    if (!pass_.stop_) PostMessageW(pass_.params_.main_window, WM_UPDATE_DONE, Token(), pass_.params_.serial);
  }

  std::uint32_t Now() override { return TickCount(); }

 private:
  void ThrowIfStopped() const {
    if (pass_.stop_) throw UpdateStopped{};
  }

  LRESULT Send(UINT message, LPARAM high_bits) {
    ThrowIfStopped();
    return SendMessageW(pass_.params_.main_window, message, Token(), high_bits | pass_.params_.serial);
  }

  UpdateThread& pass_;
};

UpdateThread::UpdateThread(UpdateThreadParams params)
    : params_(std::move(params)), thread_([this] { Execute(); }) {}

UpdateThread::~UpdateThread() {
  RequestStop();
  Join();
}

void UpdateThread::HandOverItems(std::vector<TUpdateItem> items) {
  std::lock_guard lock(mutex_);
  handed_items_ = std::move(items);
}

Path UpdateThread::NewLauncherFile() const {
  std::lock_guard lock(mutex_);
  return self_update_sending_ ? new_launcher_file_ : Path();
}

void UpdateThread::Execute() {
  Sink sink(*this);
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<ItemDownloader> downloader;
  try {
    http = MakeHttpClient(params_.context.settings.http_timeout_ms);
    if (params_.with_patches) downloader = std::make_unique<PatchInstaller>(params_.context, sink);
  } catch (...) {
    // Without channels the run still fetches the list; a needed item then
    // fails and ends stage 2.
    LogError("update", "the download channels could not be set up: " + CurrentExceptionText());
  }
  try {
    if (!http) {
      LogError("update", "the pass cannot start without an HTTP client");
      // The pass cannot start, but the window still hears the end of each
      // stage, so its list refresh and its server selection go on.
      sink.ListReady();
      if (params_.with_patches) sink.Done();
      return;
    }
    UpdateRun run(params_.context, sink, *http, params_.with_patches, downloader.get());
    run.Execute();
  } catch (const UpdateStopped&) {
    // The window is going: nothing more to report.
    LogInfo("update", "the pass stops: the window closes");
  }
}

}  // namespace qg
