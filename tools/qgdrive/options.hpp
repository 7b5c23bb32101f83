#pragma once
// The command line of qgdrive: a command, its operands and options.
#include <windows.h>

#include <string>
#include <vector>

namespace qgdrive {

struct Options {
  std::wstring command;
  std::vector<std::wstring> operands;
  double timeout_seconds = 10;
  std::wstring window;  // --window NAME: only this top-level window
  DWORD pid = 0;        // --pid PID: only this process
  std::wstring tree;    // --tree NAME: the tree view of select-tree
  std::wstring press;   // --press OK|Cancel|Yes|No|...
  std::wstring text;    // --text TEXT: wait for exactly this text
  std::wstring contains;  // --contains TEXT: wait for a text holding this
  bool force = false;   // --force: click a disabled button anyway
  bool raw = false;     // --raw: type TEXT without escapes
  bool gone = false;    // --gone: wait until no such window exists
  bool enabled = false, disabled = false, visible = false, hidden = false;
};

// Parses argv (after the program name). On error, returns false with a
// message for the user.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring& error);

extern const char kUsage[];

}  // namespace qgdrive
