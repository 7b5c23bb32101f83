#pragma once
// The check a keyed launcher puts every server list through: a fetched list
// before it replaces the cache file (as the update worker's ListAcceptor),
// and the cache file before it is parsed. A list passes when it carries a
// valid signature by the network's key and a serial no lower than that of
// the last list accepted; accepting a list stores its serial in a small file
// beside the settings, one per network id.
#include <cstdint>
#include <string>

#include "app/list_signature.hpp"
#include "platform/path.hpp"
#include "update/list_fetch.hpp"

namespace qg {

// Where the serial of network `network_id` is kept: `settings_dir` (ending
// in "\") + "questgate." + network_id + ".serial".
Path ListSerialPath(const Path& settings_dir, const std::string& network_id);

class ListGuard : public ListAcceptor {
 public:
  ListGuard(const ListPublicKey& key, Path serial_path);

  // The serial of the last accepted list; 0 when none was accepted yet or the
  // file does not hold a number.
  std::uint64_t AcceptedSerial() const;

  // Verifies `document` against the key and the accepted serial.
  ListCheck Check(const std::string& document) const;

  // Check, and for a list that passes, records its serial when it is higher
  // than the one stored. Throws std::runtime_error when the serial file
  // cannot be written.
  bool Accept(const std::string& document, std::string& refusal) override;

 private:
  ListPublicKey key_;
  Path serial_path_;
};

}  // namespace qg
