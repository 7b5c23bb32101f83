/*
 * Turns one coded request into a framed reply and a log line. HandleRequest checks length and
 * alphabet, decodes the header and picks a handler by its Ident; the handler tests its fields in a
 * fixed order and stops at the first failure, which its local `fail` turns into a result code.
 * Requests that cannot be read as one of the known kinds get no reply, only a log line. Accounts
 * live in the store and nothing is remembered here between requests.
 */
#include "gate_service.hpp"

#include <vector>

#include "account/account_checks.hpp"
#include "account/account_requests.hpp"
#include "account/gate_protocol.hpp"
#include "core/text_cut.hpp"
#include "password_hash.hpp"

namespace qggate {

using namespace qg::account;

namespace {

// Result codes of this gate. Recovery tells the two kinds of wrong answers
// apart: -1 when the first question, its answer or the birth date is wrong,
// -3 when only the second question or its answer is.
constexpr std::int32_t kRegisterNameTaken = 0;
constexpr std::int32_t kRegisterInvalid = -1;  // empty name or password, characters not allowed
constexpr std::int32_t kRegisterBanned = -2;
// One code covers an unknown account, a wrong old password and a wrong number of fields, so the
// reply does not tell whether the account exists.
constexpr std::int32_t kChangeWrongAccountOrPassword = -1;
constexpr std::int32_t kChangeLocked = -2;
constexpr std::int32_t kChangeUnusablePassword = -3;  // empty new password
constexpr std::int32_t kRecoverNoAccount = 0;
// Also sent when the request does not have exactly six fields.
constexpr std::int32_t kRecoverFirstAnswerOrBirthDay = -1;
constexpr std::int32_t kRecoverLocked = -2;
constexpr std::int32_t kRecoverSecondAnswer = -3;
constexpr std::int32_t kRecoverSwitchedOff = -4;

// The range '<' to '{' is codes 60 to 123, which makes 64 values, or six bits for each character.
// Empty text passes; HandleRequest has tested the length before.
bool IsCodedText(const std::string& text) {
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < '<' || code > '{') return false;
  }
  return true;
}

ServiceAnswer Answer(std::string reply, std::string log_line) {
  return {std::move(reply), std::move(log_line)};
}

ServiceAnswer NoReply(const std::string& why) { return {"", "ignored: " + why}; }

std::string Result(std::uint16_t ident, std::int32_t recog) {
  return " -> " + std::to_string(ident) + " " + std::to_string(recog);
}

}  // namespace

GateService::GateService(AccountStore& store, const ServiceOptions& options)
    : store_(store), options_(options), codec_(options.scramble_offset) {}

// Joins `body` to the coded header as it stands, so a caller must pass it already encoded, as
// RecoverPassword does.
std::string GateService::Reply(std::uint16_t ident, std::int32_t recog,
                               const std::string& body) const {
  return FrameReply(codec_.EncodeHeader(MakeHeader(ident, recog, 0, 0, 0)) + body);
}

std::string GateService::PasswordToKeep(const std::string& password) const {
  // Recovery sends the password itself back, so it is kept only while the
  // gate offers recovery; the salted hash serves every other check.
  return options_.recovery ? password : std::string();
}

ServiceAnswer GateService::HandleRequest(const std::string& coded) {
  if (coded.size() < kHeaderChars) return NoReply("request shorter than a header");
  if (!IsCodedText(coded)) return NoReply("request is not coded text");
  const TMessageHeader header = codec_.DecodeHeader(coded.substr(0, kHeaderChars));
  const std::string body = coded.substr(kHeaderChars);
  switch (header.Ident) {
    // The registration body stays coded here because it is two separately coded blocks; the other
    // two bodies are one text each and are decoded whole.
    case IdentNewAccount: return Register(body);
    case IdentChangePass: return ChangePassword(codec_.DecodeText(body));
    case IdentLostPass: return RecoverPassword(codec_.DecodeText(body));
    default: return NoReply("unknown request kind " + std::to_string(header.Ident));
  }
}

ServiceAnswer GateService::Register(const std::string& coded_body) {
  if (coded_body.size() != kAccountInfoChars + kAccountInfoExtraChars) {
    return NoReply("registration of " + std::to_string(coded_body.size()) + " characters");
  }
  const auto info = ReadAccountInfo(codec_.DecodeBlock(coded_body.substr(0, kAccountInfoChars)));
  const auto extra = ReadAccountInfoExtra(codec_.DecodeBlock(coded_body.substr(kAccountInfoChars)));
  if (!info || !extra) return NoReply("registration records do not read");

  // Lower-cased before any use, so the ban list, the key and later lookups agree: "Bob" and "bob"
  // are one account.
  const std::string account = qg::LowerAscii(info->Account);
  const std::string log = "register " + account;
  auto fail = [&](std::int32_t recog) {
    return Answer(Reply(IdentNewAccountFail, recog), log + Result(IdentNewAccountFail, recog));
  };
  if (account.empty() || !CheckAccountChars(account) || info->Password.empty()) {
    return fail(kRegisterInvalid);
  }
  if (store_.IsBanned(account)) return fail(kRegisterBanned);

  AccountRecord record;
  record.account = account;
  record.password = PasswordToKeep(info->Password);
  record.password_hash = HashPassword(info->Password);
  record.your_name = info->YourName;
  record.ssno = info->SSNo;
  record.phone = info->Phone;
  record.quiz1 = info->Quiz1;
  record.answer1 = info->Answer1;
  record.email = info->EMail;
  record.quiz2 = extra->Quiz2;
  record.answer2 = extra->Answer2;
  record.birthday = extra->BirthDay;
  record.mobphone = extra->MobPhone;
  // The insert itself reports a taken name, so there is no separate lookup beforehand.
  if (!store_.Insert(record)) return fail(kRegisterNameTaken);
  return Answer(Reply(IdentNewAccountOk, 0), log + Result(IdentNewAccountOk, 0));
}

// The body is account, old password and new password, parted by tabs. fields[0] is read before the
// count is tested, so SplitTabs must give at least one field even for an empty body.
ServiceAnswer GateService::ChangePassword(const std::string& body) {
  const std::vector<std::string> fields = SplitTabs(body);
  const std::string account = qg::LowerAscii(fields[0]);
  const std::string log = "change password of " + account;
  auto fail = [&](std::int32_t recog) {
    return Answer(Reply(IdentChangePassFail, recog), log + Result(IdentChangePassFail, recog));
  };
  // A tab pasted into a field gives more fields: that request names no
  // account we could trust.
  if (fields.size() != 3) return fail(kChangeWrongAccountOrPassword);
  const std::string& old_password = fields[1];
  const std::string& new_password = fields[2];

  const auto record = store_.Find(account);
  // The lock is reported only to someone who knows the password.
  if (!record || !VerifyPassword(old_password, record->password_hash)) {
    return fail(kChangeWrongAccountOrPassword);
  }
  if (record->locked) return fail(kChangeLocked);
  if (new_password.empty()) return fail(kChangeUnusablePassword);
  // Both forms are replaced together, or recovery would hand out the old password. With recovery
  // off the kept one becomes empty, which also clears a password stored earlier while recovery was
  // on.
  store_.SetPassword(account, PasswordToKeep(new_password), HashPassword(new_password));
  return Answer(Reply(IdentChangePassOk, 0), log + Result(IdentChangePassOk, 0));
}

ServiceAnswer GateService::RecoverPassword(const std::string& body) {
  const std::vector<std::string> fields = SplitTabs(body);
  const std::string account = qg::LowerAscii(fields[0]);
  const std::string log = "recover password of " + account;
  auto fail = [&](std::int32_t recog) {
    return Answer(Reply(IdentLostPassFail, recog), log + Result(IdentLostPassFail, recog));
  };
  // The fixed result wins over everything below, even over recovery being off, and the store is
  // not read.
  if (options_.recovery_recog) return fail(*options_.recovery_recog);
  if (!options_.recovery) return fail(kRecoverSwitchedOff);
  if (fields.size() != 6) return fail(kRecoverFirstAnswerOrBirthDay);

  const auto record = store_.Find(account);
  if (!record) return fail(kRecoverNoAccount);
  if (record->locked) return fail(kRecoverLocked);
  // Registered while recovery was off: there is nothing to give back.
  if (record->password.empty()) return fail(kRecoverSwitchedOff);

  const std::string& quiz1 = fields[1];
  const std::string& answer1 = fields[2];
  const std::string& quiz2 = fields[3];
  const std::string& answer2 = fields[4];
  const std::string& birthday = fields[5];
  // Questions must match exactly; answers are trimmed on the request's side only, and birth dates
  // are compared by their parts, not as text. CheckBirthDay comes first, so a requested date is
  // split only once it has passed. When both answers are wrong, this test decides and the result
  // is -1.
  if (quiz1 != record->quiz1 || qg::Trim(answer1) != record->answer1 ||
      !CheckBirthDay(birthday) || SplitBirthDay(birthday) != SplitBirthDay(record->birthday)) {
    return fail(kRecoverFirstAnswerOrBirthDay);
  }
  if (quiz2 != record->quiz2 || qg::Trim(answer2) != record->answer2) {
    return fail(kRecoverSecondAnswer);
  }
  return Answer(Reply(IdentLostPassOk, 0, codec_.EncodeText(record->password)),
                log + Result(IdentLostPassOk, 0));
}

}  // namespace qggate
