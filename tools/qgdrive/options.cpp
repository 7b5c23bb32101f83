/*
 * Turns the argument list into an Options in a single pass. Options and plain words may be mixed:
 * the first plain word becomes the command and later ones its operands. The first error ends the
 * pass with a message and leaves the fields set so far. Whether an option suits the command is not
 * checked here.
 */
#include "options.hpp"

#include <cwchar>

namespace qgdrive {

// Keep this in step with the code: the default time-out named at the end repeats the initial value
// of Options::timeout_seconds, and each option listed needs its branch in ParseOptions.
const char kUsage[] =
    "usage: qgdrive COMMAND [ARGS] [--timeout SECONDS] [--window NAME] [--pid PID]\n"
    "  dump                      named windows, their controls and the launcher's dialogs as JSON\n"
    "  click NAME [--force]      click a button (refused when disabled unless --force)\n"
    "  type NAME TEXT [--raw]    type TEXT into a control, one WM_CHAR per UTF-16 unit;\n"
    "                            escapes \\r (Enter), \\n, \\t, \\\\ unless --raw\n"
    "  set NAME TEXT             replace the control's text (WM_SETTEXT, as pasted)\n"
    "  key NAME VK               press a virtual key (number or RETURN, ESCAPE, TAB, SPACE, ...)\n"
    "  select-tree A/B [--tree NAME]  choose a tree item by its captions; prints whether it took\n"
    "  msgbox [--press BUTTON]   wait for a message box, print it as JSON, press OK/Cancel/Yes/No\n"
    "  close NAME                close a top-level window as its close box does\n"
    "  send NAME MSG [WP [LP]]   send a window message (numbers decimal or 0x); prints the result\n"
    "  select NAME INDEX|TEXT    choose a drop-down list item (index or text) or a tab (index)\n"
    "  wait NAME [--gone|--text T|--contains T|--enabled|--disabled|--visible|--hidden]\n"
    "  screenshot FILE.bmp       the window named by --window, or the whole screen\n"
    "Texts are UTF-8. The default time-out is 10 s. Exit status: 0 done, 1 failed or refused,\n"
    "2 bad usage, 3 the target was not there in time.\n";

namespace {

// Moves the caller's index onto the value, so the loop does not see it as an argument of its own.
// The value is taken as it stands, even if it starts with dashes: "--text --gone" waits for the
// text "--gone".
bool TakeValue(int argc, wchar_t** argv, int& i, std::wstring& value, std::wstring& error) {
  if (i + 1 >= argc) {
    error = std::wstring(L"option ") + argv[i] + L" needs a value";
    return false;
  }
  value = argv[++i];
  return true;
}

}  // namespace

bool ParseOptions(int argc, wchar_t** argv, Options& options, std::wstring& error) {
  bool only_operands = false;
  for (int i = 0; i < argc; ++i) {
    std::wstring arg = argv[i];
    std::wstring value;
    // Two dashes are needed, so a negative number such as -5 stays an operand.
    const bool is_option = !only_operands && arg.size() >= 2 && arg.compare(0, 2, L"--") == 0;
    if (!is_option) {
      if (options.command.empty()) {
        options.command = arg;
      } else {
        options.operands.push_back(arg);
      }
    } else if (arg == L"--") {
      // From here on all arguments are plain words: "type NAME -- --raw" gives the operands NAME
      // and --raw and leaves options.raw false.
      only_operands = true;
    } else if (arg == L"--timeout") {
      if (!TakeValue(argc, argv, i, value, error)) return false;
      wchar_t* end = nullptr;
      options.timeout_seconds = std::wcstod(value.c_str(), &end);
      // The whole value must be a number that is not negative. "2.5" and "0" pass; "abc" fails
      // because nothing was converted, and "5s" because a character is left over.
      if (end == value.c_str() || *end != L'\0' || options.timeout_seconds < 0) {
        error = L"--timeout needs a number of seconds, not '" + value + L"'";
        return false;
      }
    } else if (arg == L"--window") {
      // Written straight into its field, so when the option is repeated the last value wins.
      if (!TakeValue(argc, argv, i, options.window, error)) return false;
    } else if (arg == L"--pid") {
      if (!TakeValue(argc, argv, i, value, error)) return false;
      options.pid = static_cast<DWORD>(std::wcstoul(value.c_str(), nullptr, 10));
    } else if (arg == L"--tree") {
      if (!TakeValue(argc, argv, i, options.tree, error)) return false;
    } else if (arg == L"--press") {
      if (!TakeValue(argc, argv, i, options.press, error)) return false;
    } else if (arg == L"--text") {
      if (!TakeValue(argc, argv, i, options.text, error)) return false;
    } else if (arg == L"--contains") {
      if (!TakeValue(argc, argv, i, options.contains, error)) return false;
    } else if (arg == L"--force") {
      options.force = true;
    } else if (arg == L"--raw") {
      options.raw = true;
    } else if (arg == L"--gone") {
      options.gone = true;
    } else if (arg == L"--enabled") {
      // This and the opposite state have separate flags, so that leaving out both can mean that no
      // state was asked for.
      options.enabled = true;
    } else if (arg == L"--disabled") {
      options.disabled = true;
    } else if (arg == L"--visible") {
      options.visible = true;
    } else if (arg == L"--hidden") {
      options.hidden = true;
    } else {
      error = L"unknown option " + arg;
      return false;
    }
  }
  // Only known after the loop, because options may come before the command, as in "--pid 7 dump".
  if (options.command.empty()) {
    error = L"no command given";
    return false;
  }
  return true;
}

}  // namespace qgdrive
