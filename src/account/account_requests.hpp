#pragma once
// The requests of the three account dialogs, byte for byte, and their
// reading back (used by the test gate).
//
// Registration carries two fixed records of length-prefixed strings: a
// field of width n is one length byte, the text cut to n bytes (bytes, not
// characters: a Chinese character may be cut in half), then zeros. The two
// password requests carry one tab-separated text each.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "account/edcode.hpp"

namespace qg::account {

inline constexpr std::size_t kAccountInfoBytes = 158;
inline constexpr std::size_t kAccountInfoExtraBytes = 110;
// Coded sizes of the registration request's three blocks.
inline constexpr std::size_t kAccountInfoChars = 211;
inline constexpr std::size_t kAccountInfoExtraChars = 147;
inline constexpr std::size_t kNewAccountRequestChars =
    kHeaderChars + kAccountInfoChars + kAccountInfoExtraChars;  // 374

// The identity number every registration carries.
inline constexpr char kFixedIdentityNumber[] = "650101-1455111";

struct TAccountInfo {
  std::string Account;   // width 16, lower-cased
  std::string Password;  // width 20
  std::string YourName;  // width 12
  std::string SSNo;      // width 18
  std::string Phone;     // width 14
  std::string Quiz1;     // width 20
  std::string Answer1;   // width 20, trimmed
  std::string EMail;     // width 30, trimmed
};

struct TAccountInfoExtra {
  std::string Quiz2;     // width 20
  std::string Answer2;   // width 20, trimmed
  std::string BirthDay;  // width 10
  std::string MobPhone;  // width 14
  // 42 reserved zero bytes follow.
};

// 158 and 110 bytes, zero-filled, each text cut to its width.
std::string AccountInfoBytes(const TAccountInfo& info);
std::string AccountInfoExtraBytes(const TAccountInfoExtra& extra);
// Reads the records back; nothing when the size is wrong or a length byte
// exceeds its field's width.
std::optional<TAccountInfo> ReadAccountInfo(const std::string& bytes);
std::optional<TAccountInfoExtra> ReadAccountInfoExtra(const std::string& bytes);

// The registration dialog's fields, as typed.
struct RegistrationForm {
  std::string account;       // edt_EdNewId
  std::string password;      // edt_EdPasswd (only compared)
  std::string new_password;  // edt_EdNewPasswd (sent)
  std::string your_name;     // edt_EdYourName
  std::string ssno = kFixedIdentityNumber;  // edt_EdSSNo
  std::string birthday;      // edt_EdBirthDay
  std::string quiz1;         // edt_EdQuiz1
  std::string answer1;       // edt_EdAnswer1
  std::string quiz2;         // edt_EdQuiz2
  std::string answer2;       // edt_EdAnswer2
  std::string email;         // edt_EdEMail
  std::string phone;         // edt_EdPhone
  std::string mob_phone;     // edt_EdMobPhone
};

struct ChangePassForm {
  std::string name;       // EditName
  std::string old_pass;   // EditOldPass
  std::string new_pass;   // EditNewPass
  std::string new_pass2;  // EditNewPass2 (only compared)
};

struct LostPassForm {
  std::string name;      // EditName
  std::string quiz1;     // EditTW1
  std::string answer1;   // EditHD1
  std::string quiz2;     // EditTW2
  std::string answer2;   // EditHD2
  std::string birthday;  // EditBD
};

// The records as the registration dialog fills them: the account
// lower-cased, Answer1, Answer2 and EMail trimmed, the rest as typed.
TAccountInfo MakeAccountInfo(const RegistrationForm& form);
TAccountInfoExtra MakeAccountInfoExtra(const RegistrationForm& form);

// "account\told\tnew", as typed: no lower-casing, trimming or escaping.
std::string ChangePassText(const ChangePassForm& form);
// Six fields joined by tabs, as typed.
std::string LostPassText(const LostPassForm& form);

// Splits a request text at every tab (empty fields kept).
std::vector<std::string> SplitTabs(const std::string& text);

// Coded requests, ready for GateSession::SendFramed. Each part is a block of
// its own: registration is 16 + 211 + 147 = 374 characters.
std::string CodedNewAccountRequest(const Codec& codec, const RegistrationForm& form);
std::string CodedChangePassRequest(const Codec& codec, const ChangePassForm& form);
std::string CodedLostPassRequest(const Codec& codec, const LostPassForm& form);

}  // namespace qg::account
