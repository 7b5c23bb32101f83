#include "account/password_dialog_win.hpp"

namespace qg::account {

void PasswordDialog::CreateInputField(ui::Window& parent, const InputField& field, int label_x,
                                      int label_y, const ui::Rect& edit_rect) {
  field.label.Create(parent, field.label_name, {label_x, label_y, 0, 0}, field.caption);
  field.edit.Create(parent, field.edit_name, edit_rect);
  field.edit.SetMaxLength(field.max_length);
  field.edit.SetColors(ui::kBlue, GetSysColor(COLOR_WINDOW));
  if (field.password) field.edit.SetPasswordChar(L'*');
  UseKeyFilter(field.edit);
}

void PasswordDialog::CreateButtons(int x, int y) {
  Button1.Create(*this, "Button1", {x, y, 75, 25}, "确定(&O)");
  Button1.on_click = [this] { OkRoutine(); };
  ButtonClose.Create(*this, "ButtonClose", {x + 80, y, 75, 25}, "关闭(&X)");
  ButtonClose.on_click = [this] { EndModal(IDCANCEL); };
  SetCancelButton(ButtonClose);
}

void PasswordDialog::SendRequest(RequestKind kind, const std::string& coded) {
  Button1.SetEnabled(false);
  SendFramed(kind, coded);
}

}  // namespace qg::account
