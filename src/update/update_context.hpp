#pragma once
// What an update run reads from the launcher: paths of the configuration and
// the settings. Written before the worker starts, read-only afterwards.
#include <memory>
#include <string>

#include "core/settings.hpp"
#include "update/list_fetch.hpp"

namespace qg {

struct UpdateContext {
  std::string client_dir;       // ends in "\"
  std::string network_id;
  std::string list_address;
  std::string list_cache_path;
  std::string download_dir;     // ends in "\"
  std::string launcher_path;
  // Set when the brand carries a list key: only lists it accepts are stored.
  std::shared_ptr<ListAcceptor> list_acceptor;
  Settings settings;
};

}  // namespace qg
