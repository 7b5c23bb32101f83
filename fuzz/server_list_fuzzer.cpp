// The server list document, as the cache file holds it: the parse never
// fails on its own account, what it stores respects every capacity,
// reading the servers on several threads (a long list loaded in pieces, cut
// between its groups) gives what one reader gives, and
// what a scan of the raw text decodes ahead is what the decoder gives for
// the value the XML reader finds there.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/config_codec.hpp"
#include "app/predecoded_values.hpp"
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

// The shape of what a parse kept: enough to tell a different stopping place.
std::string Shape(const qg::ParsedList& list) {
  std::string shape = list.error + "|" + std::to_string(list.items.size());
  for (const qg::ServerGroup& group : list.groups) {
    shape += "|" + group.Name + (group.Expanded ? "+" : "-") + std::to_string(group.Servers.size());
    if (!group.Servers.empty()) shape += group.Servers.back()->Entries[0].Name;
  }
  return shape;
}

void CheckThreadsChangeNothing(const std::string& document, const qg::ParsedList& one_thread) {
  std::string error_one;
  const std::optional<std::string> form_one = qg::CanonicalListForm(document, &error_one, 1);
  for (unsigned threads : {2u, 3u}) {
    qg::WebAddresses web;
    if (Shape(qg::ParseServerList(document, web, threads)) != Shape(one_thread)) std::abort();
    std::string error;
    if (qg::CanonicalListForm(document, &error, threads) != form_one || error != error_one) std::abort();
  }
}

// Every attribute the XML reader finds, looked up in two scanned slices
// (cut at `cut`): when a slice has it, it holds what the decoder gives.
void CheckValuesDecodedAhead(const std::string& document, std::size_t cut) {
  cut = std::min(cut, document.size());
  qg::DecodedSlice slices[2];
  slices[0].Scan(document, 0, cut);
  slices[1].Scan(document, cut, document.size());
  std::string text = document;
  pugi::xml_document doc;
  if (!doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default | pugi::parse_embed_pcdata)) return;
  std::size_t hints[2] = {0, 0};
  for (pugi::xml_node node = doc.first_child(); node;) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
      const std::string_view value = attribute.value();
      const auto at = reinterpret_cast<std::uintptr_t>(value.data()) - reinterpret_cast<std::uintptr_t>(text.data());
      if (at >= text.size()) continue;  // not in the buffer (a converted encoding)
      const int slice = at < cut ? 0 : 1;
      const std::optional<std::string_view> ahead = slices[slice].Find(at, value, hints[slice]);
      if (ahead && *ahead != qg::DecodeConfigValue(value.data(), value.size())) std::abort();
    }
    // Depth first, in document order.
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string document(qg::fuzz::AsText(data, size));
  qg::WebAddresses web;
  const qg::ParsedList list = qg::ParseServerList(document, web, 1);
  if (list.complete && !list.loaded) std::abort();
  CheckThreadsChangeNothing(document, list);
  CheckValuesDecodedAhead(document, size > 0 ? size * data[0] / 256 : 0);
  CheckCapacities(list);
  // A second parse over the same addresses (a list fetched again) behaves alike.
  const qg::ParsedList again = qg::ParseServerList(document, web);
  if (again.complete != list.complete || again.items.size() != list.items.size()) std::abort();
  return 0;
}
