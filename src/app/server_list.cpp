// Reads the server list document into groups, servers, web addresses and
// update items. A parse stops at the first error and keeps what it built.
#include "app/server_list.hpp"

#include <pugixml.hpp>

#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/config_codec.hpp"
#include "core/text_cut.hpp"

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

class ListReader {
 public:
  // With `canonical`, every value read is also appended to it (see
  // CanonicalListForm).
  ListReader(ParsedList& out, WebAddresses& web, std::string* canonical = nullptr)
      : out_(out), web_(web), canonical_(canonical) {}

  // Returns true when the whole document was read.
  bool Read(pugi::xml_node root) {
    pugi::xml_node server_list = root.child("ServerList");
    if (!server_list) return Stop("no ServerList element");
    if (!HasElementChildren(server_list)) return Stop("ServerList is empty");
    return ReadGroups(server_list) && ReadUrl(root.child("Url")) && ReadUpDate(root.child("UpDate"));
  }

 private:
  bool ReadGroups(pugi::xml_node server_list) {
    place_.section = Place::kServerList;
    place_.group = 0;
    for (pugi::xml_node group_node : Elements(server_list)) {
      place_.depth = 1;
      std::string name;
      if (!EncodedAttribute(group_node.attribute("Name"), "Name", name)) return false;
      out_.groups.push_back(ServerGroup{std::move(name), false, {}});
      ServerGroup& group = out_.groups.back();
      place_.server = 0;
      for (pugi::xml_node server_node : Elements(group_node)) {
        if (!ReadServer(server_node, group)) return false;
        ++place_.server;
      }
      place_.depth = 1;
      group.Expanded = FlagAttribute(group_node.attribute("Expanded"), "Expanded");
      ++place_.group;
    }
    return true;
  }

  bool ReadServer(pugi::xml_node server_node, ServerGroup& group) {
    place_.depth = 2;
    auto server = std::make_shared<TLServerInfo>();
    if (!EncodedAttribute(server_node.attribute("Name"), "Name", server->Name)) return false;
    CutInPlace(server->Name, kServerNameCap);
    group.Servers.push_back(server);

    std::size_t stored = 0;
    place_.entry = 0;
    static constexpr const char* kEntryAttributes[] = {"Addrs", "Port"};
    for (pugi::xml_node entry_node : Elements(server_node)) {
      if (stored == kMaxEntries) break;
      place_.depth = 3;
      // Decoded straight into the next free slot, which is emptied again when
      // the entry is skipped or stops the parse.
      TLServerEntry& entry = server->Entries[stored];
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
      server->ClientEntries[stored] = entry;
      ++stored;
    }
    return true;
  }

  // Keys missing here keep the values of earlier lists.
  bool ReadUrl(pugi::xml_node url) {
    place_.section = Place::kUrl;
    if (!url) return true;
    for (int key = 0; key < kWebKeyCount; ++key) {
      pugi::xml_node element = url.child(kWebKeyNames[key]);
      if (!element) continue;
      std::string_view text;
      if (!ElementText(element, text)) return false;
      if (text.empty()) continue;
      std::string address;
      if (!Decode(text, address)) return Stop(std::string(kWebKeyNames[key]) + " does not decode", true);
      Record(kWebKeyNames[key], address);
      web_[key] = std::move(address);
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
    if (!attribute) return Stop(std::string("attribute ") + name + " is missing", true);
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
    if (!attribute) return Stop(std::string("attribute ") + name + " is missing", true);
    const char* encoded = attribute.value();
    if (recent && !recent->encoded.empty() && SameText(recent->encoded, encoded)) {
      value = recent->decoded;
    } else if (!Decode(encoded, value, recent)) {
      return Stop(std::string("attribute ") + name + " does not decode", true);
    }
    Record(name, value);
    return true;
  }

  bool EncodedText(pugi::xml_node node, std::string& value, RecentValue* recent = nullptr) {
    std::string_view text;
    if (!ElementText(node, text)) return false;
    if (text.empty()) return Stop("the element has no text", true);
    if (!Decode(text, value, recent)) return Stop("the element text does not decode", true);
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
    std::optional<std::string> decoded = DecodeConfigValue(encoded.data(), encoded.size());
    if (!decoded) return false;
    value = std::move(*decoded);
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
    text = std::string_view();
    int pieces = 0;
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
        case pugi::node_element: return Stop("the element holds elements instead of text", true);
        default: break;
      }
    }
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return true;
  }

  // One value as read (decoded, not yet cut): "<element>/<field> <length>:<bytes>\n".
  void Record(const char* field, std::string_view value) {
    if (!canonical_) return;
    *canonical_ += place_.Element();
    *canonical_ += '/';
    *canonical_ += field;
    *canonical_ += ' ';
    *canonical_ += std::to_string(value.size());
    *canonical_ += ':';
    *canonical_ += value;
    *canonical_ += '\n';
  }

  bool Stop(const std::string& why, bool with_place = false) {
    out_.error = with_place ? place_.Describe() + ": " + why : why;
    return false;
  }

  ParsedList& out_;
  WebAddresses& web_;
  std::string* canonical_;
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

ParsedList ReadList(const std::string& document, WebAddresses& web, std::string* canonical) {
  ParsedList list;
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer(document.data(), document.size());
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
  list.complete = ListReader(list, web, canonical).Read(root);
  return list;
}

}  // namespace

ParsedList ParseServerList(const std::string& document, WebAddresses& web) {
  return ReadList(document, web, nullptr);
}

std::optional<std::string> CanonicalListForm(const std::string& document, std::string* error) {
  WebAddresses web;
  std::string canonical;
  const ParsedList list = ReadList(document, web, &canonical);
  if (!list.complete) {
    if (error) *error = list.error;
    return std::nullopt;
  }
  return canonical;
}

}  // namespace qg
