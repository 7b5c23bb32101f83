/*
 * Pairs a server's addresses with its ports by cutting one comma-separated field off both texts
 * per round.
 */
#include "app/probe_targets.hpp"

#include "core/text_cut.hpp"

namespace qg {

namespace {
constexpr int kPairsPerEntry = 10;
constexpr long long kHighestPort = 65534;
}  // namespace

std::vector<ProbeTarget> ProbeTargets(const TLServerInfo& server) {
  std::vector<ProbeTarget> targets;
  for (const TLServerEntry& entry : server.Entries) {
    // Ends the whole walk, so later entries are not read either.
    if (entry.Addrs.empty()) break;
    std::string addresses = entry.Addrs;
    std::string ports = entry.Port;
    for (int pair = 0; pair < kPairsPerEntry; ++pair) {
      const Cut address = SplitField(addresses, ",");
      const Cut port_text = SplitField(ports, ",");
      addresses = address.rest;
      ports = port_text.rest;
      const long long port = ToNumber(port_text.token, -1);
      // Ends this entry only: "a,b" with "80" gives a:80, then b lacks a port. The range also
      // keeps the cast below lossless.
      if (address.token.empty() || port < 1 || port > kHighestPort) break;
      targets.push_back({address.token, static_cast<std::uint16_t>(port)});
    }
  }
  return targets;
}

}  // namespace qg
