// Commands that act: click, type, set, key, select-tree, close, send.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "command_support.hpp"
#include "commands.hpp"
#include "json_writer.hpp"
#include "remote_buffer.hpp"
#include "tree_reader.hpp"

namespace qgdrive {

namespace {

// "\r" (Enter), "\n", "\t" and "\\" in a typed text.
std::wstring Unescape(const std::wstring& text) {
  std::wstring out;
  // A backslash before any other letter, or at the very end of the text, falls through and is kept
  // as it stands.
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\\' && i + 1 < text.size()) {
      wchar_t next = text[i + 1];
      const wchar_t* from = L"rnt\\";
      const wchar_t* to = L"\r\n\t\\";
      // The two strings run in parallel: n is at position 1 in from, so it gives the line feed at
      // position 1 in to. A new escape needs its character at the same position in both.
      if (const wchar_t* hit = std::wcschr(from, next)) {
        out.push_back(to[hit - from]);
        // Steps over the escaped letter as well, so two backslashes followed by n give one
        // backslash and an n, not a line feed.
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// A virtual key by number (decimal or 0x hex) or by name.
UINT VirtualKeyOf(const std::wstring& text) {
  struct Named {
    const wchar_t* name;
    UINT vk;
  };
  static const Named kKeys[] = {
      {L"RETURN", VK_RETURN}, {L"ENTER", VK_RETURN}, {L"ESCAPE", VK_ESCAPE}, {L"ESC", VK_ESCAPE},
      {L"TAB", VK_TAB},       {L"SPACE", VK_SPACE},  {L"BACK", VK_BACK},     {L"BACKSPACE", VK_BACK},
      {L"DELETE", VK_DELETE}, {L"LEFT", VK_LEFT},    {L"RIGHT", VK_RIGHT},   {L"UP", VK_UP},
      {L"DOWN", VK_DOWN},     {L"HOME", VK_HOME},    {L"END", VK_END},       {L"F1", VK_F1},
  };
  std::wstring upper;
  for (wchar_t c : text) upper.push_back(static_cast<wchar_t>(std::towupper(c)));
  // Names are tried before numbers, in any letter case, since the text was put in upper case
  // first.
  for (const Named& key : kKeys) {
    if (upper == key.name) return key.vk;
  }
  wchar_t* end = nullptr;
  unsigned long vk = std::wcstoul(text.c_str(), &end, 0);
  // Zero is the failure result, so it cannot also be a key. The two tests on end refuse text
  // without digits and text with something after them: 13 and 0x0D both give VK_RETURN, while 13x
  // gives 0.
  if (end == text.c_str() || *end != L'\0' || vk == 0 || vk > 0xFE) return 0;
  return static_cast<UINT>(vk);
}

// Always returns at least one part. For the last part slash is npos, and substr cuts the oversized
// count down to what is left. A/B gives two captions, A//B has an empty one in the middle, and a
// slash cannot be escaped.
std::vector<std::wstring> SplitPath(const std::wstring& path) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find(L'/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::wstring::npos) return parts;
    start = slash + 1;
  }
}

// The tree of select-tree: named by --tree, or the only named tree view.
std::optional<NamedWindow> WaitForTree(const Options& options, const Deadline& deadline, int& status,
                                       std::wstring& error) {
  const Scope scope = ScopeOf(options);
  // A named tree follows the same rules as any other window, including the preference for visible
  // ones and the wording of the errors.
  if (!options.tree.empty()) return WaitForOne(options.tree, scope, deadline, status, error);
  std::vector<NamedWindow> trees;
  WaitUntil(deadline, [&] {
    // Each pass starts afresh; otherwise a tree seen in two passes would be counted twice and look
    // ambiguous.
    trees.clear();
    for (const NamedWindow& top : NamedTopLevelWindows(scope)) {
      if (!IsReady(top.hwnd)) continue;
      for (const NamedWindow& control : NamedControls(top.hwnd)) {
        if (ClassOf(control.hwnd) == WC_TREEVIEWW) trees.push_back(control);
      }
    }
    // The wait ends with the first pass that finds a tree view. Two found in that pass are
    // reported as bad usage below, and a tree in a window that is not ready yet is not counted.
    return !trees.empty();
  });
  if (trees.size() == 1) return trees.front();
  status = trees.empty() ? kNotThere : kBadUsage;
  error = trees.empty() ? L"no tree view appeared in time" : L"several tree views; name one with --tree";
  return std::nullopt;
}

}  // namespace

int ClickCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 1, L"click NAME [--force]", status)) return status;
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> button = WaitForOne(options.operands[0], ScopeOf(options), deadline, status, error);
  if (!button) return Fail(status, error);
  // BM_CLICK means something only to button controls, so other classes are refused here and do not
  // silently ignore the message.
  if (ClassOf(button->hwnd) != L"Button") return Fail(kFailed, button->name + L" is not a button");
  if (!IsWindowEnabled(button->hwnd) && !options.force) {
    return Fail(kFailed, button->name + L" is disabled (--force clicks it anyway)");
  }
  // Queued, not waited on: the click may open a modal dialog.
  if (!SendAsync(button->hwnd, BM_CLICK, 0, 0)) return Fail(kFailed, L"cannot send the click to " + button->name);
  // Queuing the click proves nothing about its handling, so success is reported only once SyncWith
  // has succeeded within what is left of the same deadline.
  if (!SyncWith(button->hwnd, deadline)) return Fail(kFailed, button->name + L" did not take the click in time");
  return kDone;
}

int TypeCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 2, L"type NAME TEXT [--raw]", status)) return status;
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> target = WaitForOne(options.operands[0], ScopeOf(options), deadline, status, error);
  if (!target) return Fail(status, error);
  const std::wstring text = options.raw ? options.operands[1] : Unescape(options.operands[1]);
  // One WM_CHAR per UTF-16 unit, as the keyboard delivers them, so the
  // control's key filters see every character.
  for (wchar_t unit : text) {
    // The last argument is the repeat count of one key press. A character outside the basic plane
    // goes out as two messages, one per surrogate. When a send fails midway, the characters
    // already sent are not taken back.
    if (!SendAsync(target->hwnd, WM_CHAR, unit, 1)) return Fail(kFailed, L"cannot type into " + target->name);
  }
  if (!SyncWith(target->hwnd, deadline)) return Fail(kFailed, target->name + L" did not take the keys in time");
  return kDone;
}

int SetTextCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 2, L"set NAME TEXT", status)) return status;
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> target = WaitForOne(options.operands[0], ScopeOf(options), deadline, status, error);
  if (!target) return Fail(status, error);
  const std::wstring& text = options.operands[1];
  // The text goes in literally: unlike in type, a backslash and an n stay two characters.
  // WM_SETTEXT is a system message, so the system carries the string over to the other process,
  // and the control's WM_CHAR filters do not see it.
  if (!SendWithTimeout(target->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), deadline.RemainingMs())) {
    return Fail(kFailed, target->name + L" did not take the text in time");
  }
  return kDone;
}

int KeyCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 2, L"key NAME VK", status)) return status;
  // Read before any waiting, so a mistyped key name fails at once and not after the timeout.
  const UINT vk = VirtualKeyOf(options.operands[1]);
  if (vk == 0) return Fail(kBadUsage, L"not a virtual key: " + options.operands[1]);
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> target = WaitForOne(options.operands[0], ScopeOf(options), deadline, status, error);
  if (!target) return Fail(status, error);
  // Posted like real input, so the window's message loop (and a dialog's
  // keyboard handling) sees it; the loop turns the key into characters.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
  // Bit 30 says the key was down before and bit 31 that it is now being released, as in a real
  // WM_KEYUP. With scan code 0x1C for Enter, the down message carries 0x001C0001 and the up
  // message 0xC01C0001. Success means only that both messages were queued.
  const LPARAM up_flags = (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
  if (!PostMessageW(target->hwnd, WM_KEYDOWN, vk, 1 | scan) ||
      !PostMessageW(target->hwnd, WM_KEYUP, vk, 1 | scan | up_flags)) {
    return Fail(kFailed, L"cannot send the key to " + target->name);
  }
  return kDone;
}

int SelectTreeCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 1, L"select-tree CAPTION[/CAPTION...] [--tree NAME]", status)) return status;
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> tree = WaitForTree(options, deadline, status, error);
  if (!tree) return Fail(status, error);

  // Tested before the item search, so a program of the wrong kind gets its own message and is not
  // reported as a missing item.
  if (!LayoutOf(tree->hwnd)) {
    return Fail(kFailed, tree->name + L" belongs to a program this qgdrive cannot read: use the x86_64 one");
  }
  const std::vector<std::wstring> path = SplitPath(options.operands[0]);
  std::optional<TreeItem> item;
  // The tree may exist before its items do, so the search is repeated. It shares the deadline with
  // the wait for the tree, so a slow tree leaves less time for the item.
  WaitUntil(deadline, [&] {
    item = FindTreeItem(tree->hwnd, path);
    return item.has_value();
  });
  if (!item) return Fail(kNotThere, L"no item " + options.operands[0] + L" in " + tree->name);

  // The outcome goes into the JSON and does not change the exit status: a caller has to read the
  // member "selected" to learn whether the item was taken.
  const bool selected = SelectTreeItem(tree->hwnd, item->handle, deadline.RemainingMs());
  JsonWriter json;
  json.BeginObject().Member("tree", tree->name).Member("item", options.operands[0]).Member("selected", selected);
  json.EndObject();
  Print(json);
  return kDone;
}

int CloseCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 1, L"close NAME", status)) return status;
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> target = WaitForOne(options.operands[0], ScopeOf(options), deadline, status, error);
  if (!target) return Fail(status, error);
  // GA_PARENT gives the parent and not the owner, so an owned dialog still has the desktop here
  // and can be closed, while a control has the window around it.
  if (GetAncestor(target->hwnd, GA_PARENT) != GetDesktopWindow()) {
    return Fail(kFailed, target->name + L" is a control, not a window");
  }
  // What the close box does; posted, since closing may ask questions first.
  if (!PostMessageW(target->hwnd, WM_CLOSE, 0, 0)) return Fail(kFailed, L"cannot close " + target->name);
  // The window may still be open at this point; wait with --gone tells when it has left.
  return kDone;
}

int SendCommand(const Options& options) {
  int status = kDone;
  // The two parameters are optional, so the count is a range and NeedOperands, which wants an
  // exact number, does not fit.
  if (options.operands.size() < 2 || options.operands.size() > 4) {
    return Fail(kBadUsage, L"usage: send NAME MSG [WPARAM [LPARAM]]");
  }
  // Numbers in decimal or 0x hexadecimal.
  std::vector<unsigned long long> numbers;
  for (size_t i = 1; i < options.operands.size(); ++i) {
    const std::wstring& text = options.operands[i];
    wchar_t* end = nullptr;
    numbers.push_back(std::wcstoull(text.c_str(), &end, 0));
    // Refuses both text without any digits and trailing characters, as in 12x, before the window
    // is looked for.
    if (end == text.c_str() || *end != L'\0') return Fail(kBadUsage, L"not a number: " + text);
  }
  // Fills in the parameters left out, so the three reads below stay in range: a lone 0x10 becomes
  // 16, 0, 0.
  numbers.resize(3, 0);
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> target = WaitForOne(options.operands[0], ScopeOf(options), deadline, status, error);
  if (!target) return Fail(status, error);
  LRESULT result = 0;
  // The numbers are passed on as they are, so a message whose parameter is a pointer needs an
  // address that is valid in the receiving process.
  if (!SendWithTimeout(target->hwnd, static_cast<UINT>(numbers[0]), static_cast<WPARAM>(numbers[1]),
                       static_cast<LPARAM>(numbers[2]), deadline.RemainingMs(), &result)) {
    return Fail(kFailed, target->name + L" did not take the message in time");
  }
  JsonWriter json;
  json.BeginObject().Member("window", target->name).Member("result", static_cast<long long>(result)).EndObject();
  Print(json);
  return kDone;
}

}  // namespace qgdrive
