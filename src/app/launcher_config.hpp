#pragma once
// What ties a launcher file to its network: the configuration string of its
// version resource, and every path derived from it and from the start folder.
// Written once during start-up, read-only afterwards (any thread). Paths are
// as Windows names them (any folder); the texts are GBK.
#include <optional>
#include <string>

#include "app/list_signature.hpp"
#include "platform/path.hpp"

namespace qg {

struct LauncherConfig {
  Path LauncherPath;          // the launcher's own executable
  Path ClientDir;             // start folder, ending in "\"
  std::string Title;          // network name; also the game client's file name
  std::string ListAddress;    // decoded address of the server list
  std::string NetworkId;      // names the cache file, download folder and instance lock
  Path ListCachePath;         // ClientDir + "Resource\" + NetworkId + ".xml"
  Path DownloadDir;           // ClientDir + "Down\" + NetworkId + "\"
  Path ClientExePath;         // ClientDir + Title
  std::string VersionText;    // "1.0.0.0", empty without a version resource
  // The network's list key (its own resource, beside the configuration
  // string): with it, only lists signed with the matching secret key count.
  std::optional<ListPublicKey> ListKey;
};

// Builds the configuration from the start folder, the launcher's path, its
// version text and the raw configuration string (title, encoded list address
// and network id, separated by CR). Returns false when the title, the list
// address or the network id is empty, which includes a list address that does
// not decode; `config` is filled either way.
// Takes the list key from the bytes of its resource (nothing: no resource).
// Returns false for a resource that is not a key: such a launcher must not
// start, rather than take unsigned lists.
bool SetListKey(const std::optional<std::string>& resource, LauncherConfig& config);

bool MakeLauncherConfig(const Path& current_dir, const Path& launcher_path,
                        const std::string& version_text, const std::string& raw_config, LauncherConfig& config);

}  // namespace qg
