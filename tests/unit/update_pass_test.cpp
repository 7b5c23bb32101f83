// A full update pass without a window (qgtool update) against nginx.
#include "qgtool/update_pass.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/md5.hpp"
#include "platform/encoding.hpp"
#include "qgtool/list_maker.hpp"
#include "qgtool/progress_line.hpp"
#include "support/nginx.hpp"
#include "support/readable_list.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

using test::ScratchDir;

using test::Utf8;
std::string DigestOf(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

// One item of a readable list (UTF-8 values; make-list encodes them).
std::string Item(const std::string& name, const std::string& sdir, const std::string& fname, const std::string& url,
                 int check, const std::string& id, const std::string& md5 = "") {
  // Values are inserted without escaping, so they must not contain quotes or markup. The id
  // argument is the digest the downloaded bytes are verified against, while md5 lists the digests
  // that let an installed file count as current.
  return "<Item SDir=\"" + sdir + "\" FName=\"" + fname + "\" DUrl=\"" + url +
         "\" ZIP=\"0\" Check=\"" + std::to_string(check) + "\" DType=\"0\" Date=\"0\" VAR=\"0\" MD5=\"" + md5 +
         "\" ID=\"" + id + "\">" + name + "</Item>";
}

std::string PublishedList(const std::string& items) { return qgtool::MakePublishedList(test::ReadableList(items), true); }

// A test publishes files and a list with Serve, calls Run, then looks at result and at the client
// folder through Client. The server and the scratch folder belong to one test, so nothing
// installed by one test is seen by another.
class UpdatePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and keeps the test body from running, so a machine without nginx
    // reports a skip and not a failure.
    if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(server.ok()) << server.error();
    dir.Write("client/data/Hum.wil", "old characters");
    dir.Write("client/questgate.exe", "the launcher");
    // What the launcher builds from its brand and its start folder.
    LauncherConfig& config = options.config;
    // The trailing backslash matters: the launcher, cache and download paths below are made by
    // plain concatenation.
    config.ClientDir = PathFromUtf8(dir.path() + "/client\\");
    config.LauncherPath = config.ClientDir + u"questgate.exe";
    // The id is part of the cache file name, the download folder and the digest file
    // questgate.7300.digests that a later test reads.
    config.NetworkId = "7300";
    config.ListAddress = server.Url("/list.txt");
    config.ListCachePath = config.ClientDir + u"Resource\\7300.xml";
    config.DownloadDir = config.ClientDir + u"Down\\7300\\";
  }

  // Returns the URL so that the call can stand directly as an argument of Item. Binary mode keeps
  // the bytes exact, which the digests depend on, and a second call with the same name replaces
  // the file.
  std::string Serve(const std::string& name, const std::string& bytes) {
    std::FILE* file = std::fopen((server.root() + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return server.Url("/" + name);
  }

  // Runs the pass; returns what it printed.
  std::string Run() {
    std::FILE* out = std::tmpfile();
    {
      // The inner block destroys progress before the output is measured, so anything it might
      // still print at the end of its life is counted.
      qgtool::ProgressLine progress(out, false, [] { return 0u; });
      result = qgtool::RunUpdatePass(options, progress);
    }
    // The write position after the pass is the number of bytes printed. The string gets that size,
    // is filled from the start of the file and then cut to what fread really delivered.
    std::string printed(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    return printed;
  }

  std::string Client(const std::string& relative) const { return ScratchDir::ReadFile(dir / ("client/" + relative)); }

  test::NginxServer server;
  ScratchDir dir;
  qgtool::UpdatePassOptions options;
  // Overwritten by each Run, so a test that runs several passes must check it before the next one.
  qgtool::UpdatePassResult result;
};

TEST_F(UpdatePassTest, AppliesTheItemsInOrderAndReachesTheFinalText) {
  const std::string map = "a map in a new folder";
  const std::string hum = "new characters";
  // The map is a Check 1 item whose file is missing, so it goes straight to updating. Hum.wil is a
  // Check 3 item whose old digest is not in its MD5 list, so a checking line is printed before its
  // update.
  const std::string items =
      Item(Utf8(u8"新地图"), Utf8(u8"Map\\新区\\"), "start.map", Serve("start.map", map), 1, DigestOf(map)) +
      Item(Utf8(u8"人物"), "data\\", "Hum.wil", Serve("Hum.wil", hum), 3, DigestOf(hum), DigestOf(hum));
  // The same list from the server and from the operator's file.
  const std::string published = PublishedList(items);
  Serve("list.txt", published);
  const std::string list_file = dir.Write("list.txt", published);
  for (const bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "list file" : "list address");
    if (from_file) options.list_file = list_file;
    // Undoes what the previous turn installed. With the map still present and Hum.wil already
    // current, both items would be skipped and the printed text would differ.
    dir.Write("client/data/Hum.wil", "old characters");
    std::filesystem::remove_all(dir / "client/Map");

    const std::string printed = Run();

    EXPECT_TRUE(result.ready);
    // Names from the list become wide paths: natively, UTF-8 file names.
    EXPECT_EQ(Client(Utf8(u8"Map/新区/start.map")), map);
    EXPECT_EQ(Client("data/Hum.wil"), hum);
    EXPECT_EQ(printed, Utf8(u8"server list: 1 group(s), 2 update item(s)\n"
                            u8"正在更新 新地图\n正在验证 新地图\n"
                            u8"正在效验 人物\n正在更新 人物\n正在验证 人物\n"
                            u8"您现在可以进入游戏了！\n"));
  }
}

TEST_F(UpdatePassTest, AFailingItemEndsThePassWithItsText) {
  const std::string hum = "new characters";
  // The ID of the first item is the digest of "other", which the served bytes cannot match. Its
  // empty MD5 list makes it needed whatever is installed, so the pass downloads it and fails at
  // verification.
  Serve("list.txt", PublishedList(Item(Utf8(u8"人物"), "data\\", "Hum.wil", Serve("Hum.wil", hum), 3, DigestOf("other"), "") +
                                  Item(Utf8(u8"地图"), "Map\\", "start.map", Serve("start.map", "map"), 1, DigestOf("map"))));

  const std::string printed = Run();

  EXPECT_FALSE(result.ready);
  // The status is held in GBK, so the UTF-8 literal is converted before the comparison.
  EXPECT_EQ(result.last_status, enc::Utf8ToGbk(Utf8(u8"验证 人物 失败...")));
  EXPECT_EQ(Client("data/Hum.wil"), "old characters");
  EXPECT_FALSE(dir.Exists("client/Map/start.map"));  // later items wait for the next run
}

TEST_F(UpdatePassTest, ANewLauncherReplacesTheLauncherFileAndThePassRunsAgain) {
  const std::string launcher = "the launcher, one build on";
  // FName SELF with Check 3 stands for the launcher's own file. The installed launcher does not
  // match the digest, so it is replaced; the pass that follows finds the digest in the MD5 list,
  // which is why launcher_updates stops at 1.
  Serve("list.txt", PublishedList(Item(Utf8(u8"登录器"), "", "SELF", Serve("new.exe", launcher), 3, DigestOf(launcher),
                                       DigestOf(launcher))));

  const std::string printed = Run();

  EXPECT_TRUE(result.ready) << printed;
  EXPECT_EQ(result.launcher_updates, 1);
  EXPECT_EQ(Client("questgate.exe"), launcher);
  EXPECT_NE(printed.find("the launcher was replaced by the downloaded one"), std::string::npos) << printed;
}

// A file rewritten in place with as many bytes, its last-write time put
// back: only reading it would tell.
void RewriteUnseen(const std::string& path, const std::string& bytes) {
  // The times must be read before the file is truncated, since writing changes them.
  struct stat st {};
  ::stat(path.c_str(), &st);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  // utimensat takes the access time first and the modification time second; both get the saved
  // modification time.
  const timespec times[2] = {st.st_mtim, st.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(UpdatePassTest, APassTakesTheDigestsOfUnchangedFilesFromTheCacheUnlessTurnedOff) {
  const std::string hum = "new characters";
  // Written well before the pass, so the digest taken then is trusted.
  const std::string installed = dir.Write("client/data/Hum.wil", hum);
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, installed.c_str(), long_ago, 0);
  // The served launcher has the bytes of the installed one, so the SELF item is checked but not
  // replaced, and its digest still reaches the cache.
  const std::string launcher = Client("questgate.exe");
  Serve("list.txt", PublishedList(Item(Utf8(u8"登录器"), "", "SELF", Serve("new.exe", launcher), 3, DigestOf(launcher),
                                       DigestOf(launcher)) +
                                  Item(Utf8(u8"人物"), "data\\", "Hum.wil", Serve("Hum.wil", hum), 3, DigestOf(hum),
                                       DigestOf(hum))));
  // Both installed files are already current, so this first pass only takes their digests and
  // stores them.
  Run();
  ASSERT_TRUE(result.ready);
  const std::string cache = Client("questgate.7300.digests");
  EXPECT_NE(cache.find("Hum.wil"), std::string::npos) << cache;
  EXPECT_NE(cache.find("questgate.exe"), std::string::npos) << cache;

  // "odd characters" has 14 bytes, as "new characters" does, so neither size nor write time gives
  // the change away.
  RewriteUnseen(installed, "odd characters");
  Run();
  EXPECT_TRUE(result.ready);
  EXPECT_EQ(Client("data/Hum.wil"), "odd characters");  // not read: taken as unchanged

  // Without the cache the file is read again, its digest is not in the MD5 list, and the item is
  // downloaded.
  options.settings.digest_cache = false;
  Run();
  EXPECT_TRUE(result.ready);
  EXPECT_EQ(Client("data/Hum.wil"), hum);  // read, found changed, replaced
}

TEST_F(UpdatePassTest, WithoutAnyListThereIsNothingToApply) {
  // Nothing fetched and no cache file from an earlier run: like the
  // launcher, the pass has no items and ends with the final text.
  options.config.ListAddress = server.Url("/missing.txt");
  Run();
  EXPECT_TRUE(result.ready);
  // The failed fetch must not leave a cache file that a later run could take for the last list.
  EXPECT_FALSE(dir.Exists("client/Resource/7300.xml"));
}

}  // namespace
}  // namespace qg
