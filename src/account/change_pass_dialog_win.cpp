// TFormChangePass: changes the password of an existing account.
#include <array>

#include "account/account_checks.hpp"
#include "account/account_requests.hpp"
#include "account/gate_dialog_win.hpp"
#include "app/account_dialogs_win.hpp"
#include "app/settings.hpp"

namespace qg {
namespace account {
namespace {

class TFormChangePass : public GateDialog {
 public:
  TFormChangePass(HWND owner, const Codec& codec);

 private:
  void OkRoutine() override { CheckInput(); }
  void OnAnyRead() override { Button1.SetEnabled(true); }
  void OnReply(const GateRead& reply) override;

  void CheckInput();
  void SendChangePass(const ChangePassForm& form);
  ui::Edit& FieldEdit(ChangePassField id) { return *fields_[static_cast<std::size_t>(id)]; }

  ui::GroupBox GroupBox1;
  ui::Label Label1, Label2, Label3, Label4, Label5, Label16;
  ui::Edit EditName, EditOldPass, EditNewPass, EditNewPass2;
  ui::Button Button1, ButtonClose;
  // In ChangePassField order.
  std::array<ui::Edit*, 4> fields_ = {&EditName, &EditOldPass, &EditNewPass, &EditNewPass2};
};

TFormChangePass::TFormChangePass(HWND owner, const Codec& codec)
    : GateDialog(codec, ReplyShape::kHeaderAndBody) {
  CreateForm({ui::kClassFormChangePass, "FormChangePass", "修改密码", 259, 188,
              ui::FormKind::Dialog, owner});

  GroupBox1.Create(*this, "GroupBox1", {8, 4, 243, 126}, "修改用户密码");
  const struct {
    ui::Label& label;
    const char* label_name;
    const char* caption;
    ui::Edit& edit;
    const char* edit_name;
    bool password;
  } rows[] = {
      {Label1, "Label1", "登录账号:", EditName, "EditName", false},
      {Label2, "Label2", "原密码:", EditOldPass, "EditOldPass", true},
      {Label3, "Label3", "新密码:", EditNewPass, "EditNewPass", true},
      {Label4, "Label4", "确认新密码:", EditNewPass2, "EditNewPass2", true},
  };
  int y = 20;
  for (const auto& row : rows) {
    row.label.Create(GroupBox1, row.label_name, {12, y + 4, 0, 0}, row.caption);
    row.edit.Create(GroupBox1, row.edit_name, {90, y, 140, 20});
    row.edit.SetMaxLength(10);
    row.edit.SetColors(kBlue, GetSysColor(COLOR_WINDOW));
    if (row.password) row.edit.SetPasswordChar(L'*');
    UseKeyFilter(row.edit);
    y += 25;
  }

  Button1.Create(*this, "Button1", {96, 136, 75, 25}, "确定(&O)");
  Button1.on_click = [this] { CheckInput(); };
  ButtonClose.Create(*this, "ButtonClose", {176, 136, 75, 25}, "关闭(&X)");
  ButtonClose.on_click = [this] { EndModal(IDCANCEL); };
  SetCancelButton(ButtonClose);

  Label5.Create(*this, "Label5", {8, 170, 0, 0}, "服务器状态:");
  Label16.Create(*this, "Label16", {76, 170, 175, 12}, kStatusGood);
  Label16.SetTextColor(kGreen);
  SetStatusLabel(Label16);

  SetInitialFocus(EditName);
  CenterOnMainForm();
}

void TFormChangePass::CheckInput() {
  const ChangePassForm form{EditName.Text(), EditOldPass.Text(), EditNewPass.Text(),
                            EditNewPass2.Text()};
  const InputVerdict<ChangePassField> verdict = CheckChangePass(form);
  if (!verdict.send) {
    if (verdict.beep) MessageBeep(MB_OK);
    FieldEdit(verdict.focus).Focus();
    return;
  }
  SendChangePass(form);
}

void TFormChangePass::SendChangePass(const ChangePassForm& form) {
  Button1.SetEnabled(false);
  SendFramed(CodedChangePassRequest(codec(), form));
}

void TFormChangePass::OnReply(const GateRead& reply) {
  const ReplyAction action = ChangePassReply(reply.header);
  if (action.kind == ReplyAction::Kind::kIgnore) return;
  Inform(action.text, action.caption);
  if (action.kind == ReplyAction::Kind::kSuccess) EndModal(IDOK);
}

}  // namespace
}  // namespace account

void OpenChangePassDialog(HWND owner, const std::string& address, std::uint16_t port) {
  account::TFormChangePass form(owner, account::Codec(CurrentSettings().scramble_offset));
  form.OpenAt(address, port);
}

}  // namespace qg
