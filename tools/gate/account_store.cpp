/*
 * Keeps accounts and banned names in an SQLite database file. The constructor opens or creates the
 * file, sets the lock timeout and makes sure the tables exist; after that each operation prepares
 * a short-lived Statement, binds its texts, steps it and lets the destructor finalize it. SQLite
 * errors surface as std::runtime_error, while an account that exists already or cannot be found is
 * reported through the return value.
 */
#include "account_store.hpp"

#include <sqlite3.h>

#include <initializer_list>
#include <stdexcept>

namespace qggate {

namespace {

// One prepared statement; parameters are bound, never pasted into the SQL.
class Statement {
 public:
  // When prepare fails the constructor throws and the destructor does not run; nothing leaks,
  // because SQLite leaves the statement null on error.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail("prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same handle a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Texts go to the placeholders in order, counted from 1 as SQLite does. SQLITE_TRANSIENT makes
  // SQLite take its own copy, which Insert needs: its temporary strings are gone before it calls
  // Step.
  Statement& Bind(std::initializer_list<std::string> texts) {
    int index = 1;
    for (const std::string& text : texts) {
      if (sqlite3_bind_text(stmt_, index++, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail("bind");
      }
    }
    return *this;
  }

  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail("step");
    return false;
  }

  // A null pointer stands for NULL or an empty value, and both become an empty string. The length
  // comes from SQLite, so zero bytes inside the text are kept.
  std::string Text(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return bytes ? std::string(bytes, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  long long Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("database ") + what + " failed: " + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied first because SQLite's buffer must be freed before the throw.
    const std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("database setup failed: " + text);
  }
}

// Runs at every open, so each statement has to tolerate what is there already. It also puts the
// two built-in banned names back if they were removed.
constexpr char kSchema[] = R"(
  CREATE TABLE IF NOT EXISTS accounts(
    account TEXT PRIMARY KEY, password TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL, your_name TEXT, ssno TEXT, phone TEXT,
    quiz1 TEXT, answer1 TEXT, email TEXT, quiz2 TEXT, answer2 TEXT,
    birthday TEXT, mobphone TEXT, locked INTEGER NOT NULL DEFAULT 0);
  CREATE TABLE IF NOT EXISTS banned_names(name TEXT PRIMARY KEY);
  INSERT OR IGNORE INTO banned_names(name) VALUES ('admin'), ('gm');
)";

}  // namespace

// sqlite3_close refuses while statements are open; each Statement here ends within the method that
// made it, so none is left by then.
void AccountStore::Closer::operator()(sqlite3* db) const { sqlite3_close(db); }

AccountStore::AccountStore(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
  // SQLite usually hands out a handle even when opening fails. Storing it before the check lets
  // db_ close it when the constructor throws.
  db_.reset(db);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("cannot open database " + path + ": " +
                             (db ? sqlite3_errmsg(db) : "out of memory"));
  }
  // Tests write to the file while the gate runs; wait for their locks.
  sqlite3_busy_timeout(db, 5000);
  // Comes after the timeout so that the setup also waits for a lock instead of failing at once.
  Exec(db, kSchema);
}

AccountStore::~AccountStore() = default;

void AccountStore::AddBanned(const std::string& name) {
  Statement(db_.get(), "INSERT OR IGNORE INTO banned_names(name) VALUES (?)").Bind({name}).Step();
}

bool AccountStore::IsBanned(const std::string& account) {
  return Statement(db_.get(), "SELECT 1 FROM banned_names WHERE name = ?").Bind({account}).Step();
}

bool AccountStore::Insert(const AccountRecord& r) {
  // The 13 placeholders follow the order of the Bind list below. The locked column is a fixed 0,
  // so a new account starts unlocked whatever r.locked says.
  Statement insert(db_.get(),
                   "INSERT OR IGNORE INTO accounts(account, password, password_hash, your_name, "
                   "ssno, phone, quiz1, answer1, email, quiz2, answer2, birthday, mobphone, locked) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
  insert.Bind({r.account, r.password, r.password_hash, r.your_name, r.ssno, r.phone, r.quiz1,
               r.answer1, r.email, r.quiz2, r.answer2, r.birthday, r.mobphone});
  insert.Step();
  // An account name that is already taken makes OR IGNORE skip the row, which leaves the change
  // count at 0 and gives false.
  return sqlite3_changes(db_.get()) == 1;
}

std::optional<AccountRecord> AccountStore::Find(const std::string& account) {
  Statement select(db_.get(),
                   "SELECT account, password, password_hash, your_name, ssno, phone, quiz1, "
                   "answer1, email, quiz2, answer2, birthday, mobphone, locked "
                   "FROM accounts WHERE account = ?");
  if (!select.Bind({account}).Step()) return std::nullopt;
  AccountRecord r;
  // The order must match the SELECT list, since columns are assigned by position. After these 13
  // texts the counter stands at 13, the index of locked.
  std::string* texts[] = {&r.account, &r.password, &r.password_hash, &r.your_name, &r.ssno,
                          &r.phone,   &r.quiz1,    &r.answer1,       &r.email,     &r.quiz2,
                          &r.answer2, &r.birthday, &r.mobphone};
  int column = 0;
  for (std::string* text : texts) *text = select.Text(column++);
  r.locked = select.Integer(column) != 0;
  return r;
}

// One UPDATE sets both columns, so they cannot get out of step. An unknown account matches no row
// and passes without an error.
void AccountStore::SetPassword(const std::string& account, const std::string& kept_password,
                               const std::string& password_hash) {
  Statement(db_.get(), "UPDATE accounts SET password = ?, password_hash = ? WHERE account = ?")
      .Bind({kept_password, password_hash, account})
      .Step();
}

}  // namespace qggate
