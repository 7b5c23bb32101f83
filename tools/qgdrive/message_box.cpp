#include "message_box.hpp"

#include <cwctype>

#include "screen_capture.hpp"

namespace qgdrive {

namespace {

constexpr int kTextId = 0xFFFF;
// The icon static of a message box: 1088 under Wine, 20 on Windows.
constexpr int kIconIds[] = {1088, 20};

struct IconKind {
  const char* name;
  WORD resource;  // IDI_HAND, ... as numbers
};

constexpr IconKind kIconKinds[] = {
    {"error", 32513},        // IDI_HAND
    {"warning", 32515},      // IDI_EXCLAMATION
    {"question", 32514},     // IDI_QUESTION
    {"information", 32516},  // IDI_ASTERISK
};

HWND IconStatic(HWND box) {
  for (int id : kIconIds) {
    HWND icon = GetDlgItem(box, id);
    if (icon != nullptr && ClassOf(icon) == L"Static") return icon;
  }
  return nullptr;
}

size_t DifferentPixels(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height) return SIZE_MAX;
  size_t differ = 0;
  for (size_t i = 0; i < a.bgrx.size(); ++i) differ += a.bgrx[i] != b.bgrx[i];
  return differ;
}

// The icon handle of another process means nothing here (under Wine each
// process loads its own copy of the system icons), so the icon is told by
// what the box shows: the static's pixels on screen against each system icon
// drawn the same way.
std::string RecognizeIcon(HWND icon_static, const Deadline& deadline) {
  if (icon_static == nullptr || !IsWindowVisible(icon_static)) return "none";
  std::string best = "unknown";
  WaitUntil(deadline, [&] {
    RECT rect;
    if (!GetWindowRect(icon_static, &rect)) return true;
    Pixels shown = CaptureScreen(rect);
    if (shown.empty()) return false;
    size_t fewest = SIZE_MAX;
    for (const IconKind& kind : kIconKinds) {
      Pixels expected = RenderIcon(LoadIconW(nullptr, MAKEINTRESOURCEW(kind.resource)), shown.width, shown.height);
      size_t differ = DifferentPixels(shown, expected);
      if (differ < fewest) {
        fewest = differ;
        best = kind.name;
      }
    }
    // Identical when drawn; a few pixels of slack for a different blend.
    if (fewest <= shown.bgrx.size() / 50) return true;
    best = "unknown";
    return false;
  });
  return best;
}

}  // namespace

MessageBoxInfo ReadMessageBox(HWND box, const Deadline& icon_deadline) {
  MessageBoxInfo info;
  info.hwnd = box;
  GetWindowThreadProcessId(box, &info.pid);
  info.caption = ReadText(box);
  HWND text = GetDlgItem(box, kTextId);
  if (text != nullptr) info.text = ReadText(text);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != L"Button" || !IsWindowVisible(child)) continue;
    info.buttons.push_back({GetDlgCtrlID(child), ReadText(child)});
  }
  info.icon = RecognizeIcon(IconStatic(box), icon_deadline);
  return info;
}

int ButtonIdOf(const std::wstring& label) {
  std::wstring lower;
  for (wchar_t c : label) lower.push_back(static_cast<wchar_t>(std::towlower(c)));
  if (lower == L"ok") return IDOK;
  if (lower == L"cancel") return IDCANCEL;
  if (lower == L"yes") return IDYES;
  if (lower == L"no") return IDNO;
  if (lower == L"abort") return IDABORT;
  if (lower == L"retry") return IDRETRY;
  if (lower == L"ignore") return IDIGNORE;
  return 0;
}

bool PressMessageBoxButton(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  if (button == nullptr || !IsWindowVisible(button)) return false;
  // What a click on the button sends to the box.
  return PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

}  // namespace qgdrive
