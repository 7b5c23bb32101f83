#pragma once
// What the password change and password recovery dialogs share: blue input
// fields with the key filter, and the pair of buttons "确定(&O)" / "关闭(&X)"
// whose OK button is off while a request is out and on again at the next
// read of any kind.
#include <string>

#include "account/gate_dialog_win.hpp"

namespace qg::account {

class PasswordDialog : public GateDialog {
 protected:
  using GateDialog::GateDialog;

  // One labelled input field: blue text on the window colour, at most
  // `max_length` characters, the key filter; "*" shown for a password.
  struct InputField {
    ui::Label& label;
    const char* label_name;
    const char* caption;
    ui::Edit& edit;
    const char* edit_name;
    int max_length;
    bool password = false;
  };
  // The label's caption goes at (label_x, label_y), the edit at `edit_rect`.
  void CreateInputField(ui::Window& parent, const InputField& field, int label_x, int label_y,
                        const ui::Rect& edit_rect);

  // `Button1` at (x, y) and `ButtonClose` beside it. Create them after the
  // fields: the focus runs through the fields, then these two.
  void CreateButtons(int x, int y);

  // Turns `Button1` off and sends the coded request of `kind`.
  void SendRequest(RequestKind kind, const std::string& coded);

 private:
  void OnAnyRead() override { Button1.SetEnabled(true); }

  ui::Button Button1, ButtonClose;
};

}  // namespace qg::account
