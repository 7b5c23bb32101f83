#include "app/list_pieces.hpp"

#include <algorithm>
#include <string>

namespace qg {
namespace {

constexpr std::string_view kStartTag = "<ServerList";
constexpr std::string_view kEndTag = "</ServerList";

bool EndsName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// The '>' that closes the tag whose name ends at `at`, passing over quoted
// attribute values; npos when there is none.
std::size_t TagClose(std::string_view text, std::size_t at) {
  char quote = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at;
    }
  }
  return std::string_view::npos;
}

// The name of the element that starts at `at` ('<'); empty when what starts
// there is no element (a comment, an end tag, ...).
std::string_view ElementName(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && !EndsName(text[end])) ++end;
  const std::string_view name = text.substr(at + 1, end - at - 1);
  if (name.empty() || name[0] == '!' || name[0] == '?' || name[0] == '/') return {};
  return name;
}

}  // namespace

std::optional<ListPieces> ProposePieces(std::string_view document, std::size_t parts) {
  if (parts < 2) return std::nullopt;
  const std::size_t start = document.find(kStartTag);
  if (start == std::string_view::npos || start + kStartTag.size() >= document.size() ||
      !EndsName(document[start + kStartTag.size()])) {
    return std::nullopt;
  }
  const std::size_t close = TagClose(document, start + kStartTag.size());
  if (close == std::string_view::npos || document[close - 1] == '/') return std::nullopt;  // <ServerList/>
  const std::size_t begin = close + 1;
  const std::size_t first = document.find('<', begin);
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view group = ElementName(document, first);
  if (group.empty()) return std::nullopt;
  const std::string group_end = "</" + std::string(group) + ">";

  // The cuts are placed by shares of all the bytes behind the start tag, so
  // that ServerList's end is looked for behind the last cut only: a search
  // over the whole content would cost a good part of what loading a piece
  // does. A share that falls behind ServerList finds no group's end there,
  // or one of another element, which the end tag's search or the loads
  // refuse.
  ListPieces pieces;
  pieces.name_at = start + 1;
  pieces.cuts.push_back(begin);
  const std::size_t rest = document.size() - begin;
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t share = begin + static_cast<std::size_t>(static_cast<unsigned long long>(rest) * k / parts);
    const std::size_t found = document.find(group_end, std::max(share, pieces.cuts.back()));
    if (found == std::string_view::npos) break;
    pieces.cuts.push_back(found + group_end.size());
  }
  const std::size_t end = document.find(kEndTag, pieces.cuts.back());
  if (end == std::string_view::npos) return std::nullopt;
  // A last piece of white space or text behind the last group holds nothing
  // to read.
  if (pieces.cuts.size() > 1 && document.find('<', pieces.cuts.back()) == end) pieces.cuts.pop_back();
  pieces.cuts.push_back(end);
  if (pieces.Count() < 2) return std::nullopt;
  return pieces;
}

}  // namespace qg
