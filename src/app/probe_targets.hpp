#pragma once
// Which gates the status probe of a server tries: for each stored entry in
// order, up to ten pairs of an address and a port taken from its
// comma-separated Addrs and Port texts.
#include <cstdint>
#include <string>
#include <vector>

#include "app/server_list.hpp"

namespace qg {

struct ProbeTarget {
  std::string address;  // a dotted address or a host name
  std::uint16_t port = 0;

  bool operator==(const ProbeTarget&) const = default;
};

// The entries are read up to the first one with empty Addrs. Within an
// entry, pairs are taken until ten are taken or one has an empty address or
// a port that is not a whole number in 1..65534 (so a missing port ends the
// entry, and 65535 is never probed).
std::vector<ProbeTarget> ProbeTargets(const TLServerInfo& server);

}  // namespace qg
