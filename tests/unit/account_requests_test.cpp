/*
 * Pins the account requests byte for byte as they go to the server. A registration form becomes
 * two fixed-size records of length-prefixed fields, each coded as its own block behind a coded
 * header; the password requests carry tab-separated text instead. The tests cut the result at
 * fixed offsets and compare each piece with the expected field or with the uncoded record, so a
 * changed field width shows up in every offset after it.
 */
#include "account/account_requests.hpp"

#include <gtest/gtest.h>

#include <string>

#include "account/gate_protocol.hpp"

namespace qg::account {
namespace {

const Codec kCodec(0x2B);

// The capitals in the account and the blanks around the answers and the e-mail are there to give
// lower-casing and trimming something to change.
RegistrationForm SampleForm() {
  RegistrationForm form;
  form.account = "Player_01";
  form.password = form.new_password = "password";
  form.your_name = "张三";
  form.birthday = "1977/10/15";
  form.quiz1 = "q1";
  form.answer1 = " a1 ";
  form.quiz2 = "q2";
  form.answer2 = "\ta2\r\n";
  form.email = "  me@example.com ";
  form.phone = "010-1234";
  form.mob_phone = "13800000000";
  return form;
}

// `length` as a byte, `text`, then zeros to fill `width`.
std::string FieldBytes(const std::string& text, std::size_t width) {
  // The length byte comes on top of the width, so a field of width 16 takes 17 bytes.
  std::string field(1, static_cast<char>(text.size()));
  field += text;
  field.resize(width + 1, '\0');
  return field;
}

// Each offset is the sum of the widths before it plus one length byte per field: the account fills
// 0 to 16, the password starts at 17 and the name at 17 + 21 = 38. The last field starts at 127
// and takes 31, which gives the 158 bytes.
TEST(AccountRequests, RegistrationRecordsByteForByte) {
  const std::string info = AccountInfoBytes(MakeAccountInfo(SampleForm()));
  ASSERT_EQ(info.size(), 158u);
  EXPECT_EQ(info.substr(0, 17), FieldBytes("player_01", 16));  // lower-cased
  EXPECT_EQ(info.substr(17, 21), FieldBytes("password", 20));
  EXPECT_EQ(info.substr(38, 13), FieldBytes("张三", 12));
  EXPECT_EQ(info.substr(51, 19), FieldBytes("650101-1455111", 18));
  EXPECT_EQ(info.substr(70, 15), FieldBytes("010-1234", 14));
  EXPECT_EQ(info.substr(85, 21), FieldBytes("q1", 20));
  EXPECT_EQ(info.substr(106, 21), FieldBytes("a1", 20));  // trimmed
  EXPECT_EQ(info.substr(127, 31), FieldBytes("me@example.com", 30));

  const std::string extra = AccountInfoExtraBytes(MakeAccountInfoExtra(SampleForm()));
  ASSERT_EQ(extra.size(), 110u);
  EXPECT_EQ(extra.substr(0, 21), FieldBytes("q2", 20));
  EXPECT_EQ(extra.substr(21, 21), FieldBytes("a2", 20));
  EXPECT_EQ(extra.substr(42, 11), FieldBytes("1977/10/15", 10));
  EXPECT_EQ(extra.substr(53, 15), FieldBytes("13800000000", 14));
  // The four fields end at 68; the other 42 bytes of the 110 must be zero.
  EXPECT_EQ(extra.substr(68), std::string(42, '\0'));
}

TEST(AccountRequests, OnlyAnswersAndEMailAreTrimmed) {
  RegistrationForm form = SampleForm();
  form.quiz1 = " q ";
  form.your_name = " n";
  const TAccountInfo info = MakeAccountInfo(form);
  EXPECT_EQ(info.Quiz1, " q ");
  EXPECT_EQ(info.YourName, " n");
  EXPECT_EQ(info.Answer1, "a1");
}

TEST(AccountRequests, LongTextsAreCutToTheirFieldInBytes) {
  RegistrationForm form = SampleForm();
  form.your_name = "abcdefghijklmnopqrst";           // 20 bytes
  form.email = std::string(40, 'e');                  // 40 bytes
  form.quiz1 = "x一二三四五六七八九十";  // 21 bytes: the last character is cut in half
  const std::string info = AccountInfoBytes(MakeAccountInfo(form));
  EXPECT_EQ(info.substr(38, 13), FieldBytes("abcdefghijkl", 12));
  EXPECT_EQ(info.substr(127, 31), FieldBytes(std::string(30, 'e'), 30));
  const std::string quiz = info.substr(85, 21);
  // The length byte tells the bytes kept, not the bytes typed.
  EXPECT_EQ(quiz[0], 20);
  EXPECT_EQ(quiz.substr(1), std::string("x一二三四五六七八九十").substr(0, 20));
  ASSERT_EQ(info.size(), 158u);  // a long text never moves the next field
  EXPECT_EQ(info.substr(106, 21), FieldBytes("a1", 20));
}

TEST(AccountRequests, RecordsReadBack) {
  const RegistrationForm form = SampleForm();
  const auto info = ReadAccountInfo(AccountInfoBytes(MakeAccountInfo(form)));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Account, "player_01");
  EXPECT_EQ(info->EMail, "me@example.com");
  const auto extra = ReadAccountInfoExtra(AccountInfoExtraBytes(MakeAccountInfoExtra(form)));
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->BirthDay, "1977/10/15");
  EXPECT_EQ(extra->Answer2, "a2");

  std::string broken = AccountInfoBytes(MakeAccountInfo(form));
  // Offset 17 holds the password's length byte, and the field has room for 20.
  broken[17] = 21;  // a length beyond the password's width
  EXPECT_FALSE(ReadAccountInfo(broken).has_value());
  // The size must match exactly: one byte short of 158 is refused, and so is one byte over 110.
  EXPECT_FALSE(ReadAccountInfo(std::string(157, '\0')).has_value());
  EXPECT_FALSE(ReadAccountInfoExtra(std::string(111, '\0')).has_value());
}

// Coding turns three bytes into four characters, rounded up for each block: 158 bytes give 211 and
// 110 give 147. With the 16 of the header that makes 374, and the second block starts at 16 + 211
// = 227. FrameRequest adds three more.
TEST(AccountRequests, CodedRegistrationIsHeaderAndTwoBlocks) {
  const RegistrationForm form = SampleForm();
  const std::string coded = CodedNewAccountRequest(kCodec, form);
  ASSERT_EQ(coded.size(), 374u);
  EXPECT_EQ(kCodec.DecodeHeader(coded.substr(0, 16)), MakeHeader(IdentNewAccount, 0, 0, 0, 0));
  EXPECT_EQ(kCodec.DecodeBlock(coded.substr(16, 211)), AccountInfoBytes(MakeAccountInfo(form)));
  EXPECT_EQ(kCodec.DecodeBlock(coded.substr(227)), AccountInfoExtraBytes(MakeAccountInfoExtra(form)));
  EXPECT_EQ(FrameRequest(1, coded).size(), 377u);
}

// Nothing is lower-cased or trimmed here, unlike in the registration records: "Player_01" and "
// a1" go out as they are. The repeated new password is not sent, so a change has three parts.
TEST(AccountRequests, PasswordRequestTextsAreTabSeparatedAsTyped) {
  ChangePassForm change{"Player_01", "old pw", "New", "New"};
  EXPECT_EQ(ChangePassText(change), "Player_01\told pw\tNew");
  change.old_pass = "a\tb";  // a pasted tab goes out unchanged
  // Three parts were joined, but the tab inside the old password makes a fourth on splitting.
  EXPECT_EQ(SplitTabs(ChangePassText(change)).size(), 4u);

  const LostPassForm lost{"Name", "q1", " a1", "q2", "a2", "1977/10/15"};
  EXPECT_EQ(LostPassText(lost), "Name\tq1\t a1\tq2\ta2\t1977/10/15");

  const std::string coded = CodedLostPassRequest(kCodec, lost);
  EXPECT_EQ(kCodec.DecodeHeader(coded.substr(0, 16)).Ident, IdentLostPass);
  EXPECT_EQ(kCodec.DecodeText(coded.substr(16)), LostPassText(lost));
  const std::string coded_change = CodedChangePassRequest(kCodec, {"a", "b", "c", "c"});
  EXPECT_EQ(kCodec.DecodeHeader(coded_change.substr(0, 16)).Ident, IdentChangePass);
  EXPECT_EQ(kCodec.DecodeText(coded_change.substr(16)), "a\tb\tc");
}

// There is one field more than there are tabs, so an empty text gives a single empty field and a
// tab at the end adds one.
TEST(AccountRequests, SplitTabsKeepsEmptyFields) {
  EXPECT_EQ(SplitTabs("a\t\tb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitTabs(""), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitTabs("a\t"), (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace qg::account
