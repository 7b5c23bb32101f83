#pragma once
// Settings that are not part of a network's configuration: hosts of outside
// services and protocol constants shared with peers. They live in one INI file
// beside the launcher ("questgate.ini", section [Questgate]); every key is
// optional and falls back to the default below. Tests and operators override
// them there.
#include <cstdint>
#include <string>

#include "platform/path.hpp"

namespace qg {

// The low-speed limit of a raw download (the idea of curl's --speed-limit
// and --speed-time): fewer than `bytes_per_second` on average over a whole
// window of `window_ms` ends the transfer as if the server had closed. A
// server that sends a byte just before every receive time-out would
// otherwise hold the update for ever. 0 in either field: no limit.
struct LowSpeedLimit {
  int bytes_per_second = 0;
  int window_ms = 0;
};

struct Settings {
  // An address beginning with this prefix (compared without case) is a blog
  // post whose rendered text carries the server list.
  std::string blog_prefix = "http://blog.sina.com/";
  // A photo-album address must contain this marker; its images are fetched
  // from album_host on album_port.
  std::string album_marker = "photo.163.com/";
  std::string album_host = "img.photo.163.com";
  std::uint16_t album_port = 80;
  // Byte offset of the login gate's per-byte scramble; the gate uses the same.
  std::uint8_t scramble_offset = 0x2B;
  // Time limits in milliseconds.
  int http_timeout_ms = 15000;      // general HTTP client (list, album pages)
  int connect_timeout_ms = 10000;   // raw download connections, account dialogs' gate connection
  int receive_timeout_ms = 30000;   // raw download receives
  int probe_timeout_ms = 5000;      // status probe of a login gate
  int client_poll_timeout_ms = 5000;  // a game client's answer to a poll
  // 1: questgate.log also gets the detail lines (each update item's
  // decision), not only failures and the pass's milestones.
  bool log_detail = false;
  // 1: a full pass keeps the digests of the files it checks (and of the
  // launcher) beside the settings and reads a file again only when it
  // changed; 0: every checked file is read in every pass.
  bool digest_cache = true;
  // How often the main window polls its game clients (tmrCheck).
  int client_check_interval_ms = 3000;
  // How long a game client the launcher started may take to register. The
  // hidden launcher waits for it while its process runs (a busy machine or a
  // virus scanner reading the new file can make a start slow), and ends once
  // it has gone or this time is up without a registration.
  int client_start_timeout_ms = 60000;
  // Raw downloads (patches, album images) slower than this are given up.
  LowSpeedLimit low_speed{100, 60000};
  // How long after handling a list the window fetches it again.
  int list_refresh_ms = 60000;
  // Connections a full pass downloads patches on (1 to 16). Above 1 the
  // downloads of the next needed items run ahead of the in-order walk and a
  // connection is kept for the next request to the same server; 1: one
  // connection per item, closed after it, and no work ahead.
  int download_connections = 4;
};

// Reads `path` (an INI file); missing file or keys keep the defaults. Never fails.
Settings LoadSettings(const Path& path);

// The process-wide settings, loaded once at start-up from the file beside the
// launcher; readable from any thread afterwards.
const Settings& CurrentSettings();
void SetCurrentSettings(const Settings& settings);

}  // namespace qg
