/*
 * Creates the hidden application window, forms and message boxes, and runs modal forms in a
 * message loop of their own. A form is created by CreateForm, then shown by Show or by ShowModal.
 * Close requests arrive as WM_CLOSE, where on_close_query may refuse; a modal form then ends
 * through EndModal, a modeless one is destroyed. The loop and HandleMessage share the modal flags,
 * so ShowModal sees an end once the message that caused it is handled.
 */
#include "platform/ui_form_win.hpp"

#include <commctrl.h>

#include <utility>
#include <vector>

#include "platform/encoding.hpp"
#include "platform/ui_gdi_win.hpp"

namespace qg::ui {

namespace {

struct ThreadWindows {
  HWND except;
  std::vector<HWND> disabled;
};

// Disables every visible, enabled top-level window of this thread but one,
// the way a modal form keeps the rest of the application out of reach.
BOOL CALLBACK DisableOne(HWND hwnd, LPARAM lp) {
  auto* state = reinterpret_cast<ThreadWindows*>(lp);
  // Windows already disabled are not recorded, so a dialog opened from another dialog does not
  // enable, when it ends, what the outer one had disabled.
  if (hwnd != state->except && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    EnableWindow(hwnd, FALSE);
    state->disabled.push_back(hwnd);
  }
  return TRUE;
}

// Takes the wanted id and a place for the result; the first match ends the search. Without a match
// the handle stays null, which ClickButton ignores.
BOOL CALLBACK FindById(HWND hwnd, LPARAM lp) {
  auto* wanted = reinterpret_cast<std::pair<int, HWND>*>(lp);
  if (GetDlgCtrlID(hwnd) == wanted->first) {
    wanted->second = hwnd;
    return FALSE;
  }
  return TRUE;
}

RECT ScreenRect() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

}  // namespace

// ---------------------------------------------------------------------------
// ApplicationWindow
// ---------------------------------------------------------------------------

bool ApplicationWindow::Create(const std::string& title) {
  RegisterOwnClass(kClassApplication);
  RECT screen = ScreenRect();
  int cx = (screen.right - screen.left) / 2;
  int cy = (screen.bottom - screen.top) / 2;
  RECT at{cx, cy, cx, cy};  // no size: only the taskbar button shows
  if (!CreateTopLevel(kClassApplication, "Application", title,
                      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS, 0, at, nullptr)) {
    return false;
  }
  SetQgReady(hwnd());  // nothing inside it to wait for
  return true;
}

void ApplicationWindow::Minimize() {
  if (hwnd() != nullptr) SendMessageW(hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void ApplicationWindow::Restore() {
  if (hwnd() != nullptr) SendMessageW(hwnd(), WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT ApplicationWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      // Windows enforces a minimum size on a window with a caption, which would undo the zero
      // size.
      info->ptMinTrackSize = {0, 0};
      return 0;
    }
    case WM_SETFOCUS: {
      // Activated through the taskbar: hand the focus to the form on top.
      HWND target = GetLastActivePopup(hwnd());
      // GetLastActivePopup returns the window itself when no popup it owns was active last; the
      // main form is taken then.
      if (target == hwnd()) target = main_form_;
      if (target != nullptr && IsWindowVisible(target) && IsWindowEnabled(target)) SetFocus(target);
      return 0;
    }
    case WM_CLOSE:
      // "Close window" on the taskbar button closes the main form.
      if (main_form_ != nullptr) PostMessageW(main_form_, WM_CLOSE, 0, 0);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

// ---------------------------------------------------------------------------
// Form
// ---------------------------------------------------------------------------

bool Form::CreateForm(const FormOptions& options) {
  RegisterOwnClass(options.class_name);
  DWORD style = WS_POPUP | WS_CLIPCHILDREN;
  DWORD ex_style = WS_EX_CONTROLPARENT;
  if (options.kind == FormKind::Dialog) {
    style |= WS_CAPTION | WS_SYSMENU;
    ex_style |= WS_EX_DLGMODALFRAME;
  } else {
    style |= WS_SYSMENU | WS_MINIMIZEBOX;
  }
  // Grown from client to window size: with a frame of 3 pixels at the sides and bottom and 22 at
  // the top, 325 x 171 becomes {-3, -22, 328, 174}, and the offset makes it {0, 0, 331, 196}.
  RECT rect{0, 0, options.client_width, options.client_height};
  AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  OffsetRect(&rect, -rect.left, -rect.top);
  if (!CreateTopLevel(options.class_name, options.name, options.caption, style, ex_style, rect, options.owner)) {
    return false;
  }
  // Some systems adjust differently than they create: make the client size exact.
  RECT client;
  GetClientRect(hwnd(), &client);
  if (client.right != options.client_width || client.bottom != options.client_height) {
    RECT window;
    GetWindowRect(hwnd(), &window);
    // Adds the difference to the window size: 331 wide with a client width of 323 instead of 325
    // gives 331 + 325 - 323 = 333.
    SetWindowPos(hwnd(), nullptr, 0, 0, (window.right - window.left) + options.client_width - client.right,
                 (window.bottom - window.top) + options.client_height - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return true;
}

void Form::CenterOnScreen() { CenterOn(nullptr); }

void Form::CenterOn(HWND other) {
  RECT area = ScreenRect();
  RECT other_rect;
  // A hidden or zero-width window, such as the application window, is no place to centre on; the
  // screen is used instead.
  if (other != nullptr && IsWindowVisible(other) && GetWindowRect(other, &other_rect) &&
      other_rect.right > other_rect.left) {
    area = other_rect;
  }
  RECT mine;
  GetWindowRect(hwnd(), &mine);
  const int w = mine.right - mine.left;
  const int h = mine.bottom - mine.top;
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 2;
  // Keep the form on the screen.
  RECT screen = ScreenRect();
  // Right and bottom come first so that left and top win for a form larger than the screen: at
  // 2000 pixels on a 1920 screen, x goes from -40 to -80 and then to 0.
  if (x + w > screen.right) x = screen.right - w;
  if (y + h > screen.bottom) y = screen.bottom - h;
  if (x < screen.left) x = screen.left;
  if (y < screen.top) y = screen.top;
  SetWindowPos(hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Show() {
  ShowWindow(hwnd(), SW_SHOW);
  SetForegroundWindow(hwnd());
}

void Form::Hide() { ShowWindow(hwnd(), SW_HIDE); }

int Form::ShowModal() {
  // A nested call on the same form returns at once. The object must outlive the call, since
  // members are read after the loop.
  if (hwnd() == nullptr || modal_running_) return IDCANCEL;
  modal_running_ = true;
  modal_ended_ = false;
  modal_result_ = IDCANCEL;
  HWND previous = GetActiveWindow();

  ThreadWindows others{hwnd(), {}};
  EnumThreadWindows(GetCurrentThreadId(), &DisableOne, reinterpret_cast<LPARAM>(&others));
  ShowWindow(hwnd(), SW_SHOW);
  SetForegroundWindow(hwnd());
  SetActiveWindow(hwnd());

  // The loop takes messages for all windows of the thread, so the disabled ones still paint. Both
  // ways to end are tested before GetMessageW can block again.
  while (!modal_ended_ && hwnd() != nullptr) {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // This loop has consumed WM_QUIT; unless it is posted again with its exit code, the calling
      // loop would go on waiting.
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      break;
    }
    if (got == -1) break;
    DispatchOne(msg);
  }

  // Enable the others before hiding, so the activation goes back to them.
  for (HWND other : others.disabled) {
    if (IsWindow(other)) EnableWindow(other, TRUE);
  }
  if (hwnd() != nullptr) ShowWindow(hwnd(), SW_HIDE);
  if (previous != nullptr && previous != hwnd() && IsWindow(previous)) SetActiveWindow(previous);
  modal_running_ = false;
  return modal_result_;
}

void Form::EndModal(int result) {
  modal_result_ = result;
  modal_ended_ = true;
  // GetMessageW blocks on an empty queue, so the flag alone would go unnoticed until some other
  // message came.
  if (hwnd() != nullptr) PostMessageW(hwnd(), WM_NULL, 0, 0);  // wakes the modal loop
}

void Form::Close() {
  if (hwnd() != nullptr) SendMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void Form::SetDefaultButton(Window& button) {
  default_button_ = button.hwnd();
  wchar_t class_name[16] = {};
  GetClassNameW(default_button_, class_name, 16);
  LONG style = GetWindowLongW(default_button_, GWL_STYLE);
  // BS_PUSHBUTTON is 0, so the style bits alone could match other classes. An owner-drawn button
  // has a different type, which BM_SETSTYLE would replace, ending its own drawing; it is left
  // alone.
  if (lstrcmpiW(class_name, WC_BUTTONW) == 0 && (style & BS_TYPEMASK) == BS_PUSHBUTTON) {
    SendMessageW(default_button_, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
}

void Form::SetCancelButton(Window& button) { cancel_button_ = button.hwnd(); }

void Form::ClickButton(HWND button) {
  if (button != nullptr && IsWindowEnabled(button) && IsWindowVisible(button)) SendMessageW(button, BM_CLICK, 0, 0);
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (on_close_query) {
        // Called through a copy, so the handler may assign on_close_query without destroying the
        // function that is running.
        std::function<bool()> query = on_close_query;
        if (!query()) return 0;
      }
      // A modal form keeps its window, which ShowModal hides, so it can be shown again. Otherwise
      // the handle is tested because the query may have destroyed the window.
      if (modal_running_) {
        EndModal(IDCANCEL);
      } else if (hwnd() != nullptr) {
        DestroyWindow(hwnd());
      }
      return 0;
    case WM_DESTROY:
      if (quit_on_destroy_) PostQuitMessage(0);
      break;
    case WM_NCDESTROY:
      // A window destroyed without EndModal must end the loop too; the result is then still
      // IDCANCEL.
      if (modal_running_) modal_ended_ = true;
      if (on_destroyed) {
        std::function<void()> handler = on_destroyed;
        handler();
      }
      break;
    case DM_GETDEFID:
      if (default_button_ != nullptr) return MAKELRESULT(GetDlgCtrlID(default_button_), DC_HASDEFID);
      return 0;
    case WM_COMMAND: {
      // Commands no control claimed: Enter and Escape from the dialog keys.
      const int command = LOWORD(wp);
      if (command == IDCANCEL) {
        if (cancel_button_ != nullptr) {
          ClickButton(cancel_button_);
        } else {
          Close();
        }
        return 0;
      }
      if (command == IDOK) {
        ClickButton(default_button_);
        return 0;
      }
      if (lp == 0) {
        // An id without a control handle: EnumChildWindows also searches nested children, so a
        // default button inside a group box or panel is found.
        std::pair<int, HWND> wanted{command, nullptr};
        EnumChildWindows(hwnd(), &FindById, reinterpret_cast<LPARAM>(&wanted));
        ClickButton(wanted.second);
        return 0;
      }
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd(), focus)) saved_focus_ = focus;
      } else if (HIWORD(wp) == 0) {  // not minimised
        // Tries the control that last had the focus, then the initial one, then the first tab
        // stop. Handles are checked because a control may have been destroyed, disabled or hidden
        // meanwhile.
        HWND target = saved_focus_;
        if (target == nullptr || !IsWindow(target) || !IsWindowEnabled(target) || !IsWindowVisible(target)) {
          target = initial_focus_;
        }
        if (target == nullptr || !IsWindow(target) || !IsWindowEnabled(target) || !IsWindowVisible(target)) {
          target = GetNextDlgTabItem(hwnd(), nullptr, FALSE);
        }
        SetFocus(target != nullptr ? target : hwnd());
      }
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Standard controls (group boxes, push buttons) on our background.
      HDC dc = reinterpret_cast<HDC>(wp);
      SetBkColor(dc, background_color());
      SetDCBrushColor(dc, background_color());
      // The stock DC brush takes its colour from SetDCBrushColor, so no brush has to be created or
      // freed per message.
      return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    default:
      break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, MessageIcon icon, UINT buttons) {
  return ShowMessageBox(owner, enc::GbkToUtf16(text), caption, icon, buttons);
}

int ShowMessageBox(HWND owner, const std::u16string& text, const std::string& caption, MessageIcon icon,
                   UINT buttons) {
  UINT flags = buttons;
  switch (icon) {
    case MessageIcon::Information: flags |= MB_ICONINFORMATION; break;
    case MessageIcon::Error: flags |= MB_ICONERROR; break;
    case MessageIcon::Warning: flags |= MB_ICONWARNING; break;
    case MessageIcon::Question: flags |= MB_ICONQUESTION; break;
    case MessageIcon::None: break;
  }
  // Without an owner the box still keeps the rest of the application out of reach.
  if (owner == nullptr) flags |= MB_TASKMODAL;
  // wchar_t has 16 bits on Windows, so the UTF-16 buffer can be passed as it is.
  return MessageBoxW(owner, reinterpret_cast<const wchar_t*>(text.c_str()), Wide(caption).c_str(), flags);
}

}  // namespace qg::ui
