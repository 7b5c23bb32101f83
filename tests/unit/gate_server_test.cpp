// The test gate end to end: qggate as a process, spoken to over TCP with the
// launcher's own protocol code.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "account/account_checks.hpp"
#include "account/account_requests.hpp"
#include "account/gate_protocol.hpp"
#include "support/gate_peer.hpp"

namespace qg::account {
namespace {

using test::GateConnection;
using test::GateProcess;

// Must equal the offset of the gate process; the gates started here without --scramble-offset work
// with this one.
const Codec kCodec(0x2B);

// A form the gate accepts as it stands. Tests change single fields, so a refusal can be put down
// to the changed one.
RegistrationForm Registration(const std::string& account) {
  RegistrationForm form;
  form.account = account;
  form.password = form.new_password = "s3cret-pw";
  form.your_name = "张三";
  form.birthday = "1977/10/15";
  form.quiz1 = "first pet";
  form.answer1 = "rex";
  form.quiz2 = "first car";
  form.answer2 = "beetle";
  form.email = "p@example.com";
  return form;
}

// The answers and the birthday must stay equal to those in Registration, otherwise each successful
// recovery below would fail.
LostPassForm Recovery(const std::string& account) {
  return {account, "first pet", "rex", "first car", "beetle", "1977/10/15"};
}

// Runs one SQL statement against the gate's database, as an operator would.
void ExecSql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  // The gate has the same database open in another process, so a statement may have to wait for
  // its lock, here up to five seconds.
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // Copied before the message is freed. The assertion comes last because it leaves the function on
  // failure, which would skip freeing the message and closing the database.
  const std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

std::string QueryText(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  // Stays in place when the statement fails or finds nothing, which sets both apart from a row
  // with an empty or NULL column.
  std::string value = "<no row>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    // The text belongs to the statement, so it is copied before the statement is finalized.
    value = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// Shares one gate process and its database among all tests of the fixture. Accounts therefore
// outlive the test that made them: each test registers names of its own, and "nobody_here" must
// not be registered by any.
class GateServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The capital letter is deliberate: the test registers "villain" to show that case does not
    // matter.
    gate_ = std::make_unique<GateProcess>(std::vector<std::string>{"--banned", "Villain"});
  }
  static void TearDownTestSuite() { gate_.reset(); }

  // Checked before each test, so a gate that failed to start is reported with its error instead of
  // as a row of lost connections.
  void SetUp() override { ASSERT_TRUE(gate_->ok()) << gate_->error(); }

  // A connection that has passed the gate check, as a dialog's would.
  static std::unique_ptr<GateConnection> Connect(ReplyShape shape) {
    auto conn = std::make_unique<GateConnection>(gate_->port(), kCodec, shape);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(conn->PassGateCheck());
    return conn;
  }

  // Like the two helpers below, it uses a new connection for one request and one reply.
  // Registration replies are a bare header; the password replies may carry a body.
  static GateRead Register(const RegistrationForm& form) {
    auto conn = Connect(ReplyShape::kHeaderOnly);
    conn->Send(CodedNewAccountRequest(kCodec, form));
    return conn->ReadReply();
  }

  static GateRead ChangePass(const ChangePassForm& form) {
    auto conn = Connect(ReplyShape::kHeaderAndBody);
    conn->Send(CodedChangePassRequest(kCodec, form));
    return conn->ReadReply();
  }

  static GateRead Recover(const LostPassForm& form) {
    auto conn = Connect(ReplyShape::kHeaderAndBody);
    conn->Send(CodedLostPassRequest(kCodec, form));
    return conn->ReadReply();
  }

  static std::unique_ptr<GateProcess> gate_;
};

// A static data member that is only declared in the class needs this one definition.
std::unique_ptr<GateProcess> GateServerTest::gate_;

void ExpectReply(const GateRead& read, std::uint16_t ident, std::int32_t recog) {
  // The header means something only for a reply. A failure here leaves just this helper, so the
  // calling test goes on.
  ASSERT_EQ(read.kind, GateRead::Kind::kReply);
  EXPECT_EQ(read.header.Ident, ident);
  EXPECT_EQ(read.header.Recog, recog);
}

TEST_F(GateServerTest, RegistrationStoresTheAccountLowerCased) {
  ExpectReply(Register(Registration("Reg_Player1")), IdentNewAccountOk, 0);
  const std::string db = gate_->db_path();
  EXPECT_EQ(QueryText(db, "SELECT account FROM accounts WHERE account = 'reg_player1'"), "reg_player1");
  EXPECT_EQ(QueryText(db, "SELECT answer2 FROM accounts WHERE account = 'reg_player1'"), "beetle");
  const std::string hash =
      QueryText(db, "SELECT password_hash FROM accounts WHERE account = 'reg_player1'");
  // Checks the format by its prefix only, since the rest depends on the password. The following
  // checks make sure the plain password is neither part of the hash nor in the log.
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$", 0), 0u) << hash;
  EXPECT_EQ(hash.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(gate_->Log().find("s3cret-pw"), std::string::npos) << "the log shows a password";
}

TEST_F(GateServerTest, TakenAndBannedNames) {
  ExpectReply(Register(Registration("taken_1")), IdentNewAccountOk, 0);
  // Recog tells the refusals apart: 0 for a taken name, -2 for a banned one. "TAKEN_1" is the same
  // account, as names are compared in lower case.
  ExpectReply(Register(Registration("taken_1")), IdentNewAccountFail, 0);
  ExpectReply(Register(Registration("TAKEN_1")), IdentNewAccountFail, 0);
  // "Admin" and "gm" are banned without being named on the command line.
  ExpectReply(Register(Registration("Admin")), IdentNewAccountFail, -2);
  ExpectReply(Register(Registration("gm")), IdentNewAccountFail, -2);
  ExpectReply(Register(Registration("villain")), IdentNewAccountFail, -2);  // --banned
}

TEST_F(GateServerTest, RegistrationWithCharactersThatAreNotAllowedFails) {
  // The launcher checks these before sending; the gate does not rely on it.
  ExpectReply(Register(Registration("bad/name")), IdentNewAccountFail, -1);
  RegistrationForm no_password = Registration("no_password");
  // Only new_password is emptied while password keeps its text, and that alone is enough for a
  // refusal.
  no_password.new_password.clear();
  ExpectReply(Register(no_password), IdentNewAccountFail, -1);
}

TEST_F(GateServerTest, PasswordChange) {
  ExpectReply(Register(Registration("changer")), IdentNewAccountOk, 0);
  // A wrong password and an unknown account get the same -1, so the reply does not tell whether
  // the account exists.
  ExpectReply(ChangePass({"changer", "wrong", "new-pw", "new-pw"}), IdentChangePassFail, -1);
  ExpectReply(ChangePass({"nobody_here", "s3cret-pw", "new-pw", "new-pw"}), IdentChangePassFail, -1);
  ExpectReply(ChangePass({"Changer", "s3cret-pw", "new-pw", "new-pw"}), IdentChangePassOk, 0);
  // The old password is gone, the new one works, and recovery returns it.
  ExpectReply(ChangePass({"changer", "s3cret-pw", "x", "x"}), IdentChangePassFail, -1);
  // Recovery must return the new password, which shows that the change updated the stored text as
  // well as the hash.
  const GateRead recovered = Recover(Recovery("changer"));
  ExpectReply(recovered, IdentLostPassOk, 0);
  EXPECT_EQ(kCodec.DecodeText(recovered.coded_body), "new-pw");
}

TEST_F(GateServerTest, LockedAccountIsRefused) {
  ExpectReply(Register(Registration("locked_1")), IdentNewAccountOk, 0);
  // Set straight in the database while the gate runs; the next request must see it without a
  // restart.
  ExecSql(gate_->db_path(), "UPDATE accounts SET locked = 1 WHERE account = 'locked_1'");
  // The password is checked before the lock: the right one gets -2, a guess gets the usual -1.
  ExpectReply(ChangePass({"locked_1", "s3cret-pw", "n", "n"}), IdentChangePassFail, -2);
  // Without the password the lock is not revealed.
  ExpectReply(ChangePass({"locked_1", "guess", "n", "n"}), IdentChangePassFail, -1);
  ExpectReply(Recover(Recovery("locked_1")), IdentLostPassFail, -2);
}

TEST_F(GateServerTest, RecoveryAnswers) {
  ExpectReply(Register(Registration("recoverer")), IdentNewAccountOk, 0);
  const GateRead ok = Recover(Recovery("RECOVERER"));
  ExpectReply(ok, IdentLostPassOk, 0);
  // Goes the whole way of the dialog: the reply header and the coded body give the password to
  // show.
  EXPECT_EQ(LostPassReply(kCodec, ok.header, ok.coded_body).password, "s3cret-pw");

  // Each case spoils one field of a correct form through a pointer to member. An unknown name
  // gives 0, an error in the first question, its answer or the birthday gives -1, and one in the
  // second pair gives -3.
  const struct {
    std::string LostPassForm::*field;
    const char* value;
    std::int32_t recog;
  } cases[] = {
      {&LostPassForm::name, "nobody_here", 0},
      {&LostPassForm::answer1, "rover", -1},
      {&LostPassForm::quiz1, "other pet", -1},
      {&LostPassForm::birthday, "1977/10/16", -1},
      {&LostPassForm::answer2, "golf", -3},
      {&LostPassForm::quiz2, "other car", -3},
  };
  for (const auto& c : cases) {
    LostPassForm form = Recovery("recoverer");
    form.*c.field = c.value;
    ExpectReply(Recover(form), IdentLostPassFail, c.recog);
  }
  // The same date written differently is the same date.
  LostPassForm other_spelling = Recovery("recoverer");
  // The doubled slash must not count as an empty part of the date.
  other_spelling.birthday = "1977/10//15";
  ExpectReply(Recover(other_spelling), IdentLostPassOk, 0);
}

TEST_F(GateServerTest, PastedTabsGiveAFailureNotSilence) {
  ExpectReply(ChangePass({"a\tb", "c", "d", "d"}), IdentChangePassFail, -1);
  // The name "a" is unknown, which by itself would give 0; the -1 shows that the tab decides.
  ExpectReply(Recover({"a", "b", "c\td", "e", "f", "1977/1/1"}), IdentLostPassFail, -1);
}

// Sends malformed pieces and then one valid request on the same connection. An answer to any of
// the pieces would arrive first, so reading the right reply proves that they were ignored.
TEST_F(GateServerTest, GarbageGetsNoReplyAndTheGateGoesOn) {
  auto conn = Connect(ReplyShape::kHeaderAndBody);
  const std::string valid = CodedChangePassRequest(kCodec, {"nobody_here", "a", "b", "b"});
  const std::string registration = CodedNewAccountRequest(kCodec, Registration("garbage_1"));
  const std::string garbage[] = {
      "hello there\r\n",
      "#x" + valid + "!",                         // no sequence digit
      "#1short!",                                 // shorter than a header
      "#1" + valid.substr(0, 20) + "5" + valid.substr(20) + "!",  // not coded text
      "#1" + registration.substr(0, 373) + "!",   // a registration one character short
      "#1" + kCodec.EncodeHeader(MakeHeader(999, 0, 0, 0, 0)) + "!",  // unknown kind
      "#!",
      std::string("\0\xff\x80#", 4),
  };
  // Sent raw, without framing or sequence digit added. The last piece ends in an open '#', so the
  // valid frame after it also shows that a new '#' starts over.
  for (const std::string& bytes : garbage) conn->SendRaw(bytes);
  // The next reply on this connection answers the valid request.
  conn->Send(valid);
  const std::string raw = conn->ReadRaw();
  const GateRead read = GateSession(kCodec, ReplyShape::kHeaderAndBody).Read(*conn, raw);
  ExpectReply(read, IdentChangePassFail, -1);
  // Compares the exact bytes: a failed change is answered with a header alone, even where a body
  // would be allowed.
  EXPECT_EQ(raw, "#" + kCodec.EncodeHeader(MakeHeader(IdentChangePassFail, -1, 0, 0, 0)) + "!");
  // The cut registration must not have left an account behind, not just have gone unanswered.
  EXPECT_EQ(QueryText(gate_->db_path(), "SELECT account FROM accounts WHERE account = 'garbage_1'"),
            "<no row>");
  EXPECT_TRUE(gate_->running());
  ExpectReply(ChangePass({"nobody_here", "a", "b", "b"}), IdentChangePassFail, -1);
}

TEST_F(GateServerTest, FramesSplitAcrossReadsAndSeveralInOneRead) {
  auto conn = Connect(ReplyShape::kHeaderOnly);
  // Framed by hand, because the test has to cut the bytes in the middle of a request.
  const std::string framed = FrameRequest(1, CodedNewAccountRequest(kCodec, Registration("split_1")));
  conn->SendRaw(framed.substr(0, 100));
  usleep(50 * 1000);  // let the first piece arrive on its own
  conn->SendRaw(framed.substr(100));
  ExpectReply(conn->ReadReply(), IdentNewAccountOk, 0);

  // Both requests name the same account, so the replies also prove the order: the first registers
  // it and the second finds it taken.
  const std::string two = FrameRequest(2, CodedNewAccountRequest(kCodec, Registration("split_2"))) +
                          FrameRequest(3, CodedNewAccountRequest(kCodec, Registration("split_2")));
  conn->SendRaw(two);
  // Waits for two replies, which may arrive in one read or in two.
  const std::string both = conn->ReadRaw(2);
  EXPECT_EQ(both, FrameReply(kCodec.EncodeHeader(MakeHeader(IdentNewAccountOk, 0, 0, 0, 0))) +
                      FrameReply(kCodec.EncodeHeader(MakeHeader(IdentNewAccountFail, 0, 0, 0, 0))));
}

TEST_F(GateServerTest, ServesSeveralClientsAtOnce) {
  auto first = Connect(ReplyShape::kHeaderAndBody);
  auto second = Connect(ReplyShape::kHeaderAndBody);
  // The first client leaves half a request pending while the second is served.
  const std::string framed = FrameRequest(1, CodedChangePassRequest(kCodec, {"nobody_here", "a", "b", "b"}));
  // These ten bytes have to wait in a buffer of this connection's own; a shared one would mix them
  // into the second client's request.
  first->SendRaw(framed.substr(0, 10));
  second->Send(CodedLostPassRequest(kCodec, Recovery("nobody_here")));
  ExpectReply(second->ReadReply(), IdentLostPassFail, 0);
  first->SendRaw(framed.substr(10));
  ExpectReply(first->ReadReply(), IdentChangePassFail, -1);
}

TEST(GateServerOptions, RecoverySwitchedOffKeepsOnlyTheHash) {
  // Needs a gate of its own, since the shared one runs with other options. The codec below must
  // use the same offset, 7.
  GateProcess gate({"--no-recovery", "--scramble-offset", "7"});
  ASSERT_TRUE(gate.ok()) << gate.error();
  const Codec codec(7);
  GateConnection reg(gate.port(), codec, ReplyShape::kHeaderOnly);
  ASSERT_TRUE(reg.PassGateCheck());
  reg.Send(CodedNewAccountRequest(codec, Registration("hash_only")));
  ExpectReply(reg.ReadReply(), IdentNewAccountOk, 0);
  // The plain password is left empty, so nothing remains that a recovery could return.
  EXPECT_EQ(QueryText(gate.db_path(), "SELECT password FROM accounts WHERE account = 'hash_only'"), "");

  GateConnection lost(gate.port(), codec, ReplyShape::kHeaderAndBody);
  ASSERT_TRUE(lost.PassGateCheck());
  lost.Send(CodedLostPassRequest(codec, Recovery("hash_only")));
  // The form is correct, so -4 stands for recovery being switched off and not for a wrong answer.
  ExpectReply(lost.ReadReply(), IdentLostPassFail, -4);
  // Password checks still work from the hash.
  lost.Send(CodedChangePassRequest(codec, {"hash_only", "s3cret-pw", "n", "n"}));
  // The second request on this connection: the gate keeps it open after a refusal.
  ExpectReply(lost.ReadReply(), IdentChangePassOk, 0);
}

TEST(GateServerOptions, RecoveryRecogOverridesEveryRecovery) {
  // Makes every recovery fail with the given number, so that a dialog's handling of it can be
  // tried without preparing an account.
  GateProcess gate({"--recovery-recog", "5"});
  ASSERT_TRUE(gate.ok()) << gate.error();
  GateConnection conn(gate.port(), kCodec, ReplyShape::kHeaderAndBody);
  ASSERT_TRUE(conn.PassGateCheck());
  conn.Send(CodedLostPassRequest(kCodec, Recovery("anyone")));
  const GateRead read = conn.ReadReply();
  // "anyone" is not registered and would otherwise give 0.
  ExpectReply(read, IdentLostPassFail, 5);
  // The dialog has no text of its own for 5 and falls back to its general message.
  EXPECT_EQ(LostPassReply(kCodec, read.header, read.coded_body).text, "未知错误信息..        ");
}

TEST(GateServerOptions, BadOptionsAreRefused) {
  // An offset of 256 does not fit in one byte, "--bogus" is not an option, and the last one lacks
  // its value. Each must keep the gate from starting rather than be ignored.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--scramble-offset", "256"}, {"--bogus"}, {"--recovery-recog"}}) {
    GateProcess gate(args);
    EXPECT_FALSE(gate.ok());
  }
}

}  // namespace
}  // namespace qg::account
