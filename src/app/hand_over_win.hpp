#pragma once
// The hand-over from one launcher file to another: relocation into the
// client folder at start-up, self-replacement after an update has brought a
// new launcher, and the deletion of the file an earlier hand-over left
// behind (named by the first command-line argument).
//
// Hand-over order: the old launcher releases its instance lock before it
// starts the new one. Otherwise the new launcher would find the lock still
// held, take the old one for a running launcher, activate it and end.
#include <windows.h>

#include <vector>

#include "app/launcher_config.hpp"
#include "platform/path.hpp"
#include "platform/ui_window_win.hpp"

namespace qg {

// How start-up ended.
enum class StartOutcome {
  Run,        // tmrStart armed: show the window and run
  Terminate,  // end the process (another launcher runs, bad configuration, no client folder)
  Relocated,  // a copy in the client folder was started: end
};

// What the hand-over needs of the main window.
class HandOverView {
 public:
  // The window the client finder belongs to.
  virtual HWND FinderOwner() const = 0;
  // Gives up the single-instance lock (see the hand-over order above).
  virtual void ReleaseInstanceLock() = 0;
  // Closes the main window once the message being handled is done.
  virtual void PostClose() = 0;

 protected:
  ~HandOverView() = default;
};

class LauncherHandOver {
 public:
  // `config` is read when a hand-over happens, so it may still be filled in
  // after construction; `timer_owner` hosts DeleteTimer.
  LauncherHandOver(HandOverView& view, const LauncherConfig& config, ui::Window& timer_owner);

  // A successor (started as SuccessorPath of the launcher's path) moves its
  // own file `own_path` onto the launcher's path and gives that path; the
  // configuration is then derived from it. Started by the self-update
  // (`argument` naming the launcher's path) it waits up to 15 s for the old
  // launcher to end; started otherwise, it tries once. Any other launcher,
  // and a take-over that does not succeed, gives `own_path`: the launcher
  // runs on from there (logged), and the old one, still at the launcher's
  // path, fetches the update again at its next start.
  Path TakeOver(const Path& argument, const Path& own_path);

  // When `argument` (the first command-line argument) names a launcher left
  // behind by a hand-over to `launcher_path`, deletes it in 2 s; so too a
  // successor of `launcher_path` that never took over. Anyone can start us
  // with any argument, so nothing else is ever deleted, least of all
  // ourselves.
  void DeleteLeftoverLater(const Path& argument, const Path& launcher_path);

  // Start-up found no client folder: the client finder picks one, this
  // launcher is copied into it and the copy started (Relocated); Terminate
  // when the player chose none or the copy failed.
  StartOutcome Relocate();

  // An update pass brought `new_file`: it is put whole beside this launcher
  // as its successor, the window closes and the successor starts with this
  // launcher's path to take over (TakeOver). When it cannot be put there,
  // nothing changes and this launcher keeps running.
  void OnSelfUpdate(const Path& new_file);

 private:
  void StartNewLauncher(const Path& path, const Path& argument);
  void DeleteTimerTimer();

  HandOverView& view_;
  const LauncherConfig& config_;
  ui::Timer DeleteTimer;
  Path FileToDelete;
  std::vector<Path> StaleSuccessorFiles;
};

}  // namespace qg
