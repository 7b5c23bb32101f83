#pragma once
// What an update run reads from the launcher: paths of the configuration and
// the settings. Written before the worker starts, read-only afterwards.
#include <memory>
#include <string>

#include "core/settings.hpp"
#include "update/list_fetch.hpp"
#include "platform/path.hpp"

namespace qg {

class DigestCache;

struct UpdateContext {
  Path client_dir;              // ends in "\"
  std::string network_id;
  std::string list_address;
  Path list_cache_path;
  Path download_dir;            // ends in "\"
  Path launcher_path;
  // Set when the brand carries a list key: only lists it accepts are stored.
  std::shared_ptr<ListAcceptor> list_acceptor;
  // The digests of checked files from earlier passes (digest_cache.hpp);
  // nothing: every checked file is read. Used by the worker only.
  std::shared_ptr<DigestCache> digest_cache;
  Settings settings;
};

}  // namespace qg
