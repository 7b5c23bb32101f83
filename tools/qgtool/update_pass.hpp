#pragma once
// A whole full update pass without a window, for operators who want to try a
// patch set the way a player's launcher meets it. It runs the launcher's own
// worker (the list step, then every update item with the same decisions,
// temp files, channels, digests and installs) and prints each status text as
// it comes. Where the launcher's window would take over, this does its part:
// after the list step it reads the cache file (checked with the network's
// key when the brand has one) into the items; a new launcher downloaded by a
// SELF item replaces the launcher file and the pass runs again, as the
// restarted launcher would.
#include <optional>
#include <string>

#include "app/launcher_config.hpp"
#include "core/settings.hpp"

namespace qgtool {

class ProgressLine;

struct UpdatePassOptions {
  qg::LauncherConfig config;  // as the launcher builds it at start-up
  qg::Settings settings;
  // Read the list from this file instead of fetching the brand's
  // address. A file without "$BEGIN"/"$END" is taken as the bare document.
  std::optional<std::string> list_file;
};

struct UpdatePassResult {
  bool ready = false;       // the pass ended with "您现在可以进入游戏了！"
  std::string last_status;  // the last status text (GBK); empty: none
  int launcher_updates = 0;  // times a SELF item replaced the launcher file
};

// Runs the pass; texts and progress go to `progress`. Never throws: every
// failure ends the pass with its status text (and a line in the log).
UpdatePassResult RunUpdatePass(const UpdatePassOptions& options, ProgressLine& progress);

}  // namespace qgtool
