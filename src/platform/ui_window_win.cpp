/*
 * Wraps HWNDs in Window objects and runs the message loop that feeds them. Windows of our own
 * classes get their object through the creation parameter, and system controls are subclassed
 * afterwards; both paths meet in Route. Route offers a message to the control that sent it, then
 * to a registered handler, then to the timers, and last to the virtual HandleMessage. Attach and
 * Detach bracket the time in which an object and its HWND belong together, and most methods do
 * nothing outside it. Timers register themselves with their owner window, and message filters see
 * each message before dialog keys and normal dispatch.
 */
#include "platform/ui_window_win.hpp"

#include <commctrl.h>

#include <set>
#include <utility>
#include <vector>

#include "platform/encoding.hpp"
#include "platform/wide_win.hpp"
#include "platform/ui_form_win.hpp"
#include "platform/ui_gdi_win.hpp"
#include "platform/ui_names.hpp"

namespace qg::ui {

namespace {

// The Window object behind an HWND of ours.
constexpr wchar_t kPropObject[] = L"QgObject";

// Control ids are unique in the process and above IDOK..IDCONTINUE, so a
// dialog's Enter/Escape commands never collide with a control.
int g_next_control_id = 1000;

// Holds the classes registered through RegisterOwnClass. CreateChild looks here to decide between
// the creation parameter and subclassing.
std::set<std::wstring>& OwnClasses() {
  static std::set<std::wstring> classes;
  return classes;
}

struct FilterEntry {
  int cookie;
  MessageFilter filter;
};
std::vector<FilterEntry>& Filters() {
  static std::vector<FilterEntry> filters;
  return filters;
}

// Windows sends these to the parent although they concern a child control. Route uses the list to
// hand them back to the control's own object first.
bool IsReflectable(UINT msg) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_HSCROLL:
    case WM_VSCROLL:
      return true;
    default:
      return false;
  }
}

// The control that sent a reflectable notification, or null.
HWND SenderOf(UINT msg, LPARAM lp) {
  // Where the sender is stored depends on the message: in the NMHDR, in the DRAWITEMSTRUCT, or
  // directly in lp.
  switch (msg) {
    case WM_NOTIFY:
      return lp != 0 ? reinterpret_cast<const NMHDR*>(lp)->hwndFrom : nullptr;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // For menu items hwndItem holds a menu handle, not a window, so they count as having no
      // sender.
      return item != nullptr && item->CtlType != ODT_MENU ? item->hwndItem : nullptr;
    }
    default:  // WM_COMMAND from a control, WM_CTLCOLOR*, scroll bars of controls
      // Menu and accelerator commands carry lp 0 and so give null, as do the window's own scroll
      // bars.
      return reinterpret_cast<HWND>(lp);
  }
}

}  // namespace

std::wstring Wide(const std::string& gbk) { return win::Wide(gbk); }

std::string Gbk(const std::wstring& wide) { return win::Gbk(wide); }

// A null pointer gives an empty string.
std::string Gbk(const wchar_t* wide) { return wide != nullptr ? Gbk(std::wstring(wide)) : std::string(); }

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------

Window::~Window() {
  if (hwnd_ != nullptr) {
    // Detach clears hwnd_, so the handle is saved for DestroyWindow.
    HWND hwnd = hwnd_;
    Detach();  // no more calls into this half-destroyed object
    DestroyWindow(hwnd);
  }
}

int Window::id() const { return hwnd_ != nullptr ? GetDlgCtrlID(hwnd_) : 0; }

void Window::SetText(const std::string& text) { SetText(enc::GbkToUtf16(text)); }

std::string Window::Text() const { return enc::Utf16ToGbk(WideText()); }

void Window::SetText(const std::u16string& text) {
  // The cast relies on wchar_t being 16 bits wide, as it is on Windows.
  if (hwnd_ != nullptr) SetWindowTextW(hwnd_, reinterpret_cast<const wchar_t*>(text.c_str()));
}

std::u16string Window::WideText() const {
  if (hwnd_ == nullptr) return {};
  int len = GetWindowTextLengthW(hwnd_);
  // One extra element leaves room for the terminator. The reported length may be larger than the
  // real text, so the buffer is cut to the count actually copied.
  std::wstring buf(static_cast<std::size_t>(len) + 1, L'\0');
  int got = GetWindowTextW(hwnd_, buf.data(), len + 1);
  buf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return std::u16string(buf.begin(), buf.end());
}

void Window::SetEnabled(bool enabled) {
  if (hwnd_ != nullptr) EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

bool Window::IsEnabled() const { return hwnd_ != nullptr && IsWindowEnabled(hwnd_); }

void Window::SetVisible(bool visible) {
  if (hwnd_ != nullptr) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

// Reads the window's own style bit, so a control on a hidden parent still counts as visible.
bool Window::IsVisible() const { return hwnd_ != nullptr && (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }

void Window::Move(const Rect& rect) {
  if (hwnd_ != nullptr) MoveWindow(hwnd_, rect.x, rect.y, rect.w, rect.h, TRUE);
}

Rect Window::Bounds() const {
  if (hwnd_ == nullptr) return {};
  RECT r;
  GetWindowRect(hwnd_, &r);
  // Children report their position relative to the parent's client area, the same coordinates Move
  // takes; other windows stay in screen coordinates. With the parent's client origin at screen x
  // 100, a child spanning 110 to 160 gives x 10 and w 50.
  HWND parent = (GetWindowLongW(hwnd_, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(hwnd_) : nullptr;
  if (parent != nullptr) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Window::SetFont(HFONT font) {
  // The handle is borrowed, as WM_SETFONT makes no copy: the font must outlive its use by this
  // window.
  font_ = font;
  if (hwnd_ != nullptr) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void Window::Invalidate() {
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, TRUE);
}

void Window::Repaint() {
  if (hwnd_ == nullptr) return;
  InvalidateRect(hwnd_, nullptr, TRUE);
  // Sends WM_PAINT at once instead of waiting for the message loop, so progress shows even during
  // a long operation.
  UpdateWindow(hwnd_);
}

void Window::Focus() {
  if (hwnd_ != nullptr) SetFocus(hwnd_);
}

void Window::SetName(const char* name) {
  if (hwnd_ != nullptr && name != nullptr) SetQgName(hwnd_, name);
}

// One handler per message: a later call replaces the earlier one. The handler's result is final,
// since Route does not go on to HandleMessage.
void Window::OnMessage(UINT msg, MessageHandler handler) { handlers_[msg] = std::move(handler); }

Window* Window::FromHandle(HWND hwnd) {
  return hwnd != nullptr ? static_cast<Window*>(GetPropW(hwnd, kPropObject)) : nullptr;
}

void Window::PaintBackground(HDC dc, const RECT& rect) { FillSolid(dc, rect, background_); }

void Window::SetBackgroundColor(COLORREF color) {
  background_ = color;
  Invalidate();
}

void Window::RegisterOwnClass(const wchar_t* class_name, UINT class_style, HCURSOR cursor) {
  // A class is registered once per process, so the style and cursor of the first call stay in
  // force.
  if (OwnClasses().count(class_name) != 0) return;
  // No background brush is set; HandleMessage erases with PaintBackground instead.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = class_style;
  wc.lpfnWndProc = &Window::OwnClassProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = cursor;
  wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  wc.lpszClassName = class_name;
  RegisterClassExW(&wc);
  OwnClasses().insert(class_name);
}

bool Window::CreateChild(Window& parent, const wchar_t* class_name, const char* name, const Rect& rect, DWORD style,
                         DWORD ex_style, const std::string& text) {
  // An object holds one window at a time, and the parent's window must exist already.
  if (hwnd_ != nullptr || parent.hwnd() == nullptr) return false;
  const bool own = OwnClasses().count(class_name) != 0;
  const int control_id = g_next_control_id++;
  // For a child window the menu parameter carries the control id. Only our own classes get this as
  // creation parameter, because system classes would not understand it.
  HWND hwnd = CreateWindowExW(ex_style, class_name, Wide(text).c_str(), style | WS_CHILD, rect.x, rect.y, rect.w,
                              rect.h, parent.hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
                              GetModuleHandleW(nullptr), own ? this : nullptr);
  if (hwnd == nullptr) return false;
  if (!own) {
    // A system control is attached after creation, so messages sent while it was being created do
    // not reach this object. With our own classes OwnClassProc has already attached it.
    Attach(hwnd);
    SetWindowSubclass(hwnd, &Window::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    subclassed_ = true;
  }
  // These need hwnd_, so they come after attaching. OnCreated runs last and finds the font and
  // name in place.
  SetFont(parent.font() != nullptr ? parent.font() : DefaultFont());
  SetName(name);
  OnCreated();
  return true;
}

bool Window::CreateTopLevel(const wchar_t* class_name, const char* name, const std::string& text, DWORD style,
                            DWORD ex_style, const RECT& window_rect, HWND owner) {
  if (hwnd_ != nullptr) return false;
  // The class must use OwnClassProc, since that is what attaches the object here. window_rect
  // covers the outer window including its frame, given as corners and turned into width and
  // height.
  HWND hwnd = CreateWindowExW(ex_style, class_name, Wide(text).c_str(), style, window_rect.left, window_rect.top,
                              window_rect.right - window_rect.left, window_rect.bottom - window_rect.top, owner,
                              nullptr, GetModuleHandleW(nullptr), this);
  if (hwnd == nullptr) return false;
  SetFont(DefaultFont());
  SetName(name);
  OnCreated();
  return true;
}

LRESULT CALLBACK Window::OwnClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* self = nullptr;
  // WM_NCCREATE carries the object pointer; later messages find it through the window property.
  // Top-level windows get WM_GETMINMAXINFO even earlier, which has no object yet and takes the
  // default path.
  if (msg == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    if (self != nullptr) self->Attach(hwnd);
  } else {
    self = FromHandle(hwnd);
  }
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->Route(msg, wp, lp);
}

LRESULT CALLBACK Window::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<Window*>(ref);
  // After Detach hwnd_ is null, so a late message goes straight on to the control.
  if (self == nullptr || self->hwnd_ != hwnd) return DefSubclassProc(hwnd, msg, wp, lp);
  return self->Route(msg, wp, lp);
}

LRESULT Window::Route(UINT msg, WPARAM wp, LPARAM lp) {
  if (IsReflectable(msg)) {
    HWND from = SenderOf(msg, lp);
    // A message that names this window itself as sender is not reflected back to it. Unknown
    // senders give null, and the message is handled here as usual.
    Window* child = from != hwnd_ ? FromHandle(from) : nullptr;
    LRESULT result = 0;
    if (child != nullptr && child->OnReflected(msg, wp, lp, result)) return result;
  }
  if (auto it = handlers_.find(msg); it != handlers_.end()) {
    MessageHandler handler = it->second;  // a copy: the handler may replace itself
    return handler(wp, lp);
  }
  if (msg == WM_TIMER) {
    // Timer ids not in the map fall through to HandleMessage.
    if (auto it = timers_.find(static_cast<UINT_PTR>(wp)); it != timers_.end()) {
      it->second->Fire();
      return 0;
    }
  }
  if (msg == WM_NCDESTROY) {
    // This is the last message a window gets. The default handling must run first, because it
    // still needs hwnd_ and the subclass that Detach removes.
    LRESULT result = HandleMessage(msg, wp, lp);
    Detach();
    return result;
  }
  return HandleMessage(msg, wp, lp);
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  // Subclassed system controls keep their own erasing and font storage; our own classes have none
  // by default.
  if (!subclassed_) {
    switch (msg) {
      case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(hwnd_, &client);
        PaintBackground(reinterpret_cast<HDC>(wp), client);
        // Nonzero tells Windows that the background is erased.
        return 1;
      }
      case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wp);
        if (LOWORD(lp) != 0) InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
      default:
        break;
    }
  }
  return CallDefault(msg, wp, lp);
}

LRESULT Window::CallDefault(UINT msg, WPARAM wp, LPARAM lp) {
  // Passes the message down the subclass chain to the control's original procedure.
  if (subclassed_) return DefSubclassProc(hwnd_, msg, wp, lp);
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

// False means not handled, and the parent goes on with the message itself.
bool Window::OnReflected(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

void Window::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  SetPropW(hwnd, kPropObject, this);
  // Timers enabled before the window existed could not start then, so they start now. hwnd_ must
  // be set first because Arm reads it.
  for (auto& [id, timer] : timers_) {
    if (timer->enabled_) timer->Arm();
  }
}

void Window::Detach() {
  if (hwnd_ == nullptr) return;
  // The timers stay in the map with their enabled state, so a later Attach starts them again.
  for (auto& [id, timer] : timers_) KillTimer(hwnd_, id);
  RemovePropW(hwnd_, kPropObject);
  RemovePropW(hwnd_, kPropTextColor);
  RemovePropW(hwnd_, kPropReady);
  // Global atoms are not freed with the window, so the name has to be released explicitly.
  ClearQgName(hwnd_);
  if (subclassed_) RemoveWindowSubclass(hwnd_, &Window::SubclassProc, 1);
  subclassed_ = false;
  hwnd_ = nullptr;
}

// ---------------------------------------------------------------------------
// Timer
// ---------------------------------------------------------------------------

Timer::Timer(Window& owner, UINT interval_ms, std::function<void()> handler)
    : on_tick(std::move(handler)), owner_(owner), id_(owner.next_timer_id_++), interval_(interval_ms) {
  // The owner keeps a plain pointer, which the destructor takes out again. The owner must outlive
  // the timer, since that destructor uses it.
  owner_.timers_[id_] = this;
}

Timer::~Timer() {
  if (enabled_ && owner_.hwnd_ != nullptr) KillTimer(owner_.hwnd_, id_);
  owner_.timers_.erase(id_);
}

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled_) {
    // Without a window this has no effect yet; Attach arms the timer later.
    Arm();
  } else if (owner_.hwnd_ != nullptr) {
    KillTimer(owner_.hwnd_, id_);
  }
}

void Timer::SetInterval(UINT interval_ms) {
  interval_ = interval_ms;
  if (enabled_) Arm();
}

void Timer::Arm() {
  // Using the same id replaces a running timer, so a changed interval starts no second one. The
  // null callback makes ticks arrive as WM_TIMER, which Route turns into Fire.
  if (owner_.hwnd_ != nullptr && interval_ > 0) ::SetTimer(owner_.hwnd_, id_, interval_, nullptr);
}

void Timer::Fire() {
  // A WM_TIMER already queued when the timer was stopped can still arrive; the enabled check drops
  // it.
  if (!enabled_ || !on_tick) return;
  std::function<void()> handler = on_tick;  // the handler may replace itself
  handler();
}

// ---------------------------------------------------------------------------
// Message loops
// ---------------------------------------------------------------------------

void DispatchOne(MSG& msg) {
  // Filters may remove themselves while they run: iterate over a copy.
  std::vector<FilterEntry> filters = Filters();
  for (FilterEntry& entry : filters) {
    // Filters run in the order they were added, and the first to return true consumes the message.
    if (entry.filter(msg)) return;
  }
  HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  // Dialog keys such as Tab and Enter work only when the root window is a Form. IsDialogMessageW
  // dispatches what it accepts, so dispatching again would deliver the message twice.
  if (root != nullptr && dynamic_cast<Form*>(Window::FromHandle(root)) != nullptr && IsDialogMessageW(root, &msg)) {
    return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

int RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchOne(msg);
  // The exit code given to PostQuitMessage.
  return static_cast<int>(msg.wParam);
}

bool ProcessPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // WM_QUIT has been taken from the queue here, so it is posted again for the outer loop to
      // end on. False tells the caller to stop its work.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    DispatchOne(msg);
  }
  return true;
}

int AddMessageFilter(MessageFilter filter) {
  // Cookies start at 1, which leaves 0 free to mean that no filter is registered.
  static int next_cookie = 1;
  int cookie = next_cookie++;
  Filters().push_back({cookie, std::move(filter)});
  return cookie;
}

void RemoveMessageFilter(int cookie) {
  auto& filters = Filters();
  for (auto it = filters.begin(); it != filters.end(); ++it) {
    if (it->cookie == cookie) {
      // Erasing invalidates the iterator, so the loop ends here; cookies are unique anyway. An
      // unknown cookie changes nothing.
      filters.erase(it);
      return;
    }
  }
}

}  // namespace qg::ui
