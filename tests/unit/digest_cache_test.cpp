// The digests of installed files kept between passes.
#include "update/digest_cache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/settings.hpp"
#include "platform/path.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

namespace stdfs = std::filesystem;
using test::ScratchDir;

// (<chrono> cannot be used: its "µs" has no GBK form, and tests compile
// with the GBK execution charset.)
timespec LastWrite(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

void SetLastWrite(const std::string& path, timespec when) {
  const timespec times[2] = {when, when};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Moves the last write of `path` an hour back: well before any digest
// taken now, so its entry is not racy.
void AgeFile(const std::string& path) {
  timespec when = LastWrite(path);
  when.tv_sec -= 3600;
  SetLastWrite(path, when);
}

class DigestCacheTest : public ::testing::Test {
 protected:
  std::string CachePath() const { return dir / "questgate.7300.digests"; }

  // A digest through a fresh cache object on the cache file; counts the reads.
  std::string Digest(DigestCache& cache, const std::string& path) {
    return cache.Digest(PathFromUtf8(path), [&] {
      ++reads;
      return ScratchDir::ReadFile(path) == "alpha" ? std::string(32, 'a') : std::string(32, 'b');
    });
  }

  ScratchDir dir;
  int reads = 0;
};

TEST_F(DigestCacheTest, AnUnchangedFileIsReadOnceAcrossPasses) {
  const std::string file = dir.Write("data/Hum.wil", "alpha");
  AgeFile(file);
  {
    DigestCache first(PathFromUtf8(CachePath()), "7300");
    EXPECT_EQ(Digest(first, file), std::string(32, 'a'));
    EXPECT_EQ(Digest(first, file), std::string(32, 'a'));
    ASSERT_TRUE(first.Save());
  }
  DigestCache next(PathFromUtf8(CachePath()), "7300");
  EXPECT_EQ(Digest(next, file), std::string(32, 'a'));
  EXPECT_EQ(reads, 1);
}

TEST_F(DigestCacheTest, AChangedFileIsReadAgain) {
  struct Change {
    const char* what;
    std::function<void(const std::string& file)> apply;
  };
  const Change changes[] = {
      {"size", [](const std::string& file) {
         const timespec written = LastWrite(file);
         stdfs::resize_file(file, 4);
         SetLastWrite(file, written);
       }},
      {"last-write time", [](const std::string& file) { AgeFile(file); }},
      {"identity: another file of the same size and time put in its place",
       [this](const std::string& file) {
         const std::string other = dir.Write("other.wil", "bravo");
         SetLastWrite(other, LastWrite(file));
         stdfs::rename(other, file);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const std::string file = dir.Write("data/Hum.wil", "alpha");
    AgeFile(file);
    DigestCache cache(PathFromUtf8(CachePath()), "7300");
    reads = 0;
    Digest(cache, file);
    change.apply(file);
    Digest(cache, file);
    EXPECT_EQ(reads, 2);
  }
}

TEST_F(DigestCacheTest, AFileWrittenJustBeforeItsDigestIsNotTrusted) {
  // Written now: a second write within the clock's granularity could keep
  // the stamp, so the entry is taken again every time...
  const std::string file = dir.Write("data/Hum.wil", "alpha");
  DigestCache cache(PathFromUtf8(CachePath()), "7300");
  Digest(cache, file);
  Digest(cache, file);
  EXPECT_EQ(reads, 2);
  // ...until the last write lies well before the taking.
  AgeFile(file);
  Digest(cache, file);
  Digest(cache, file);
  EXPECT_EQ(reads, 3);
}

TEST_F(DigestCacheTest, ADamagedOrForeignCacheFileIsIgnoredAndRebuilt) {
  const std::string file = dir.Write("data/Hum.wil", "alpha");
  AgeFile(file);
  {
    DigestCache cache(PathFromUtf8(CachePath()), "7300");
    Digest(cache, file);
    ASSERT_TRUE(cache.Save());
  }
  const std::string good = ScratchDir::ReadFile(CachePath());
  const std::string entry = good.substr(good.find("network 7300\n") + 13);
  struct Damage {
    const char* what;
    std::string content;
  };
  const Damage damages[] = {
      {"garbage", "\x01\x02 not a cache"},
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 3)},
      {"a field that is no number", "questgate digests 1\nnetwork 7300\n" + std::string(32, 'a') + " x 1 2 3 4 p\n"},
      {"a digest that is no digest", "questgate digests 1\nnetwork 7300\nzz" + entry.substr(2)},
      {"another format", "questgate digests 2\nnetwork 7300\n" + entry},
      {"another network", "questgate digests 1\nnetwork 7301\n" + entry},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    dir.Write("questgate.7300.digests", damage.content);
    reads = 0;
    {
      DigestCache cache(PathFromUtf8(CachePath()), "7300");
      Digest(cache, file);
      EXPECT_EQ(reads, 1);
      ASSERT_TRUE(cache.Save());
    }
    // The rebuilt file serves the next pass.
    DigestCache next(PathFromUtf8(CachePath()), "7300");
    Digest(next, file);
    EXPECT_EQ(reads, 1);
  }
}

TEST_F(DigestCacheTest, AMissingFileIsNeverCached) {
  DigestCache cache(PathFromUtf8(CachePath()), "7300");
  Digest(cache, dir / "missing.wil");
  Digest(cache, dir / "missing.wil");
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(cache.Save());
  EXPECT_FALSE(stdfs::exists(CachePath()));  // nothing to keep, nothing written
}

TEST(DigestCacheSetting, TurnsTheCacheOffAndNamesItsFileBesideTheSettings) {
  ScratchDir dir;
  const std::string ini = dir.Write("questgate.ini", "[Questgate]\r\ndigest_cache = 0\r\n");
  EXPECT_EQ(MakeDigestCache(LoadSettings(PathFromUtf8(ini)), u"C:\\Game\\questgate.exe", "7300"), nullptr);
  EXPECT_NE(MakeDigestCache(Settings(), u"C:\\Game\\questgate.exe", "7300"), nullptr);
  EXPECT_EQ(DigestCachePath(u"C:\\Game\\", "7300"), u"C:\\Game\\questgate.7300.digests");
}

}  // namespace
}  // namespace qg
