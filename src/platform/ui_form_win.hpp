#pragma once
// Top-level windows: the hidden application window that owns the taskbar
// button, forms (the main window and modal dialogs), and message boxes.
//
// A modal dialog:
//
//   class TFormSetup : public ui::Form {
//    public:
//     TFormSetup(HWND owner) {
//       CreateForm({ui::kClassFormSetup, "FormSetup", "游戏设置", 325, 171,
//                   ui::FormKind::Dialog, owner});
//       btOK.Create(*this, "btOK", {238, 138, 75, 25}, "确定(&O)");
//       btOK.on_click = [this] { ...; EndModal(IDOK); };
//       SetDefaultButton(btOK);
//       CenterOn(owner);
//       MarkReady();
//     }
//     ui::Button btOK;
//   };
//   TFormSetup form(owner); form.ShowModal();
//
// Tab order is creation order (controls get WS_TABSTOP where they take input).
#include <windows.h>

#include <functional>
#include <string>

#include "platform/ui_names.hpp"
#include "platform/ui_window_win.hpp"

namespace qg::ui {

// The application's own window: invisible (zero size), it carries the
// application title and the taskbar button; the main form is owned by it,
// so minimising it hides the main form and restoring brings it back.
class ApplicationWindow : public Window {
 public:
  bool Create(const std::string& title);
  void SetTitle(const std::string& title) { SetText(title); }
  void Minimize();  // the system minimise command
  void Restore();   // the system restore command
  // The form that gets the focus when the taskbar button activates us.
  void SetMainForm(HWND form) { main_form_ = form; }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  HWND main_form_ = nullptr;
};

enum class FormKind {
  Borderless,  // no caption or frame (the main window)
  Dialog,      // fixed single border, caption with only the close box
};

struct FormOptions {
  const wchar_t* class_name;  // "TFormMain", ...
  const char* name;           // automation name, "FormMain"
  std::string caption;        // GBK
  int client_width;
  int client_height;
  FormKind kind;
  HWND owner;  // the application window or another form; may be null
};

class Form : public Window {
 public:
  // Creates the form hidden, with the given client size, at the top left of
  // the screen: centre it before showing.
  bool CreateForm(const FormOptions& options);

  void CenterOnScreen();
  void CenterOn(HWND other);  // centred on `other`; on the screen when null
  void Show();
  void Hide();

  // Shows the form modally: every other window of this thread is disabled
  // until EndModal or a close; returns the modal result (IDOK, IDCANCEL...).
  // The form stays created (hidden) afterwards; its owner frees it.
  int ShowModal();
  void EndModal(int result);
  bool IsModal() const { return modal_running_; }

  // A close request (as by the close box): asks on_close_query; a modal form
  // then ends with IDCANCEL, a modeless one is destroyed.
  void Close();

  // Enter clicks the default button (it also gets BS_DEFPUSHBUTTON when it
  // is a push button); Escape clicks the cancel button, or closes the form
  // when there is none.
  void SetDefaultButton(Window& button);
  void SetCancelButton(Window& button);
  // The control that gets the focus when the form is shown.
  void SetInitialFocus(Window& control) { initial_focus_ = control.hwnd(); }

  // Marks the form ready for automation (all children exist).
  void MarkReady() { SetQgReady(hwnd()); }

  // Return false to refuse a close request.
  std::function<bool()> on_close_query;
  // After the window was destroyed.
  std::function<void()> on_destroyed;
  // Ends the message loop when the form is destroyed (the main window).
  void SetQuitOnDestroy(bool quit) { quit_on_destroy_ = quit; }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void ClickButton(HWND button);
  HWND default_button_ = nullptr;
  HWND cancel_button_ = nullptr;
  HWND initial_focus_ = nullptr;
  HWND saved_focus_ = nullptr;
  bool modal_running_ = false;
  bool modal_ended_ = false;
  int modal_result_ = 0;
  bool quit_on_destroy_ = false;
};

enum class MessageIcon { None, Information, Error, Warning, Question };

// MessageBoxW with GBK texts. `buttons` is MB_OK, MB_OKCANCEL, ...; returns
// the button pressed (IDOK, IDCANCEL, ...).
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, MessageIcon icon,
                   UINT buttons = MB_OK);
// The same with a UTF-16 text, for one that names a path.
int ShowMessageBox(HWND owner, const std::u16string& text, const std::string& caption, MessageIcon icon,
                   UINT buttons = MB_OK);

// The caption every message box of the launcher uses unless told otherwise.
inline constexpr char kMessageCaption[] = "提示信息";

}  // namespace qg::ui
