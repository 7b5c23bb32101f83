#pragma once
// Where a long server list can be cut so that its groups load on several
// threads: the XML reader loads each piece of ServerList's content on its own
// and the rest of the document (the outline) apart. This only proposes the
// cut, from a quick look for the usual end tag of a group; the list reader
// accepts it only when every piece and the outline load cleanly, which proves
// that each cut lies between two groups (see ReadListInPieces), and loads the
// document whole otherwise.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace qg {

struct ListPieces {
  std::size_t name_at = 0;  // where the name in ServerList's start tag begins
  // Piece k is document[cuts[k], cuts[k + 1]). The first cut is just past
  // ServerList's start tag, the last where its end tag begins; the others are
  // just past a group's end tag.
  std::vector<std::size_t> cuts;

  std::size_t Count() const { return cuts.size() - 1; }
  std::size_t ContentBegin() const { return cuts.front(); }
  std::size_t ContentEnd() const { return cuts.back(); }
};

// Up to `parts` pieces of about equal size, each cut just past the first
// "</NAME>" at or behind its share of the bytes, where NAME is the name of
// the first element in ServerList. Nothing when ServerList is not found,
// holds no element, or fewer than two pieces come out.
std::optional<ListPieces> ProposePieces(std::string_view document, std::size_t parts);

}  // namespace qg
