// Verifying and installing downloaded update items.
#include "update/patch_install.hpp"

#include <filesystem>
#include <fstream>
#include <memory>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive/md5.hpp"
#include "platform/fs.hpp"
#include "support/nginx.hpp"
#include "support/rar_fixture.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/varying_bytes.hpp"
#include "platform/http_client.hpp"
#include "update/http_download.hpp"
#include "update/install_journal.hpp"
#include "update/update_run.hpp"

namespace qg {
namespace {

using test::ScratchDir;

std::string DigestOf(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

// A direct channel that "downloads" a fixed payload into the temp file.
class FakeChannelInstaller : public PatchInstaller {
 public:
  using PatchInstaller::PatchInstaller;
  // What the next download appends. Item sets it, so the latest Item call decides what a later
  // DownloadItem receives.
  std::string payload;
  // One entry for each download, so an empty list proves that an item was settled without the
  // direct channel.
  std::vector<Path> temp_paths;

 protected:
  bool DownloadDirectItem(const TUpdateItem&, const Path& temp_path) override {
    temp_paths.push_back(temp_path);
    // Appends, as a resumed download would: bytes already in the temp file stay in front of the
    // payload and change its digest.
    std::ofstream(fs::NativePath(temp_path), std::ios::binary | std::ios::app) << payload;
    return true;
  }
};

class PatchInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { UseClientFolder(u"client"); }

  // Makes `name` (below the scratch folder) the client folder.
  void UseClientFolder(const Path& name) {
    // Both folders end in a separator, because names are appended to them directly.
    context.client_dir = dir.wide_path() + u"/" + name + u"\\";
    context.download_dir = context.client_dir + u"Down\\7\\";
    context.launcher_path = context.client_dir + u"Questgate.exe";
    // std::ofstream makes no folders and is_empty throws on a missing one, so the download folder
    // is made here, along with the client folder above it.
    std::filesystem::create_directories(fs::NativePath(context.download_dir));
    // A new installer starts without payload and temp_paths, so Item has to be called after this.
    installer = std::make_unique<FakeChannelInstaller>(context, sink);
  }

  // Builds a direct, unpacked item whose ID fits the payload, so it passes verification unless the
  // test changes the ID afterwards. It also loads the payload into the installer: download one
  // item before building the next, or the first gets the second one's bytes.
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
  // Looks at everything in the folder, so a kept temp file fails it and so does an install
  // journal, which lies in the same folder.
  bool DownloadFolderIsEmpty() const { return std::filesystem::is_empty(fs::NativePath(context.download_dir)); }

  ScratchDir dir;
  UpdateContext context;
  test::RecordingUpdateSink sink;
  // Declared last so that it is destroyed first, before the sink and the context it was built
  // with.
  std::unique_ptr<FakeChannelInstaller> installer;
};

TEST_F(PatchInstallTest, CopiesIntoMissingFolderChain) {
  TUpdateItem item = Item("new data", "Data\\Sub\\Deeper\\", "Map.wil");
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Sub/Deeper/Map.wil")), "new data");
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"正在验证 补丁"});
  EXPECT_EQ(sink.ProgressOf(0).front(), 0);
  EXPECT_TRUE(DownloadFolderIsEmpty());
  // The temp file is the ID plus ".down" in the download folder, and it was asked for once.
  EXPECT_EQ(installer->temp_paths, std::vector<Path>{context.download_dir + PathFromGbk(item.ID) + u".down"});
}

TEST_F(PatchInstallTest, CopiesIntoChineseFolderWhoseNameEndsInABackslashByte) {
  // "淺" is 0x9C 0x5C in GBK: its second byte is the code of "\".
  TUpdateItem item = Item("new data", "资料\\淺\\", "补丁.dat");
  ASSERT_TRUE(installer->DownloadItem(item));
  // Looking for separators in the raw bytes would cut the folder name in two after 0x9C; the file
  // is expected in one folder of that one character.
  EXPECT_EQ(ScratchDir::ReadFile(Client("资料\\淺\\补丁.dat")), "new data");
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"正在验证 补丁"});
}

TEST_F(PatchInstallTest, ReplacesExistingFileAndAcceptsUpperCaseId) {
  dir.Write("client/Data/Map.wil", "old data that was longer");
  TUpdateItem item = Item("new data", "Data\\", "Map.wil");
  for (char& c : item.ID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The target is present and Check is kWhenMissing, yet the item is installed: DownloadItem does
  // not itself pass over files that exist.
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Map.wil")), "new data");
}

TEST_F(PatchInstallTest, DigestMismatchDeletesTempFileSoTheNextRunStartsOver) {
  TUpdateItem item = Item("corrupted", "Data\\", "Map.wil");
  item.ID = DigestOf("expected");
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.statuses, (std::vector<std::string>{"正在验证 补丁", "验证 补丁 失败..."}));
  EXPECT_FALSE(std::filesystem::exists(Client("Data/Map.wil")));
  // The channel adds to an existing temp file, so bad bytes left here would stay in front of the
  // next attempt's data and the digest would miss again.
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(PatchInstallTest, LockedTargetFailsTheCopy) {
  // A folder in the target's place cannot be replaced by a file.
  dir.Write("client/Data/Map.wil/inside.txt", "x");
  TUpdateItem item = Item("new data", "Data\\", "Map.wil");
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.statuses.back(), "替换 补丁 失败！");
  // A failed copy gives up the verified download too; nothing of it is kept for another attempt.
  EXPECT_TRUE(DownloadFolderIsEmpty());
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Map.wil/inside.txt")), "x");
}

TEST_F(PatchInstallTest, SelfItemHandsTheVerifiedFileToTheMainWindow) {
  TUpdateItem item = Item("new launcher", "", "self");
  // Under kUnlessDigestListed the name "self" stands for the launcher. Under kWhenMissing it is a
  // plain file name, as SelfIsAnOrdinaryNameForCheckOne checks.
  item.Check = CheckMode::kUnlessDigestListed;
  std::string content_at_handover;
  // Reads the file during the callback, because it is gone once DownloadItem returns: the folder
  // is found empty below.
  sink.on_self_update = [&](const Path& path) {
    content_at_handover = ScratchDir::ReadFile(fs::NativePath(path));
  };
  // False although the handover took place. It is told from a failure by the statuses, which hold
  // the verifying text and no error.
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
  // Upper case this time: the name is matched without regard to letter case.
  TUpdateItem item = Item("new launcher", "", "SELF");
  item.Check = CheckMode::kUnlessDigestListed;
  // Equal content makes the item count as done, so the result is true where a real handover gives
  // false.
  EXPECT_TRUE(installer->DownloadItem(item));
  EXPECT_TRUE(sink.self_updates.empty());
  EXPECT_EQ(ScratchDir::ReadFile(Client("Questgate.exe")), "new launcher");
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(PatchInstallTest, SelfIsAnOrdinaryNameForCheckOne) {
  TUpdateItem item = Item("plain file", "Data\\", "SELF");
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_TRUE(sink.self_updates.empty());
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/SELF")), "plain file");
}

TEST_F(PatchInstallTest, CheckThreeItemIsInstalled) {
  TUpdateItem item = Item("v2", "", "Config.ini");
  // This check mode gives a special meaning to the name "self" alone; another name is copied as
  // usual, with an empty SDir straight into the client folder.
  item.Check = CheckMode::kUnlessDigestListed;
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Config.ini")), "v2");
}

TEST_F(PatchInstallTest, TargetsOutsideTheClientFolderAreRefused) {
  // SDir and FName have to be judged after joining: "." and ".\Map.wil" each stay inside, but
  // together they read "..\Map.wil" and climb out. "Data\..\..\" goes down one level and up two.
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
    sink.statuses.clear();
    TUpdateItem item = Item("hostile", c.sdir, c.fname);
    EXPECT_FALSE(installer->DownloadItem(item));
    EXPECT_EQ(sink.statuses.back(), "替换 补丁 失败！");
    // One level above the client folder is the scratch folder itself, where a copy through "..\"
    // would land.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Map.wil"));
    EXPECT_TRUE(DownloadFolderIsEmpty());
  }
}

// The ID names the temp file, so it must be exactly a digest's text: a
// device name such as COM1 or NUL would otherwise become the "file".
TEST_F(PatchInstallTest, IdThatIsNoDigestTextIsRefusedWithoutDownloading) {
  // The last four are near misses: 31 digits, 33 digits, 32 characters ending in "g", and 32
  // characters beginning with a space.
  for (const char* id : {"..\\..\\evil", "a/b", "C:x", "", "COM1", "nul", "LPT1.txt", "aux",
                         "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdefa",
                         "0123456789abcdef0123456789abcdeg", " 123456789abcdef0123456789abcdef"}) {
    SCOPED_TRACE(id);
    sink.statuses.clear();
    TUpdateItem item = Item("x", "", "f.txt");
    item.ID = id;
    EXPECT_FALSE(installer->DownloadItem(item));
    EXPECT_EQ(sink.statuses, std::vector<std::string>{"验证 补丁 失败..."});
  }
  EXPECT_TRUE(installer->temp_paths.empty());
}

TEST_F(PatchInstallTest, AlbumChannelIsNotThereYet) {
  TUpdateItem item = Item("x", "", "f.txt");
  item.DType = Channel::kAlbum;
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"下载文件数据出错. code 100"});
  EXPECT_TRUE(installer->temp_paths.empty());
}

TEST_F(PatchInstallTest, CheckZeroAndTwoInstallNothing) {
  for (int check : {0, 2}) {
    TUpdateItem item = Item("x", "", "f.txt");
    item.Check = static_cast<CheckMode>(check);
    // Nothing to install is a success: the call returns true, and neither a target nor a temp file
    // appears.
    EXPECT_TRUE(installer->DownloadItem(item));
  }
  EXPECT_FALSE(std::filesystem::exists(Client("f.txt")));
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

// --- Archives -------------------------------------------------------------------

class ArchiveInstallTest : public PatchInstallTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from this function alone, before installer exists. A derived SetUp runs
    // on and has to ask IsSkipped itself.
    if (!test::RarAvailable()) GTEST_SKIP() << "rar is not installed";
    PatchInstallTest::SetUp();
  }
  // Packs the files under their relative paths and returns the archive's bytes, ready to be an
  // item's payload. Sources and archive lie beside the client folder, out of the way of the checks
  // on its contents.
  std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> entries;
    for (const auto& [path, content] : files) {
      dir.Write("src/" + path, content);
      entries.push_back(path);
    }
    // ASSERT macros need a function returning void, so a failure is only recorded and the test
    // goes on with what ReadFile returns.
    EXPECT_TRUE(test::MakeRar(dir / "src", entries, dir / "p.rar"));
    return ScratchDir::ReadFile(dir / "p.rar");
  }
};

TEST_F(ArchiveInstallTest, ExtractsIntoTheTargetFolder) {
  TUpdateItem item = Item(MakeArchive({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}), "Data\\", "");
  // ZIP turns the copy into an extraction: SDir names the folder the entries go below, and
  // "sub/b.txt" keeps its own subfolder there.
  item.ZIP = true;
  ASSERT_TRUE(installer->DownloadItem(item));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/a.txt")), "alpha");
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/sub/b.txt")), "beta");
  EXPECT_EQ(sink.statuses, (std::vector<std::string>{"正在验证 补丁", "正在解压 补丁"}));
  EXPECT_EQ(sink.ProgressOf(0).back(), 100);
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(ArchiveInstallTest, BrokenArchiveFailsTheExtraction) {
  // The ID is the digest of this very text, so verification passes and the failure comes from the
  // extraction.
  TUpdateItem item = Item("Rar! but not really an archive", "Data\\", "");
  item.ZIP = true;
  EXPECT_FALSE(installer->DownloadItem(item));
  EXPECT_EQ(sink.statuses.back(), "解压缩 补丁 错误！");
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST_F(ArchiveInstallTest, HostileTargetFolderFailsTheExtraction) {
  // A matching digest does not excuse the folder: "..\" would put a.txt into the scratch folder,
  // beside the client folder.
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
  // SetUp has prepared the folder "client"; this replaces context and installer before the first
  // Item loads a payload.
  UseClientFolder(GetParam());
  ASSERT_TRUE(installer->DownloadItem(Item("new data", "Data\\", "Map.wil")));
  EXPECT_EQ(ScratchDir::ReadFile(Client("Data/Map.wil")), "new data");
  // Built after the first download, since Item overwrites the payload the installer hands out.
  TUpdateItem archive = Item(MakeArchive({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}), "资料\\", "");
  archive.ZIP = true;
  ASSERT_TRUE(installer->DownloadItem(archive));
  EXPECT_EQ(ScratchDir::ReadFile(Client("资料/sub/b.txt")), "beta");
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

// The second name holds letters from several scripts and an emoji that takes two char16_t units,
// so surrogate pairs are covered too.
const char16_t* const kClientFolders[] = {u"游戏\\云海", u"Users\\Muñoz\\Nguyễn 한 🎮"};
INSTANTIATE_TEST_SUITE_P(Folders, AnyClientFolderTest, ::testing::ValuesIn(kClientFolders));

TEST_F(ArchiveInstallTest, ExtractionStateIsClearedBetweenItems) {
  TUpdateItem broken = Item("not an archive", "Data\\", "");
  broken.ZIP = true;
  EXPECT_FALSE(installer->DownloadItem(broken));
  TUpdateItem good = Item(MakeArchive({{"a.txt", "alpha"}}), "Data\\", "");
  good.ZIP = true;
  // The same installer handled the broken archive, so an error remembered from it would make this
  // one fail as well.
  EXPECT_TRUE(installer->DownloadItem(good));
}

// --- Cut off during an extraction ------------------------------------------------

// A sink whose process dies at its n-th progress report after the
// extraction began: the launcher killed in the middle of an archive.
class DyingSink : public test::RecordingUpdateSink {
 public:
  explicit DyingSink(int reports_left) : reports_left_(reports_left) {}
  void Status(const std::string& text) override {
    // Set anew by each status text, so reports are counted only while the latest text begins with
    // the extracting one.
    extracting_ = text.rfind("正在解压", 0) == 0;
    RecordingUpdateSink::Status(text);
  }
  void Progress(int percent, int bar) override {
    // The short circuit leaves the count alone outside an extraction. With 2, the first report
    // passes and the second one kills. SIGKILL cannot be caught, so no destructor runs and no
    // buffer is flushed.
    if (extracting_ && --reports_left_ == 0) ::kill(::getpid(), SIGKILL);
    RecordingUpdateSink::Progress(percent, bar);
  }

 private:
  bool extracting_ = false;
  int reports_left_;
};

// Prepares an archive that replaces three old files, lets a child process die while installing it,
// and judges from the parent what is left on the disk.
class CutOffInstallTest : public ArchiveInstallTest {
 protected:
  // Three entries, each bigger than one of the library's data reports.
  void SetUp() override {
    ArchiveInstallTest::SetUp();
    // After a skip the base SetUp returns normally with installer still null, and Item below would
    // dereference it.
    if (IsSkipped()) return;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "f" + std::to_string(i) + ".dat";
      names.push_back(name);
      old_content.push_back("old " + name);
      dir.Write("client/Data/" + name, old_content.back());
      // 3145728 bytes against the 10 of "old f0.dat": a file cut off midway equals neither
      // content, which ExpectEachFileWhole relies on.
      new_content.push_back(test::VaryingBytes(3 * 1024 * 1024, static_cast<std::uint32_t>(i + 1)));
    }
    // Item also leaves the archive's bytes in installer->payload, where InstallKilledAt picks them
    // up.
    archive = Item(MakeArchive({{names[0], new_content[0]}, {names[1], new_content[1]}, {names[2], new_content[2]}}),
                   "Data\\", names[0]);
    archive.ZIP = true;
  }
  // Installs the archive in a child process that dies at its n-th report.
  // True when it was killed (false: it finished first).
  bool InstallKilledAt(int report) {
    // The child works on its own copy of the memory and shares only the disk, so the parent's sink
    // and temp_paths record nothing of its install.
    const pid_t child = ::fork();
    if (child == 0) {
      DyingSink dying(report);
      FakeChannelInstaller doomed(context, dying);
      doomed.payload = installer->payload;
      // The _exit after this keeps a surviving child from returning into the test and running the
      // rest of it a second time.
      doomed.DownloadItem(archive);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that got through leaves by _exit(0), which is no signal, so the result is false.
    return WIFSIGNALED(status);
  }
  // Every file is whole old or whole new, and nothing else is beside them.
  void ExpectEachFileWhole(const std::string& when) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string content = ScratchDir::ReadFile(Client("Data/" + names[i]));
      // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of
      // content.
      EXPECT_TRUE(content == old_content[i] || content == new_content[i]) << when << ": " << names[i] << " holds "
                                                                          << content.size() << " bytes";
    }
  }
  void ExpectAllNew() {
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(ScratchDir::ReadFile(Client("Data/" + names[i])) == new_content[i]) << names[i];
    }
    // Counts the entries of Data: a working file left there by the killed process would make it
    // more than three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Client("Data")), {}), 3);
    EXPECT_TRUE(DownloadFolderIsEmpty());
  }

  // Parallel by index: names[i] held old_content[i] before the install and holds new_content[i]
  // after it.
  std::vector<std::string> names, old_content, new_content;
  TUpdateItem archive;
};

TEST_F(CutOffInstallTest, KilledAtAnyPointTheFilesAreWholeAndTheNextPassFinishes) {
  int killed = 0;
  // Kills at reports 1, 4, 7 and so on up to 40, at most 14 rounds.
  for (int report = 1; report <= 40; report += 3) {
    SCOPED_TRACE("killed at report " + std::to_string(report));
    // The round before ended with the new files in place, so the old ones are put back.
    for (std::size_t i = 0; i < names.size(); ++i) dir.Write("client/Data/" + names[i], old_content[i]);
    if (!InstallKilledAt(report)) break;  // the extraction ended before that report
    ++killed;
    ExpectEachFileWhole("after the kill");
    // The next pass begins with the cut-off install, from the kept archive.
    sink.statuses.clear();
    // Takes no item: what was cut off is read from the record in the download folder, which the
    // child wrote before it died.
    ASSERT_TRUE(installer->FinishCutOffInstall());
    EXPECT_EQ(sink.statuses, (std::vector<std::string>{"正在更新 补丁", "正在验证 补丁", "正在解压 补丁"}));
    ExpectAllNew();
    EXPECT_TRUE(installer->temp_paths.empty()) << "the kept archive was downloaded again";
    EXPECT_TRUE(installer->FinishCutOffInstall());  // nothing is left to do
  }
  // Without this the loop could end in its first round and the test pass with nothing checked;
  // reports 1, 4 and 7 at least must have killed.
  EXPECT_GE(killed, 3);
}

TEST_F(CutOffInstallTest, ArchiveGoneSinceIsDownloadedAgain) {
  ASSERT_TRUE(InstallKilledAt(2));
  // The record stays while the archive it speaks of goes.
  fs::DeleteFile(DownloadTempPath(context.download_dir, archive.ID));
  ASSERT_TRUE(installer->FinishCutOffInstall());
  // Holds the parent's downloads alone, so the one entry is the repeated fetch and not the
  // child's.
  EXPECT_EQ(installer->temp_paths.size(), 1u);
  ExpectAllNew();
}

TEST_F(CutOffInstallTest, KeptArchiveDamagedSinceIsDownloadedAgainByTheNextPass) {
  ASSERT_TRUE(InstallKilledAt(2));
  std::ofstream(fs::NativePath(DownloadTempPath(context.download_dir, archive.ID)), std::ios::binary | std::ios::app)
      << "x";
  // This pass finds the damage and removes the archive. The fake channel appends, so the next pass
  // could not succeed on top of the damaged bytes.
  EXPECT_FALSE(installer->FinishCutOffInstall());
  EXPECT_EQ(sink.statuses.back(), "验证 补丁 失败...");
  ASSERT_TRUE(installer->FinishCutOffInstall());
  ExpectAllNew();
}

TEST_F(CutOffInstallTest, ArchiveThatFailsToExtractIsNotTriedForEver) {
  // A broken archive recorded as pending (its download proved it the one
  // the list names): the failure is reported once and the record goes.
  TUpdateItem broken = Item("Rar! but not really an archive", "Data\\", "x.dat");
  broken.ZIP = true;
  // Writes the record without an archive beside it, so the pass first has to download the payload
  // that Item has just set.
  ASSERT_TRUE(WriteInstallJournal(context.download_dir, broken));
  EXPECT_FALSE(installer->FinishCutOffInstall());
  EXPECT_EQ(sink.statuses.back(), "解压缩 补丁 错误！");
  EXPECT_TRUE(installer->FinishCutOffInstall());
  EXPECT_TRUE(DownloadFolderIsEmpty());
}

TEST(InstallJournalTest, RecordsTheItemAndDropsADamagedRecord) {
  ScratchDir dir;
  const Path folder = dir.wide_path() + u"/";
  TUpdateItem item;
  item.DisplayName = "资料包";
  item.SDir = "资料\\";
  item.FName = "a.dat";
  item.DUrl = "http://127.0.0.1/a.rar";
  // 32 hex digits make a valid digest text; upper case shows that the ID comes back exactly as
  // written.
  item.ID = std::string(32, 'A');
  // ZIP and DType differ from those of a plain direct item, so a value lost on the way would show.
  item.ZIP = true;
  item.DType = Channel::kAlbum;
  item.Check = CheckMode::kUnlessDigestListed;
  ASSERT_TRUE(WriteInstallJournal(folder, item));
  const std::optional<TUpdateItem> read = ReadInstallJournal(folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->DisplayName, item.DisplayName);
  EXPECT_EQ(read->SDir, item.SDir);
  EXPECT_EQ(read->FName, item.FName);
  EXPECT_EQ(read->DUrl, item.DUrl);
  EXPECT_EQ(read->ID, item.ID);
  EXPECT_TRUE(read->ZIP);
  EXPECT_EQ(read->DType, Channel::kAlbum);
  EXPECT_EQ(read->Check, CheckMode::kUnlessDigestListed);

  item.SDir = "a\nb";  // cannot be one line
  // Each text takes one line of the record, so a line break in SDir would shift the fields after
  // it; the write is refused instead.
  EXPECT_FALSE(WriteInstallJournal(folder, item));

  // Each text breaks another part: nothing at all, a header with nothing after it, an ID that is
  // no digest, another number in the header, and a 7 at the start of the last line.
  const std::string damaged[] = {"", "questgate install 1\n", "questgate install 1\nnot-a-digest\n\n\n\n\n1 1 0\n",
                                 "questgate install 2\n" + std::string(32, 'a') + "\n\n\n\n\n1 1 0\n",
                                 "questgate install 1\n" + std::string(32, 'a') + "\n\n\n\n\n7 1 0\n"};
  for (const std::string& text : damaged) {
    dir.Write("install.journal", text);
    EXPECT_FALSE(ReadInstallJournal(folder)) << text;
    // Reading also deletes a record it cannot use, so the next pass does not meet it again.
    EXPECT_FALSE(fs::IsFile(InstallJournalPath(folder))) << text;
  }
}

// --- The whole run against nginx -------------------------------------------------

// Makes `dir` the current folder for the life of the object.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() {
    // The overload with an error code does not throw, which matters in a destructor: an exception
    // leaving it would end the program.
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }

 private:
  std::filesystem::path saved_;
};

class NoHttp : public HttpClient {
 public:
  // Opens no connection. The run needs an HttpClient, while the file itself comes through the
  // installer's direct channel.
  HttpText GetText(const std::string&) override { return {"", "no HTTP in this test"}; }
};

TEST(PatchInstallRunTest, RunDownloadsOnlyWhatIsMissingAndInstallsIt) {
  if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  test::NginxServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  ScratchDir dir;
  const std::string payload(100000, 'p');
  std::ofstream(server.root() + "/new.dat", std::ios::binary) << payload;
  dir.Write("client/Data/old.dat", "present");

  UpdateContext context;
  context.client_dir = dir.wide_path() + u"/client/";
  // Nothing in this test creates the folder, unlike PatchInstallTest, so the run itself has to.
  context.download_dir = context.client_dir + u"Down\\7\\";
  test::RecordingUpdateSink sink;
  // The real class and not the fake, so the direct channel fetches from nginx.
  PatchInstaller installer(context, sink);

  std::vector<TUpdateItem> items(2);
  // Has neither address nor ID: its file is present, so under kWhenMissing it must be passed over
  // before either is needed.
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

  EXPECT_EQ(sink.statuses, (std::vector<std::string>{"正在更新 new", "正在验证 new", "您现在可以进入游戏了！"}));
  EXPECT_EQ(ScratchDir::ReadFile(dir.path() + "/client/Data/new.dat"), payload);
  // One for the whole run, not one for each of the two items.
  EXPECT_EQ(sink.done, 1);
}

}  // namespace
}  // namespace qg
