#pragma once
// The base of every window and control of the launcher's user interface: one
// C++ object per HWND, GBK texts, a per-window message map, timers, and the
// reflection of notifications back to the control that sent them (a button
// handles its own click, a tree its own notifications), so forms only wire
// handlers:
//
//   ui::PictureButton BtnPlay;
//   BtnPlay.Create(*this, "BtnPlay", {328, 456, 104, 26}, "开始游戏");
//   BtnPlay.on_click = [this] { BtnPlayClick(); };
//   OnMessage(WM_LIST_READY, [this](WPARAM, LPARAM) { ...; return 0; });
//
// Everything here runs on the thread that created the windows.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace qg::ui {

// GBK <-> UTF-16 at the Win32 boundary (code page 936, whatever the locale).
std::wstring Wide(const std::string& gbk);
std::string Gbk(const std::wstring& wide);
std::string Gbk(const wchar_t* wide);

// Place and size in the parent's client coordinates.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;

class Timer;

class Window {
 public:
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  bool IsCreated() const { return hwnd_ != nullptr; }
  int id() const;

  // Window text in GBK (for buttons and labels their caption).
  void SetText(const std::string& text);
  std::string Text() const;
  // The same in UTF-16, for a text that holds a path (any file name).
  void SetText(const std::u16string& text);
  std::u16string WideText() const;

  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  void SetVisible(bool visible);
  bool IsVisible() const;
  void Move(const Rect& rect);
  Rect Bounds() const;  // in the parent's client coordinates
  void SetFont(HFONT font);
  HFONT font() const { return font_; }
  void Invalidate();
  void Repaint();  // invalidate and paint now
  void Focus();

  // The automation name (see ui_names.hpp).
  void SetName(const char* name);

  // Routes a message of this window to `handler` (before the window's own
  // handling). Used for the launcher's own messages and for socket events
  // (WSAAsyncSelect) delivered to a window.
  void OnMessage(UINT msg, MessageHandler handler);

  // The object behind a window of ours, or null.
  static Window* FromHandle(HWND hwnd);

  // Fills `rect` (client coordinates of this window) with what lies behind
  // its children: transparent controls (Label) ask their parent for it.
  // The default fills with background_color().
  virtual void PaintBackground(HDC dc, const RECT& rect);
  COLORREF background_color() const { return background_; }
  void SetBackgroundColor(COLORREF color);

 protected:
  Window() = default;

  // Creates a child control of a standard class (BUTTON, EDIT, ...) and
  // subclasses it, or a window of one of our own classes (see
  // RegisterOwnClass). Sets the default font, a control id and the name.
  bool CreateChild(Window& parent, const wchar_t* class_name, const char* name, const Rect& rect, DWORD style,
                   DWORD ex_style, const std::string& text);
  // Creates a top-level window of one of our own classes.
  bool CreateTopLevel(const wchar_t* class_name, const char* name, const std::string& text, DWORD style, DWORD ex_style,
                      const RECT& window_rect, HWND owner);

  // Registers a window class whose windows route to their Window object.
  static void RegisterOwnClass(const wchar_t* class_name, UINT class_style = CS_DBLCLKS,
                               HCURSOR cursor = LoadCursor(nullptr, IDC_ARROW));

  // The window's own handling, after the message map. Overrides handle
  // what they need and pass the rest to Window::HandleMessage, which calls
  // the original window procedure.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT CallDefault(UINT msg, WPARAM wp, LPARAM lp);

  // A notification that this control sent to its parent (WM_COMMAND,
  // WM_NOTIFY, WM_DRAWITEM, WM_CTLCOLOR*, WM_HSCROLL, WM_VSCROLL), handed
  // back to it. Return true with `result` set when handled.
  virtual bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

  // Called once the HWND exists (after subclassing).
  virtual void OnCreated() {}

 private:
  friend class Timer;
  static LRESULT CALLBACK OwnClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref);
  LRESULT Route(UINT msg, WPARAM wp, LPARAM lp);
  void Attach(HWND hwnd);
  void Detach();

  HWND hwnd_ = nullptr;
  bool subclassed_ = false;
  HFONT font_ = nullptr;
  COLORREF background_ = GetSysColor(COLOR_BTNFACE);
  std::unordered_map<UINT, MessageHandler> handlers_;
  std::map<UINT_PTR, Timer*> timers_;
  UINT_PTR next_timer_id_ = 1;
};

// A window timer with a handler, like a form's timer component: created
// disabled, enabled and disabled at will, fires on the window's thread.
class Timer {
 public:
  Timer(Window& owner, UINT interval_ms, std::function<void()> on_tick = nullptr);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }
  void SetInterval(UINT interval_ms);
  UINT interval() const { return interval_; }

  std::function<void()> on_tick;

 private:
  friend class Window;
  void Arm();
  void Fire();

  Window& owner_;
  UINT_PTR id_;
  UINT interval_;
  bool enabled_ = false;
};

// Runs the thread's message loop until WM_QUIT; returns its exit code.
int RunMessageLoop();
// Processes the messages waiting now (for long work on the UI thread).
// Returns false when WM_QUIT arrived (it is posted again for the main loop).
bool ProcessPendingMessages();
// One message of a loop: filters, dialog keys of our forms, dispatch.
void DispatchOne(MSG& msg);

// A hook that sees every message of the loops before dispatch; returning
// true consumes the message (the web browser translates its keys here).
using MessageFilter = std::function<bool(MSG&)>;
int AddMessageFilter(MessageFilter filter);
void RemoveMessageFilter(int cookie);

}  // namespace qg::ui
