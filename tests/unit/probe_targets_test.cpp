/*
 * Pins how the entries of a server become the address and port pairs to probe. In each entry the
 * comma-separated lists are split, empty pieces dropped, and the rest paired by position. A port
 * that is missing, no number or outside 1 to 65534 ends its entry, while an entry with empty Addrs
 * ends the whole server.
 */
#include "app/probe_targets.hpp"

#include <gtest/gtest.h>

namespace qg {
namespace {

TLServerInfo ServerWith(std::initializer_list<TLServerEntry> entries) {
  // Fills the slots from the front and leaves the others at their defaults. There is no bounds
  // check: pass at most as many entries as the server has slots.
  TLServerInfo server;
  std::size_t i = 0;
  for (const TLServerEntry& entry : entries) server.Entries[i++] = entry;
  return server;
}

TEST(ProbeTargets, PairsAddressesWithPortsPerEntry) {
  struct Case {
    const char* what;
    TLServerInfo server;
    std::vector<ProbeTarget> expected;
  };
  const Case cases[] = {
      {"one gate", ServerWith({{"a", "1.1.1.1", "7000"}}), {{"1.1.1.1", 7000}}},
      {"a missing second port ends the entry",
       ServerWith({{"a", "1.1.1.1,2.2.2.2", "7000"}, {"b", "3.3.3.3", "7100"}}),
       {{"1.1.1.1", 7000}, {"3.3.3.3", 7100}}},
      {"empty fields vanish", ServerWith({{"a", ",,1.1.1.1,,2.2.2.2", "7000,,,7001"}}),
       {{"1.1.1.1", 7000}, {"2.2.2.2", 7001}}},
      {"65534 is probed", ServerWith({{"a", "1.1.1.1", "65534"}}), {{"1.1.1.1", 65534}}},
      {"65535 is not", ServerWith({{"a", "1.1.1.1,2.2.2.2", "65535,7000"}}), {}},
      {"0 is not", ServerWith({{"a", "1.1.1.1", "0"}, {"b", "2.2.2.2", "1"}}), {{"2.2.2.2", 1}}},
      {"a port that is no number ends the entry", ServerWith({{"a", "1.1.1.1,2.2.2.2", "70x0,7001"}}), {}},
      {"host names are kept", ServerWith({{"a", "gate.example", "7000"}}), {{"gate.example", 7000}}},
      {"an entry with empty Addrs ends the server",
       ServerWith({{"a", "1.1.1.1", "7000"}, {"b", "", ""}, {"c", "3.3.3.3", "7000"}}),
       {{"1.1.1.1", 7000}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeTargets(c.server), c.expected) << c.what;
}

TEST(ProbeTargets, AtMostTenPairsPerEntryAndEightEntries) {
  // Twelve pairs per entry, two above the limit, and a comma at the end. Eight entries of ten give
  // 80.
  std::string addresses, ports;
  for (int i = 0; i < 12; ++i) {
    addresses += "10.0.0." + std::to_string(i) + ",";
    ports += std::to_string(7000 + i) + ",";
  }
  TLServerInfo server;
  for (TLServerEntry& entry : server.Entries) entry = {"e", addresses, ports};

  const std::vector<ProbeTarget> targets = ProbeTargets(server);
  ASSERT_EQ(targets.size(), 80u);
  // Index 9 is the tenth and last pair of the first entry.
  EXPECT_EQ(targets[9], (ProbeTarget{"10.0.0.9", 7009}));
  EXPECT_EQ(targets[10], (ProbeTarget{"10.0.0.0", 7000}));  // the next entry starts over
}

}  // namespace
}  // namespace qg
