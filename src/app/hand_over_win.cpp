// Relocation, self-replacement and the deletion of a left-behind launcher.
#include "app/hand_over_win.hpp"

#include <cstdint>

#include "app/leftover.hpp"
#include "client/find_client_win.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/shell_win.hpp"
#include "platform/system_error_win.hpp"

namespace qg {

namespace {

// The client finder: a client folder with a trailing "\", or "" when the
// player chose none.
Path ChooseClientFolder(HWND owner) { return ShowClientFinder(owner); }

// How long a successor waits for the old launcher to end and how often it
// tries to take over its file meanwhile. The old launcher closes its window
// right after starting us; it takes long only when it hangs.
constexpr std::int64_t kTakeOverWaitMs = 15000;
constexpr DWORD kTakeOverRetryMs = 50;

}  // namespace

LauncherHandOver::LauncherHandOver(HandOverView& view, const LauncherConfig& config, ui::Window& timer_owner)
    : view_(view), config_(config), DeleteTimer(timer_owner, 2000, [this] { DeleteTimerTimer(); }) {}

void LauncherHandOver::DeleteLeftoverLater(const Path& argument, const Path& launcher_path) {
  // A successor killed before it took over, or a cut copy of one: nobody
  // names them, so every start looks for them.
  const Path successor = SuccessorPath(launcher_path);
  for (const Path& stale : {fs::TempPathBeside(successor), successor}) {
    if (fs::IsFile(stale)) StaleSuccessorFiles.push_back(stale);
  }
  if (!StaleSuccessorFiles.empty()) DeleteTimer.SetEnabled(true);

  if (argument.empty() || !fs::IsFile(argument)) return;
  const Path candidate = shell::FullPath(argument);
  const Path own = shell::FullPath(launcher_path);
  if (!candidate.empty() && IsLeftoverLauncher(own, candidate) && !shell::SameFile(candidate, launcher_path)) {
    FileToDelete = candidate;
    DeleteTimer.SetEnabled(true);
  }
}

StartOutcome LauncherHandOver::Relocate() {
  const Path chosen = ChooseClientFolder(view_.FinderOwner());
  if (chosen.empty()) return StartOutcome::Terminate;
  const Path target = chosen + FileNameOf(config_.LauncherPath);
  if (shell::SameFile(target, config_.LauncherPath)) {
    // Started from the client folder with another working folder: a file
    // cannot be copied onto itself, and nothing is left behind to delete.
    fs::SetCurrentDirectory(chosen);
    StartNewLauncher(target, Path());
    return StartOutcome::Relocated;
  }
  if (!fs::CopyFileAtomic(config_.LauncherPath, target)) {
    const DWORD code = GetLastError();
    LogError("start", "cannot copy the launcher to " + PathToText(target) + ": " + win::Win32ErrorText(code));
    return StartOutcome::Terminate;
  }
  // This launcher ends as soon as start-up returns; the copy deletes it.
  fs::SetCurrentDirectory(chosen);
  StartNewLauncher(target, config_.LauncherPath);
  return StartOutcome::Relocated;
}

void LauncherHandOver::StartNewLauncher(const Path& path, const Path& argument) {
  view_.ReleaseInstanceLock();  // see the hand-over order in the header
  shell::ShellOpen(nullptr, path, argument.empty() ? Path() : shell::QuoteArgument(argument));
}

void LauncherHandOver::DeleteTimerTimer() {
  DeleteTimer.SetEnabled(false);
  if (!FileToDelete.empty()) fs::DeleteFile(FileToDelete);  // may fail: the old launcher may still run
  // Fails while that successor runs (it could not take over in time).
  for (const Path& stale : StaleSuccessorFiles) fs::DeleteFile(stale);
}

void LauncherHandOver::OnSelfUpdate(const Path& new_file) {
  const Path& path = config_.LauncherPath;
  // The successor put beside us below is ours to start, not stale.
  StaleSuccessorFiles.clear();
  // The running launcher stays at its path; the new one is put whole beside
  // it and moves itself onto the path once this one has ended (TakeOver).
  // So a whole launcher is at the path at every instant, and a kill before
  // the take-over leaves the old one there to fetch the update again.
  // Failing that, the old one keeps running: restarting it would only fetch
  // the same update again.
  const Path backup = path + u".bak";
  if (fs::IsFile(backup)) fs::DeleteFile(backup);  // left by an earlier release's hand-over
  const Path successor = SuccessorPath(path);
  const Path temp = fs::TempPathBeside(successor);
  fs::DeleteFile(temp);       // left by an earlier attempt
  fs::DeleteFile(successor);  // a successor killed before it took over
  // Moved rather than copied where it can be: the spent download is gone at
  // once, so a kill after this leaves nothing behind in the download folder.
  const bool placed = (fs::RenameFile(new_file, temp) || fs::CopyFile(new_file, temp)) &&
                      fs::PutInPlace(temp, successor);
  if (!placed) {
    const DWORD code = GetLastError();
    fs::DeleteFile(temp);
    LogError("self-update", "cannot put " + PathToText(new_file) + " beside " + PathToText(path) + ": " +
                                win::Win32ErrorText(code) + "; the old launcher stays");
    return;
  }
  LogInfo("self-update", "the new launcher is beside the old one; it takes over once the old one has ended");
  view_.PostClose();
  StartNewLauncher(successor, path);
}

Path LauncherHandOver::TakeOver(const Path& argument, const Path& own_path) {
  const Path target = TakeOverTarget(shell::FullPath(own_path));
  if (target.empty() || !fs::IsFile(target)) return own_path;
  // Started by the self-update, the old launcher is ending: its file cannot
  // be replaced until it has. Started otherwise, one try.
  const bool old_one_ending = !argument.empty() && SameNameNoCase(shell::FullPath(argument), target);
  const std::int64_t deadline = MonotonicMs() + (old_one_ending ? kTakeOverWaitMs : 0);
  for (;;) {
    if (fs::MoveOnto(own_path, target)) {
      LogInfo("self-update", "the new launcher took over " + PathToText(target));
      return target;
    }
    const DWORD code = GetLastError();
    if (MonotonicMs() >= deadline) {
      // Running on from our own name; the launcher at the path is still the
      // old one, which fetches the update again at its next start.
      LogError("self-update", "cannot take over " + PathToText(target) + ": " + win::Win32ErrorText(code) +
                                  "; running from " + PathToText(own_path));
      return own_path;
    }
    Sleep(kTakeOverRetryMs);
  }
}

}  // namespace qg
