// Verifying and installing downloaded update items.
#include "update/patch_install.hpp"

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "archive/md5.hpp"
#include "platform/fs.hpp"
#include "support/nginx.hpp"
#include "support/rar_fixture.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"
#include "platform/http_client.hpp"
#include "update/update_run.hpp"

namespace qg {
namespace {

using test::ScratchDir;

// The digest text that an item's ID must carry for this payload to pass verification.
std::string DigestOf(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

// A direct channel that "downloads" a fixed payload into the temp file.
class FakeChannelInstaller : public PatchInstaller {
 public:
  using PatchInstaller::PatchInstaller;
  std::string payload;
  // Every temp path the installer asked for, in order. An empty list proves that no direct
  // download was started.
  std::vector<Path> temp_paths;

 protected:
  bool DownloadDirectItem(const TUpdateItem&, const Path& temp_path) override {
    temp_paths.push_back(temp_path);
    // Appends, so a temp file left over from an earlier attempt would stay in front of the new
    // payload and spoil its digest. That makes the checks for an empty download folder matter.
    std::ofstream(fs::NativePath(temp_path), std::ios::binary | std::ios::app) << payload;
    return true;
  }
};

class PatchInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { UseClientFolder(u"client"); }

  // Makes `name` (below the scratch folder) the client folder.
  void UseClientFolder(const Path& name) {
    // The path mixes "/" and "\" on purpose or not, both have to work as separators, and the
    // client folder must end in one because the other paths are simply appended to it.
    context.client_dir = dir.wide_path() + u"/" + name + u"\\";
    context.download_dir = context.client_dir + u"Down\\7\\";
    context.launcher_path = context.client_dir + u"Questgate.exe";
    std::filesystem::create_directories(fs::NativePath(context.download_dir));
    // A new installer replaces the old one together with its payload and temp_paths, so call this
    // before Item().
    installer = std::make_unique<FakeChannelInstaller>(context, sink);
  }

  // Builds an item that installs cleanly and also sets the payload the fake channel will deliver.
  // There is only one payload at a time, so download an item before building the next. Tests that
  // need a failure change single fields afterwards.
  TUpdateItem Item(const std::string& payload, const std::string& sdir, const std::string& fname) {
    installer->payload = payload;
    TUpdateItem item;
    item.DisplayName = "补丁";
    item.SDir = sdir;
    item.FName = fname;
    item.DUrl = "http://127.0.0.1/p";
    item.ID = DigestOf(payload);
    item.Check = CheckMode::kWhenMissing;
    return item;
  }
  // A GBK path below the client folder, as the native file system names it.
  std::string Client(const std::string& relative) const {
    return fs::NativePath(context.client_dir + PathFromGbk(relative));
  }
  bool DownloadFolderIsEmpty() const { return std::filesystem::is_empty(fs::NativePath(context.download_dir)); }

  ScratchDir dir;
  UpdateContext context;
  test::RecordingUpdateSink sink;
  // Declared after context and sink, which it is built from, so it is destroyed before them.
  std::unique_ptr<FakeChannelInstaller> installer;
};

TEST_F(PatchInstallTest, CopiesIntoMissingFolderChain) {
  TUpdateItem item = Item("new data", "Data\\Sub\\Deeper\\", "Map.wil");
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Sub/Deeper/Map.wil")), "new data");
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"正在验证 补丁"});
  EXPECT_EQ(sink.ProgressOf(0).front(), 0);
  EXPECT_TRUE(DownloadFolderIsEmpty());
  // The temp file is named after the ID, not after the target file, and lies in the download
  // folder.
  EXPECT_EQ(installer->temp_paths, std::vector<Path>{context.download_dir + PathFromGbk(item.ID) + u".down"});
}

// Splitting this path byte by byte would cut the folder name in half and create a wrong folder, so
// the path has to be decoded before it is split.
TEST_F(PatchInstallTest, CopiesIntoChineseFolderWhoseNameEndsInABackslashByte) {
  // "淺" is 0x9C 0x5C in GBK: its second byte is the code of "\".
  TUpdateItem item = Item("new data", "资料\\淺\\", "补丁.dat");
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("资料\\淺\\补丁.dat")), "new data");
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"正在验证 补丁"});
}

TEST_F(PatchInstallTest, ReplacesExistingFileAndAcceptsUpperCaseId) {
  // The old content is longer than the new one, so a copy that failed to truncate would leave a
  // visible tail.
  dir.Write("client/Data/Map.wil", "old data that was longer");
  TUpdateItem item = Item("new data", "Data\\", "Map.wil");
  // The digest text is produced in lower case, so the comparison with the ID must ignore case. The
  // cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : item.ID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Map.wil")), "new data");
}

TEST_F(PatchInstallTest, DigestMismatchDeletesTempFileSoTheNextRunStartsOver) {
  TUpdateItem item = Item("corrupted", "Data\\", "Map.wil");
  // Item() has set the ID to match the payload; replacing it afterwards is what creates the
  // mismatch.
  item.ID = DigestOf("expected");
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.statuses, (std::vector<std::string>{"正在验证 补丁", "验证 补丁 失败..."}));
  EXPECT_FALSE(std::filesystem::exists(Client("Data/Map.wil")));
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(PatchInstallTest, LockedTargetFailsTheCopy) {
  // A folder in the target's place cannot be replaced by a file.
  dir.Write("client/Data/Map.wil/inside.txt", "x");
  TUpdateItem item = Item("new data", "Data\\", "Map.wil");
  EXPECT_FALSE(installer->DownloadItem(item));
  // The digest is right here, so the item gets past verification and fails only at the copy. The
  // temp file is removed in this case too.
  EXPECT_EQ(sink.statuses.back(), "替换 补丁 失败！");
  EXPECT_TRUE(DownloadFolderIsEmpty());
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Map.wil/inside.txt")), "x");
}

TEST_F(PatchInstallTest, SelfItemHandsTheVerifiedFileToTheMainWindow) {
  TUpdateItem item = Item("new launcher", "", "self");
  // "self" is special only together with this check mode; Item() sets kWhenMissing, under which it
  // is a plain file name.
  item.Check = CheckMode::kUnlessDigestListed;
  std::string content_at_handover;
  // The file is read inside the callback because it is already deleted when DownloadItem returns.
  // Whoever receives the path has to use or copy the file before the callback ends.
  sink.on_self_update = [&](const Path& path) {
    content_at_handover = ScratchDir::ReadFile(fs::NativePath(path));
  };
  // The result is false although the handover took place: the item is not reported as installed.
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.self_updates, std::vector<Path>{context.download_dir + PathFromGbk(item.ID) + u".down"});
  EXPECT_EQ(content_at_handover, "new launcher");
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"正在验证 补丁"});
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(PatchInstallTest, SelfItemIdenticalToTheRunningLauncherIsDoneWithoutRestart) {
  // A list whose MD5 misses the served launcher: once that launcher runs, it
  // downloads itself again. Restarting into the same file would never end.
  dir.Write("client/Questgate.exe", "new launcher");
  // The upper-case spelling shows that the name is matched without regard to case.
  TUpdateItem item = Item("new launcher", "", "SELF");
  item.Check = CheckMode::kUnlessDigestListed;
  // The downloaded bytes equal the file at launcher_path, so the item counts as done: true is
  // returned and no handover happens.
  EXPECT_TRUE(installer->DownloadItem(item));
  EXPECT_TRUE(sink.self_updates.empty());
  EXPECT_EQ(ScratchDir::ReadFile(Client("Questgate.exe")), "new launcher");
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

// Item() leaves the check mode at kWhenMissing, so the file lands in Data under the name SELF and
// the launcher is not touched.
TEST_F(PatchInstallTest, SelfIsAnOrdinaryNameForCheckOne) {
  TUpdateItem item = Item("plain file", "Data\\", "SELF");
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_TRUE(sink.self_updates.empty());
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/SELF")), "plain file");
}

TEST_F(PatchInstallTest, CheckThreeItemIsInstalled) {
  TUpdateItem item = Item("v2", "", "Config.ini");
  item.Check = CheckMode::kUnlessDigestListed;
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Config.ini")), "v2");
}

TEST_F(PatchInstallTest, TargetsOutsideTheClientFolderAreRefused) {
  // The folder and the file name are joined before they are judged. In the pair "." and
  // ".\Map.wil" neither part climbs by itself, but joined they read "..\Map.wil". "Data\..\..\"
  // goes one level down and two up, which also ends outside. The others start at a root, a drive
  // or a network share.
  struct Case {
    const char* sdir;
    const char* fname;
  } cases[] = {
      {"..\\", "Map.wil"},        {"Data\\..\\..\\", "Map.wil"}, {"", "..\\Map.wil"},
      {"\\Windows\\", "Map.wil"}, {"C:\\Windows\\", "Map.wil"},  {"\\\\server\\share\\", "Map.wil"},
      {".", ".\\Map.wil"},        {"/tmp/", "Map.wil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sdir) + "|" + c.fname);
    // One sink serves all the cases, so old statuses must go or back() could show the previous
    // case's message.
    sink.statuses.clear();
    TUpdateItem item = Item("hostile", c.sdir, c.fname);
    EXPECT_FALSE(installer->DownloadItem(item));
    EXPECT_EQ(sink.statuses.back(), "替换 补丁 失败！");
    // The scratch folder is the parent of the client folder, so this is where the ".." cases would
    // have put the file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Map.wil"));
    EXPECT_TRUE(DownloadFolderIsEmpty());
  }
}

// The ID names the temp file, so it must be exactly a digest's text: a
// device name such as COM1 or NUL would otherwise become the "file".
TEST_F(PatchInstallTest, IdThatIsNoDigestTextIsRefusedWithoutDownloading) {
  // The last four are near misses: 31 digits, 33 digits, 32 characters ending in "g", and 32
  // characters starting with a space. Length and alphabet must both be checked.
  for (const char* id : {"..\\..\\evil", "a/b", "C:x", "", "COM1", "nul", "LPT1.txt", "aux",
                         "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdefa",
                         "0123456789abcdef0123456789abcdeg", " 123456789abcdef0123456789abcdef"}) {
    SCOPED_TRACE(id);
    sink.statuses.clear();
    TUpdateItem item = Item("x", "", "f.txt");
    item.ID = id;
    EXPECT_FALSE(installer->DownloadItem(item));
    // Only the failure message appears, without the "正在验证" status that precedes a real
    // verification.
    EXPECT_EQ(sink.statuses, std::vector<std::string>{"验证 补丁 失败..."});
  }
  EXPECT_TRUE(installer->temp_paths.empty());
}

TEST_F(PatchInstallTest, AlbumChannelIsNotThereYet) {
  TUpdateItem item = Item("x", "", "f.txt");
  item.DType = Channel::kAlbum;
  EXPECT_FALSE(installer->DownloadItem(item));
  // The item fails with this one status, and the direct download is never tried as a substitute.
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"下载文件数据出错. code 100"});
  EXPECT_TRUE(installer->temp_paths.empty());
}

TEST_F(PatchInstallTest, CheckZeroAndTwoInstallNothing) {
  // These two modes return true with nothing installed, so a caller cannot read true as proof that
  // a file was written.
  for (int check : {0, 2}) {
    TUpdateItem item = Item("x", "", "f.txt");
    item.Check = static_cast<CheckMode>(check);
    EXPECT_TRUE(installer->DownloadItem(item));
  }
  EXPECT_FALSE(std::filesystem::exists(Client("f.txt")));
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

// --- Archives -------------------------------------------------------------------

class ArchiveInstallTest : public PatchInstallTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the installer that was not created
    // is never used.
    if (!test::RarAvailable()) GTEST_SKIP() << "rar is not installed";
    PatchInstallTest::SetUp();
  }
  // Packs the given path and content pairs and returns the archive's bytes, ready to be an item's
  // payload. Source files stay in src between calls, but only the listed entries are packed.
  std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> entries;
    for (const auto& [path, content] : files) {
      dir.Write("src/" + path, content);
      entries.push_back(path);
    }
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(test::MakeRar(dir / "src", entries, dir / "p.rar"));
    return ScratchDir::ReadFile(dir / "p.rar");
  }
};

TEST_F(ArchiveInstallTest, ExtractsIntoTheTargetFolder) {
  // For an archive the folder alone is the target; the file names come from the entries, and "sub"
  // is created below Data.
  TUpdateItem item = Item(MakeArchive({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}), "Data\\", "");
  item.ZIP = true;
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/a.txt")), "alpha");
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/sub/b.txt")), "beta");
  EXPECT_EQ(sink.statuses, (std::vector<std::string>{"正在验证 补丁", "正在解压 补丁"}));
  EXPECT_EQ(sink.ProgressOf(0).back(), 100);
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(ArchiveInstallTest, BrokenArchiveFailsTheExtraction) {
  // The ID is the digest of these very bytes, so verification passes and the failure has to come
  // from the extraction.
  TUpdateItem item = Item("Rar! but not really an archive", "Data\\", "");
  item.ZIP = true;
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.statuses.back(), "解压缩 补丁 错误！");
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(ArchiveInstallTest, HostileTargetFolderFailsTheExtraction) {
  // Archives need the same guard as single files: "..\" would unpack into the scratch folder,
  // where a.txt is looked for below.
  TUpdateItem item = Item(MakeArchive({{"a.txt", "alpha"}}), "..\\", "");
  item.ZIP = true;
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.statuses.back(), "解压缩 补丁 错误！");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/a.txt"));
}

// The same file and archive items in client folders named in Chinese and in
// characters that have no GBK form.
class AnyClientFolderTest : public ArchiveInstallTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(AnyClientFolderTest, InstallsAFileAndAnArchive) {
  // Replaces the folder and the installer that SetUp prepared, so it must come before the first
  // Item().
  UseClientFolder(GetParam());
  ASSERT_TRUE(installer->DownloadItem(Item("new data", "Data\\", "Map.wil")));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Map.wil")), "new data");
  TUpdateItem archive = Item(MakeArchive({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}), "资料\\", "");
  archive.ZIP = true;
  ASSERT_TRUE(installer->DownloadItem(archive));
  EXPECT_EQ(ScratchDir::ReadFile(Client("资料/sub/b.txt")), "beta");
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

// The backslashes make nested folders, so each entry tests several levels. The whole test runs
// once per entry.
const char16_t* const kClientFolders[] = {u"游戏\\云海", u"Users\\Muñoz\\Nguyễn 한 🎮"};
INSTANTIATE_TEST_SUITE_P(Folders, AnyClientFolderTest, ::testing::ValuesIn(kClientFolders));

// Both items go through the same installer, so an error flag left by the broken archive would make
// the good one fail.
TEST_F(ArchiveInstallTest, ExtractionStateIsClearedBetweenItems) {
  TUpdateItem broken = Item("not an archive", "Data\\", "");
  broken.ZIP = true;
  EXPECT_FALSE(installer->DownloadItem(broken));
  TUpdateItem good = Item(MakeArchive({{"a.txt", "alpha"}}), "Data\\", "");
  good.ZIP = true;
  EXPECT_TRUE(installer->DownloadItem(good));
}

// --- The whole run against nginx -------------------------------------------------

// Makes `dir` the current folder for the life of the object.
class InFolder {
 public:
  // saved_ is initialized before the body changes the folder. The current folder belongs to the
  // whole process, so this does not suit tests running in parallel threads.
  explicit InFolder(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::filesystem::current_path(saved_, ignored);
  }

 private:
  std::filesystem::path saved_;
};

class NoHttp : public HttpClient {
 public:
  // Answers each request with an empty text and an error message, so the run has to finish without
  // any HTTP text.
  HttpText GetText(const std::string&) override { return {"", "no HTTP in this test"}; }
};

// Uses the real PatchInstaller, not the fake channel, so the download, the verification and the
// copy all take part.
TEST(PatchInstallRunTest, RunDownloadsOnlyWhatIsMissingAndInstallsIt) {
  if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  test::NginxServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  ScratchDir dir;
  const std::string payload(100000, 'p');
  // The temporary stream is closed at the end of this statement, so the whole payload is on disk
  // before nginx serves it.
  std::ofstream(server.root() + "/new.dat", std::ios::binary) << payload;
  // This file makes the first item count as present. That item is given no URL and no ID, so
  // trying to download it would fail.
  dir.Write("client/Data/old.dat", "present");

  UpdateContext context;
  context.client_dir = dir.wide_path() + u"/client/";
  context.download_dir = context.client_dir + u"Down\\7\\";
  test::RecordingUpdateSink sink;
  PatchInstaller installer(context, sink);

  std::vector<TUpdateItem> items(2);
  items[0].DisplayName = "old";
  items[0].SDir = "Data\\";
  items[0].FName = "old.dat";
  items[0].Check = CheckMode::kWhenMissing;
  items[1].DisplayName = "new";
  items[1].SDir = "Data\\";
  items[1].FName = "new.dat";
  items[1].DUrl = server.Url("/new.dat");
  items[1].ID = DigestOf(payload);
  items[1].Check = CheckMode::kWhenMissing;
  // The run looks files up relative to the current folder, the client folder.
  InFolder in_client(fs::NativePath(context.client_dir));
  NoHttp http;
  sink.items = items;
  UpdateRun run(context, sink, http, true, &installer);
  run.Execute();

  // No status names "old", which shows that the item was skipped and not installed again.
  EXPECT_EQ(sink.statuses, (std::vector<std::string>{"正在更新 new", "正在验证 new", "您现在可以进入游戏了！"}));
  EXPECT_EQ(ScratchDir::ReadFile(dir.path() + "/client/Data/new.dat"), payload);
  EXPECT_EQ(sink.done, 1);
}

}  // namespace
}  // namespace qg
