// The settings file, "questgate.ini" beside the launcher:
//
//   ; comment (also "#")
//   [Questgate]
//   blog_prefix = http://blog.sina.com/
//   album_marker = photo.163.com/
//   album_host = img.photo.163.com
//   album_port = 80
//   scramble_offset = 0x2B
//   http_timeout_ms = 15000
//   connect_timeout_ms = 10000
//   receive_timeout_ms = 30000
//   probe_timeout_ms = 5000
//   client_poll_timeout_ms = 5000
//   client_check_interval_ms = 3000
//   client_start_timeout_ms = 60000
//   low_speed_bytes_per_second = 100   ; 0: no low-speed limit
//   low_speed_time_ms = 60000
//   log_detail = 0
//   digest_cache = 1                   ; 0: read every checked file in every pass
//   list_refresh_ms = 60000
//   download_connections = 4           ; 1: one connection per item, nothing ahead
//
// Section and key names ignore letter case; blanks around names and values
// are dropped and a value may be wrapped in double quotes. Keys outside
// [Questgate], unknown keys and values that are not valid for their key are
// ignored, so a broken line never costs the other settings. Numbers are
// decimal or 0x-prefixed hexadecimal. Text values are bytes as written (the
// launcher's texts are GBK). A UTF-8 byte-order mark at the start is skipped.
#include "core/settings.hpp"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "core/text_cut.hpp"
#include "platform/fs.hpp"

namespace qg {
namespace {

constexpr const char* kSection = "questgate";
// A settings file is a few hundred bytes; refuse to read anything absurd.
constexpr std::int64_t kMaxSettingsFileBytes = 1 << 20;
// More parallel downloads than this gain nothing against one patch server
// and look like abuse to its operator.
constexpr long long kMaxDownloadConnections = 16;

// Whole number in [min, max], decimal or 0x hexadecimal, nothing else.
std::optional<long long> ParseNumber(const std::string& text, long long min, long long max) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  for (char c : digits) {
    const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                               : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  if (digits.size() > 12) return std::nullopt;  // far beyond any valid value
  const long long value = std::strtoll(digits.c_str(), nullptr, base);
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

// Applies one key of the [Questgate] section; unknown keys and bad values
// leave the settings unchanged.
void ApplyKey(Settings& s, const std::string& key, const std::string& value) {
  constexpr long long kMaxTimeoutMs = 10 * 60 * 1000;
  auto set_timeout = [&](int& field) {
    if (auto n = ParseNumber(value, 1, kMaxTimeoutMs)) field = static_cast<int>(*n);
  };
  if (key == "blog_prefix") {
    s.blog_prefix = value;
  } else if (key == "album_marker") {
    s.album_marker = value;
  } else if (key == "album_host") {
    s.album_host = value;
  } else if (key == "album_port") {
    if (auto n = ParseNumber(value, 1, 65535)) s.album_port = static_cast<std::uint16_t>(*n);
  } else if (key == "scramble_offset") {
    if (auto n = ParseNumber(value, 0, 255)) s.scramble_offset = static_cast<std::uint8_t>(*n);
  } else if (key == "http_timeout_ms") {
    set_timeout(s.http_timeout_ms);
  } else if (key == "connect_timeout_ms") {
    set_timeout(s.connect_timeout_ms);
  } else if (key == "receive_timeout_ms") {
    set_timeout(s.receive_timeout_ms);
  } else if (key == "probe_timeout_ms") {
    set_timeout(s.probe_timeout_ms);
  } else if (key == "client_poll_timeout_ms") {
    set_timeout(s.client_poll_timeout_ms);
  } else if (key == "log_detail") {
    if (auto n = ParseNumber(value, 0, 1)) s.log_detail = *n == 1;
  } else if (key == "digest_cache") {
    if (auto n = ParseNumber(value, 0, 1)) s.digest_cache = *n == 1;
  } else if (key == "client_check_interval_ms") {
    set_timeout(s.client_check_interval_ms);
  } else if (key == "client_start_timeout_ms") {
    set_timeout(s.client_start_timeout_ms);
  } else if (key == "low_speed_bytes_per_second") {
    if (auto n = ParseNumber(value, 0, 1 << 30)) s.low_speed.bytes_per_second = static_cast<int>(*n);
  } else if (key == "low_speed_time_ms") {
    set_timeout(s.low_speed.window_ms);
  } else if (key == "list_refresh_ms") {
    set_timeout(s.list_refresh_ms);
  } else if (key == "download_connections") {
    if (auto n = ParseNumber(value, 1, kMaxDownloadConnections)) s.download_connections = static_cast<int>(*n);
  }
}

Settings& Current() {
  static Settings settings;
  return settings;
}

}  // namespace

Settings LoadSettings(const Path& path) {
  Settings settings;
  std::optional<std::string> text = fs::ReadWholeFile(path, kMaxSettingsFileBytes);
  if (!text) return settings;
  if (text->rfind("\xEF\xBB\xBF", 0) == 0) text->erase(0, 3);

  bool in_section = false;
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text->size();
    const std::string line = Trim(text->substr(pos, end - pos));
    pos = end + 1;

    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      in_section = close != std::string::npos &&
                   LowerAscii(Trim(line.substr(1, close - 1))) == kSection;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    ApplyKey(settings, LowerAscii(Trim(line.substr(0, eq))), Unquote(Trim(line.substr(eq + 1))));
  }
  return settings;
}

// Set once during start-up, before any worker thread exists; read-only after.
const Settings& CurrentSettings() { return Current(); }

void SetCurrentSettings(const Settings& settings) { Current() = settings; }

}  // namespace qg
