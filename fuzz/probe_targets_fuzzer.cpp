// The gates a click on a server probes, from the entries' Addrs and Port
// texts of the server list: the input holds up to eight entries, one per
// line, each "addresses TAB ports".
#include <cstdlib>

#include "app/probe_targets.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qg::TLServerInfo server;
  const std::vector<std::string> lines = qg::fuzz::SplitOn(qg::fuzz::AsText(data, size), "\n", 8);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> fields = qg::fuzz::SplitOn(lines[i], "\t", 2);
    server.Entries[i].Name = "entry";
    server.Entries[i].Addrs = fields[0];
    server.Entries[i].Port = fields.size() > 1 ? fields[1] : "";
  }
  const std::vector<qg::ProbeTarget> targets = qg::ProbeTargets(server);
  if (targets.size() > 8 * 10) std::abort();
  for (const qg::ProbeTarget& target : targets) {
    if (target.address.empty() || target.port == 0 || target.port == 65535) std::abort();
  }
  return 0;
}
