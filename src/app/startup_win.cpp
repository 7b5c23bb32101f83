// Start-up of the main window: the configuration, the single-instance lock,
// the client folder test, and the hand-over to a new launcher (relocation
// into the client folder, self-replacement after an update).
//
// Hand-over order: the old launcher releases its instance lock before it
// starts the new one. Otherwise the new launcher would find the lock still
// held, take the old one for a running launcher, activate it and end.
#include <cstdint>
#include <cstring>

#include "app/leftover.hpp"
#include "app/main_window_win.hpp"
#include "core/messages.hpp"
#include "client/client_dir.hpp"
#include "client/find_client_win.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/module_resource_win.hpp"
#include "platform/shell_win.hpp"
#include "platform/system_error_win.hpp"
#include "platform/version_resource_win.hpp"
#include "platform/wide_win.hpp"

namespace qg {

namespace {

constexpr char kBadConfiguration[] = "加载配置信息失败！";

// How long a second launcher waits for the running one to come forward.
constexpr UINT kActivateTimeoutMs = 10000;

// The client finder: a client folder with a trailing "\", or "" when the
// player chose none.
Path ChooseClientFolder(HWND owner) { return ShowClientFinder(owner); }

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
  const Path launcher_path = shell::OwnModulePath();

  const FileVersion version = ReadFileVersion(launcher_path);
  RzLabel1.SetText("Ver " + version.text);

  HiddenForGame = false;
  ProbeCounter = 0;

  // The first argument names a file to delete in 2 s: a launcher left behind
  // by a hand-over. Anyone can start us with any argument, so nothing else is
  // ever deleted, least of all ourselves.
  const Path argument = shell::FirstArgument();
  if (!argument.empty() && fs::IsFile(argument)) {
    const Path candidate = shell::FullPath(argument);
    const Path own = shell::FullPath(launcher_path);
    if (!candidate.empty() && IsLeftoverLauncher(own, candidate) && !shell::SameFile(candidate, launcher_path)) {
      FileToDelete = candidate;
      DeleteTimer.SetEnabled(true);
    }
  }

  const std::string raw_config = ReadVersionString(launcher_path, "OriginalFilename");
  LastListDigest.clear();
  const bool usable = MakeLauncherConfig(current_dir, launcher_path, version.text, raw_config, config_) &&
                      SetListKey(ReadOwnResource(L"DATA", L"LISTKEY"), config_);

  application_.SetTitle(config_.Title);
  SetText(config_.Title);

  UpdatePassStarted = false;
  SelectionEnabled = false;
  SelectedServer.reset();

  SetProgress(0, 0);
  SetProgress(0, 1);

  fs::CreateFolder(config_.ClientDir + u"Down");

  HWND running = instance_.Acquire(config_.NetworkId, hwnd());
  ClientSlots = {};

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
    tmrStart.SetEnabled(true);
    return StartOutcome::Run;
  }
  return Relocate();
}

StartOutcome TFormMain::Relocate() {
  const Path chosen = ChooseClientFolder(application_.hwnd());
  if (chosen.empty()) return StartOutcome::Terminate;
  const Path target = chosen + FileNameOf(config_.LauncherPath);
  if (shell::SameFile(target, config_.LauncherPath)) {
    // Started from the client folder with another working folder: a file
    // cannot be copied onto itself, and nothing is left behind to delete.
    fs::SetCurrentDirectory(chosen);
    StartNewLauncher(target, Path());
    return StartOutcome::Relocated;
  }
  if (!fs::CopyFile(config_.LauncherPath, target)) {
    const DWORD code = GetLastError();
    LogError("start", "cannot copy the launcher to " + PathToText(target) + ": " + win::Win32ErrorText(code));
    return StartOutcome::Terminate;
  }
  // This launcher ends as soon as start-up returns; the copy deletes it.
  fs::SetCurrentDirectory(chosen);
  StartNewLauncher(target, config_.LauncherPath);
  return StartOutcome::Relocated;
}

void TFormMain::StartNewLauncher(const Path& path, const Path& argument) {
  instance_.Release();  // see the hand-over order at the top
  shell::ShellOpen(nullptr, path, argument.empty() ? Path() : shell::QuoteArgument(argument));
}

void TFormMain::DeleteTimerTimer() {
  DeleteTimer.SetEnabled(false);
  if (!FileToDelete.empty()) fs::DeleteFile(FileToDelete);  // may fail: the old launcher may still run
}

void TFormMain::OnSelfUpdate(const Path& new_file) {
  const Path& path = config_.LauncherPath;
  const Path backup = path + u".bak";

  if (fs::IsFile(backup)) fs::DeleteFile(backup);
  const bool moved = fs::RenameFile(path, backup);
  const bool copied = fs::CopyFile(new_file, path);
  if (!copied) {
    const DWORD code = GetLastError();
    LogError("self-update", "cannot put " + PathToText(new_file) + " in place of " + PathToText(path) + ": " + win::Win32ErrorText(code) +
                                "; the old launcher stays");
    // Never leave the player without a launcher: put the old one back and
    // keep running it. Restarting it would only fetch the same update again.
    if (moved) {
      fs::DeleteFile(path);
      fs::RenameFile(backup, path);
    }
    return;
  }
  LogInfo("self-update", "the launcher was replaced; it restarts");
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
  StartNewLauncher(path, backup);
}

}  // namespace qg
