// TFormLostPass: gets a lost password back from the login gate with the
// recovery questions, their answers and the birth date.
#include <array>

#include "account/account_checks.hpp"
#include "account/account_requests.hpp"
#include "account/password_dialog_win.hpp"
#include "account/account_dialogs_win.hpp"
#include "core/settings.hpp"

namespace qg {
namespace account {
namespace {

class TFormLostPass : public PasswordDialog {
 public:
  TFormLostPass(HWND owner, const Codec& codec);

 private:
  void OkRoutine() override { CheckInput(); }
  void OnReply(const GateRead& reply) override;

  void CheckInput();
  ui::Edit& FieldEdit(LostPassField id) { return *fields_[static_cast<std::size_t>(id)]; }

  ui::Label Label1, Label2, Label3, Label4, Label5, Label6, Label7;
  ui::Edit EditName, EditTW1, EditHD1, EditTW2, EditHD2, EditBD, Edit6;
  ui::GroupBox GroupBox1;
  // In LostPassField order.
  std::array<ui::Edit*, 6> fields_ = {&EditName, &EditTW1, &EditHD1, &EditTW2, &EditHD2, &EditBD};
};

TFormLostPass::TFormLostPass(HWND owner, const Codec& codec)
    : PasswordDialog(codec, ReplyShape::kHeaderAndBody) {
  CreateForm({ui::kClassFormLostPass, "FormLostPass", "找回密码", 396, 187, ui::FormKind::Dialog,
              owner});

  // The fields sit inside the group box's frame but are children of the
  // form, so the tab order can run from the buttons on to Edit6: EditName ..
  // EditBD, Button1, ButtonClose, Edit6. The frame comes last and clips them.
  const struct {
    InputField field;
    int x, y;
  } rows[] = {
      {{Label1, "Label1", "登录账号:", EditName, "EditName", 10}, 16, 22},
      {{Label2, "Label2", "问题一:", EditTW1, "EditTW1", 20}, 16, 48},
      {{Label3, "Label3", "答案一:", EditHD1, "EditHD1", 12}, 200, 48},
      {{Label4, "Label4", "问题二:", EditTW2, "EditTW2", 20}, 16, 74},
      {{Label5, "Label5", "答案二:", EditHD2, "EditHD2", 12}, 200, 74},
      {{Label6, "Label6", "出生年月:", EditBD, "EditBD", 10}, 200, 22},
  };
  for (const auto& row : rows) {
    CreateInputField(*this, row.field, row.x, row.y + 4, {row.x + 60, row.y, 116, 20});
  }

  CreateButtons(228, 136);

  Label7.Create(*this, "Label7", {16, 104, 0, 0}, "登录密码:");
  Edit6.Create(*this, "Edit6", {76, 100, 116, 20});
  Edit6.SetReadOnly(true);
  Edit6.SetColors(ui::kRed, GetSysColor(COLOR_BTNFACE));

  GroupBox1.Create(*this, "GroupBox1", {8, 4, 380, 126}, "密码保护信息");
  SetWindowLongPtrW(GroupBox1.hwnd(), GWL_STYLE,
                    GetWindowLongPtrW(GroupBox1.hwnd(), GWL_STYLE) | WS_CLIPSIBLINGS);

  CreateStatusRow("Label8", "Label16", 170, 200);

  SetInitialFocus(EditName);
  CenterOnMainForm();
}

void TFormLostPass::CheckInput() {
  const LostPassForm form{EditName.Text(), EditTW1.Text(), EditHD1.Text(),
                          EditTW2.Text(),  EditHD2.Text(), EditBD.Text()};
  const InputVerdict<LostPassField> verdict = CheckLostPass(form);
  if (!verdict.send) {
    RefuseInput(verdict, FieldEdit(verdict.focus));
    return;
  }
  SendRequest(RequestKind::kRecoverPassword, CodedLostPassRequest(codec(), form));
}

void TFormLostPass::OnReply(const GateRead& reply) {
  const ReplyAction action = LostPassReply(codec(), reply.header, reply.coded_body);
  switch (action.kind) {
    case ReplyAction::Kind::kPassword:
      Edit6.SetText(action.password);
      return;
    case ReplyAction::Kind::kFailure:
      Inform(action.text, action.caption);  // Edit6 keeps an earlier password
      return;
    case ReplyAction::Kind::kSuccess:
    case ReplyAction::Kind::kIgnore:
      return;
  }
}

}  // namespace
}  // namespace account

void OpenLostPassDialog(HWND owner, const std::string& address, std::uint16_t port) {
  account::TFormLostPass form(owner, account::Codec(CurrentSettings().scramble_offset));
  form.OpenAt(address, port);
}

}  // namespace qg
