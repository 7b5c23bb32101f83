/*
 * Pins the checks made on the account forms before sending, and the action each server reply leads
 * to. The form tests take a form that passes, spoil it, and compare the verdict: whether to send,
 * which field gets the focus, which message appears and whether it beeps. The reply tests build a
 * header from an ident and a result code and compare the kind, caption and text that come back.
 * Messages are compared exactly, with their line breaks and trailing spaces.
 */
#include "account/account_checks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qg::account {
namespace {

// Needed for the lost-password replies, whose body carries the password as coded text; the other
// two reply functions take no codec.
const Codec kCodec(0x2B);

// The base that the registration cases spoil. Its account has five bytes, the shortest length that
// passes, and the e-mail and phone fields are left unset.
RegistrationForm ValidRegistration() {
  RegistrationForm form;
  form.account = "abc_1";
  form.password = form.new_password = "secret";
  form.your_name = "name";
  form.birthday = "1977/10/15";
  form.quiz1 = "q1";
  form.answer1 = "a1";
  form.quiz2 = "q2";
  form.answer2 = "a2";
  return form;
}

// Letters, digits and the underscore pass; a hyphen, space, slash, backslash, dot or Chinese
// character does not. The empty account passes because it holds no forbidden character: length is
// judged separately, in CheckRegistration.
TEST(AccountChecks, AccountCharacters) {
  const struct {
    const char* account;
    bool ok;
  } cases[] = {
      {"abc_1", true}, {"Player_01", true}, {"", true},     {"abc-1", false},
      {"ab c1", false}, {"张三abc", false}, {"a/b\\c", false}, {"a.bmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckAccountChars(c.account), c.ok) << c.account;
}

// The rows sit on both sides of the limits: years 1891 to 2101, months 1 to 12, days 1 to 31. The
// day is not held against the month, so 1977/2/31 passes, and text after the third part is
// ignored, as in 1977/10/15/9.
TEST(AccountChecks, BirthDays) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"1977/10/15", true},  {"1890/1/1", false},   {"1891/1/1", true},
      {"2102/1/1", false},   {"2101/12/31", true},  {"1977/2/31", true},
      {"1977-10-15", false}, {"1977//10/15", true}, {"1977/13/01", false},
      {"1977/12/31", true},  {"1977/0/10", false},  {"1977/1/32", false},
      {"1977/10/15/9", true}, {"", false},          {"abc/10/15", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckBirthDay(c.text), c.ok) << c.text;
  // The empty part between the two slashes is skipped rather than read as month 0, which would
  // fail the check.
  EXPECT_EQ(SplitBirthDay("1977//10/15"), (BirthDay{1977, 10, 15}));
  // Only slashes separate parts, so this text gives no usable number and all three stay 0, outside
  // every range.
  EXPECT_EQ(SplitBirthDay("1977-10-15"), (BirthDay{0, 0, 0}));
}

TEST(AccountChecks, KeyFilter) {
  EXPECT_EQ(FilterKey('~'), KeyAction::kDrop);
  EXPECT_EQ(FilterKey('\''), KeyAction::kDrop);
  EXPECT_EQ(FilterKey(' '), KeyAction::kDrop);
  EXPECT_EQ(FilterKey('\r'), KeyAction::kSubmit);
  // The double quote is kept although the single quote is dropped. Tab and backspace pass through
  // too, and so does a value wider than one byte.
  for (unsigned int kept : {unsigned('a'), unsigned('"'), unsigned('\t'), unsigned('\b'), 0x4E91u}) {
    EXPECT_EQ(FilterKey(kept), KeyAction::kKeep) << kept;
  }
}

// Three styles of refusal are told apart: a bad account or password shows a message without a
// beep, an empty field beeps without a message, and an impossible birthday only moves the focus.
// The last two rows spoil two fields each to fix the order of the checks: quiz1 comes before
// answer2, and the account length before the name. The four-character Chinese account gets the
// character message, not the length one, so length is counted in bytes.
TEST(AccountChecks, RegistrationChecksInOrder) {
  using F = RegField;
  const struct {
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*change)(RegistrationForm&);
    F focus;
    const char* message;
    bool beep;
  } cases[] = {
      {[](RegistrationForm& f) { f.account = "abcd"; }, F::kNewId, "账号长度必须大于 4位.", false},
      {[](RegistrationForm& f) { f.account = "abc-1"; }, F::kNewId,
       "账号包含了非法字符，只能使用数字和英文字母.", false},
      {[](RegistrationForm& f) { f.account = "张三账号"; }, F::kNewId,
       "账号包含了非法字符，只能使用数字和英文字母.", false},
      {[](RegistrationForm& f) { f.password = f.new_password = "abcd"; }, F::kPasswd,
       "密码长度必须大于 4位.", false},
      {[](RegistrationForm& f) { f.new_password = "Secret"; }, F::kNewPasswd,
       "二次输入的密码不一至！！！", false},
      {[](RegistrationForm& f) { f.your_name.clear(); }, F::kYourName, "", true},
      {[](RegistrationForm& f) { f.birthday.clear(); }, F::kBirthDay, "", true},
      {[](RegistrationForm& f) { f.birthday = "1977/13/01"; }, F::kBirthDay, "", false},
      {[](RegistrationForm& f) { f.quiz1.clear(); }, F::kQuiz1, "", true},
      {[](RegistrationForm& f) { f.answer1.clear(); }, F::kAnswer1, "", true},
      {[](RegistrationForm& f) { f.quiz2.clear(); }, F::kQuiz2, "", true},
      {[](RegistrationForm& f) { f.answer2.clear(); f.quiz1.clear(); }, F::kQuiz1, "", true},
      {[](RegistrationForm& f) { f.account = "ab"; f.your_name.clear(); }, F::kNewId,
       "账号长度必须大于 4位.", false},
  };
  for (const auto& c : cases) {
    // A fresh form for each row, so that one row's change does not reach the next.
    RegistrationForm form = ValidRegistration();
    c.change(form);
    const auto verdict = CheckRegistration(form);
    EXPECT_FALSE(verdict.send);
    EXPECT_EQ(verdict.focus, c.focus) << c.message;
    EXPECT_EQ(verdict.message, c.message);
    EXPECT_EQ(verdict.beep, c.beep) << c.message;
  }
}

TEST(AccountChecks, RegistrationPassesWithoutOptionalFields) {
  EXPECT_TRUE(CheckRegistration(ValidRegistration()).send);
  RegistrationForm five = ValidRegistration();
  // Five letters are enough, while "abcd" is refused above: the message's "more than 4" is meant
  // strictly.
  five.account = "abcde";
  EXPECT_TRUE(CheckRegistration(five).send);
}

// Every refusal here beeps and leaves the message empty, unlike registration, where a password
// mismatch shows a text. The row with both new passwords empty matters because the two copies are
// equal, so comparing them would not catch it.
TEST(AccountChecks, ChangePassChecks) {
  using F = ChangePassField;
  EXPECT_TRUE(CheckChangePass({"name", "old", "new", "new"}).send);
  const struct {
    ChangePassForm form;
    F focus;
  } cases[] = {
      {{"", "old", "new", "new"}, F::kName},
      {{"n", "", "new", "new"}, F::kOldPass},
      {{"n", "old", "", ""}, F::kNewPass},
      {{"n", "old", "new", "NEW"}, F::kNewPass},  // letter case matters; back to the first copy
      {{"n", "old", "new", ""}, F::kNewPass},
  };
  for (const auto& c : cases) {
    const auto verdict = CheckChangePass(c.form);
    EXPECT_FALSE(verdict.send);
    EXPECT_EQ(verdict.focus, c.focus);
    EXPECT_TRUE(verdict.beep);
    EXPECT_EQ(verdict.message, "");
  }
}

TEST(AccountChecks, LostPassChecks) {
  using F = LostPassField;
  const LostPassForm valid{"name", "q1", "a1", "q2", "a2", "1977/12/31"};
  EXPECT_TRUE(CheckLostPass(valid).send);
  const struct {
    // A pointer to member lets a row name the one field that is overwritten in a copy of the valid
    // form.
    std::string LostPassForm::*field;
    const char* value;
    F focus;
  } cases[] = {
      {&LostPassForm::name, "", F::kName},          {&LostPassForm::quiz1, "", F::kTW1},
      {&LostPassForm::answer1, "", F::kHD1},        {&LostPassForm::quiz2, "", F::kTW2},
      {&LostPassForm::answer2, "", F::kHD2},        {&LostPassForm::birthday, "", F::kBD},
      {&LostPassForm::birthday, "1977/13/01", F::kBD},
  };
  for (const auto& c : cases) {
    LostPassForm form = valid;
    form.*c.field = c.value;
    const auto verdict = CheckLostPass(form);
    EXPECT_FALSE(verdict.send);
    EXPECT_EQ(verdict.focus, c.focus);
    // This holds for the impossible birthday as well, which registration refuses without a beep.
    EXPECT_TRUE(verdict.beep);
  }
}

TEST(AccountChecks, RegistrationReplies) {
  using K = ReplyAction::Kind;
  ReplyAction action = RegistrationReply(MakeHeader(IdentNewAccountOk, 0, 0, 0, 0), "Player_01");
  EXPECT_EQ(action.kind, K::kSuccess);
  EXPECT_EQ(action.caption, "注册成功");
  EXPECT_EQ(action.text,
            "你的账号已经建立了.\r\n 请妥善保管好你的账号和密码，\r\n并且不要因任何原因把它他告诉任何其它人。"
            "\r\n 如果你忘记了密码，\r\n你可以通过我们主页重新找回它。\r\n");

  // Code 0 means the name is taken: the text quotes the account, and the field is to be cleared.
  // The other failure codes tried below leave what was typed.
  action = RegistrationReply(MakeHeader(IdentNewAccountFail, 0, 0, 0, 0), "Player_01");
  EXPECT_EQ(action.kind, K::kFailure);
  EXPECT_EQ(action.caption, "注册失败");
  EXPECT_EQ(action.text, "[Player_01]已经被其它玩家使用了。\r\n请重新选择用户名！");
  EXPECT_TRUE(action.clear_account);

  action = RegistrationReply(MakeHeader(IdentNewAccountFail, -2, 0, 0, 0), "x");
  EXPECT_EQ(action.text, "在本服务器上，此用户名已被禁止使用。\r\n请另选一个不同的名字。");
  EXPECT_FALSE(action.clear_account);

  // A code without a text of its own gets the general one with the number at its end.
  action = RegistrationReply(MakeHeader(IdentNewAccountFail, 7, 0, 0, 0), "x");
  EXPECT_EQ(action.text, "建立ID失败，请确认没有包含空格、\r\n特殊、或难以辨认的字符。 Code: 7");
  EXPECT_FALSE(action.clear_account);
  // Cuts off the fixed text by its length in bytes, leaving the number alone, to show that a
  // negative code keeps its sign.
  EXPECT_EQ(RegistrationReply(MakeHeader(IdentNewAccountFail, -9, 0, 0, 0), "x").text.substr(
                std::string("建立ID失败，请确认没有包含空格、\r\n特殊、或难以辨认的字符。 Code: ").size()),
            "-9");

  // An ident that belongs to another form's reply is ignored.
  EXPECT_EQ(RegistrationReply(MakeHeader(IdentChangePassOk, 0, 0, 0, 0), "x").kind, K::kIgnore);
}

// Only -1 and -2 have texts of their own; -3 and 0 share the general one.
TEST(AccountChecks, ChangePassReplies) {
  using K = ReplyAction::Kind;
  const struct {
    std::uint16_t ident;
    std::int32_t recog;
    K kind;
    const char* text;
  } cases[] = {
      {IdentChangePassOk, 0, K::kSuccess, "密码变更成功.     "},
      {IdentChangePassFail, -1, K::kFailure, "[失败]：原密码或账号错误，不能修改."},
      {IdentChangePassFail, -2, K::kFailure, "[失败]：账号被锁定，请稍后再试."},
      {IdentChangePassFail, -3, K::kFailure, "[失败]：未知错误，不能进行此项操作."},
      {IdentChangePassFail, 0, K::kFailure, "[失败]：未知错误，不能进行此项操作."},
      {IdentNewAccountOk, 0, K::kIgnore, ""},
  };
  for (const auto& c : cases) {
    const ReplyAction action = ChangePassReply(MakeHeader(c.ident, c.recog, 0, 0, 0));
    EXPECT_EQ(action.kind, c.kind) << c.recog;
    EXPECT_EQ(action.text, c.text);
    if (c.kind != K::kIgnore) {
      EXPECT_EQ(action.caption, "修改密码");
    }
  }
}

// Codes -1 and -3 share one text, and 5 stands for the codes without an entry.
TEST(AccountChecks, LostPassReplies) {
  using K = ReplyAction::Kind;
  const struct {
    std::int32_t recog;
    const char* text;
  } failures[] = {
      {0, "游戏账号不存在     "},
      {-1, "密码保护资料或生日不正确！   "},
      {-2, "账号被锁定，请稍后再试."},
      {-3, "密码保护资料或生日不正确！   "},
      {-4, "服务器已关闭密码找回服务！   "},
      {5, "未知错误信息..        "},
  };
  for (const auto& c : failures) {
    const ReplyAction action = LostPassReply(kCodec, MakeHeader(IdentLostPassFail, c.recog, 0, 0, 0), "");
    EXPECT_EQ(action.kind, K::kFailure);
    EXPECT_EQ(action.caption, "找回密码");
    EXPECT_EQ(action.text, c.text) << c.recog;
  }

  const TMessageHeader ok = MakeHeader(IdentLostPassOk, 0, 0, 0, 0);
  ReplyAction action = LostPassReply(kCodec, ok, kCodec.EncodeText("pw123"));
  EXPECT_EQ(action.kind, K::kPassword);
  EXPECT_EQ(action.password, "pw123");
  EXPECT_EQ(action.text, "");
  // A success reply with an empty or malformed body gives an empty password.
  EXPECT_EQ(LostPassReply(kCodec, ok, "").password, "");
  EXPECT_EQ(LostPassReply(kCodec, ok, "<<1<").password, "");
  EXPECT_EQ(LostPassReply(kCodec, MakeHeader(IdentChangePassOk, 0, 0, 0, 0), "").kind, K::kIgnore);
}

}  // namespace
}  // namespace qg::account
