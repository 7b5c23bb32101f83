#pragma once
// Branding ties a built launcher to one network: its version resource gets
// the configuration string (title, encoded server-list address and network
// id, separated by CR) as "OriginalFilename", and the game client program
// goes in as the resource DATA/ZETHDATA. Reading a brand back shows what the
// launcher will find at start-up.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/list_signature.hpp"
#include "bytes.hpp"
#include "pe_resources.hpp"
#include "version_info.hpp"

namespace qgtool {

// Input the operator has to correct (an empty title, a CR in the id, ...).
class BrandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The launcher's resources.
inline const ResourceKey kClientType = ResourceKey::Name(u"DATA");
inline const ResourceKey kClientName = ResourceKey::Name(u"ZETHDATA");
// The public key of a network that signs its server lists: DATA/LISTKEY, the
// key's 32 bytes. Without it the launcher takes lists unsigned.
inline const ResourceKey kListKeyName = ResourceKey::Name(u"LISTKEY");
constexpr std::uint16_t kBrandLanguage = 0x0804;  // Chinese (PRC); code page 936
inline const char16_t kConfigKey[] = u"OriginalFilename";

struct BrandSettings {
  // UTF-8, as typed on the command line; trimmed and checked when used.
  std::string title;
  std::string list_address;
  std::string network_id;
  FileVersion file_version{{1, 0, 0, 0}};
  std::optional<Bytes> client;  // the game client program, when it is to be stored
  std::optional<qg::ListPublicKey> list_key;  // stored when set; an earlier key stays otherwise
};

// The configuration string in GBK, the form the launcher reads back.
// Throws BrandError for a text that is empty, holds a line break, cannot be
// written in GBK, or (title and id, which name files) holds a character a
// Windows file name cannot.
std::string MakeConfigString(const BrandSettings& settings);

// The branded launcher: `launcher` with exactly one version resource (ours)
// and, when settings.client is set, the client as DATA/ZETHDATA, when
// settings.list_key is set, the key as DATA/LISTKEY; every other
// resource is kept. Throws BrandError or FormatError.
Bytes BrandLauncher(const Bytes& launcher, const BrandSettings& settings);

struct BrandReadout {
  bool is64 = false;
  std::vector<Resource> resources;
  std::optional<VersionReadout> version;
  std::optional<std::string> config;  // "OriginalFilename", GBK
  // The fields as the launcher sees them (GBK); empty when missing.
  std::string title;
  std::string list_address;  // decoded
  std::string network_id;
  std::optional<std::size_t> client_size;
  std::optional<Bytes> list_key;  // the stored list key resource, as stored
  // Empty when a launcher would accept this configuration; otherwise why not.
  std::string problem;
};

// Throws FormatError for a file that is not a PE image.
BrandReadout ReadBrand(const Bytes& image);

}  // namespace qgtool
