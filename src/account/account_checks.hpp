#pragma once
// Input checks and reply messages of the three account dialogs, as pure
// functions: the dialogs only carry out the verdicts (show the message, beep,
// move the focus, send) so every rule lives here once.
#include <string>

#include "account/account_requests.hpp"
#include "account/edcode.hpp"
#include "account/gate_protocol.hpp"

namespace qg::account {

// True when every byte is a digit, an ASCII letter or '_'; "" passes. The
// registration picture is named after the account, so this check is also
// what keeps that file name free of path characters.
bool CheckAccountChars(const std::string& account);

// Year, month and day split at "/" (empty parts skipped, text after the day
// ignored); a part that is no integer counts as 0.
struct BirthDay {
  long long year = 0;
  long long month = 0;
  long long day = 0;
  bool operator==(const BirthDay&) const = default;
};
BirthDay SplitBirthDay(const std::string& text);
// 1890 < year < 2102, month 1..12, day 1..31 (not checked against the month).
bool CheckBirthDay(const std::string& text);

// What a typed character does in an editable field of the account dialogs.
enum class KeyAction {
  kKeep,    // goes into the field
  kDrop,    // '~', '\'' and the blank never reach a field
  kSubmit,  // Enter: dropped, runs the dialog's OK routine
};
KeyAction FilterKey(unsigned int character);

// The outcome of a dialog's input check: either send, or show `message` (if
// any), beep (if asked) and move the focus to `focus`.
template <typename FieldId>
struct InputVerdict {
  bool send = false;
  FieldId focus{};
  std::string message;  // message box text; "" for none
  bool beep = false;
};

inline constexpr char kCheckCaption[] = "提示信息";

enum class RegField {
  kNewId, kPasswd, kNewPasswd, kYourName, kSSNo, kBirthDay, kQuiz1, kAnswer1,
  kQuiz2, kAnswer2, kEMail, kPhone, kMobPhone,
};
enum class ChangePassField { kName, kOldPass, kNewPass, kNewPass2 };
enum class LostPassField { kName, kTW1, kHD1, kTW2, kHD2, kBD };

InputVerdict<RegField> CheckRegistration(const RegistrationForm& form);
InputVerdict<ChangePassField> CheckChangePass(const ChangePassForm& form);
InputVerdict<LostPassField> CheckLostPass(const LostPassForm& form);

// What a dialog does with a decoded reply.
struct ReplyAction {
  enum class Kind {
    kIgnore,    // not a reply of this dialog
    kSuccess,   // show the message, then finish (registration, change)
    kFailure,   // show the message, stay open
    kPassword,  // recovery: show `password` in Edit6, no message
  };
  Kind kind = Kind::kIgnore;
  std::string caption;
  std::string text;
  bool clear_account = false;  // registration: name taken, empty the account field
  std::string password;
};

// `account_as_typed` goes into the "name taken" text unchanged.
ReplyAction RegistrationReply(const TMessageHeader& header, const std::string& account_as_typed);
ReplyAction ChangePassReply(const TMessageHeader& header);
ReplyAction LostPassReply(const Codec& codec, const TMessageHeader& header,
                          const std::string& coded_body);

}  // namespace qg::account
