// Start-up of the main window: the configuration, the single-instance lock
// and the client folder test; a folder that is no client folder hands over
// to a relocated copy (hand_over_win.hpp).
#include <cstdint>
#include <cstring>

#include "app/main_window_win.hpp"
#include "core/messages.hpp"
#include "client/client_dir.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/module_resource_win.hpp"
#include "platform/shell_win.hpp"
#include "platform/version_resource_win.hpp"
#include "platform/wide_win.hpp"

namespace qg {

namespace {

constexpr char kBadConfiguration[] = "加载配置信息失败！";

// How long a second launcher waits for the running one to come forward.
constexpr UINT kActivateTimeoutMs = 10000;

}  // namespace

// ---------------------------------------------------------------------------
// InstanceLock
// ---------------------------------------------------------------------------

HWND InstanceLock::Acquire(const std::string& name, HWND own_window) {
  Release();
  if (name.empty()) return nullptr;
  const std::wstring wide = win::Wide(name);

  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wide.c_str());
  bool existed = mapping != nullptr;
  if (!existed) {
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(std::uint32_t), wide.c_str());
    if (mapping == nullptr) return nullptr;
    // Another launcher may have created it between our two calls.
    existed = GetLastError() == ERROR_ALREADY_EXISTS;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(std::uint32_t));
  if (view == nullptr) {
    // Go on as the first launcher, without a lock of our own.
    CloseHandle(mapping);
    return nullptr;
  }
  mapping_ = mapping;
  view_ = view;

  // Window handles are 32-bit values, also in 64-bit processes.
  std::uint32_t stored = 0;
  if (existed) {
    std::memcpy(&stored, view_, sizeof(stored));
    HWND other = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(stored));
    // A lock whose window is gone belongs to no running launcher.
    if (other != own_window && IsWindow(other)) return other;
    return nullptr;
  }
  stored = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(own_window));
  std::memcpy(view_, &stored, sizeof(stored));
  return nullptr;
}

void InstanceLock::Release() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  view_ = nullptr;
  mapping_ = nullptr;
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

StartOutcome TFormMain::FormCreate() {
  const Path current_dir = fs::CurrentDirectory();
  // A successor of a self-update takes the launcher's path over first:
  // everything below is derived from the path it then has.
  const Path launcher_path = hand_over_.TakeOver(shell::FirstArgument(), shell::OwnModulePath());

  const FileVersion version = ReadFileVersion(launcher_path);
  RzLabel1.SetText("Ver " + version.text);

  // A launcher left behind by a hand-over, named by the first argument.
  hand_over_.DeleteLeftoverLater(shell::FirstArgument(), launcher_path);

  const std::string raw_config = ReadVersionString(launcher_path, "OriginalFilename");
  const bool usable = MakeLauncherConfig(current_dir, launcher_path, version.text, raw_config, config_) &&
                      SetListKey(ReadOwnResource(L"DATA", L"LISTKEY"), config_);

  application_.SetTitle(config_.Title);
  SetText(config_.Title);

  SetProgress(0, 0);
  SetProgress(0, 1);

  fs::CreateFolder(config_.ClientDir + u"Down");

  HWND running = instance_.Acquire(config_.NetworkId, hwnd());

  if (running != nullptr) {
    // The running launcher comes forward; we end.
    AllowSetForegroundWindow(ASFW_ANY);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(running, WM_ACTIVATE_INSTANCE, 0, 0, SMTO_ABORTIFHUNG, kActivateTimeoutMs, &ignored);
    return StartOutcome::Terminate;
  }
  if (!usable) {
    LogError("start", "the launcher's configuration string is missing or does not decode");
    ui::ShowMessageBox(nullptr, kBadConfiguration, ui::kMessageCaption, ui::MessageIcon::Error);
    return StartOutcome::Terminate;
  }
  if (CheckClientDir(config_.ClientDir, false)) {
    list_.Start();
    return StartOutcome::Run;
  }
  return hand_over_.Relocate();
}

// ---------------------------------------------------------------------------
// The hand-over's view
// ---------------------------------------------------------------------------

HWND TFormMain::FinderOwner() const { return application_.hwnd(); }

void TFormMain::ReleaseInstanceLock() { instance_.Release(); }

void TFormMain::PostClose() { PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

}  // namespace qg
