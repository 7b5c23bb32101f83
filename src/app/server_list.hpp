#pragma once
// The server list document: groups of servers with their gate entries, the
// network's web addresses and the update items.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qg {

// Text cut to `n` bytes (a Chinese character may be cut in half), the way
// every fixed-capacity field stores it.
std::string CutTo(const std::string& text, std::size_t n);

struct TLServerEntry {
  std::string Name;   // up to 24 bytes
  std::string Addrs;  // up to 150 bytes, addresses separated by ","
  std::string Port;   // up to 80 bytes, ports separated by ","
};

struct TLServerInfo {
  std::string Name;  // up to 60 bytes
  std::array<TLServerEntry, 8> Entries{};
  std::array<TLServerEntry, 8> ClientEntries{};  // the copy sent to game clients
  bool Open = false;
  std::uint32_t ProbeId = 0;
  std::string GateAddress;
  std::uint16_t GatePort = 0;
};

struct ServerGroup {
  std::string Name;
  bool Expanded = false;
  std::vector<std::shared_ptr<TLServerInfo>> Servers;
};

// Indexes of WebAddresses.
enum WebKey { Loginframe, ContactGM, Payment, Register, ChangePass, LostPass, Payment2, Home, kWebKeyCount };
using WebAddresses = std::array<std::string, kWebKeyCount>;
const char* WebKeyName(WebKey key);

struct TUpdateItem {
  std::string DisplayName;  // 60
  std::string SDir;         // 100
  std::string FName;        // 40
  std::string DUrl;         // 100
  bool ZIP = false;
  bool DType = false;
  std::int32_t Date = 0;
  std::int32_t VAR = 0;
  std::string MD5;  // 255
  std::string ID;   // 32
  std::uint8_t Check = 0;
};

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
};

// Parses the document text. Only elements count as children of the
// containers (ServerList, groups, servers, Url, UpDate); comments, processing
// instructions and stray text between them are passed over. The text of an
// entry, item or Url element is its text and CDATA content with surrounding
// white space removed; an element child in its place is an error. `web` is updated in place: only the keys found
// with a non-empty text change, so keys missing from this list keep their
// earlier values.
ParsedList ParseServerList(const std::string& document, WebAddresses& web);

}  // namespace qg
