/*
 * Finds windows by filtering the system's enumerations by QgName and process. Named top-level
 * windows show which processes are launchers; controls are then sought below those windows, and
 * dialogs by the process that owns them. Nothing is kept between calls, so each result is a
 * snapshot whose handles can go stale when a window closes.
 */
#include "window_search.hpp"

#include "messaging.hpp"
#include "platform/ui_names.hpp"

namespace qgdrive {

namespace {

constexpr int kMessageBoxTextId = 0xFFFF;

// Both enumerations collect every window into the vector behind lp.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
  // FALSE would end the enumeration after the first window.
  return TRUE;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> all;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<HWND> Descendants(HWND top) {
  std::vector<HWND> all;
  EnumChildWindows(top, CollectWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

}  // namespace

std::wstring QgNameOf(HWND hwnd) { return qg::ui::GetQgName(hwnd); }

DWORD ProcessOf(HWND hwnd) {
  // Stays 0 when the window no longer exists, which matches no scope that asks for a certain
  // process.
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

bool IsReady(HWND top) { return qg::ui::IsQgReady(top); }

std::vector<NamedWindow> NamedTopLevelWindows(const Scope& scope) {
  std::vector<NamedWindow> found;
  for (HWND hwnd : TopLevelWindows()) {
    std::wstring name = QgNameOf(hwnd);
    if (name.empty()) continue;
    if (!scope.window.empty() && name != scope.window) continue;
    DWORD pid = ProcessOf(hwnd);
    if (scope.pid != 0 && pid != scope.pid) continue;
    found.push_back({hwnd, name, pid});
  }
  return found;
}

std::vector<NamedWindow> NamedControls(HWND top) {
  std::vector<NamedWindow> found;
  DWORD pid = ProcessOf(top);
  // The enumeration reaches children at every depth, so controls nested in panels are included;
  // all get the process id of `top`.
  for (HWND hwnd : Descendants(top)) {
    std::wstring name = QgNameOf(hwnd);
    if (!name.empty()) found.push_back({hwnd, name, pid});
  }
  return found;
}

std::vector<NamedWindow> FindNamed(const std::wstring& name, const Scope& scope) {
  std::vector<NamedWindow> found;
  for (const NamedWindow& top : NamedTopLevelWindows(scope)) {
    // A top-level window matches by its own name too.
    if (top.name == name) found.push_back(top);
    // The scope's window name limits only the top-level windows. Controls are compared by `name`
    // alone, and several controls with the same name are all returned.
    for (const NamedWindow& control : NamedControls(top.hwnd)) {
      if (control.name == name) found.push_back(control);
    }
  }
  return found;
}

std::set<DWORD> LauncherProcesses(const Scope& scope) {
  // Only the process id is carried over: a window name in the scope would otherwise hide launcher
  // processes that show other named windows.
  Scope any_window;
  any_window.pid = scope.pid;
  std::set<DWORD> pids;
  for (const NamedWindow& top : NamedTopLevelWindows(any_window)) pids.insert(top.pid);
  return pids;
}

std::vector<HWND> LauncherDialogs(const Scope& scope) {
  std::set<DWORD> pids = LauncherProcesses(scope);
  std::vector<HWND> dialogs;
  for (HWND hwnd : TopLevelWindows()) {
    if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32770") continue;
    // Dialogs are matched by process because a message box or system dialog need not carry a
    // QgName.
    if (pids.count(ProcessOf(hwnd)) == 0) continue;
    dialogs.push_back(hwnd);
  }
  return dialogs;
}

bool IsMessageBox(HWND dialog) { return GetDlgItem(dialog, kMessageBoxTextId) != nullptr; }

std::wstring ParentName(HWND hwnd) {
  HWND parent = GetAncestor(hwnd, GA_PARENT);
  // For a top-level window GA_PARENT gives the desktop window, where GetParent could give its
  // owner.
  if (parent == nullptr || parent == GetDesktopWindow()) return {};
  return QgNameOf(parent);
}

}  // namespace qgdrive
