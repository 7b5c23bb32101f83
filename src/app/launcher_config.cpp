#include "app/launcher_config.hpp"

#include <algorithm>

#include "app/config_codec.hpp"
#include "core/text_cut.hpp"

namespace qg {
namespace {
const std::string kFieldSeparator = "\r";
}  // namespace

bool MakeLauncherConfig(const Path& current_dir, const Path& launcher_path,
                        const std::string& version_text, const std::string& raw_config, LauncherConfig& config) {
  config = LauncherConfig{};
  config.LauncherPath = launcher_path;
  config.VersionText = version_text;
  config.ClientDir = WithTrailingBackslash(current_dir);

  Cut title = SplitField(raw_config, kFieldSeparator);
  Cut address = SplitField(title.rest, kFieldSeparator);
  // The network id is the rest as it stands (trailing spaces included), but
  // separators in front of it count as one like everywhere else in the string.
  std::size_t id_start = address.rest.find_first_not_of(kFieldSeparator);
  std::string id = id_start == std::string::npos ? std::string() : address.rest.substr(id_start);

  config.Title = Trim(title.token);
  config.ListAddress = DecodeConfigValue(Trim(address.token)).value_or(std::string());
  config.NetworkId = id;

  // Title and id are GBK texts that name files: converted once, here.
  config.ListCachePath = config.ClientDir + u"Resource\\" + PathFromGbk(config.NetworkId) + u".xml";
  config.DownloadDir = config.ClientDir + u"Down\\" + PathFromGbk(config.NetworkId) + u"\\";
  config.ClientExePath = config.ClientDir + PathFromGbk(config.Title);
  return !config.Title.empty() && !config.ListAddress.empty() && !config.NetworkId.empty();
}

bool SetListKey(const std::optional<std::string>& resource, LauncherConfig& config) {
  config.ListKey.reset();
  if (!resource) return true;
  ListPublicKey key{};
  if (resource->size() != key.size()) return false;
  std::copy(resource->begin(), resource->end(), key.begin());
  config.ListKey = key;
  return true;
}

}  // namespace qg
