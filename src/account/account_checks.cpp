/*
 * Decides whether a dialog's input may be sent, and turns the header of a gate reply into an
 * action for the dialog. The input checks run from the top field down and stop at the first
 * failure, so a verdict names one field to focus. The reply functions test the success Ident
 * first, then the failure Ident, and after that pick the text by Recog. A header with any other
 * Ident yields a default ReplyAction, whose kind is kIgnore. No state is kept between calls.
 */
#include "account/account_checks.hpp"

#include "core/text_cut.hpp"

namespace qg::account {

namespace {

bool IsAccountChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Leaves send at its default of false, which is what marks the verdict as a refusal.
template <typename FieldId>
InputVerdict<FieldId> Refuse(FieldId focus, std::string message, bool beep) {
  InputVerdict<FieldId> verdict;
  verdict.focus = focus;
  verdict.message = std::move(message);
  verdict.beep = beep;
  return verdict;
}

template <typename FieldId>
InputVerdict<FieldId> Send() {
  InputVerdict<FieldId> verdict;
  verdict.send = true;
  return verdict;
}

ReplyAction Message(ReplyAction::Kind kind, const char* caption, std::string text) {
  ReplyAction action;
  action.kind = kind;
  action.caption = caption;
  action.text = std::move(text);
  return action;
}

constexpr char kRegOkCaption[] = "注册成功";
constexpr char kRegFailCaption[] = "注册失败";
constexpr char kChangePassCaption[] = "修改密码";
constexpr char kLostPassCaption[] = "找回密码";

}  // namespace

bool CheckAccountChars(const std::string& account) {
  for (char c : account) {
    if (!IsAccountChar(c)) return false;
  }
  return true;
}

BirthDay SplitBirthDay(const std::string& text) {
  // Each cut works on the rest of the one before: "1990/5/17" gives 1990, 5 and 17, while "1990/5"
  // leaves the day at 0.
  const Cut year = SplitField(text, "/");
  const Cut month = SplitField(year.rest, "/");
  const Cut day = SplitField(month.rest, "/");
  return {ToNumber(year.token, 0), ToNumber(month.token, 0), ToNumber(day.token, 0)};
}

bool CheckBirthDay(const std::string& text) {
  const BirthDay date = SplitBirthDay(text);
  // The fallback 0 lies outside all three ranges, so a missing or non-numeric part is refused
  // without a test of its own. 2023/2/31 passes.
  return date.year > 1890 && date.year < 2102 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= 31;
}

KeyAction FilterKey(unsigned int character) {
  switch (character) {
    case '~':
    case '\'':
    case ' ':
      return KeyAction::kDrop;
    case '\r':
      return KeyAction::kSubmit;
    // Control characters such as backspace also come through here and must be kept for editing to
    // work.
    default:
      return KeyAction::kKeep;
  }
}

InputVerdict<RegField> CheckRegistration(const RegistrationForm& form) {
  using F = RegField;
  // Sizes are counted in bytes, and five is the shortest that passes. This test also has to catch
  // the empty account, because CheckAccountChars accepts "".
  if (form.account.size() < 5) return Refuse(F::kNewId, "账号长度必须大于 4位.", false);
  if (!CheckAccountChars(form.account)) {
    return Refuse(F::kNewId, "账号包含了非法字符，只能使用数字和英文字母.", false);
  }
  if (form.password.size() < 5) return Refuse(F::kPasswd, "密码长度必须大于 4位.", false);
  // The focus goes to the second password field, unlike in CheckChangePass, where a mismatch
  // returns to the first.
  if (form.new_password != form.password) {
    return Refuse(F::kNewPasswd, "二次输入的密码不一至！！！", false);
  }
  if (form.your_name.empty()) return Refuse(F::kYourName, "", true);
  if (form.birthday.empty()) return Refuse(F::kBirthDay, "", true);
  // A date that is filled in but out of range just moves the focus, with neither message nor beep;
  // CheckLostPass beeps for the same case.
  if (!CheckBirthDay(form.birthday)) return Refuse(F::kBirthDay, "", false);
  if (form.quiz1.empty()) return Refuse(F::kQuiz1, "", true);
  if (form.answer1.empty()) return Refuse(F::kAnswer1, "", true);
  if (form.quiz2.empty()) return Refuse(F::kQuiz2, "", true);
  if (form.answer2.empty()) return Refuse(F::kAnswer2, "", true);
  return Send<F>();
}

InputVerdict<ChangePassField> CheckChangePass(const ChangePassForm& form) {
  using F = ChangePassField;
  if (form.name.empty()) return Refuse(F::kName, "", true);
  if (form.old_pass.empty()) return Refuse(F::kOldPass, "", true);
  if (form.new_pass.empty()) return Refuse(F::kNewPass, "", true);
  // A mismatch sends the player back to the new password, not the copy.
  if (form.new_pass2 != form.new_pass) return Refuse(F::kNewPass, "", true);
  return Send<F>();
}

InputVerdict<LostPassField> CheckLostPass(const LostPassForm& form) {
  using F = LostPassField;
  // Holds pointers into form, so no text is copied. The array order decides which of several empty
  // fields gets the focus.
  const std::pair<const std::string*, F> required[] = {
      {&form.name, F::kName},       {&form.quiz1, F::kTW1}, {&form.answer1, F::kHD1},
      {&form.quiz2, F::kTW2},       {&form.answer2, F::kHD2}, {&form.birthday, F::kBD},
  };
  for (const auto& [text, field] : required) {
    if (text->empty()) return Refuse(field, "", true);
  }
  if (!CheckBirthDay(form.birthday)) return Refuse(F::kBD, "", true);
  return Send<F>();
}

ReplyAction RegistrationReply(const TMessageHeader& header, const std::string& account_as_typed) {
  using K = ReplyAction::Kind;
  if (header.Ident == IdentNewAccountOk) {
    return Message(K::kSuccess, kRegOkCaption,
                   std::string("你的账号已经建立了.\r\n") + " 请妥善保管好你的账号和密码，\r\n" +
                       "并且不要因任何原因把它他告诉任何其它人。\r\n" + " 如果你忘记了密码，\r\n" +
                       "你可以通过我们主页重新找回它。\r\n");
  }
  if (header.Ident != IdentNewAccountFail) return {};
  switch (header.Recog) {
    case -2:
      return Message(K::kFailure, kRegFailCaption,
                     "在本服务器上，此用户名已被禁止使用。\r\n请另选一个不同的名字。");
    case 0: {
      ReplyAction action = Message(K::kFailure, kRegFailCaption,
                                   "[" + account_as_typed + "]已经被其它玩家使用了。\r\n请重新选择用户名！");
      // Set for this code alone: the other failures leave the typed account in place for
      // correction.
      action.clear_account = true;
      return action;
    }
    default:
      // The raw code is put into the text, so a Recog of 5 ends the message with "Code: 5".
      return Message(K::kFailure, kRegFailCaption,
                     "建立ID失败，请确认没有包含空格、\r\n特殊、或难以辨认的字符。 Code: " +
                         std::to_string(header.Recog));
  }
}

ReplyAction ChangePassReply(const TMessageHeader& header) {
  using K = ReplyAction::Kind;
  if (header.Ident == IdentChangePassOk) {
    return Message(K::kSuccess, kChangePassCaption, "密码变更成功.     ");
  }
  // Must precede the switch: Recog is read as a failure code, and in another message the same
  // number would produce a false error.
  if (header.Ident != IdentChangePassFail) return {};
  switch (header.Recog) {
    case -1: return Message(K::kFailure, kChangePassCaption, "[失败]：原密码或账号错误，不能修改.");
    case -2: return Message(K::kFailure, kChangePassCaption, "[失败]：账号被锁定，请稍后再试.");
    default: return Message(K::kFailure, kChangePassCaption, "[失败]：未知错误，不能进行此项操作.");
  }
}

ReplyAction LostPassReply(const Codec& codec, const TMessageHeader& header,
                          const std::string& coded_body) {
  using K = ReplyAction::Kind;
  if (header.Ident == IdentLostPassOk) {
    ReplyAction action;
    action.kind = K::kPassword;
    // The body is decoded on success only. DecodeText stops at the first zero byte and returns ""
    // when a character is below the coded range, so the password can be empty here.
    action.password = codec.DecodeText(coded_body);
    return action;
  }
  if (header.Ident != IdentLostPassFail) return {};
  // Stands for any Recog not listed below, since the switch has no default.
  const char* text = "未知错误信息..        ";
  switch (header.Recog) {
    case 0: text = "游戏账号不存在     "; break;
    case -1:
    case -3: text = "密码保护资料或生日不正确！   "; break;
    case -2: text = "账号被锁定，请稍后再试."; break;
    case -4: text = "服务器已关闭密码找回服务！   "; break;
  }
  return Message(K::kFailure, kLostPassCaption, text);
}

}  // namespace qg::account
