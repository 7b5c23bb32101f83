#pragma once
// The gate's accounts in an SQLite file. Texts are stored as the launcher's
// GBK bytes. Tests may edit the file while the gate runs (for instance to
// lock an account): every call reads the current rows.
//
//   accounts(account PRIMARY KEY   -- lower-cased
//            password              -- the password itself, kept only while
//                                      the gate offers recovery, else ''
//            password_hash         -- salted PBKDF2 hash, used for every check
//            your_name, ssno, phone, quiz1, answer1, email,
//            quiz2, answer2, birthday, mobphone,
//            locked INTEGER)       -- non-zero: refused for change and recovery
//   banned_names(name PRIMARY KEY) -- lower-cased names nobody may register
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace qggate {

struct AccountRecord {
  std::string account;
  std::string password;
  std::string password_hash;
  std::string your_name;
  std::string ssno;
  std::string phone;
  std::string quiz1;
  std::string answer1;
  std::string email;
  std::string quiz2;
  std::string answer2;
  std::string birthday;
  std::string mobphone;
  bool locked = false;
};

class AccountStore {
 public:
  // Opens or creates the file and its tables; "admin" and "gm" start banned.
  // Throws std::runtime_error naming the file when it cannot.
  explicit AccountStore(const std::string& path);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  void AddBanned(const std::string& name);
  bool IsBanned(const std::string& account);

  // False when the account exists already.
  bool Insert(const AccountRecord& record);
  std::optional<AccountRecord> Find(const std::string& account);
  void SetPassword(const std::string& account, const std::string& kept_password,
                   const std::string& password_hash);

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace qggate
