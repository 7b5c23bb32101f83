// Relocation, self-replacement and the deletion of a left-behind launcher.
#include "app/hand_over_win.hpp"

#include "app/leftover.hpp"
#include "client/find_client_win.hpp"
#include "platform/fs.hpp"
#include "platform/log.hpp"
#include "platform/shell_win.hpp"
#include "platform/system_error_win.hpp"

namespace qg {

namespace {

// The client finder: a client folder with a trailing "\", or "" when the
// player chose none.
Path ChooseClientFolder(HWND owner) { return ShowClientFinder(owner); }

}  // namespace

LauncherHandOver::LauncherHandOver(HandOverView& view, const LauncherConfig& config, ui::Window& timer_owner)
    : view_(view), config_(config), DeleteTimer(timer_owner, 2000, [this] { DeleteTimerTimer(); }) {}

void LauncherHandOver::DeleteLeftoverLater(const Path& argument, const Path& launcher_path) {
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
}

void LauncherHandOver::OnSelfUpdate(const Path& new_file) {
  const Path& path = config_.LauncherPath;
  const Path backup = path + u".bak";
  // The new launcher is put whole beside the running one first; only a
  // complete file ever takes the launcher's name, so a kill at any moment
  // leaves a startable launcher there. Failing that, the old one keeps
  // running: restarting it would only fetch the same update again.
  if (fs::IsFile(backup)) fs::DeleteFile(backup);  // left by an earlier hand-over
  const Path temp = fs::TempPathBeside(path);
  fs::ProgramSwap swap = fs::ProgramSwap::kFailed;
  // Moved rather than copied where it can be: the spent download is gone at
  // once, so a kill after the swap leaves nothing behind in the download
  // folder.
  fs::DeleteFile(temp);  // left by an earlier attempt
  if (fs::RenameFile(new_file, temp) || fs::CopyFile(new_file, temp)) swap = fs::PutProgramInPlace(temp, path, backup);
  if (swap == fs::ProgramSwap::kFailed) {
    const DWORD code = GetLastError();
    fs::DeleteFile(temp);
    LogError("self-update", "cannot put " + PathToText(new_file) + " in place of " + PathToText(path) + ": " +
                                win::Win32ErrorText(code) + "; the old launcher stays");
    return;
  }
  LogInfo("self-update", swap == fs::ProgramSwap::kReplaced
                             ? "the launcher was replaced in one step; it restarts"
                             : "the running launcher was renamed aside and the new one put in its place; it restarts");
  view_.PostClose();
  // The old file is left to delete only when it was renamed aside.
  StartNewLauncher(path, swap == fs::ProgramSwap::kRenamedAside ? backup : Path());
}

}  // namespace qg
