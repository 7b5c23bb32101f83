#pragma once
// The server list document: groups of servers with their gate entries, the
// network's web addresses and the update items.
#include <optional>
#include <string>

#include "core/list_records.hpp"

namespace qg {

// Text cut to `n` bytes (a Chinese character may be cut in half), the way
// every fixed-capacity field stores it.
std::string CutTo(const std::string& text, std::size_t n);

// Element name of a web address key in the document's Url element.
const char* WebKeyName(WebKey key);

// What one parse of the cached list produced. A parse that stops at an error
// keeps everything built before it.
struct ParsedList {
  bool loaded = false;     // the document was read (well-formed, has a root)
  // The whole document was read without an error. False as well when
  // ServerList is missing or empty: then nothing else is read, and the
  // browser is not navigated.
  bool complete = false;
  std::string error;       // why the parse stopped, for diagnostics
  std::vector<ServerGroup> groups;
  std::vector<TUpdateItem> items;  // kept items in document order
  // For reports: the place of each kept item among UpDate's elements (from
  // 0), and the places of the items dropped for their Check value.
  std::vector<std::size_t> item_places;
  std::vector<std::size_t> dropped_items;
};

// Parses the document text. Only elements count as children of the
// containers (ServerList, groups, servers, Url, UpDate); comments, processing
// instructions and stray text between them are passed over. The text of an
// entry, item or Url element is its text and CDATA content with surrounding
// white space removed; an element child in its place is an error. `web` is updated in place: only the keys found
// with a non-empty text change, so keys missing from this list keep their
// earlier values.
//
// `threads`: how many threads may load and read the servers (the calling one
// among them; all are done when the parse returns). A list is loaded in
// pieces cut between its groups, one thread each, where that is sure to read
// as the whole document does, and whole otherwise. 0 lets the parse choose
// from the machine's cores and the list's length; another number is used as
// given, however short the list; 1 loads and reads on the calling thread
// alone. The result is the same whatever the number.
ParsedList ParseServerList(const std::string& document, WebAddresses& web, unsigned threads = 0);

// The canonical form of a list, which its signature covers: every value the
// parse reads, in the order it reads them, decoded and not yet cut, each with
// the kind of element and the field it came from. Two documents that give
// the launcher the same values have the same form, however they are indented,
// quoted, escaped or wrapped in CDATA; what the parse never reads (unknown
// elements, a ninth entry, the signature itself) is not part of it. Nothing
// when the document does not parse completely; `error` then says why.
// `threads` as for ParseServerList.
std::optional<std::string> CanonicalListForm(const std::string& document, std::string* error = nullptr,
                                             unsigned threads = 0);

}  // namespace qg
