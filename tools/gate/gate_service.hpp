#pragma once
// What the gate answers to each request: decodes the coded text of one
// frame, consults the account store and gives the framed reply (or none).
#include <cstdint>
#include <optional>
#include <string>

#include "account/edcode.hpp"
#include "account_store.hpp"

namespace qggate {

struct ServiceOptions {
  std::uint8_t scramble_offset = 0;
  bool recovery = true;                       // --no-recovery turns it off
  std::optional<std::int32_t> recovery_recog; // --recovery-recog N: fail every recovery with N
};

struct ServiceAnswer {
  std::string reply;     // framed reply to send; "" for none
  std::string log_line;  // one line for the log; never holds a password
};

class GateService {
 public:
  GateService(AccountStore& store, const ServiceOptions& options);

  // `coded` is a request frame's text after its sequence digit.
  ServiceAnswer HandleRequest(const std::string& coded);

 private:
  ServiceAnswer Register(const std::string& coded);
  ServiceAnswer ChangePassword(const std::string& body);
  ServiceAnswer RecoverPassword(const std::string& body);
  std::string Reply(std::uint16_t ident, std::int32_t recog, const std::string& body = {}) const;
  std::string PasswordToKeep(const std::string& password) const;

  AccountStore& store_;
  ServiceOptions options_;
  qg::account::Codec codec_;
};

}  // namespace qggate
