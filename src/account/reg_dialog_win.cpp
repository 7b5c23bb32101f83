// TFormReg: creates a game account on the chosen server's login gate, and
// after a success leaves a picture of the filled-in dialog on the desktop.
#include <shlobj.h>

#include <array>
#include <vector>

#include "account/account_checks.hpp"
#include "account/account_requests.hpp"
#include "account/bmp_image.hpp"
#include "account/gate_dialog_win.hpp"
#include "account/account_dialogs_win.hpp"
#include "core/settings.hpp"
#include "platform/ui_gdi_win.hpp"

namespace qg {
namespace account {
namespace {

constexpr UINT kOkDelayMs = 5000;
constexpr char kWaitCaption[] = "请稍等..";
constexpr char kOkCaption[] = "确定(&O)";

// One labelled field of the form, in table (and focus) order.
struct FieldSpec {
  RegField id;
  const char* name;
  const char* label;
  int max_length;  // 0: no limit
  bool red_label;  // required fields and the fixed identity number
  bool password;
  std::vector<const char*> hints;  // lines shown in mmoMsg on entering
};

const std::array<FieldSpec, 13>& Fields() {
  static const std::array<FieldSpec, 13> fields = {{
      {RegField::kNewId, "edt_EdNewId", "登录账号:", 10, true, false,
       {"字符、数字的组合", "账号名称长度必需为4或以上", "登陆账号并非游戏中人物名称",
        "请仔细输入账号信息\r\n", "建议您的账号不要与游戏中人物名称相同",
        "以确保您的密码不会被爆力破解"}},
      {RegField::kPasswd, "edt_EdPasswd", "用户密码:", 15, true, true,
       {"您的密码可以是字符与数据的组合", "但密码长度不能少于4位", "建议您的密码不要过于简单",
        "以防被人猜到", "请记住您输入的密码", "如果丢失，将无法登陆游戏"}},
      {RegField::kNewPasswd, "edt_EdNewPasswd", "确认密码:", 15, true, true, {"再次输入密码", "已确认"}},
      {RegField::kYourName, "edt_EdYourName", "用户名称:", 20, true, false, {"请输入您的全名"}},
      {RegField::kSSNo, "edt_EdSSNo", "身份证号:", 0, true, false, {}},
      {RegField::kBirthDay, "edt_EdBirthDay", "出生日期:", 10, true, false,
       {"请输入您的生日", "例如：1977/10/15"}},
      {RegField::kQuiz1, "edt_EdQuiz1", "问题一:", 20, true, false,
       {"请输入第一个密码提示问题", "这个提示将用于找回密码"}},
      {RegField::kAnswer1, "edt_EdAnswer1", "答案一:", 12, true, false, {"请输入上面问题的答案"}},
      {RegField::kQuiz2, "edt_EdQuiz2", "问题二:", 20, true, false,
       {"请输入第二个密码提示问题", "这个提示将用于找回密码"}},
      {RegField::kAnswer2, "edt_EdAnswer2", "答案二:", 12, true, false, {"请输入上面问题的答案"}},
      {RegField::kEMail, "edt_EdEMail", "邮箱地址:", 40, false, false,
       {"请输入您的电子邮箱地址", "将用于接收服务器更新信息"}},
      {RegField::kPhone, "edt_EdPhone", "联系电话:", 14, false, false, {"请输入您的联系电话"}},
      {RegField::kMobPhone, "edt_EdMobPhone", "手机号码:", 13, false, false, {"请输入您的手机号码"}},
  }};
  return fields;
}

// A shell folder as a file system path without a trailing "\", or "" when
// the shell cannot name it. Kept in UTF-16 so any user's desktop works.
std::wstring SpecialFolderPath(int folder) {
  PIDLIST_ABSOLUTE items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &items)) || items == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  const BOOL named = SHGetPathFromIDListW(items, path);
  CoTaskMemFree(items);
  if (!named) return {};
  std::wstring text = path;
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  return text;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

class TFormReg : public GateDialog {
 public:
  TFormReg(HWND owner, const Codec& codec);

 private:
  void OkRoutine() override { btnOKClick(); }
  void OnGateCheck() override { tmr1.SetEnabled(true); }
  void OnReply(const GateRead& reply) override;

  void btnOKClick();
  void edt_EdNewIdEnter(const FieldSpec& field);
  void tmr1Timer();
  void SendNewAccount(const RegistrationForm& form);
  void Screes();
  RegistrationForm ReadForm() const;
  ui::Edit& FieldEdit(RegField id) { return edits_[static_cast<std::size_t>(id)]; }

  ui::GroupBox GroupBox1;
  std::array<ui::Label, 13> labels_;
  std::array<ui::Edit, 13> edits_;
  ui::Label lbl14;
  ui::Memo mmoMsg;
  ui::Button btnOK, btn1;
  ui::Timer tmr1{*this, kOkDelayMs, [this] { tmr1Timer(); }};
  // The account as typed when the request went out: it names the picture
  // and the "name taken" message, and it passed CheckAccountChars.
  std::string sent_account_;
};

TFormReg::TFormReg(HWND owner, const Codec& codec) : GateDialog(codec, ReplyShape::kHeaderOnly) {
  CreateForm({ui::kClassFormReg, "FormReg", "注册账号", 441, 329, ui::FormKind::Dialog, owner});

  GroupBox1.Create(*this, "GroupBox1", {8, 4, 270, 300}, "账号信息");
  for (std::size_t i = 0; i < Fields().size(); ++i) {
    const FieldSpec& field = Fields()[i];
    const int y = 20 + 20 * static_cast<int>(i);
    const std::string label_name = "lbl" + std::to_string(i + 1);
    labels_[i].Create(GroupBox1, label_name.c_str(), {10, y + 3, 0, 0}, field.label);
    labels_[i].SetTextColor(field.red_label ? ui::kRed : ui::kBlack);
    ui::Edit& edit = edits_[i];
    edit.Create(GroupBox1, field.name, {72, y, 188, 18});
    edit.SetMaxLength(field.max_length);
    if (field.password) edit.SetPasswordChar(L'*');
    edit.on_enter = [this, &field] { edt_EdNewIdEnter(field); };
    if (field.id != RegField::kSSNo) UseKeyFilter(edit);
  }
  ui::Edit& ssno = FieldEdit(RegField::kSSNo);
  ssno.SetText(kFixedIdentityNumber);
  ssno.SetReadOnly(true);
  ssno.SetEnabled(false);
  lbl14.Create(GroupBox1, "lbl14", {10, 282, 0, 0}, "注意：标明为红色的为必需要填写的内容。");
  lbl14.SetTextColor(ui::kRed);

  CreateStatusRow("lbl15", "lbl16", 311, 200);

  mmoMsg.Create(*this, "mmoMsg", {286, 10, 147, 256});
  mmoMsg.SetReadOnly(true);
  mmoMsg.SetColors(ui::kLime, GetSysColor(COLOR_WINDOW));
  mmoMsg.SetEnabled(false);

  btnOK.Create(*this, "btnOK", {286, 274, 70, 24}, kWaitCaption);
  btnOK.SetEnabled(false);
  btnOK.on_click = [this] { btnOKClick(); };
  btn1.Create(*this, "btn1", {363, 274, 70, 24}, "退出(&X)");
  btn1.on_click = [this] { EndModal(IDCANCEL); };
  SetCancelButton(btn1);

  SetInitialFocus(FieldEdit(RegField::kNewId));
  CenterOnMainForm();
}

RegistrationForm TFormReg::ReadForm() const {
  auto text = [this](RegField id) { return edits_[static_cast<std::size_t>(id)].Text(); };
  RegistrationForm form;
  form.account = text(RegField::kNewId);
  form.password = text(RegField::kPasswd);
  form.new_password = text(RegField::kNewPasswd);
  form.your_name = text(RegField::kYourName);
  form.ssno = text(RegField::kSSNo);
  form.birthday = text(RegField::kBirthDay);
  form.quiz1 = text(RegField::kQuiz1);
  form.answer1 = text(RegField::kAnswer1);
  form.quiz2 = text(RegField::kQuiz2);
  form.answer2 = text(RegField::kAnswer2);
  form.email = text(RegField::kEMail);
  form.phone = text(RegField::kPhone);
  form.mob_phone = text(RegField::kMobPhone);
  return form;
}

void TFormReg::btnOKClick() {
  const RegistrationForm form = ReadForm();
  const InputVerdict<RegField> verdict = CheckRegistration(form);
  if (!verdict.send) {
    RefuseInput(verdict, FieldEdit(verdict.focus));
    return;
  }
  // Enter reaches this routine while the button waits, too: then only the
  // checks run.
  if (btnOK.IsEnabled()) SendNewAccount(form);
}

void TFormReg::SendNewAccount(const RegistrationForm& form) {
  btnOK.SetEnabled(false);
  sent_account_ = form.account;
  SendFramed(RequestKind::kNewAccount, CodedNewAccountRequest(codec(), form));
}

void TFormReg::edt_EdNewIdEnter(const FieldSpec& field) {
  if (field.id == RegField::kSSNo) return;
  mmoMsg.SetLines(std::vector<std::string>(field.hints.begin(), field.hints.end()));
}

void TFormReg::tmr1Timer() {
  btnOK.SetEnabled(true);
  btnOK.SetText(kOkCaption);
  tmr1.SetEnabled(false);
}

void TFormReg::OnReply(const GateRead& reply) {
  const ReplyAction action = RegistrationReply(reply.header, sent_account_);
  switch (action.kind) {
    case ReplyAction::Kind::kSuccess:
      Inform(action.text, action.caption);
      Screes();
      EndModal(IDOK);
      return;
    case ReplyAction::Kind::kFailure:
      Inform(action.text, action.caption);
      if (action.clear_account) {
        FieldEdit(RegField::kNewId).SetText("");
        FieldEdit(RegField::kNewId).Focus();
      }
      btnOK.SetEnabled(false);
      btnOK.SetText(kWaitCaption);
      tmr1.SetEnabled(true);
      return;
    case ReplyAction::Kind::kIgnore:
    case ReplyAction::Kind::kPassword:
      return;
  }
}

void TFormReg::Screes() {
  const std::wstring desktop = SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  // The account is part of a file name: only names of digits, letters and
  // "_" ever leave this dialog, and only those name a picture.
  if (desktop.empty() || sent_account_.empty() || !CheckAccountChars(sent_account_)) return;

  RECT outer;
  GetWindowRect(hwnd(), &outer);
  ui::Bitmap picture(outer.right - outer.left, outer.bottom - outer.top);
  if (!picture) return;
  UpdateWindow(hwnd());  // repaint what the message box covered
  HDC client = GetDC(hwnd());
  {
    ui::MemoryDC memory(picture.handle(), client);
    BitBlt(memory.get(), 0, 0, picture.width(), picture.height(), client, 0, 0, SRCCOPY);
  }
  ReleaseDC(hwnd(), client);
  GdiFlush();
  WriteWholeFile(desktop + L"\\" + ui::Wide(sent_account_) + L".bmp",
                 EncodeBmp24(picture.width(), picture.height(), picture.pixels()));
}

}  // namespace
}  // namespace account

void OpenRegisterDialog(HWND owner, const std::string& address, std::uint16_t port) {
  account::TFormReg form(owner, account::Codec(CurrentSettings().scramble_offset));
  form.OpenAt(address, port);
}

}  // namespace qg
