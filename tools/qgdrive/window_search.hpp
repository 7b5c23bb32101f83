#pragma once
// Finding the launcher's windows. A launcher process is any process with a
// top-level window that carries a QgName (operators rename the launcher's
// file, so the file name means nothing). Controls are found by their QgName
// anywhere below those windows.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace qgdrive {

struct NamedWindow {
  HWND hwnd = nullptr;
  std::wstring name;
  DWORD pid = 0;
};

// Limits a search: the name of a top-level window and/or a process id.
struct Scope {
  std::wstring window;  // empty: any
  DWORD pid = 0;        // 0: any
};

std::wstring QgNameOf(HWND hwnd);
DWORD ProcessOf(HWND hwnd);
bool IsReady(HWND top);

// Named top-level windows, visible or not, in z-order.
std::vector<NamedWindow> NamedTopLevelWindows(const Scope& scope = {});

// Named controls below a top-level window, in creation order of the tree.
std::vector<NamedWindow> NamedControls(HWND top);

// Every window (top-level or control) named `name` inside the scope.
std::vector<NamedWindow> FindNamed(const std::wstring& name, const Scope& scope);

std::set<DWORD> LauncherProcesses(const Scope& scope = {});

// Visible dialog windows (class #32770) of launcher processes: message boxes
// and system dialogs such as the folder picker.
std::vector<HWND> LauncherDialogs(const Scope& scope = {});

// A message box has a static text with the id 0xFFFF.
bool IsMessageBox(HWND dialog);

// The parent window's name ("" for a top-level window or unnamed parent).
std::wstring ParentName(HWND hwnd);

}  // namespace qgdrive
