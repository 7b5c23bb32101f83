// TFormChangePass: changes the password of an existing account.
#include <array>

#include "account/account_checks.hpp"
#include "account/account_requests.hpp"
#include "account/password_dialog_win.hpp"
#include "account/account_dialogs_win.hpp"
#include "core/settings.hpp"

namespace qg {
namespace account {
namespace {

// The OK routine reads the fields and either refuses them or sends the request; the gate's answer
// then comes in through OnReply, which closes the dialog on success and leaves it open on failure.
class TFormChangePass : public PasswordDialog {
 public:
  TFormChangePass(HWND owner, const Codec& codec);

 private:
  void OkRoutine() override { CheckInput(); }
  void OnReply(const GateRead& reply) override;

  void CheckInput();
  // The enum value is the index into fields_, so reordering either one alone would focus the wrong
  // field.
  ui::Edit& FieldEdit(ChangePassField id) { return *fields_[static_cast<std::size_t>(id)]; }

  ui::GroupBox GroupBox1;
  ui::Label Label1, Label2, Label3, Label4;
  ui::Edit EditName, EditOldPass, EditNewPass, EditNewPass2;
  // In ChangePassField order.
  std::array<ui::Edit*, 4> fields_ = {&EditName, &EditOldPass, &EditNewPass, &EditNewPass2};
};

TFormChangePass::TFormChangePass(HWND owner, const Codec& codec)
    : PasswordDialog(codec, ReplyShape::kHeaderAndBody) {
  CreateForm({ui::kClassFormChangePass, "FormChangePass", "修改密码", 259, 188,
              ui::FormKind::Dialog, owner});

  // Creation runs from parent to child: the form, this box, then the fields inside it.
  GroupBox1.Create(*this, "GroupBox1", {8, 4, 243, 126}, "修改用户密码");
  const InputField fields[] = {
      {Label1, "Label1", "登录账号:", EditName, "EditName", 10},
      {Label2, "Label2", "原密码:", EditOldPass, "EditOldPass", 10, true},
      {Label3, "Label3", "新密码:", EditNewPass, "EditNewPass", 10, true},
      {Label4, "Label4", "确认新密码:", EditNewPass2, "EditNewPass2", 10, true},
  };
  // The rows fall at 20, 45, 70 and 95, so the last edit ends at 115, within the box's height of
  // 126. Labels sit 4 lower to line up with the edit text.
  int y = 20;
  for (const InputField& field : fields) {
    CreateInputField(GroupBox1, field, 12, y + 4, {90, y, 140, 20});
    y += 25;
  }

  CreateButtons(96, 136);
  CreateStatusRow("Label5", "Label16", 170, 175);

  SetInitialFocus(EditName);
  CenterOnMainForm();
}

void TFormChangePass::CheckInput() {
  // The values follow the member order of ChangePassForm; all are strings, so a swap would still
  // compile. The same copy is checked and sent.
  const ChangePassForm form{EditName.Text(), EditOldPass.Text(), EditNewPass.Text(),
                            EditNewPass2.Text()};
  const InputVerdict<ChangePassField> verdict = CheckChangePass(form);
  if (!verdict.send) {
    RefuseInput(verdict, FieldEdit(verdict.focus));
    return;
  }
  SendRequest(RequestKind::kChangePassword, CodedChangePassRequest(codec(), form));
}

void TFormChangePass::OnReply(const GateRead& reply) {
  const ReplyAction action = ChangePassReply(reply.header);
  // Without this return, a message meant for something else would pop up an empty box.
  if (action.kind == ReplyAction::Kind::kIgnore) return;
  Inform(action.text, action.caption);
  // Comes after Inform, so the player sees the result before the dialog closes.
  if (action.kind == ReplyAction::Kind::kSuccess) EndModal(IDOK);
}

}  // namespace
}  // namespace account

void OpenChangePassDialog(HWND owner, const std::string& address, std::uint16_t port) {
  // The form lives on the stack and is destroyed when OpenAt returns. Its codec takes the scramble
  // offset from the settings as they are at opening.
  account::TFormChangePass form(owner, account::Codec(CurrentSettings().scramble_offset));
  form.OpenAt(address, port);
}

}  // namespace qg
