/*
 * Builds the coded request strings of the three dialogs and can read their contents back. A
 * registration form becomes two fixed-size records, laid out by field tables that the writer and
 * the reader share, so an offset or width is changed in one place for both. The two password forms
 * become tab-joined texts instead. A finished request is the coded header followed by its
 * separately coded parts, with nothing between them.
 */
#include "account/account_requests.hpp"

#include "account/gate_protocol.hpp"
#include "core/text_cut.hpp"

namespace qg::account {

namespace {

// One length-prefixed string field of a fixed record.
template <typename Record>
struct Field {
  // A member pointer lets one loop in WriteRecord and ReadRecord serve both record types.
  std::string Record::*member;
  std::size_t offset;
  std::size_t width;  // text bytes; the field takes width + 1
};

// Each offset is the previous offset plus its width plus one length byte: 0 + 16 + 1 = 17, then 17
// + 20 + 1 = 38. The last field ends at 127 + 30 + 1 = 158, the record size. A changed width
// therefore moves all later offsets.
const Field<TAccountInfo> kAccountInfoFields[] = {
    {&TAccountInfo::Account, 0, 16},   {&TAccountInfo::Password, 17, 20},
    {&TAccountInfo::YourName, 38, 12}, {&TAccountInfo::SSNo, 51, 18},
    {&TAccountInfo::Phone, 70, 14},    {&TAccountInfo::Quiz1, 85, 20},
    {&TAccountInfo::Answer1, 106, 20}, {&TAccountInfo::EMail, 127, 30},
};

// The last field ends at 53 + 14 + 1 = 68, leaving 42 bytes of the 110 that WriteRecord never
// touches.
const Field<TAccountInfoExtra> kAccountInfoExtraFields[] = {
    {&TAccountInfoExtra::Quiz2, 0, 20},
    {&TAccountInfoExtra::Answer2, 21, 20},
    {&TAccountInfoExtra::BirthDay, 42, 10},
    {&TAccountInfoExtra::MobPhone, 53, 14},
};

template <typename Record, std::size_t N>
std::string WriteRecord(const Record& record, const Field<Record> (&fields)[N], std::size_t size) {
  std::string bytes(size, '\0');
  for (const auto& field : fields) {
    const std::string& text = record.*field.member;
    // A 20-byte account in a field of width 16 is stored as length 16 and its first 16 bytes. The
    // widths stay far below 256, so the length fits its byte.
    const std::size_t length = text.size() < field.width ? text.size() : field.width;
    bytes[field.offset] = static_cast<char>(length);
    // Replaces as many bytes as it inserts; the string keeps its size and the later offsets stay
    // valid.
    bytes.replace(field.offset + 1, length, text, 0, length);
  }
  return bytes;
}

template <typename Record, std::size_t N>
std::optional<Record> ReadRecord(const std::string& bytes, const Field<Record> (&fields)[N],
                                 std::size_t size) {
  // Checked before any indexing, because the table's offsets are valid only for a record of this
  // size.
  if (bytes.size() != size) return std::nullopt;
  Record record;
  for (const auto& field : fields) {
    // Read as unsigned, so a byte such as 200 is seen as too long instead of as a negative number.
    const auto length = static_cast<std::uint8_t>(bytes[field.offset]);
    if (length > field.width) return std::nullopt;
    record.*field.member = bytes.substr(field.offset + 1, length);
  }
  return record;
}

std::string JoinTabs(std::initializer_list<const std::string*> fields) {
  std::string text;
  // Testing whether text is empty would not do: an empty first field still needs its tab, or the
  // later fields would move up.
  bool first = true;
  for (const std::string* field : fields) {
    if (!first) text += '\t';
    text += *field;
    first = false;
  }
  return text;
}

}  // namespace

std::string AccountInfoBytes(const TAccountInfo& info) {
  return WriteRecord(info, kAccountInfoFields, kAccountInfoBytes);
}

std::string AccountInfoExtraBytes(const TAccountInfoExtra& extra) {
  return WriteRecord(extra, kAccountInfoExtraFields, kAccountInfoExtraBytes);
}

std::optional<TAccountInfo> ReadAccountInfo(const std::string& bytes) {
  return ReadRecord(bytes, kAccountInfoFields, kAccountInfoBytes);
}

std::optional<TAccountInfoExtra> ReadAccountInfoExtra(const std::string& bytes) {
  return ReadRecord(bytes, kAccountInfoExtraFields, kAccountInfoExtraBytes);
}

TAccountInfo MakeAccountInfo(const RegistrationForm& form) {
  TAccountInfo info;
  info.Account = LowerAscii(form.account);
  // CheckRegistration has already required both password fields to be equal, so either would carry
  // the same text.
  info.Password = form.new_password;
  info.YourName = form.your_name;
  info.SSNo = form.ssno;
  info.Phone = form.phone;
  info.Quiz1 = form.quiz1;
  info.Answer1 = Trim(form.answer1);
  info.EMail = Trim(form.email);
  return info;
}

TAccountInfoExtra MakeAccountInfoExtra(const RegistrationForm& form) {
  TAccountInfoExtra extra;
  extra.Quiz2 = form.quiz2;
  extra.Answer2 = Trim(form.answer2);
  extra.BirthDay = form.birthday;
  extra.MobPhone = form.mob_phone;
  return extra;
}

std::string ChangePassText(const ChangePassForm& form) {
  return JoinTabs({&form.name, &form.old_pass, &form.new_pass});
}

std::string LostPassText(const LostPassForm& form) {
  return JoinTabs({&form.name, &form.quiz1, &form.answer1, &form.quiz2, &form.answer2,
                   &form.birthday});
}

std::vector<std::string> SplitTabs(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', start);
    // The part after the last tab counts as well: n tabs give n + 1 fields, and "" gives one empty
    // field.
    fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::string CodedNewAccountRequest(const Codec& codec, const RegistrationForm& form) {
  // Each part is coded alone because the bit groups and the scramble position restart with every
  // call. Coding the joined bytes would yield different characters, which a block-by-block reader
  // could not decode.
  return codec.EncodeHeader(MakeHeader(IdentNewAccount, 0, 0, 0, 0)) +
         codec.EncodeBlock(AccountInfoBytes(MakeAccountInfo(form))) +
         codec.EncodeBlock(AccountInfoExtraBytes(MakeAccountInfoExtra(form)));
}

std::string CodedChangePassRequest(const Codec& codec, const ChangePassForm& form) {
  return codec.EncodeHeader(MakeHeader(IdentChangePass, 0, 0, 0, 0)) +
         codec.EncodeText(ChangePassText(form));
}

std::string CodedLostPassRequest(const Codec& codec, const LostPassForm& form) {
  return codec.EncodeHeader(MakeHeader(IdentLostPass, 0, 0, 0, 0)) +
         codec.EncodeText(LostPassText(form));
}

}  // namespace qg::account
