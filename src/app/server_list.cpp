// Reads the server list document into groups, servers, web addresses and
// update items. A parse stops at the first error and keeps what it built.
#include "app/server_list.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/config_codec.hpp"
#include "app/list_pieces.hpp"
#include "app/predecoded_values.hpp"
#include "app/relay_threads.hpp"
#include "core/text_cut.hpp"
#include "platform/scope_exit.hpp"

namespace qg {
namespace {

constexpr std::size_t kMaxEntries = 8;

// Field capacities of the stored records.
constexpr std::size_t kServerNameCap = 60;
constexpr std::size_t kEntryNameCap = 24;
constexpr std::size_t kEntryAddrsCap = 150;
constexpr std::size_t kEntryPortCap = 80;
constexpr std::size_t kItemNameCap = 60;
constexpr std::size_t kItemSDirCap = 100;
constexpr std::size_t kItemFNameCap = 40;
constexpr std::size_t kItemDUrlCap = 100;
constexpr std::size_t kItemMd5Cap = 255;
constexpr std::size_t kItemIdCap = 32;

constexpr const char* kWebKeyNames[kWebKeyCount] = {"Loginframe", "ContactGM",  "Payment",  "Register",
                                                    "ChangePass", "LostPass",   "Payment2", "Home"};

void CutInPlace(std::string& text, std::size_t n) {
  if (text.size() > n) text.resize(n);
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The element children of a container, in document order.
class Elements {
 public:
  explicit Elements(pugi::xml_node parent) : parent_(parent) {}
  struct Iterator {
    pugi::xml_node node;
    pugi::xml_node operator*() const { return node; }
    bool operator!=(const Iterator& other) const { return node != other.node; }
    Iterator& operator++() {
      node = Skip(node.next_sibling());
      return *this;
    }
  };
  Iterator begin() const { return {Skip(parent_.first_child())}; }
  Iterator end() const { return {pugi::xml_node()}; }

 private:
  static pugi::xml_node Skip(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) node = node.next_sibling();
    return node;
  }
  pugi::xml_node parent_;
};

// Equality of two NUL-terminated texts: attribute names are a few letters,
// and a loop the compiler sees through beats a call to strcmp here.
bool SameText(const char* a, const char* b) {
  while (*a == *b && *a != '\0') ++a, ++b;
  return *a == *b;
}

// Whether `text` (NUL-terminated) holds exactly `value`.
bool SameText(const std::string& value, const char* text) {
  for (char c : value) {
    if (*text++ != c) return false;
  }
  return *text == '\0';
}

// The first attribute of each of `names` (empty where there is none), found
// in one pass over the node's attributes rather than one pass per name.
template <std::size_t N>
std::array<pugi::xml_attribute, N> FindAttributes(pugi::xml_node node, const char* const (&names)[N]) {
  std::array<pugi::xml_attribute, N> found{};
  std::size_t missing = N;
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute && missing > 0;
       attribute = attribute.next_attribute()) {
    const char* name = attribute.name();
    for (std::size_t i = 0; i < N; ++i) {
      if (!found[i] && SameText(name, names[i])) {
        found[i] = attribute;
        --missing;
        break;
      }
    }
  }
  return found;
}

bool HasElementChildren(pugi::xml_node parent) {
  Elements children(parent);
  return children.begin() != children.end();
}

// The encoded text a field had last and what it decoded to. Both are
// copies: an element's text may live in a buffer that the next element
// reuses.
struct RecentValue {
  std::string encoded;
  std::string decoded;
};

// Where the reader is, for the error text.
struct Place {
  std::size_t group = 0, server = 0, entry = 0, item = 0;
  enum Section { kServerList, kUrl, kUpDate } section = kServerList;
  int depth = 0;  // in ServerList: 1 group, 2 server, 3 entry

  // The kind of element being read, for the canonical form.
  const char* Element() const {
    switch (section) {
      case kServerList: return depth >= 3 ? "entry" : depth == 2 ? "server" : "group";
      case kUrl: return "Url";
      case kUpDate: return "item";
    }
    return "";
  }

  std::string Describe() const {
    switch (section) {
      case kServerList: {
        std::string where = "group " + std::to_string(group + 1);
        if (depth >= 2) where += ", server " + std::to_string(server + 1);
        if (depth >= 3) where += ", entry " + std::to_string(entry + 1);
        return where;
      }
      case kUrl: return "Url";
      case kUpDate: return "update item " + std::to_string(item + 1);
    }
    return std::string();
  }
};

// Why a reader stopped and where. The text is made when it is needed: a
// reader of one piece of a list does not know how many groups came before.
struct ListFault {
  Place place;
  std::string why;

  std::string Text(std::size_t groups_before = 0) const {
    Place where = place;
    where.group += groups_before;
    return where.Describe() + ": " + why;
  }
};

// One step of reading ServerList, in document order: a group's name, one of
// its servers, or the group's end (its Expanded flag, read after its
// servers).
struct ServerListStep {
  enum Kind { kGroupName, kServer, kGroupEnd } kind;
  pugi::xml_node node;     // the group's element, or the server's
  std::size_t group = 0;   // place among ServerList's elements
  std::size_t server = 0;  // place among the group's elements (kServer)
};

// ServerList laid out before it is read: the steps, and in `groups` one
// group per group element with an empty slot per server element. Each step
// writes only its own slot (a group's name, a server, a group's flag), so
// consecutive runs of steps can be read on different threads.
std::vector<ServerListStep> LayOut(pugi::xml_node server_list, std::vector<ServerGroup>& groups) {
  std::vector<ServerListStep> steps;
  for (pugi::xml_node group_node : Elements(server_list)) {
    const std::size_t group = groups.size();
    groups.emplace_back();
    steps.push_back({ServerListStep::kGroupName, group_node, group, 0});
    std::vector<std::shared_ptr<TLServerInfo>>& servers = groups.back().Servers;
    for (pugi::xml_node server_node : Elements(group_node)) {
      steps.push_back({ServerListStep::kServer, server_node, group, servers.size()});
      servers.emplace_back();
    }
    steps.push_back({ServerListStep::kGroupEnd, group_node, group, 0});
  }
  return steps;
}

// After the step that stopped the parse, `groups` keeps what a reader going
// through the steps one by one would have built: the groups before it, and
// in its group the servers before it and the server itself when its name
// was read (it then stays with the entries read before the fault). Steps
// behind it may have been read by other threads; their results go.
void KeepWhatCameBefore(const ServerListStep& failed, std::vector<ServerGroup>& groups) {
  if (failed.kind == ServerListStep::kGroupName) {
    groups.resize(failed.group);
    return;
  }
  groups.resize(failed.group + 1);
  ServerGroup& group = groups.back();
  group.Expanded = false;  // read after the servers: not reached
  group.Servers.resize(failed.server + (group.Servers[failed.server] ? 1 : 0));
}

// The document as the XML reader holds it (values point into `text`) and
// the values decoded ahead from the same bytes.
struct LoadedText {
  std::string_view text;
  const PredecodedValues* ahead = nullptr;

  // The decoded value `encoded` (a view into `text`), when it was decoded
  // ahead.
  std::optional<std::string_view> Predecoded(std::string_view encoded, PredecodedValues::Cursor& cursor) const {
    if (!ahead) return std::nullopt;
    const auto at = reinterpret_cast<std::uintptr_t>(encoded.data());
    const auto base = reinterpret_cast<std::uintptr_t>(text.data());
    if (at < base || at - base >= text.size()) return std::nullopt;
    return ahead->Find(at - base, encoded, cursor);
  }
};

// The reader's usual options, and an element's first run of text is kept
// in the element rather than in a node of its own: a list is mostly
// elements holding one text each, so the document loads with about half as
// many nodes and each text is found in one step. Nothing else changes: the text
// is the same, and text after a child node still gets a node.
constexpr unsigned kLoadOptions = pugi::parse_default | pugi::parse_embed_pcdata;

class ListReader {
 public:
  // With `canonical`, every value read is also appended to it (see
  // CanonicalListForm).
  ListReader(ParsedList& out, std::string* canonical, LoadedText loaded)
      : out_(out), canonical_(canonical), loaded_(loaded) {}

  // Why the reader stopped.
  const ListFault& fault() const { return fault_; }

  // Reads the steps [begin, end) into the slots that LayOut made in
  // out.groups. Returns the step that stopped it, or nullptr when all were
  // read.
  const ServerListStep* ReadSteps(const ServerListStep* begin, const ServerListStep* end) {
    place_.section = Place::kServerList;
    for (const ServerListStep* step = begin; step != end; ++step) {
      if (!ReadStep(*step)) return step;
    }
    return nullptr;
  }

  // Keys missing here keep the values of earlier lists.
  bool ReadUrl(pugi::xml_node url, WebAddresses& web) {
    place_.section = Place::kUrl;
    if (!url) return true;
    for (int key = 0; key < kWebKeyCount; ++key) {
      pugi::xml_node element = url.child(kWebKeyNames[key]);
      if (!element) continue;
      std::string_view text;
      if (!ElementText(element, text)) return false;
      if (text.empty()) continue;
      std::string address;
      if (!Decode(text, address)) return Stop(std::string(kWebKeyNames[key]) + " does not decode");
      Record(kWebKeyNames[key], address);
      web[key] = std::move(address);
    }
    return true;
  }

  bool ReadUpDate(pugi::xml_node update) {
    place_.section = Place::kUpDate;
    place_.item = 0;
    if (!update) return true;
    for (pugi::xml_node item_node : Elements(update)) {
      if (!ReadItem(item_node)) return false;
      ++place_.item;
    }
    return true;
  }

 private:
  bool ReadStep(const ServerListStep& step) {
    ServerGroup& group = out_.groups[step.group];
    place_.group = step.group;
    place_.server = step.server;
    place_.depth = 1;
    switch (step.kind) {
      case ServerListStep::kGroupName: return EncodedAttribute(step.node.attribute("Name"), "Name", group.Name);
      case ServerListStep::kServer: return ReadServer(step.node, group.Servers[step.server]);
      case ServerListStep::kGroupEnd:
        group.Expanded = FlagAttribute(step.node.attribute("Expanded"), "Expanded");
        return true;
    }
    return true;
  }

  // Fills `slot` once the server's name is read.
  bool ReadServer(pugi::xml_node server_node, std::shared_ptr<TLServerInfo>& slot) {
    place_.depth = 2;
    std::string name;
    if (!EncodedAttribute(server_node.attribute("Name"), "Name", name)) return false;
    slot = std::make_shared<TLServerInfo>();
    TLServerInfo& server = *slot;
    server.Name = std::move(name);
    CutInPlace(server.Name, kServerNameCap);

    std::size_t stored = 0;
    place_.entry = 0;
    static constexpr const char* kEntryAttributes[] = {"Addrs", "Port"};
    for (pugi::xml_node entry_node : Elements(server_node)) {
      if (stored == kMaxEntries) break;
      place_.depth = 3;
      // Decoded straight into the next free slot, which is emptied again when
      // the entry is skipped or stops the parse.
      TLServerEntry& entry = server.Entries[stored];
      const std::size_t line = place_.entry % kMaxEntries;
      const auto [addrs, port] = FindAttributes(entry_node, kEntryAttributes);
      if (!EncodedText(entry_node, entry.Name, &entry_names_[line]) ||
          !EncodedAttribute(addrs, "Addrs", entry.Addrs) ||
          !EncodedAttribute(port, "Port", entry.Port, &entry_ports_[line])) {
        entry = TLServerEntry{};
        return false;
      }
      ++place_.entry;
      if (entry.Name.empty() || entry.Addrs.empty()) {
        entry = TLServerEntry{};
        continue;
      }
      CutInPlace(entry.Name, kEntryNameCap);
      CutInPlace(entry.Addrs, kEntryAddrsCap);
      CutInPlace(entry.Port, kEntryPortCap);
      server.ClientEntries[stored] = entry;
      ++stored;
    }
    return true;
  }

  bool ReadItem(pugi::xml_node node) {
    static constexpr const char* kItemAttributes[] = {"SDir",  "FName", "DUrl", "ZIP", "Check", "DType",
                                                      "Date",  "VAR",   "MD5",  "ID"};
    const auto [sdir, fname, durl, zip, check_attribute, dtype, date_attribute, var_attribute, md5, id] =
        FindAttributes(node, kItemAttributes);
    TUpdateItem item;
    std::string check;
    std::string date;
    std::string var;
    if (!EncodedText(node, item.DisplayName) || !EncodedAttribute(sdir, "SDir", item.SDir, &item_folder_) ||
        !EncodedAttribute(fname, "FName", item.FName) || !EncodedAttribute(durl, "DUrl", item.DUrl)) {
      return false;
    }
    item.ZIP = FlagAttribute(zip, "ZIP");
    if (!PlainAttribute(check_attribute, "Check", check)) return false;
    item.DType = FlagAttribute(dtype, "DType") ? Channel::kAlbum : Channel::kDirect;
    if (!PlainAttribute(date_attribute, "Date", date) || !PlainAttribute(var_attribute, "VAR", var) ||
        !PlainAttribute(md5, "MD5", item.MD5) || !PlainAttribute(id, "ID", item.ID)) {
      return false;
    }
    CutInPlace(item.DisplayName, kItemNameCap);
    CutInPlace(item.SDir, kItemSDirCap);
    CutInPlace(item.FName, kItemFNameCap);
    CutInPlace(item.DUrl, kItemDUrlCap);
    CutInPlace(item.MD5, kItemMd5Cap);
    CutInPlace(item.ID, kItemIdCap);
    item.Date = ToInt32(date);
    item.VAR = ToInt32(var);
    // Only the first character selects the check mode; anything else drops the item.
    if (check.empty() || check[0] < '0' || check[0] > '3') {
      out_.dropped_items.push_back(place_.item);
      return true;
    }
    item.Check = static_cast<CheckMode>(check[0] - '0');
    out_.items.push_back(std::move(item));
    out_.item_places.push_back(place_.item);
    return true;
  }

  // --- values --------------------------------------------------------------

  static std::int32_t ToInt32(const std::string& text) {
    long long value = ToNumber(text, 0);
    return (value < INT32_MIN || value > INT32_MAX) ? 0 : static_cast<std::int32_t>(value);
  }

  // The attribute helpers take the attribute found (empty when missing) and
  // its name, for the error text and the canonical form.
  bool PlainAttribute(pugi::xml_attribute attribute, const char* name, std::string& value) {
    if (!attribute) return Stop(std::string("attribute ") + name + " is missing");
    value = attribute.value();
    Record(name, value);
    return true;
  }

  // An optional attribute that counts only when it is exactly "1".
  bool FlagAttribute(pugi::xml_attribute attribute, const char* name) {
    if (!attribute) return false;
    Record(name, attribute.value());
    return std::strcmp(attribute.value(), "1") == 0;
  }

  bool EncodedAttribute(pugi::xml_attribute attribute, const char* name, std::string& value,
                        RecentValue* recent = nullptr) {
    if (!attribute) return Stop(std::string("attribute ") + name + " is missing");
    const char* encoded = attribute.value();
    if (recent && !recent->encoded.empty() && SameText(recent->encoded, encoded)) {
      value = recent->decoded;
    } else if (!Decode(encoded, value, recent)) {
      return Stop(std::string("attribute ") + name + " does not decode");
    }
    Record(name, value);
    return true;
  }

  bool EncodedText(pugi::xml_node node, std::string& value, RecentValue* recent = nullptr) {
    std::string_view text;
    if (!ElementText(node, text)) return false;
    if (text.empty()) return Stop("the element has no text");
    if (!Decode(text, value, recent)) return Stop("the element text does not decode");
    Record("text", value);
    return true;
  }

  // Decodes one value. With `recent`, a value equal to the one that field
  // had last time is not inflated again.
  bool Decode(std::string_view encoded, std::string& value, RecentValue* recent = nullptr) {
    if (recent && !recent->encoded.empty() && recent->encoded == encoded) {
      value = recent->decoded;
      return true;
    }
    if (const std::optional<std::string_view> ahead = loaded_.Predecoded(encoded, cursor_)) {
      value.assign(*ahead);
    } else {
      std::optional<std::string> decoded = DecodeConfigValue(encoded.data(), encoded.size());
      if (!decoded) return false;
      value = std::move(*decoded);
    }
    if (recent) {
      recent->encoded.assign(encoded);
      recent->decoded = value;
    }
    return true;
  }

  // Text and CDATA content of an element, white space trimmed. The usual
  // single text node is used in place; several are joined in joined_text_,
  // so the result is valid until the next call.
  bool ElementText(pugi::xml_node node, std::string_view& text) {
    // The document is loaded with its elements' first text kept in the
    // element itself (kLoadOptions); later pieces are child nodes.
    text = node.value();
    int pieces = text.empty() ? 0 : 1;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      switch (child.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
          if (++pieces == 1) {
            text = child.value();
          } else {
            if (pieces == 2) joined_text_.assign(text);
            joined_text_ += child.value();
            text = joined_text_;
          }
          break;
        case pugi::node_element: return Stop("the element holds elements instead of text");
        default: break;
      }
    }
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return true;
  }

  // One value as read (decoded, not yet cut): "<element>/<field> <length>:<bytes>\n".
  void Record(const char* field, std::string_view value) {
    if (canonical_) AppendToCanonical(field, value);
  }
  void AppendToCanonical(const char* field, std::string_view value) {
    *canonical_ += place_.Element();
    *canonical_ += '/';
    *canonical_ += field;
    *canonical_ += ' ';
    *canonical_ += std::to_string(value.size());
    *canonical_ += ':';
    *canonical_ += value;
    *canonical_ += '\n';
  }

  bool Stop(std::string why) {
    fault_ = {place_, std::move(why)};
    return false;
  }

  ParsedList& out_;
  std::string* canonical_;
  LoadedText loaded_;
  PredecodedValues::Cursor cursor_;
  ListFault fault_;
  Place place_;
  std::string joined_text_;
  // Servers mostly repeat the lines of the server before them (the same
  // names and ports in the same places) and items the same folder, and every
  // decode inflates a zlib stream: these fields remember their last value.
  std::array<RecentValue, kMaxEntries> entry_names_;
  std::array<RecentValue, kMaxEntries> entry_ports_;
  RecentValue item_folder_;
};

}  // namespace

std::string CutTo(const std::string& text, std::size_t n) { return text.size() > n ? text.substr(0, n) : text; }

const char* WebKeyName(WebKey key) {
  return (key >= 0 && key < kWebKeyCount) ? kWebKeyNames[key] : "";
}

namespace {

// A list shorter than this many servers per thread is read on fewer threads:
// starting one costs about what reading a few dozen servers does.
constexpr std::size_t kServersPerThread = 256;
// When the document is loaded whole, threads read a share of the servers
// each (a few of them decode values first, while the calling one loads the
// document). The load itself is not shared out then, so each thread more
// gains less; eight read a long list faster than four or six.
constexpr unsigned kMostThreads = 8;

// A slice shorter than this is decoded by the reader about as fast as a
// thread is started for it.
constexpr std::size_t kBytesPerScan = 64 * 1024;
// Three scans decode a long list's values in less time than the load takes;
// more of them only compete with the load for the memory bus and slow it.
constexpr unsigned kMostScans = 3;

unsigned DefaultThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads); }

// How many threads decode values ahead while the calling one loads the
// document.
unsigned ScanThreads(std::size_t bytes, unsigned threads) {
  if (threads == 0) threads = DefaultThreads();
  return static_cast<unsigned>(std::min<std::size_t>({threads - 1, bytes / kBytesPerScan, kMostScans}));
}

unsigned ThreadsFor(std::size_t servers, unsigned threads) {
  if (threads == 0) {
    threads = DefaultThreads();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(servers / kServersPerThread, 1)));
  }
  return static_cast<unsigned>(std::clamp<std::size_t>(servers, 1, threads));
}

// One run of consecutive steps and what reading it gave.
struct Share {
  const ServerListStep* begin = nullptr;
  const ServerListStep* end = nullptr;
  std::optional<ServerListStep> failed;  // the step that stopped it
  ListFault fault;
  std::string canonical;
  std::exception_ptr exception;
};

// `threads` runs of servers, cut as PartBegin says.
std::vector<Share> ShareOut(const std::vector<ServerListStep>& steps, std::size_t servers, unsigned threads) {
  std::vector<Share> shares(threads);
  std::size_t share = 0, seen = 0;
  shares[0].begin = steps.data();
  for (const ServerListStep& step : steps) {
    if (step.kind == ServerListStep::kServer) {
      // The first server of the next share starts it.
      if (share + 1 < threads && seen == PartBegin(servers, share + 1, threads)) {
        shares[share].end = &step;
        shares[++share].begin = &step;
      }
      ++seen;
    }
  }
  shares[share].end = steps.data() + steps.size();
  for (++share; share < threads; ++share) shares[share].begin = shares[share].end = shares[share - 1].end;
  return shares;
}

void ReadShare(Share& share, ParsedList& list, bool with_canonical, LoadedText loaded) {
  try {
    ListReader reader(list, with_canonical ? &share.canonical : nullptr, loaded);
    if (const ServerListStep* failed = reader.ReadSteps(share.begin, share.end)) {
      share.failed = *failed;
      share.fault = reader.fault();
    }
  } catch (...) {
    share.exception = std::current_exception();
  }
}

// Adds what one share read to the list, the shares taken in document order,
// as one reader would meet them: the first exception (out of memory) or fault
// of the document ends the parse, and what the shares behind it read does not
// count. `own_groups` holds the groups of a share that read into a list of
// its own (a piece, see ReadListInPieces), which then follow the groups
// already taken; without it the share read into list.groups. Returns false
// when the share ends the parse.
bool TakeShare(Share& share, ParsedList& list, std::string* canonical, std::vector<ServerGroup>* own_groups = nullptr) {
  if (share.exception) std::rethrow_exception(share.exception);
  if (canonical) *canonical += share.canonical;
  const std::size_t groups_before = own_groups ? list.groups.size() : 0;
  if (share.failed) KeepWhatCameBefore(*share.failed, own_groups ? *own_groups : list.groups);
  if (own_groups) std::move(own_groups->begin(), own_groups->end(), std::back_inserter(list.groups));
  if (!share.failed) return true;
  list.error = share.fault.Text(groups_before);
  return false;
}

// Reads the groups and servers of ServerList, spread over `threads` threads
// (the calling one among them). The result, the error text and the canonical
// form are those of reading it in one go: each share starts where the one
// before it ends, and TakeShare joins them. Returns true when all of it was
// read.
bool ReadServerList(pugi::xml_node server_list, ParsedList& list, std::string* canonical, unsigned threads,
                    LoadedText loaded, RelayThreads& crew) {
  const std::vector<ServerListStep> steps = LayOut(server_list, list.groups);
  const std::size_t servers = static_cast<std::size_t>(
      std::count_if(steps.begin(), steps.end(), [](const ServerListStep& step) { return step.kind == ServerListStep::kServer; }));
  std::vector<Share> shares = ShareOut(steps, servers, ThreadsFor(servers, threads));
  {
    const bool with_canonical = canonical != nullptr;
    // Share k (from 1) goes to the crew's thread k - 1, which decoded its
    // values; shares beyond the crew get threads of their own.
    crew.RunSecond([&](unsigned index) {
      if (index + 1 < shares.size()) ReadShare(shares[index + 1], list, with_canonical, loaded);
    });
    ScopeExit join_crew{[&] { crew.Join(); }};
    std::vector<std::jthread> workers;  // joined when they go out of scope, however this ends
    for (std::size_t i = crew.size() + 1; i < shares.size(); ++i) {
      try {
        workers.emplace_back(ReadShare, std::ref(shares[i]), std::ref(list), with_canonical, loaded);
      } catch (const std::system_error&) {
        ReadShare(shares[i], list, with_canonical, loaded);  // no thread to be had: read it here
      }
    }
    ReadShare(shares[0], list, with_canonical, loaded);
  }
  for (Share& share : shares) {
    if (!TakeShare(share, list, canonical)) return false;
  }
  return true;
}

// What follows ServerList, read once all of it was.
void ReadUrlAndUpDate(pugi::xml_node root, ParsedList& list, WebAddresses& web, std::string* canonical,
                      LoadedText loaded) {
  ListReader reader(list, canonical, loaded);
  list.complete = reader.ReadUrl(root.child("Url"), web) && reader.ReadUpDate(root.child("UpDate"));
  if (!list.complete) list.error = reader.fault().Text();
}

// --- a long list loaded in pieces --------------------------------------------
//
// The XML reader loads a document on one thread, and a thread other than the
// loading one reads the loaded nodes about half as fast (they are not in its
// cache). So a long list is cut between its groups (ProposePieces) and each
// piece of ServerList's content is loaded as a fragment and read on a thread
// of its own, while the calling thread loads the outline: the document with
// that content left out.
//
// The cut is only used when it is proven to give what loading the whole
// document gives. The reader is the same whatever the piece, and the first
// piece starts where the whole document's reader is inside ServerList,
// between elements. A piece that loads cleanly as a fragment ends where the
// reader is again between elements of the same level: a cut inside a tag,
// an attribute value, a comment, a CDATA section or a deeper element leaves
// something open, which fails the load. So by induction every piece is read
// as it is inside the whole document, and the outline is read like the rest
// of it, from the same bytes and the same state. The exceptions are what the
// reader treats differently outside an element (a document type declaration
// is allowed there) or at a NUL byte (where the whole document's reading
// stops); a piece with either is refused. The outline must load with the
// encoding the pieces are loaded in, and its first ServerList must be the
// element whose start tag the cut follows. When anything fails, the whole
// document is loaded and read as usual, which then gives its own error text.

// A piece shorter than this is read about as fast as a thread starts for it.
constexpr std::size_t kBytesPerPiece = 128 * 1024;
// Pieces share nothing but the memory bus: a long list (5 MB) is read
// fastest on about twelve; more gain nothing measurable.
constexpr unsigned kMostPieces = 12;

std::size_t PieceCount(std::size_t bytes, unsigned threads) {
  if (threads == 0) {
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMostPieces);
    return std::min<std::size_t>(cores, bytes / kBytesPerPiece);
  }
  return threads;
}

struct Piece {
  std::string text;  // its bytes, which the XML reader parses in place
  pugi::xml_document doc;
  bool loaded = false;  // it loaded as it would inside the whole document
  ParsedList own;       // its groups
  std::vector<ServerListStep> steps;
  Share share;
};

void LoadAndReadPiece(std::string_view bytes, bool with_canonical, Piece& piece) {
  try {
    piece.text.assign(bytes);
    if (piece.text.find('\0') != std::string::npos) return;
    constexpr unsigned kPieceOptions = kLoadOptions | pugi::parse_fragment | pugi::parse_doctype;
    if (!piece.doc.load_buffer_inplace(piece.text.data(), piece.text.size(), kPieceOptions, pugi::encoding_utf8)) {
      return;
    }
    for (pugi::xml_node node = piece.doc.first_child(); node; node = node.next_sibling()) {
      if (node.type() == pugi::node_doctype) return;
    }
    piece.steps = LayOut(piece.doc, piece.own.groups);
  } catch (...) {
    return;  // not loaded: the whole document is loaded instead, and meets the same want of memory
  }
  piece.loaded = true;
  piece.share.begin = piece.steps.data();
  piece.share.end = piece.steps.data() + piece.steps.size();
  ReadShare(piece.share, piece.own, with_canonical, LoadedText{piece.text});
}

// Loads the document without ServerList's content into `doc` (which parses
// `text` in place); false when it did not load as the whole document would.
bool LoadOutline(std::string_view document, const ListPieces& cut, std::string& text, pugi::xml_document& doc) {
  text.assign(document.substr(0, cut.ContentBegin()));
  text.append(document.substr(cut.ContentEnd()));
  const pugi::xml_parse_result result = doc.load_buffer_inplace(text.data(), text.size(), kLoadOptions);
  if (!result || result.encoding != pugi::encoding_utf8) return false;
  const pugi::xml_node server_list = doc.document_element().child("ServerList");
  return server_list && server_list.name() == text.data() + cut.name_at && !server_list.first_child();
}

// Reads the list in pieces; nothing when the cut was not proven (the caller
// then loads the whole document).
std::optional<ParsedList> ReadListInPieces(const std::string& document, WebAddresses& web, std::string* canonical,
                                           unsigned threads) {
  const std::optional<ListPieces> cut = ProposePieces(document, PieceCount(document.size(), threads));
  if (!cut) return std::nullopt;
  const bool with_canonical = canonical != nullptr;
  std::vector<Piece> pieces(cut->Count());
  const auto bytes = [&](std::size_t k) {
    return std::string_view(document).substr(cut->cuts[k], cut->cuts[k + 1] - cut->cuts[k]);
  };
  std::string outline_text;
  pugi::xml_document outline;
  bool outline_loaded = false;
  {
    std::vector<std::jthread> workers;  // joined when they go out of scope, however this ends
    for (std::size_t k = 1; k < pieces.size(); ++k) {
      try {
        workers.emplace_back(LoadAndReadPiece, bytes(k), with_canonical, std::ref(pieces[k]));
      } catch (const std::system_error&) {
        LoadAndReadPiece(bytes(k), with_canonical, pieces[k]);  // no thread to be had: read it here
      }
    }
    outline_loaded = LoadOutline(document, *cut, outline_text, outline);
    LoadAndReadPiece(bytes(0), with_canonical, pieces[0]);
  }
  if (!outline_loaded) return std::nullopt;
  std::size_t groups = 0;
  for (const Piece& piece : pieces) {
    if (!piece.loaded) return std::nullopt;
    groups += piece.own.groups.size();
  }
  if (groups == 0) return std::nullopt;  // "ServerList is empty": the usual way says so

  ParsedList list;
  list.loaded = true;
  list.groups.reserve(groups);
  for (Piece& piece : pieces) {
    if (!TakeShare(piece.share, list, canonical, &piece.own.groups)) return list;
  }
  ReadUrlAndUpDate(outline.document_element(), list, web, canonical, LoadedText{outline_text});
  return list;
}

// --- the whole document ------------------------------------------------------

ParsedList ReadList(const std::string& document, WebAddresses& web, std::string* canonical, unsigned threads) {
  if (threads != 1) {
    if (std::optional<ParsedList> list = ReadListInPieces(document, web, canonical, threads)) return std::move(*list);
  }
  ParsedList list;
  // The other threads decode values from the caller's text while the XML
  // reader parses its own copy in place, so a value's place in the copy is
  // its place in the text.
  PredecodedValues ahead;
  const unsigned scans = ScanThreads(document.size(), threads);
  ahead.Prepare(document, scans);
  RelayThreads crew(scans, [&ahead](unsigned index, std::stop_token stop) { ahead.Scan(index, stop); });
  std::string text = document;
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer_inplace(text.data(), text.size(), kLoadOptions);
  if (!result) {
    list.error = std::string("not a well-formed document: ") + result.description() + " at offset " +
                 std::to_string(result.offset);
    return list;
  }
  pugi::xml_node root = doc.document_element();
  if (!root) {
    list.error = "the document has no root element";
    return list;
  }
  list.loaded = true;
  pugi::xml_node server_list = root.child("ServerList");
  if (!server_list) {
    list.error = "no ServerList element";
    return list;
  }
  if (!HasElementChildren(server_list)) {
    list.error = "ServerList is empty";
    return list;
  }
  crew.EndFirst();
  const LoadedText loaded{text, &ahead};
  if (!ReadServerList(server_list, list, canonical, threads, loaded, crew)) return list;
  ReadUrlAndUpDate(root, list, web, canonical, loaded);
  return list;
}

}  // namespace

ParsedList ParseServerList(const std::string& document, WebAddresses& web, unsigned threads) {
  return ReadList(document, web, nullptr, threads);
}

std::optional<std::string> CanonicalListForm(const std::string& document, std::string* error, unsigned threads) {
  WebAddresses web;
  std::string canonical;
  const ParsedList list = ReadList(document, web, &canonical, threads);
  if (!list.complete) {
    if (error) *error = list.error;
    return std::nullopt;
  }
  return canonical;
}

}  // namespace qg
