#pragma once
// The records of the server list: groups of servers with their gate entries,
// the network's web addresses and the update items. Filled by the list parse,
// read by the main window, the update pass and the game-client blocks.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qg {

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

// How an update item decides whether it is needed: the digit of the list's
// Check attribute, kept with its number.
enum class CheckMode : std::uint8_t {
  kNever = 0,            // "0": never updated
  kWhenMissing = 1,      // "1": updated when SDir + FName does not exist
  kNeverToo = 2,         // "2": never updated either
  kUnlessDigestListed = 3,  // "3": updated unless the installed file's digest is in MD5
};

// Which channel downloads an update item: the list's DType attribute.
enum class Channel : std::uint8_t {
  kDirect,  // anything but "1": a plain HTTP download of DUrl
  kAlbum,   // exactly "1": the pictures of the photo album at DUrl
};

struct TUpdateItem {
  std::string DisplayName;  // 60
  std::string SDir;         // 100
  std::string FName;        // 40
  std::string DUrl;         // 100
  bool ZIP = false;
  Channel DType = Channel::kDirect;
  std::int32_t Date = 0;
  std::int32_t VAR = 0;
  std::string MD5;  // 255
  std::string ID;   // 32
  CheckMode Check = CheckMode::kNever;
};

}  // namespace qg
