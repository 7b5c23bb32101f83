// Commands that look: dump, wait, msgbox, screenshot.
#include <algorithm>

#include "command_support.hpp"
#include "commands.hpp"
#include "control_state.hpp"
#include "message_box.hpp"
#include "screen_capture.hpp"

namespace qgdrive {

namespace {

// Telling a message box's icon waits for the box to be drawn, but not long.
constexpr double kIconWaitSeconds = 3;

// Takes the smaller of the icon limit and the time left, turned from milliseconds into seconds:
// 10000 ms left give 3 seconds, 1500 ms give 1.5.
Deadline IconDeadline(const Deadline& overall) {
  return Deadline(std::min(kIconWaitSeconds, overall.RemainingMs() / 1000.0));
}

std::vector<HWND> MessageBoxes(const Scope& scope) {
  std::vector<HWND> boxes;
  for (HWND dialog : LauncherDialogs(scope)) {
    if (IsMessageBox(dialog)) boxes.push_back(dialog);
  }
  return boxes;
}

// Something to show: a visible window (all visible ones ready), or a dialog.
// Hidden helper windows (the application window) do not count.
bool ShowsSomething(const std::vector<NamedWindow>& tops, bool any_dialog) {
  bool visible = false;
  for (const NamedWindow& top : tops) {
    if (!IsWindowVisible(top.hwnd)) continue;
    // One visible window that is not ready holds back the whole answer, even when a dialog is
    // open, because any_dialog is looked at only after the loop.
    if (!IsReady(top.hwnd)) return false;
    visible = true;
  }
  return visible || any_dialog;
}

// What `wait` waits for, beyond the window's existence.
bool Satisfies(const Options& options, const NamedWindow& w) {
  // The name may belong to a control, so readiness is asked of the top-level window around it.
  // After that every condition given must hold at the same time.
  if (!IsReady(GetAncestor(w.hwnd, GA_ROOT))) return false;
  if (options.enabled && !IsWindowEnabled(w.hwnd)) return false;
  if (options.disabled && IsWindowEnabled(w.hwnd)) return false;
  if (options.visible && !IsWindowVisible(w.hwnd)) return false;
  if (options.hidden && IsWindowVisible(w.hwnd)) return false;
  // The text is read once, so --text and --contains judge the same content. An empty value counts
  // as the option not being given.
  if (!options.text.empty() || !options.contains.empty()) {
    std::wstring text = ReadText(w.hwnd);
    if (!options.text.empty() && text != options.text) return false;
    if (!options.contains.empty() && text.find(options.contains) == std::wstring::npos) return false;
  }
  return true;
}

std::wstring Describe(const NamedWindow& w) {
  return L"text \"" + ReadText(w.hwnd) + L"\", " + (IsWindowEnabled(w.hwnd) ? L"enabled" : L"disabled") + L", " +
         (IsWindowVisible(w.hwnd) ? L"visible" : L"hidden");
}

// Z: is where Wine maps the Unix root by default: /tmp/a.bmp becomes Z:\tmp\a.bmp. A path without
// a leading slash, such as a relative one or one with a drive letter, passes unchanged.
std::wstring UnixPathToWindows(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return path;
  std::wstring dos = L"Z:" + path;
  std::replace(dos.begin(), dos.end(), L'/', L'\\');
  return dos;
}

// Captures until two pictures in a row agree, so a window still painting is
// not caught half-drawn.
Pixels CaptureSettled(const RECT& rect, const Deadline& deadline) {
  // The first picture is only the one to compare with. If the screen keeps changing until the
  // deadline, the newest picture is returned all the same. Two failed captures are both empty and
  // so agree, which leaves the failure for the caller to notice.
  Pixels last = CaptureScreen(rect);
  WaitUntil(deadline, [&] {
    Sleep(100);
    Pixels now = CaptureScreen(rect);
    bool same = now.bgrx == last.bgrx;
    last = std::move(now);
    return same;
  });
  return last;
}

}  // namespace

int DumpCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 0, L"dump [--window NAME] [--pid PID]", status)) return status;
  const Deadline deadline(options.timeout_seconds);
  const Scope scope = ScopeOf(options);
  // With --window, one ready window of that name is enough and dialogs play no part. Without it,
  // ShowsSomething decides, and a dialog alone will do.
  const bool there = WaitUntil(deadline, [&] {
    std::vector<NamedWindow> tops = NamedTopLevelWindows(scope);
    if (!options.window.empty()) {
      return std::any_of(tops.begin(), tops.end(), [](const NamedWindow& t) { return IsReady(t.hwnd); });
    }
    return ShowsSomething(tops, !LauncherDialogs(scope).empty());
  });
  if (!there) {
    return Fail(kNotThere, options.window.empty() ? L"no launcher window became ready in time"
                                                  : L"no ready window named " + options.window + L" appeared in time");
  }
  JsonWriter json;
  json.BeginObject();
  json.Key("screen").BeginObject();
  json.Member("w", GetSystemMetrics(SM_CXSCREEN)).Member("h", GetSystemMetrics(SM_CYSCREEN));
  json.EndObject();
  json.Key("windows").BeginArray();
  // The windows are listed anew here, so the output shows the state after the wait and can differ
  // from the list that ended it.
  for (const NamedWindow& top : NamedTopLevelWindows(scope)) WriteTopLevel(json, top);
  json.EndArray();
  json.Key("dialogs").BeginArray();
  // The icon limit is worked out again for each dialog, so several boxes together still stay
  // within the overall deadline.
  for (HWND dialog : LauncherDialogs(scope)) WriteDialog(json, dialog, IconDeadline(deadline));
  json.EndArray();
  json.EndObject();
  Print(json);
  return kDone;
}

int WaitCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 1, L"wait NAME [--gone|--text T|--contains T|--enabled|--disabled|--visible|--hidden]",
                    status)) {
    return status;
  }
  const std::wstring& name = options.operands[0];
  const Deadline deadline(options.timeout_seconds);
  const Scope scope = ScopeOf(options);

  // This branch ignores the state options and prints no JSON. Only the absence of the name counts,
  // so a window that is merely hidden is still there.
  if (options.gone) {
    if (!WaitUntil(deadline, [&] { return FindNamed(name, scope).empty(); })) {
      return Fail(kNotThere, name + L" is still there");
    }
    return kDone;
  }

  std::optional<NamedWindow> match;
  std::vector<NamedWindow> last_seen;
  // Several windows of the same name are no error here, unlike in WaitForOne: the first one that
  // meets the conditions is taken.
  WaitUntil(deadline, [&] {
    last_seen = FindNamed(name, scope);
    for (const NamedWindow& w : last_seen) {
      if (Satisfies(options, w)) {
        match = w;
        return true;
      }
    }
    return false;
  });
  if (!match) {
    if (last_seen.empty()) return Fail(kNotThere, L"no window named " + name + L" appeared in time");
    // Only the first window of the last pass is described, and its state is read afresh, so it may
    // have moved on since it was tested.
    return Fail(kNotThere, name + L" did not reach the state asked for in time; it shows " + Describe(last_seen[0]));
  }
  JsonWriter json;
  if (GetAncestor(match->hwnd, GA_PARENT) == GetDesktopWindow()) {
    WriteTopLevel(json, *match);
  } else {
    WriteControl(json, *match);
  }
  Print(json);
  return kDone;
}

int MessageBoxCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 0, L"msgbox [--press OK|Cancel|Yes|No]", status)) return status;
  const int button = options.press.empty() ? 0 : ButtonIdOf(options.press);
  // Zero stands both for no button asked for and for a name ButtonIdOf does not know; the test on
  // the option's text tells them apart. A wrong name thus fails before any waiting.
  if (!options.press.empty() && button == 0) {
    return Fail(kBadUsage, L"--press takes OK, Cancel, Yes, No, Abort, Retry or Ignore, not " + options.press);
  }
  const Deadline deadline(options.timeout_seconds);
  const Scope scope = ScopeOf(options);
  HWND box = nullptr;
  WaitUntil(deadline, [&] {
    std::vector<HWND> boxes = MessageBoxes(scope);
    box = boxes.empty() ? nullptr : boxes.front();
    return box != nullptr;
  });
  if (box == nullptr) return Fail(kNotThere, L"no message box of a launcher appeared in time");

  JsonWriter json;
  // The box is read and printed before the button is pressed, since its content is gone once it
  // closes. The JSON is therefore out even when the press fails.
  WriteMessageBox(json, ReadMessageBox(box, IconDeadline(deadline)));
  Print(json);
  if (button == 0) return kDone;

  if (!PressMessageBoxButton(box, button)) {
    return Fail(kFailed, L"the message box has no " + options.press + L" button");
  }
  // Pressing must close it; give it time even when the search took long.
  const Deadline close_deadline(std::max(2.0, deadline.RemainingMs() / 1000.0));
  // A box that still exists but is hidden counts as closed too.
  if (!WaitUntil(close_deadline, [&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
    return Fail(kFailed, L"the message box stayed open after pressing " + options.press);
  }
  return kDone;
}

int ScreenshotCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 1, L"screenshot FILE.bmp [--window NAME]", status)) return status;
  const std::wstring path = UnixPathToWindows(options.operands[0]);
  const Deadline deadline(options.timeout_seconds);

  RECT rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (!options.window.empty()) {
    std::wstring error;
    std::optional<NamedWindow> top = WaitForOne(options.window, ScopeOf(options), deadline, status, error);
    if (!top) return Fail(status, error);
    // The result is ignored on purpose of order only: the window gets a chance to catch up before
    // its rectangle is read, and a slow one is still captured.
    SyncWith(top->hwnd, deadline);
    GetWindowRect(top->hwnd, &rect);
  }
  // Settling may take 2 seconds at most, or less when less is left: 500 ms remaining give 0.5.
  const Pixels pixels = CaptureSettled(rect, Deadline(std::min(2.0, deadline.RemainingMs() / 1000.0)));
  if (pixels.empty()) return Fail(kFailed, L"the screen could not be captured");
  if (!SaveBmp(path, pixels)) return Fail(kFailed, L"cannot write " + path);
  return kDone;
}

}  // namespace qgdrive
