/*
 * Reads the live state of windows and controls through timed messages and Win32 calls and streams
 * it straight into a JsonWriter. WriteTopLevel and WriteControl share WriteCommon for the members
 * both have; WriteControl then adds the parent and lets WriteKindState pick further members by
 * window class. WriteTopLevel nests one WriteControl object per named control, while WriteDialog
 * writes either a full message box or a short dialog object. Functions that open an object or
 * array close it themselves, but the helpers that write bare members need the caller to have an
 * object open.
 */
#include "control_state.hpp"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "messaging.hpp"
#include "platform/ui_names.hpp"
#include "remote_buffer.hpp"
#include "tree_reader.hpp"

namespace qgdrive {

namespace {

// The right and bottom edges of a RECT are exclusive, so plain differences give the size: left 10
// and right 110 make w 100.
void WriteRect(JsonWriter& json, const char* key, const RECT& r) {
  json.Key(key).BeginObject();
  json.Member("x", static_cast<int>(r.left)).Member("y", static_cast<int>(r.top));
  json.Member("w", static_cast<int>(r.right - r.left)).Member("h", static_cast<int>(r.bottom - r.top));
  json.EndObject();
}

// Place in the parent's client area (screen place for top-level windows).
RECT PlaceInParent(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  HWND parent = GetAncestor(hwnd, GA_PARENT);
  // For a top-level window GA_PARENT gives the desktop, and then the screen coordinates stay as
  // they are.
  if (parent != nullptr && parent != GetDesktopWindow()) {
    // The RECT is passed as two points, so both corners move. With the parent's client origin at
    // (100, 50), a corner at (110, 70) becomes (10, 20).
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

std::string ColorText(COLORREF color) {
  // Holds '#', six hex digits and the terminator. A COLORREF keeps red in its low byte, so
  // 0x000080FF comes out as "#ff8000".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
  return buf;
}

bool IsCheckButton(LONG style) {
  // The button type is a number in the low style bits, not a set of flags, so it is masked out and
  // compared whole. Push buttons and group boxes end in the default case and get no "checked"
  // member.
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return true;
    default:
      return false;
  }
}

// Serves combo boxes and list boxes alike, since the caller names the two messages. The fallback
// of -1 equals CB_ERR and LB_ERR, so a time-out and an error from the control both give an empty
// text.
std::wstring ListText(HWND hwnd, UINT length_msg, UINT text_msg, WPARAM index) {
  LRESULT length = Query(hwnd, length_msg, index, 0, -1);
  if (length < 0) return {};
  // The system copies these texts across processes for the standard controls.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT copied = Query(hwnd, text_msg, index, reinterpret_cast<LPARAM>(text.data()), -1);
  if (copied < 0) return {};
  // The reported length may exceed the real text, so the string is cut at the first terminator.
  text.resize(wcsnlen(text.data(), text.size()));
  return text;
}

void WriteComboBox(JsonWriter& json, HWND hwnd) {
  LRESULT count = Query(hwnd, CB_GETCOUNT, 0, 0, 0);
  json.Key("items").BeginArray();
  for (LRESULT i = 0; i < count; ++i) json.String(ListText(hwnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, i));
  json.EndArray();
  // CB_ERR (-1) stands for no selection as well as for no answer. The cast selects one Member
  // overload; where LRESULT is a long, the call would be ambiguous without it.
  json.Member("selection", static_cast<long long>(Query(hwnd, CB_GETCURSEL, 0, 0, CB_ERR)));
}

void WriteListBox(JsonWriter& json, HWND hwnd, LONG style) {
  // Check-list boxes are owner-drawn list boxes whose item data carries the
  // check mark and the enabled state.
  const bool check_list = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  LRESULT count = Query(hwnd, LB_GETCOUNT, 0, 0, 0);
  json.Key("items").BeginArray();
  for (LRESULT i = 0; i < count; ++i) {
    json.BeginObject();
    json.Member("text", ListText(hwnd, LB_GETTEXTLEN, LB_GETTEXT, i));
    // LB_GETSEL answers LB_ERR, which is negative, on failure; testing for above zero keeps that
    // from counting as selected.
    json.Member("selected", Query(hwnd, LB_GETSEL, i, 0, 0) > 0);
    if (check_list) {
      // The two flags are independent: an item with both bits set is written as checked and not
      // enabled. Without an answer the data is 0, which reads as unchecked and enabled.
      LRESULT data = Query(hwnd, LB_GETITEMDATA, i, 0, 0);
      json.Member("checked", (data & qg::ui::kCheckListChecked) != 0);
      json.Member("enabled", (data & qg::ui::kCheckListDisabled) == 0);
    }
    json.EndObject();
  }
  json.EndArray();
  json.Member("selection", static_cast<long long>(Query(hwnd, LB_GETCURSEL, 0, 0, LB_ERR)));
}

// Items are written as one flat array in the order ReadTree gives them; depth shows only in
// "level".
void WriteTree(JsonWriter& json, HWND hwnd) {
  std::optional<std::vector<TreeItem>> items = ReadTree(hwnd);
  json.Key("items");
  // The key is already out and needs a value. Null marks a tree that could not be read, while an
  // empty array means it has no items.
  if (!items) {
    json.Null();
    return;
  }
  json.BeginArray();
  for (const TreeItem& item : *items) {
    json.BeginObject();
    json.Member("text", item.text).Member("level", item.level);
    json.Member("expanded", item.expanded).Member("selected", item.selected);
    json.EndObject();
  }
  json.EndArray();
}

// TCITEMW as a 32-bit program lays it out.
struct TabItemRecord32 {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  std::uint32_t pszText;
  int cchTextMax;
  int iImage;
  std::uint32_t lParam;
};
// Seven fields of 4 bytes each. The 64-bit TCITEMW takes 40 bytes because of its wider pointers
// and padding, so the 32-bit control would look for its fields at the wrong offsets.
static_assert(sizeof(TabItemRecord32) == 28);

// `Record` is TCITEMW or, for a 32-bit tab control seen from a 64-bit
// driver, TabItemRecord32.
template <typename Record>
std::wstring TabTextAs(HWND hwnd, RemoteBuffer& buffer, int index) {
  constexpr int kMaxText = 256;
  Record request{};
  request.mask = TCIF_TEXT;
  // The buffer holds the record with the text right behind it, and this pointer is an address in
  // the control's process. For TabItemRecord32 the text starts 28 bytes in.
  request.pszText = ToField<decltype(request.pszText)>(buffer.address() + sizeof(Record));
  request.cchTextMax = kMaxText;
  wchar_t empty = 0;
  // One buffer serves all tabs in turn. Putting a terminator at the start of the text area keeps
  // the previous tab's text from being read again if the control writes none.
  if (!buffer.Write(0, &request, sizeof request) || !buffer.Write(sizeof request, &empty, sizeof empty)) return {};
  if (!Query(hwnd, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(buffer.address()))) return {};
  std::wstring text(kMaxText, L'\0');
  if (!buffer.Read(sizeof request, text.data(), kMaxText * sizeof(wchar_t))) return {};
  // The whole area was read, including whatever lies behind the terminator, so the rest is cut off
  // here.
  text.resize(wcsnlen(text.data(), kMaxText));
  return text;
}

std::wstring TabText(HWND hwnd, RemoteBuffer& buffer, int index) {
  return buffer.layout() == Layout::kWow64 ? TabTextAs<TabItemRecord32>(hwnd, buffer, index)
                                           : TabTextAs<TCITEMW>(hwnd, buffer, index);
}

void WriteTabs(JsonWriter& json, HWND hwnd) {
  LRESULT count = Query(hwnd, TCM_GETITEMCOUNT, 0, 0, 0);
  // Sized for this program's own TCITEMW, which is never smaller than TabItemRecord32, so it suits
  // both layouts. In a 64-bit build that is 40 + 514 = 554 bytes, of which TabTextAs uses 552.
  RemoteBuffer buffer(hwnd, sizeof(TCITEMW) + 257 * sizeof(wchar_t));
  json.Key("items").BeginArray();
  // A tab whose text cannot be read still gets an empty entry, so positions in the array keep
  // matching "selection".
  for (LRESULT i = 0; i < count; ++i) json.String(buffer.ok() ? TabText(hwnd, buffer, static_cast<int>(i)) : L"");
  json.EndArray();
  json.Member("selection", static_cast<long long>(Query(hwnd, TCM_GETCURSEL, 0, 0, -1)));
}

// The state particular to each kind of control.
void WriteKindState(JsonWriter& json, HWND hwnd, const std::wstring& cls) {
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  if (cls == L"Button") {
    // The third state of a three-state box, BST_INDETERMINATE, is written as not checked.
    if (IsCheckButton(style)) json.Member("checked", Query(hwnd, BM_GETCHECK) == BST_CHECKED);
  } else if (cls == L"Edit") {
    json.Member("readonly", (style & ES_READONLY) != 0);
    json.Member("password", (style & ES_PASSWORD) != 0);
    json.Member("max_length", static_cast<long long>(Query(hwnd, EM_GETLIMITTEXT)));
  } else if (cls == PROGRESS_CLASSW) {
    json.Member("position", static_cast<long long>(Query(hwnd, PBM_GETPOS)));
    // The wParam of PBM_GETRANGE chooses the limit: TRUE asks for the low one, FALSE for the high
    // one.
    json.Member("min", static_cast<long long>(Query(hwnd, PBM_GETRANGE, TRUE)));
    json.Member("max", static_cast<long long>(Query(hwnd, PBM_GETRANGE, FALSE)));
  } else if (cls == TRACKBAR_CLASSW) {
    json.Member("position", static_cast<long long>(Query(hwnd, TBM_GETPOS)));
    json.Member("min", static_cast<long long>(Query(hwnd, TBM_GETRANGEMIN)));
    json.Member("max", static_cast<long long>(Query(hwnd, TBM_GETRANGEMAX)));
  } else if (cls == L"ComboBox") {
    WriteComboBox(json, hwnd);
  } else if (cls == L"ListBox") {
    WriteListBox(json, hwnd, style);
  } else if (cls == WC_TREEVIEWW) {
    WriteTree(json, hwnd);
  } else if (cls == WC_TABCONTROLW) {
    WriteTabs(json, hwnd);
  }
}

void WriteCommon(JsonWriter& json, HWND hwnd, const std::wstring& name, const std::wstring& cls) {
  json.Member("name", name).Member("class", cls).Member("text", ReadText(hwnd));
  json.Member("enabled", IsWindowEnabled(hwnd) != FALSE).Member("visible", IsWindowVisible(hwnd) != FALSE);
  WriteRect(json, "rect", PlaceInParent(hwnd));
  COLORREF color = 0;
  // The member is left out when no colour is reported, so readers must not count on it.
  if (qg::ui::GetQgTextColor(hwnd, &color)) json.Member("text_color", ColorText(color).c_str());
}

}  // namespace

void WriteControl(JsonWriter& json, const NamedWindow& control) {
  const std::wstring cls = ClassOf(control.hwnd);
  json.BeginObject();
  WriteCommon(json, control.hwnd, control.name, cls);
  json.Member("parent", ParentName(control.hwnd));
  WriteKindState(json, control.hwnd, cls);
  json.EndObject();
}

void WriteTopLevel(JsonWriter& json, const NamedWindow& top) {
  json.BeginObject();
  WriteCommon(json, top.hwnd, top.name, ClassOf(top.hwnd));
  // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
  RECT client{};
  GetClientRect(top.hwnd, &client);
  json.Key("client").BeginObject().Member("w", static_cast<int>(client.right)).Member("h", static_cast<int>(client.bottom)).EndObject();
  json.Member("pid", static_cast<long long>(top.pid));
  json.Member("hwnd", static_cast<long long>(reinterpret_cast<UINT_PTR>(top.hwnd)));
  json.Member("ready", IsReady(top.hwnd));
  json.Member("minimized", IsIconic(top.hwnd) != FALSE);
  json.Key("controls").BeginArray();
  for (const NamedWindow& control : NamedControls(top.hwnd)) WriteControl(json, control);
  json.EndArray();
  json.EndObject();
}

void WriteMessageBox(JsonWriter& json, const MessageBoxInfo& box) {
  json.BeginObject();
  json.Member("kind", "msgbox");
  json.Member("caption", box.caption).Member("text", box.text).Member("icon", box.icon.c_str());
  json.Key("buttons").BeginArray();
  for (const MessageBoxButton& button : box.buttons) {
    json.BeginObject().Member("id", button.id).Member("text", button.text).EndObject();
  }
  json.EndArray();
  json.Member("pid", static_cast<long long>(box.pid));
  json.Member("hwnd", static_cast<long long>(reinterpret_cast<UINT_PTR>(box.hwnd)));
  json.EndObject();
}

void WriteDialog(JsonWriter& json, HWND dialog, const Deadline& icon_deadline) {
  // Only a message box uses the deadline, since recognizing its icon may have to wait for drawing.
  // The "kind" member tells readers which of the two shapes they have.
  if (IsMessageBox(dialog)) {
    WriteMessageBox(json, ReadMessageBox(dialog, icon_deadline));
    return;
  }
  json.BeginObject();
  json.Member("kind", "dialog");
  json.Member("caption", ReadText(dialog));
  json.Member("pid", static_cast<long long>(ProcessOf(dialog)));
  json.Member("hwnd", static_cast<long long>(reinterpret_cast<UINT_PTR>(dialog)));
  json.EndObject();
}

}  // namespace qgdrive
