#pragma once
// The digests of installed files, kept between passes so that a full pass
// reads a file again only when it changed. A file counts as unchanged while
// its size, last-write time and identity (fs::FileStamp) are those it had
// when its digest was taken; the rest of the file is never compared, the
// test rsync and git make.
//
// One exception, the one git calls "racily clean": a file written within
// kRacyWindowSeconds before its digest was taken may be written again
// within the same tick of a coarse clock and keep its stamp with other
// bytes. Such an entry is never trusted; the file is read again (and the
// entry taken anew) until its last write lies well before the digest.
//
// The cache of a network is one small text file beside the settings, read
// on first use and replaced as a whole (written atomically) by Save. A file
// that is damaged, of another format or of another network is ignored and
// rebuilt. Not thread-safe: it belongs to one update worker.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "archive/md5.hpp"
#include "core/settings.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"

namespace qg {

// Last writes closer than this to the taking of the digest make an entry
// racy. Two seconds cover the coarsest clock of a file system in use (FAT).
inline constexpr int kRacyWindowSeconds = 2;

// Where the cache of network `network_id` is kept: `settings_dir` (ending
// in "\") + "questgate." + network_id + ".digests".
Path DigestCachePath(const Path& settings_dir, const std::string& network_id);

class DigestCache {
 public:
  DigestCache(Path cache_path, std::string network_id);

  // The digest text of the file at `path`: the cached one when the file is
  // unchanged and its entry not racy, otherwise the one `take` computes,
  // which then becomes the entry. A file without a stamp (missing, a
  // folder) is never cached.
  std::string Digest(const Path& path, const std::function<std::string()>& take);

  // The digest Digest would give without reading the file: the entry's when
  // it is trusted, nothing otherwise. Changes nothing.
  std::optional<std::string> Peek(const Path& path);

  // Writes the cache file when an entry changed. False (with `error`) when
  // it could not be written; the next pass then takes those digests again.
  bool Save(std::string* error = nullptr);

 private:
  struct Entry {
    fs::FileStamp stamp;
    std::int64_t taken_at = 0;  // fs::FileTimeNow() before the file was read
    std::string digest;
  };

  void LoadOnce();
  // The entry of `key` when `stamp` is its file's and it is not racy.
  const Entry* Trusted(const std::string& key, const fs::FileStamp& stamp) const;
  bool Parse(const std::string& text);
  std::string Serialize() const;

  Path cache_path_;
  std::string network_id_;
  bool loaded_ = false;
  bool changed_ = false;
  std::map<std::string, Entry> entries_;  // by the path as the worker names it, in UTF-8
};

// The cache a full pass uses, or nothing when the settings turn it off.
std::shared_ptr<DigestCache> MakeDigestCache(const Settings& settings, const Path& launcher_path,
                                             const std::string& network_id);

// The digest text of an installed file (or of the launcher), through `cache`
// when there is one; `progress` hears the reading of a file that is read.
std::string InstalledDigest(DigestCache* cache, const Path& path, const Md5Progress& progress);

}  // namespace qg
