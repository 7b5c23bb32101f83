// The server list document, as the cache file holds it: the parse never
// fails on its own account, and what it stores respects every capacity.
#include <cstdlib>

#include "app/probe_targets.hpp"
#include "app/server_list.hpp"
#include "support/fuzz_input.hpp"

namespace {

void CheckCapacities(const qg::ParsedList& list) {
  for (const qg::ServerGroup& group : list.groups) {
    for (const auto& server : group.Servers) {
      if (server->Name.size() > 60) std::abort();
      for (const qg::TLServerEntry& entry : server->Entries) {
        if (entry.Name.size() > 24 || entry.Addrs.size() > 150 || entry.Port.size() > 80) std::abort();
      }
      qg::ProbeTargets(*server);  // what a click on the server would probe
    }
  }
  for (const qg::TUpdateItem& item : list.items) {
    if (item.DisplayName.size() > 60 || item.SDir.size() > 100 || item.FName.size() > 40 ||
        item.DUrl.size() > 100 || item.MD5.size() > 255 || item.ID.size() > 32) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string document(qg::fuzz::AsText(data, size));
  qg::WebAddresses web;
  const qg::ParsedList list = qg::ParseServerList(document, web);
  if (list.complete && !list.loaded) std::abort();
  CheckCapacities(list);
  // A second parse over the same addresses (a list fetched again) behaves alike.
  const qg::ParsedList again = qg::ParseServerList(document, web);
  if (again.complete != list.complete || again.items.size() != list.items.size()) std::abort();
  return 0;
}
