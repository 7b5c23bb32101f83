// RAR extraction on archives made with `rar` while the tests run.
#include "archive/unrar.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/rar_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

using test::ScratchDir;

// Builds real RAR archives in a scratch folder, runs RarExtractor over them and checks both the
// files left behind and the events reported. Archive() writes the sources and packs them, some
// tests then alter the archive on disk, and Extract() unpacks it into dest while RecordingEvents
// stores progress pairs and errors. The recorder belongs to the fixture and keeps adding up over
// calls, so a test that extracts more than once puts a fresh one in place before each run.
struct RecordingEvents : RarEvents {
  void OnDataProgress(std::int64_t processed, std::int64_t total) override {
    progress.emplace_back(processed, total);
    // Runs after the pair is stored, so a test that asks for a stop from this hook still finds
    // that report in progress.
    if (on_progress) on_progress();
  }
  void OnError(const std::string& message, int message_id) override { errors.emplace_back(message, message_id); }
  bool HasError(const std::string& message) const {
    return std::any_of(errors.begin(), errors.end(), [&](const auto& e) { return e.first == message; });
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<std::pair<std::string, int>> errors;
  std::function<void()> on_progress;
};

// Equal size and seed give equal bytes, so a test may call this again for the expected content
// instead of keeping a copy.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    // The product wraps modulo 2^32, and the top byte is used. Seed 1 gives 1103527590, whose top
    // byte is 65, so the first character is 'A'.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

class UnrarTest : public ::testing::Test {
 protected:
  // A skip in SetUp also skips the test body, so the tests need no check of their own.
  void SetUp() override {
    if (!test::RarAvailable()) GTEST_SKIP() << "rar is not installed";
  }
  // Makes src/<files> into archive.rar; gives the archive's path.
  std::string Archive(const std::vector<std::pair<std::string, std::string>>& files,
                      const std::string& options = "", const std::string& name = "archive.rar") {
    std::vector<std::string> entries;
    for (const auto& [path, content] : files) {
      dir.Write("src/" + path, content);
      entries.push_back(path);
    }
    const std::string archive = dir / name;
    // EXPECT, since a fatal ASSERT can't be used in a function that returns a value: a failed pack
    // marks the test as failed but the body runs on.
    EXPECT_TRUE(test::MakeRar(dir / "src", entries, archive, options));
    return archive;
  }
  // The extractor lives only inside this call. Tests that stop a running extraction build their
  // own, so that their hook can reach it.
  void Extract(const std::string& archive) {
    RarExtractor extractor(events);
    extractor.Extract(PathFromUtf8(archive), PathFromUtf8(dest));
  }

  // Must stay above dest, whose initialiser reads it: members are initialised in the order of
  // their declaration.
  ScratchDir dir;
  std::string dest = dir / "dest/patch";  // does not exist yet
  RecordingEvents events;
};

TEST_F(UnrarTest, ExtractsEntriesAndFoldersWithProgress) {
  const std::string big = Noise(300000, 7);
  const std::string archive = Archive({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/deeper/c.bin", big}});
  Extract(archive);
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/a.txt"), "alpha");
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/sub/b.txt"), "beta");
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/sub/deeper/c.bin"), big);

  ASSERT_GE(events.progress.size(), 2u);
  // The total is the unpacked size of the entries: 5 + 4 + 300000 = 300009.
  const std::int64_t total = 5 + 4 + static_cast<std::int64_t>(big.size());
  // Leaves out the last pair, the closing 1 of 1, which has a total of its own.
  for (std::size_t i = 0; i + 1 < events.progress.size(); ++i) {
    EXPECT_EQ(events.progress[i].second, total);
    EXPECT_LE(events.progress[i].first, total);
  }
  EXPECT_EQ(events.progress[events.progress.size() - 2].first, total);
  EXPECT_EQ(events.progress.back(), std::make_pair(std::int64_t{1}, std::int64_t{1}));
}

TEST_F(UnrarTest, SolidArchiveProgressNeverPassesTheTotal) {
  // The pre-scan of a solid archive runs the decompressor to skip entries;
  // only the bytes of the extraction pass count.
  const std::string archive = Archive({{"1.bin", Noise(100000, 1)}, {"2.bin", Noise(100000, 2)}}, "-s");
  Extract(archive);
  EXPECT_TRUE(events.errors.empty());
  for (const auto& [processed, total] : events.progress) EXPECT_LE(processed, total);
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/2.bin"), Noise(100000, 2));
}

TEST_F(UnrarTest, EmptyArchiveEndsWithOneFullProgress) {
  const std::string archive = Archive({{"a.txt", "alpha"}});
  ASSERT_TRUE(test::DropRarEntries(archive));
  Extract(archive);
  EXPECT_TRUE(events.errors.empty());
  // Without entries there is no data to report, so the closing pair stands alone; comparing the
  // whole vector also rules out a 0 of 0 before it.
  EXPECT_EQ(events.progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}}));
}

TEST_F(UnrarTest, ReplacesExistingFiles) {
  const std::string archive = Archive({{"a.txt", "new"}});
  // Longer than the new content on purpose: writing over it without cutting it off would leave
  // "new and longer".
  dir.Write("dest/patch/a.txt", "old and longer");
  Extract(archive);
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/a.txt"), "new");
}

TEST_F(UnrarTest, PasswordProtectedArchivesFail) {
  // -p encrypts the file data, -hp the headers as well, so the password is missed at different
  // points of the reading.
  for (const char* option : {"-psecret", "-hpsecret"}) {
    SCOPED_TRACE(option);
    // Without the reset, the error of the first pass would satisfy the check of the second.
    events = RecordingEvents{};
    const std::string archive = Archive({{"a.txt", "alpha"}}, option, std::string("pw") + option + ".rar");
    Extract(archive);
    EXPECT_TRUE(events.HasError("No Password!"));
    EXPECT_NE(ScratchDir::ReadFile(dest + "/a.txt"), "alpha");
  }
}

TEST_F(UnrarTest, MissingNextVolumeFailsWithoutWaiting) {
  // -m0 stores the bytes unpacked and -v50k splits them, so 200000 bytes need at least four
  // volumes. rar names these vol.partN.rar, which is why the returned path is ignored.
  Archive({{"big.bin", Noise(200000, 3)}}, "-m0 -v50k", "vol.rar");
  ASSERT_TRUE(dir.Exists("vol.part2.rar"));
  std::filesystem::remove(dir / "vol.part2.rar");
  Extract(dir / "vol.part1.rar");
  EXPECT_FALSE(events.errors.empty());
}

TEST_F(UnrarTest, AllVolumesPresentExtract) {
  const std::string content = Noise(200000, 3);
  // Same content and options as in the test above with no volume removed, which ties the failure
  // there to the missing part.
  Archive({{"big.bin", content}}, "-m0 -v50k", "vol.rar");
  Extract(dir / "vol.part1.rar");
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/big.bin"), content);
}

TEST_F(UnrarTest, FailingEntryStopsAndStillEndsWithFullProgress) {
  const std::string first = Noise(5000, 4);
  const std::string archive = Archive({{"first.bin", first}, {"second.txt", "second"}}, "-m0");
  // Damage the stored data of the first entry.
  std::string bytes = ScratchDir::ReadFile(archive);
  // Works because -m0 keeps the content byte for byte in the archive.
  std::size_t at = bytes.find(first.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  // Offset 100 lies well inside the 5000 bytes. XOR with 0xFF changes any value, 0x41 to 0xBE for
  // instance, while the archive keeps its length and headers.
  bytes[at + 100] = static_cast<char>(bytes[at + 100] ^ 0xFF);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

  Extract(archive);
  EXPECT_FALSE(events.errors.empty());
  EXPECT_FALSE(dir.Exists("dest/patch/second.txt"));
  ASSERT_FALSE(events.progress.empty());
  EXPECT_EQ(events.progress.back(), std::make_pair(std::int64_t{1}, std::int64_t{1}));
}

TEST_F(UnrarTest, EntryClimbingOutIsRefusedBeforeAnythingIsWritten) {
  const std::string archive = Archive({{"good.txt", "good"}, {"xx/evil.txt", "evil"}});
  // Both names have 11 characters, so no length changes. From dest/patch the new one leads to
  // dest/evil.txt.
  ASSERT_TRUE(test::RenameRarEntry(archive, "xx/evil.txt", "../evil.txt"));
  Extract(archive);
  EXPECT_FALSE(events.errors.empty());
  EXPECT_FALSE(dir.Exists("dest/evil.txt"));
  // The harmless entry is missing as well: one bad name refuses the whole archive before the first
  // write.
  EXPECT_FALSE(dir.Exists("dest/patch/good.txt"));
}

// The library hands over at most 1024 units of a stored name, without a
// terminator when the name is longer; a check of that prefix alone would
// pass a name whose ".." lies beyond it. Such names are refused whole.
TEST_F(UnrarTest, EntryNameLongerThanTheLibraryBufferIsRefused) {
  std::string deep;
  // Six folders of 200 letters and a slash make 1206 characters, past the 1024 units.
  for (int i = 0; i < 6; ++i) deep += std::string(200, static_cast<char>('a' + i)) + "/";
  const std::string climbs = "zz/zz/zz/zz/zz/zz/zz/zz/";
  const std::string stored = deep + climbs + "evil.txt";
  ASSERT_GT(deep.size(), 1024u);
  const std::string archive = Archive({{"good.txt", "good"}, {stored, "evil"}});
  std::string climbing = stored;
  // Eight times "../" is 24 characters, as long as the part it replaces. Eight steps up from six
  // folders deep end two above dest/patch, in the scratch folder itself, hence the check for
  // evil.txt there.
  climbing.replace(deep.size(), climbs.size(), "../../../../../../../../");
  ASSERT_TRUE(test::RenameRarEntry(archive, stored, climbing));
  Extract(archive);
  EXPECT_FALSE(events.errors.empty());
  EXPECT_FALSE(dir.Exists("dest/patch/good.txt"));
  EXPECT_FALSE(dir.Exists("dest/evil.txt"));
  EXPECT_FALSE(dir.Exists("dest/patch/evil.txt"));
  EXPECT_FALSE(dir.Exists("evil.txt"));
}

// Debian's UnRAR read address 0 while opening such an archive, before any
// entry was seen; the library is built with a mend (scripts/patches).
TEST_F(UnrarTest, MainHeaderWithAnEmptyOriginalNameIsRead) {
  const std::string archive = Archive({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
  ASSERT_TRUE(test::GiveRarEmptyOriginalName(archive));
  Extract(archive);
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/a.txt"), "alpha");
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/sub/b.txt"), "beta");
}

// The library allocates and clears the announced dictionary before it
// unpacks; a header may announce up to 4 GiB.
TEST_F(UnrarTest, DictionaryOverOneGibIsRefusedBeforeAnythingIsWritten) {
  // The limit includes 1 GiB: exponent 3 gives 1 MiB and 13 gives 1 GiB, both accepted; 14 gives 2
  // GiB and 15 gives 4 GiB, both refused.
  const struct {
    unsigned exponent;  // dictionary: 128 KiB << exponent
    bool refused;
  } cases[] = {{3, false}, {13, false}, {14, true}, {15, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exponent);
    const std::string archive =
        Archive({{"a.txt", "alpha"}, {"b.txt", "beta"}}, "", "dict" + std::to_string(c.exponent) + ".rar");
    ASSERT_TRUE(test::SetRarDictionary(archive, c.exponent));
    events = RecordingEvents{};
    // Files from an accepted case would otherwise still be there when a refused one is checked.
    std::filesystem::remove_all(dir / "dest");
    Extract(archive);
    EXPECT_EQ(!events.errors.empty(), c.refused);
    EXPECT_EQ(dir.Exists("dest/patch/a.txt"), !c.refused);
    EXPECT_EQ(dir.Exists("dest/patch/b.txt"), !c.refused);
  }
}

// Each such entry counts as almost 2^63 bytes; two of them overflowed the
// total of the progress fraction.
TEST_F(UnrarTest, EntriesOfUnknownSizeKeepTheProgressInRange) {
  const std::string archive = Archive({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
  ASSERT_TRUE(test::MarkRarSizesUnknown(archive));
  Extract(archive);
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/a.txt"), "alpha");
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/c.txt"), "gamma");
  ASSERT_FALSE(events.progress.empty());
  for (const auto& [processed, total] : events.progress) {
    // A signed sum that wrapped would show here as a negative total.
    EXPECT_GT(total, 0);
    EXPECT_GE(processed, 0);
    EXPECT_LE(processed, total);
  }
}

TEST_F(UnrarTest, OversizedCommentFailsButEntriesAreExtracted) {
  dir.Write("comment.txt", std::string(70000, 'c'));
  const std::string archive = Archive({{"a.txt", "alpha"}}, "-z" + (dir / "comment.txt"));
  Extract(archive);
  EXPECT_FALSE(events.errors.empty());
  // This error does not end the extraction, so a reported error alone doesn't mean that nothing
  // was written.
  EXPECT_EQ(ScratchDir::ReadFile(dest + "/a.txt"), "alpha");
}

TEST_F(UnrarTest, SmallCommentIsFine) {
  // The counterpart to the test above: a comment as such is accepted, its size made the
  // difference.
  dir.Write("comment.txt", "patch 1");
  const std::string archive = Archive({{"a.txt", "alpha"}}, "-z" + (dir / "comment.txt"));
  Extract(archive);
  EXPECT_TRUE(events.errors.empty());
}

TEST_F(UnrarTest, NotAnArchiveFails) {
  dir.Write("junk.rar", "this is no archive");
  for (const std::string& path : {dir / "junk.rar", dir / "missing.rar"}) {
    SCOPED_TRACE(path);
    events = RecordingEvents{};
    Extract(path);
    EXPECT_FALSE(events.errors.empty());
  }
}

TEST_F(UnrarTest, StopRequestEndsTheExtraction) {
  const std::string archive = Archive({{"1.bin", Noise(1000000, 5)}, {"2.txt", "two"}}, "-m0");
  RarExtractor extractor(events);
  // The first progress report asks for the stop while Extract is still running. The hook refers to
  // the local extractor, so it must not be called after this test body.
  events.on_progress = [&] { extractor.RequestStop(); };
  extractor.Extract(PathFromUtf8(archive), PathFromUtf8(dest));
  EXPECT_FALSE(events.errors.empty());
  EXPECT_FALSE(dir.Exists("dest/patch/2.txt"));
}

TEST_F(UnrarTest, StoppedInsideAnEntryLeavesTheOldFileWhole) {
  const std::string archive = Archive({{"sub/1.bin", Noise(3000000, 5)}});
  dir.Write("dest/patch/sub/1.bin", "old");
  RarExtractor extractor(events);
  events.on_progress = [&] { extractor.RequestStop(); };
  extractor.Extract(PathFromUtf8(archive), PathFromUtf8(dest));
  EXPECT_FALSE(events.errors.empty());
  // Compared inside EXPECT_TRUE, so a failure doesn't print up to 3000000 bytes of noise.
  EXPECT_TRUE(ScratchDir::ReadFile(dest + "/sub/1.bin") == "old");
  // One entry means just the old 1.bin; a partly written file left beside it would make two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest + "/sub"), {}), 1) << "a temporary file stayed";
}

TEST_F(UnrarTest, UnboundLibraryIsReported) {
  const std::string archive = Archive({{"a.txt", "alpha"}});
  SetUnrarLibraryBound(false);
  Extract(archive);
  // The switch is not tied to the fixture, so it is set back at once; later tests in the same
  // process would otherwise meet an unbound library.
  SetUnrarLibraryBound(true);
  EXPECT_EQ(events.errors, (std::vector<std::pair<std::string, int>>{{"UnRar.Dll not loaded", 0}}));
  // Unlike a failure at an entry, this one sends no closing 1 of 1.
  EXPECT_TRUE(events.progress.empty());
  EXPECT_FALSE(dir.Exists("dest/patch/a.txt"));
}

}  // namespace
}  // namespace qg
