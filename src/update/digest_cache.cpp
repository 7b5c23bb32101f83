#include "update/digest_cache.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/log.hpp"
#include "platform/path.hpp"

namespace qg {
namespace {

// The file's first line; a file that begins otherwise is not ours (or of an
// older format) and is rebuilt.
constexpr char kHeader[] = "questgate digests 1";
constexpr char kNetworkPrefix[] = "network ";
// Far above what any client's items need; a larger file is damaged.
constexpr std::int64_t kMaxCacheBytes = 8 * 1024 * 1024;

// The next blank-separated field of `line` from `at`, as a whole decimal
// number; false when there is none.
template <typename Number>
bool NextNumber(const std::string& line, std::size_t& at, Number& value) {
  const std::size_t end = line.find(' ', at);
  if (end == std::string::npos || end == at) return false;
  const std::string field = line.substr(at, end - at);
  // strtoll alone would also accept leading whitespace and a plus sign. A misplaced minus, as in
  // "1-2", passes here but stops strtoll early and fails below.
  if (field.find_first_not_of("-0123456789") != std::string::npos) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* stop = nullptr;
  const long long parsed = std::strtoll(field.c_str(), &stop, 10);
  if (errno != 0 || *stop != '\0') return false;
  value = static_cast<Number>(parsed);
  at = end + 1;
  return true;
}

bool IsRacy(std::int64_t last_write, std::int64_t taken_at) {
  // With a last write at 100 s, a digest taken at 101 s is racy (102 > 101), while one taken at
  // 102 s is not. A last write in the future is racy too.
  return last_write + kRacyWindowSeconds * fs::kFileTimeTicksPerSecond > taken_at;
}

}  // namespace

Path DigestCachePath(const Path& settings_dir, const std::string& network_id) {
  return WithTrailingBackslash(settings_dir) + u"questgate." + PathFromGbk(network_id) + u".digests";
}

DigestCache::DigestCache(Path cache_path, std::string network_id)
    : cache_path_(std::move(cache_path)), network_id_(std::move(network_id)) {}

std::string DigestCache::Digest(const Path& path, const std::function<std::string()>& take) {
  LoadOnce();
  const std::optional<fs::FileStamp> stamp = fs::StampOf(path);
  const std::string key = PathToUtf8(path);
  // A line break in the name would break the file's lines.
  if (!stamp || key.find_first_of("\r\n") != std::string::npos) return take();
  if (const Entry* entry = Trusted(key, *stamp)) return entry->digest;
  // The time before the reading: a write during it makes the entry racy.
  const std::int64_t taken_at = fs::FileTimeNow();
  std::string digest = take();
  entries_[key] = Entry{*stamp, taken_at, digest};
  changed_ = true;
  return digest;
}

std::optional<std::string> DigestCache::Peek(const Path& path) {
  LoadOnce();
  const std::optional<fs::FileStamp> stamp = fs::StampOf(path);
  if (!stamp) return std::nullopt;
  const Entry* entry = Trusted(PathToUtf8(path), *stamp);
  if (!entry) return std::nullopt;
  return entry->digest;
}

const DigestCache::Entry* DigestCache::Trusted(const std::string& key, const fs::FileStamp& stamp) const {
  const auto found = entries_.find(key);
  if (found == entries_.end() || !(found->second.stamp == stamp) ||
      IsRacy(found->second.stamp.last_write, found->second.taken_at))
    return nullptr;
  return &found->second;
}

bool DigestCache::Save(std::string* error) {
  if (!changed_) return true;
  if (!fs::WriteFileAtomic(cache_path_, Serialize(), error)) return false;
  // Cleared only after a successful write, so a later Save tries again.
  changed_ = false;
  return true;
}

void DigestCache::LoadOnce() {
  if (loaded_) return;
  // Set before the reading, so a bad file is tried and logged once, not at each digest.
  loaded_ = true;
  if (!fs::IsFile(cache_path_)) return;
  std::string error;
  const std::optional<std::string> text = fs::ReadWholeFile(cache_path_, kMaxCacheBytes, &error);
  if (text && Parse(*text)) return;
  LogError("update", "the digest cache " + PathToText(cache_path_) + " is ignored and rebuilt: " +
                         (text ? "it is damaged or not this network's" : error));
  // Parse may have stored good lines before it met the bad one.
  entries_.clear();
  // Makes Save replace the bad file even if no digest is added.
  changed_ = true;
}

bool DigestCache::Parse(const std::string& text) {
  std::size_t at = 0;
  int line_number = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // cut short
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (line_number == 1) {
      if (line != kHeader) return false;
      continue;
    }
    if (line_number == 2) {
      if (line != kNetworkPrefix + network_id_) return false;
      continue;
    }
    // DIGEST SIZE LAST_WRITE VOLUME INDEX TAKEN_AT PATH
    Entry entry;
    // Without a blank this takes the whole line; the first NextNumber then starts past the end and
    // fails.
    entry.digest = line.substr(0, line.find(' '));
    std::size_t field = entry.digest.size() + 1;
    // The order is that of Serialize, since each call moves `field` on to the next number.
    if (!IsDigestText(entry.digest) || !NextNumber(line, field, entry.stamp.size) ||
        !NextNumber(line, field, entry.stamp.last_write) || !NextNumber(line, field, entry.stamp.volume) ||
        !NextNumber(line, field, entry.stamp.index) || !NextNumber(line, field, entry.taken_at) ||
        field >= line.size()) {
      return false;
    }
    // The path is all that remains, so blanks in it survive. For a repeated path the last line
    // wins.
    entries_[line.substr(field)] = entry;
  }
  return line_number >= 2;
}

std::string DigestCache::Serialize() const {
  std::string text = std::string(kHeader) + "\n" + kNetworkPrefix + network_id_ + "\n";
  for (const auto& [path, entry] : entries_) {
    // The casts keep large unsigned values within what strtoll can read: a 64-bit value with all
    // bits set is written as -1.
    text += entry.digest + " " + std::to_string(entry.stamp.size) + " " + std::to_string(entry.stamp.last_write) +
            " " + std::to_string(static_cast<long long>(entry.stamp.volume)) + " " +
            std::to_string(static_cast<long long>(entry.stamp.index)) + " " + std::to_string(entry.taken_at) + " " +
            path + "\n";
  }
  return text;
}

std::shared_ptr<DigestCache> MakeDigestCache(const Settings& settings, const Path& launcher_path,
                                             const std::string& network_id) {
  if (!settings.digest_cache) return nullptr;
  return std::make_shared<DigestCache>(DigestCachePath(FolderOf(launcher_path), network_id), network_id);
}

std::string InstalledDigest(DigestCache* cache, const Path& path, const Md5Progress& progress) {
  // Captures by reference, which holds because Digest calls it before returning and does not keep
  // it.
  const auto take = [&] { return MD5Print(MD5File(path, progress)); };
  return cache ? cache->Digest(path, take) : take();
}

}  // namespace qg
