#pragma once
// Reading and answering the system's message boxes.
#include <windows.h>

#include <string>
#include <vector>

#include "messaging.hpp"

namespace qgdrive {

struct MessageBoxButton {
  int id = 0;  // IDOK, IDCANCEL, IDYES, IDNO, ...
  std::wstring text;
};

struct MessageBoxInfo {
  HWND hwnd = nullptr;
  DWORD pid = 0;
  std::wstring caption;
  std::wstring text;
  // "error", "warning", "question", "information", "none", or "unknown"
  // when the icon shown matches none of the system's icons.
  std::string icon;
  std::vector<MessageBoxButton> buttons;
};

// Reads a message box. Telling the icon needs the box drawn on screen, so it
// is retried until `icon_deadline`.
MessageBoxInfo ReadMessageBox(HWND box, const Deadline& icon_deadline);

// The button id for "OK", "Cancel", "Yes", "No", "Abort", "Retry", "Ignore"
// (any letter case); 0 for anything else.
int ButtonIdOf(const std::wstring& label);

// Presses a button of the box as a click would. False when the box has no
// such visible button.
bool PressMessageBoxButton(HWND box, int id);

}  // namespace qgdrive
