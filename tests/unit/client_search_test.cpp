// The client finder's automatic search on real folders in a temp directory.
// A wrapping lister sorts entries by name (so the walk order is fixed), can
// mark names hidden or system (which POSIX folders cannot carry) and records
// which folders were opened. The test speaks UTF-8 (the names and paths it
// records and compares); paths cross into the search as qg::Path.
#include "client/client_search.hpp"
#include "platform/encoding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qg {
namespace {

namespace stdfs = std::filesystem;

// MakeClient writes these with the extension .wil. If one name went missing here, the folders it
// makes would fail the client test and the search would offer none of them.
const char* const kDataFiles[] = {"Prguse", "Prguse2", "Prguse3", "Tiles", "SmTiles",
                                  "Objects2", "Objects", "Objects3", "Objects5", "npc",
                                  "mmap", "MagIcon", "Hum", "Effect", "Dragon"};

// The status of a search that found nothing, as recorded (UTF-8).
std::string NotFoundText() { return enc::GbkToUtf8(kNoClientFoundText); }

// Open reads the real folder to its end, adjusts and sorts the entries, then hands out a cursor
// over that finished list. Changes made on disk after Open are therefore not seen by a walk
// already inside the folder.
class TestLister : public DirectoryLister {
 public:
  // Entries here carry no closing backslash, unlike the paths in `opened`: root_ + "Hidden" marks
  // the folder, while WasOpened needs Folder("Hidden").
  std::set<std::string> hidden;  // full paths of entries, as the search forms them
  std::set<std::string> system;
  std::vector<std::string> opened;

  std::unique_ptr<DirectoryCursor> Open(const Path& wide_folder) override {
    const std::string folder = PathToUtf8(wide_folder);
    // Recorded before the real open, so a folder that cannot be read counts as opened too.
    opened.push_back(folder);
    auto inner = SystemDirectoryLister().Open(wide_folder);
    if (!inner) return nullptr;
    auto cursor = std::make_unique<ListCursor>();
    DirEntry entry;
    while (inner->Next(entry)) {
      // The folder ends in a separator, so adding the name gives the full path. Both flags are
      // overwritten, so what the system lister reported has no influence.
      entry.hidden = hidden.count(folder + PathToUtf8(entry.name)) > 0;
      entry.system = system.count(folder + PathToUtf8(entry.name)) > 0;
      cursor->entries.push_back(entry);
    }
    // Names compare by character code, which puts "." and capitals before small letters: "Games"
    // comes before "Music", and "WINDOWS" before "data". Several tests expect questions in exactly
    // this order.
    std::sort(cursor->entries.begin(), cursor->entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return cursor;
  }

  // Takes the path as the search passes it to Open, with the closing backslash.
  bool WasOpened(const std::string& folder) const {
    return std::find(opened.begin(), opened.end(), folder) != opened.end();
  }

 private:
  struct ListCursor : DirectoryCursor {
    std::vector<DirEntry> entries;
    std::size_t next = 0;
    bool Next(DirEntry& entry) override {
      if (next == entries.size()) return false;
      entry = entries[next++];
      return true;
    }
  };
};

class ClientSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "qg-search-XXXXXX").string();
    // mkdtemp replaces the X characters inside `pattern` itself, so base_ may be copied only after
    // this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    stdfs::create_directory(base_ + "/drive");
    stdfs::create_directory(base_ + "/other");
    // The closing backslash makes this look like a drive root to the search, while the part before
    // it remains a real POSIX path.
    root_ = base_ + "/drive\\";
  }
  // remove_all deletes symbolic links without following them, so the loops made by one of the
  // tests do no harm here.
  void TearDown() override { stdfs::remove_all(base_); }

  // Launcher-style path of a folder below the test drive ("A\B" → root + "A\B\").
  std::string Folder(const std::string& relative) const { return root_ + relative + "\\"; }
  // Backslashes become slashes because POSIX would take a backslash as part of a file name.
  std::string Native(const std::string& relative) const {
    std::string path = base_ + "/drive/" + relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }

  void MakeDirs(const std::string& relative) { stdfs::create_directories(Native(relative)); }

  // The three marker folders and the fifteen data files the client test wants
  // (in "data", which on this case-sensitive file system is its own folder).
  void MakeClient(const std::string& relative,
                  std::vector<std::string> marks = {"data", "map", "wav"}) {
    for (const auto& mark : marks) MakeDirs(relative + "\\" + mark);
    // Needed even when `marks` spells the folder "DATA": the files below go into "data", and an
    // ofstream does not create folders.
    MakeDirs(relative + "\\data");
    for (const char* name : kDataFiles) {
      std::ofstream(Native(relative + "\\data\\" + name + ".wil")) << "x";
    }
  }

  // The hooks reach the fixture through `this` and read accept_, on_pump_ and now_ at the moment
  // of each call. A test may therefore change them after the search is made, which the stop tests
  // need since their on_pump_ refers to the search.
  ClientSearch MakeSearch() {
    ClientSearch::Hooks hooks;
    hooks.pump_messages = [this] {
      ++pumps_;
      // on_pump_ is empty in most tests, and calling an empty std::function throws.
      if (on_pump_) on_pump_();
    };
    hooks.set_status = [this](const std::u16string& text) { statuses_.push_back(PathToUtf8(text)); };
    hooks.ask_user = [this](const Path& folder) {
      // Noted before the answer is known, so asked_ also holds the folders that were refused.
      asked_.push_back(PathToUtf8(folder));
      return accept_(PathToUtf8(folder));
    };
    hooks.tick_count = [this] { return now_; };
    return ClientSearch(lister_, hooks);
  }

  std::string Run(ClientSearch& search, std::vector<std::string> roots = {}) {
    // No roots means the test drive, so a search over an empty list cannot go through Run and has
    // to call SearchDrives directly.
    if (roots.empty()) roots = {root_};
    search.Start();
    std::vector<Path> wide_roots;
    for (const std::string& root : roots) wide_roots.push_back(PathFromUtf8(root));
    return PathToUtf8(search.SearchDrives(wide_roots));
  }

  std::string base_, root_;
  TestLister lister_;
  std::vector<std::string> asked_, statuses_;
  // Accepts whatever is offered unless a test replaces it.
  std::function<bool(const std::string&)> accept_ = [](const std::string&) { return true; };
  std::function<void()> on_pump_;
  int pumps_ = 0;
  // The clock moves only when a test changes it, so by default throttled statuses stay hidden.
  std::uint32_t now_ = 5000;
};

TEST_F(ClientSearchTest, OffersAClientNestedTwoLevelsDown) {
  MakeClient("Games\\Zeth");
  MakeDirs("Music\\Albums");
  ClientSearch search = MakeSearch();

  EXPECT_EQ(Run(search), Folder("Games\\Zeth"));
  EXPECT_EQ(asked_, std::vector<std::string>{Folder("Games\\Zeth")});
  EXPECT_EQ(statuses_.back(), Folder("Games\\Zeth"));
  // "Games" sorts before "Music", so an opened "Music" would mean that the walk continued after
  // the answer.
  EXPECT_FALSE(lister_.WasOpened(Folder("Music"))) << "the search goes on after an accepted folder";
  EXPECT_GT(pumps_, 0);
}

TEST_F(ClientSearchTest, QuestionHasTheFolderAndTwoLines) {
  EXPECT_EQ(ClientQuestionText(u"D:\\Game\\"),
            u"D:\\Game\\\r\n是否使用上面客户端作为默认的游戏客户端？\r\n"
            u"选择“取消”将继续查找客户端。");
  // A folder without a GBK form is shown as it is.
  const Path korean = u"D:\\한\\";
  // Compares the folder and the line break behind it, hence the 2 for "\r\n"; the question text
  // that follows is left out.
  EXPECT_EQ(ClientQuestionText(korean).substr(0, korean.size() + 2), korean + u"\r\n");
}

TEST_F(ClientSearchTest, CancelGoesOnWithTheNextEntry) {
  MakeClient("A\\Client");
  MakeClient("B\\Client");
  // Refusing A is the test's form of pressing Cancel; the search must then still reach B.
  accept_ = [this](const std::string& folder) { return folder == Folder("B\\Client"); };
  ClientSearch search = MakeSearch();

  EXPECT_EQ(Run(search), Folder("B\\Client"));
  EXPECT_EQ(asked_, (std::vector<std::string>{Folder("A\\Client"), Folder("B\\Client")}));
}

TEST_F(ClientSearchTest, NothingAcceptedEndsWithTheNotFoundStatus) {
  MakeClient("A\\Client");
  accept_ = [](const std::string&) { return false; };
  ClientSearch search = MakeSearch();

  // An empty path is how the search reports that no folder was accepted.
  EXPECT_EQ(Run(search), "");
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(statuses_.back(), NotFoundText());
}

TEST_F(ClientSearchTest, AClientInADriveRootIsNeverOffered) {
  // "." puts the marker folders and data files directly into the root, making the root itself a
  // complete client.
  MakeClient(".");
  ClientSearch search = MakeSearch();

  EXPECT_EQ(Run(search), "");
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(lister_.WasOpened(Folder("data"))) << "the root's folders are still searched";
}

TEST_F(ClientSearchTest, SkipsWindowsFoldersOnlyDirectlyBelowARoot) {
  MakeClient("WINDOWS\\Client");
  MakeClient("windows\\Client");
  MakeClient("Documents and Settings\\Client");
  MakeClient("DOCUMENTS AND SETTINGS\\Client");
  MakeClient("Deep\\Windows\\Client");
  MakeClient("Deep\\Documents and Settings\\Client");
  MakeClient("WINDOWS.OLD\\Client");  // only the whole name is skipped
  // Refusing everything keeps the walk going, so asked_ ends up listing each folder the search
  // would offer.
  accept_ = [](const std::string&) { return false; };
  ClientSearch search = MakeSearch();

  Run(search);
  // The expected order is that of the sorted walk: "Deep" before "WINDOWS.OLD", and inside "Deep"
  // the D before the W. Both skipped names are offered there because they lie one level below the
  // root's own entries.
  EXPECT_EQ(asked_, (std::vector<std::string>{Folder("Deep\\Documents and Settings\\Client"),
                                              Folder("Deep\\Windows\\Client"),
                                              Folder("WINDOWS.OLD\\Client")}));
}

TEST_F(ClientSearchTest, HiddenSystemAndDotFoldersAreNotEntered) {
  MakeClient("Hidden\\Client");
  MakeClient("System\\Client");
  MakeClient("Games\\DeepHidden\\Client");
  MakeClient(".config\\Client");
  MakeClient("Games\\.cache\\Client");
  MakeClient("Games\\NoWav", {"data", "map", "wav"});
  MakeClient("Games\\Visible");
  // The three entries test different things: a hidden folder below the root, one a level deeper,
  // and a hidden marker. "NoWav" is complete on disk, but its hidden "wav" does not count, so it
  // must not be offered.
  lister_.hidden = {root_ + "Hidden", root_ + "Games\\DeepHidden", root_ + "Games\\NoWav\\wav"};
  lister_.system = {root_ + "System"};
  accept_ = [](const std::string&) { return false; };
  ClientSearch search = MakeSearch();

  Run(search);
  EXPECT_EQ(asked_, std::vector<std::string>{Folder("Games\\Visible")});
  EXPECT_FALSE(lister_.WasOpened(Folder("Hidden")));
  EXPECT_FALSE(lister_.WasOpened(Folder("System")));
  EXPECT_FALSE(lister_.WasOpened(Folder(".config")));
  EXPECT_FALSE(lister_.WasOpened(Folder("Games\\.cache")));
}

TEST_F(ClientSearchTest, MarkerFoldersMatchInAnyLetterCase) {
  const std::vector<std::vector<std::string>> cases = {
      {"data", "map", "wav"}, {"DATA", "MAP", "WAV"}, {"Data", "mAp", "WaV"}};
  for (const auto& marks : cases) {
    SCOPED_TRACE(marks[0] + " " + marks[1] + " " + marks[2]);
    // Without this the "data", "map" and "wav" of the first case would still be there and mark the
    // folder for the later spellings.
    stdfs::remove_all(Native("Client"));
    MakeClient("Client", marks);
    // The lower-case "data" holding the files must not be what marks the folder.
    lister_.hidden.clear();
    // Hiding affects only what the lister reports. The data files inside remain on disk, and the
    // folder is still expected to pass the client test.
    if (marks[0] != "data") lister_.hidden.insert(root_ + "Client\\data");
    asked_.clear();
    ClientSearch search = MakeSearch();

    EXPECT_EQ(Run(search), Folder("Client"));
  }
}

TEST_F(ClientSearchTest, FolderFailingTheClientTestIsPassedOverSilently) {
  // Two halves of the requirement are tested apart: "Broken" has all three markers but no data
  // files, "TwoMarks" has the files but lacks a marker. Neither may lead to a question.
  MakeDirs("Broken\\Data");
  MakeDirs("Broken\\Map");
  MakeDirs("Broken\\Wav");
  MakeClient("TwoMarks", {"data", "map"});  // the files, but no "Wav"
  ClientSearch search = MakeSearch();

  EXPECT_EQ(Run(search), "");
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(statuses_.back(), NotFoundText());
}

TEST_F(ClientSearchTest, DeeperCandidatesComeFirstAndAnAcceptedParentReplacesThem) {
  // Sorted walk of "Outer": data, map, wav, then zInner.
  MakeClient("Outer");
  // The name sorts behind "wav", so the parent's markers have all been seen by the time the inner
  // client is reached.
  MakeClient("Outer\\zInner");
  struct Case {
    std::string accepted;
    std::string expected;
    std::vector<std::string> asked;
  };
  // The questions are the same in all three cases: the parent is asked about even after the inner
  // folder was accepted. Refusing the parent then keeps the inner folder, as in the second case,
  // and accepting it replaces the result.
  const std::vector<Case> cases = {
      {"", "", {Folder("Outer\\zInner"), Folder("Outer")}},
      {"Outer\\zInner", Folder("Outer\\zInner"), {Folder("Outer\\zInner"), Folder("Outer")}},
      {"Outer", Folder("Outer"), {Folder("Outer\\zInner"), Folder("Outer")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("accepted: " + c.accepted);
    asked_.clear();
    // An empty `accepted` matches neither name, so both questions are refused.
    accept_ = [&](const std::string& folder) {
      return folder == Folder("Outer\\zInner") ? c.accepted == "Outer\\zInner"
                                               : c.accepted == "Outer";
    };
    ClientSearch search = MakeSearch();
    EXPECT_EQ(Run(search), c.expected);
    EXPECT_EQ(asked_, c.asked);
  }
}

TEST_F(ClientSearchTest, RootsAreSearchedInOrderUntilAFolderIsAccepted) {
  // This "Client" is an empty folder, so the first root is walked without yielding anything.
  stdfs::create_directories(base_ + "/other/Client");
  MakeClient("Client");
  const std::string other = base_ + "/other\\";
  ClientSearch search = MakeSearch();

  EXPECT_EQ(Run(search, {other, root_, other}), Folder("Client"));
  // The same root is passed first and last. A count of 1 proves that the last one was not opened
  // once the second root had given a result.
  EXPECT_EQ(std::count(lister_.opened.begin(), lister_.opened.end(), other), 1);
}

TEST_F(ClientSearchTest, NoRootsOrUnreadableRootsEndAtOnce) {
  ClientSearch search = MakeSearch();
  search.Start();
  // Called directly because Run would put root_ in place of the empty list.
  EXPECT_EQ(search.SearchDrives({}), u"");
  EXPECT_EQ(statuses_, std::vector<std::string>{NotFoundText()});

  // A root that does not exist must end like a search without a find, with an empty result and the
  // usual status.
  EXPECT_EQ(Run(search, {base_ + "/missing\\"}), "");
  EXPECT_EQ(statuses_.back(), NotFoundText());
}

TEST_F(ClientSearchTest, StopEndsTheSearchWithTheNotFoundStatus) {
  MakeClient("A\\Client");
  MakeClient("B\\Client");
  ClientSearch search = MakeSearch();
  // Stops from inside the very first pump, which is the moment at which a real message handler
  // would get to run.
  on_pump_ = [&] { search.Stop(); };

  EXPECT_EQ(Run(search), "");
  EXPECT_TRUE(asked_.empty());
  // A second pump would mean that the walk had handled another entry after the stop.
  EXPECT_EQ(pumps_, 1);
  EXPECT_EQ(statuses_.back(), NotFoundText());
  EXPECT_TRUE(search.Stopped());
}

TEST_F(ClientSearchTest, AStoppedSearchAsksNothingMore) {
  // The stop arrives after all three marker folders of a client were seen.
  MakeClient("Client");
  ClientSearch search = MakeSearch();
  on_pump_ = [&] {
    // "wav" is the last marker in sorted order and is noted as soon as it is opened, so the stop
    // falls on the first pump inside it. The walk has yet to return to "Client", where the
    // question would be due.
    if (lister_.WasOpened(Folder("Client\\wav"))) search.Stop();
  };

  EXPECT_EQ(Run(search), "");
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(statuses_.back(), NotFoundText());
}

TEST_F(ClientSearchTest, SymlinkLoopsAreNotFollowed) {
  MakeClient("A\\B\\Client");
  // The three links differ: "back" leads to a folder above itself, "up" leads to the root, and
  // "Linked" forms no loop but would offer the same client under a second path. The calls are
  // asserted because without the links the test would prove nothing.
  ASSERT_EQ(symlink(Native("A").c_str(), Native("A/B/Client/data/back").c_str()), 0);
  ASSERT_EQ(symlink(Native("").c_str(), Native("A/up").c_str()), 0);
  ASSERT_EQ(symlink(Native("A/B/Client").c_str(), Native("Linked").c_str()), 0);
  accept_ = [](const std::string&) { return false; };
  ClientSearch search = MakeSearch();

  EXPECT_EQ(Run(search), "");
  EXPECT_EQ(asked_, std::vector<std::string>{Folder("A\\B\\Client")});
  EXPECT_FALSE(lister_.WasOpened(Folder("A\\up")));
  EXPECT_FALSE(lister_.WasOpened(Folder("Linked")));
}

TEST_F(ClientSearchTest, MessagesArePumpedAfterEntriesButNotAfterSkippedNames) {
  // "Sub" lies inside the skipped folder; entering "WINDOWS" would add pumps and break the exact
  // count.
  MakeDirs("WINDOWS\\Sub");
  ClientSearch search = MakeSearch();
  Run(search);
  // Root entries ".", "..", "WINDOWS": only the first two are followed by a pump.
  EXPECT_EQ(pumps_, 2);
  EXPECT_FALSE(lister_.WasOpened(Folder("WINDOWS")));

  MakeDirs("Games");
  // Reset because the same search object runs again and the new count must not include the first
  // run.
  pumps_ = 0;
  Run(search);
  // Now also "Games" and, inside it, "." and "..".
  EXPECT_EQ(pumps_, 5);
}

TEST_F(ClientSearchTest, WalkStatusesAreThrottled) {
  MakeDirs("A\\B\\C");
  {
    // With the clock at its creation value every walk status is held back, yet the closing text
    // appears, so that one does not pass through the throttle.
    ClientSearch search = MakeSearch();  // a clock that stands still
    Run(search);
    EXPECT_EQ(statuses_, std::vector<std::string>{NotFoundText()});
  }
  statuses_.clear();
  ClientSearch search = MakeSearch();
  // One more than the 100 ms gap, so the first status after a pump is always due.
  on_pump_ = [this] { now_ += 101; };
  Run(search);
  EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), root_), statuses_.end());
  EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), Folder("A\\B\\C")), statuses_.end());
  EXPECT_EQ(statuses_.back(), NotFoundText());
}

// A throttled text shows only when the clock is past the next allowed tick. That tick starts as
// the creation tick, and each shown text, throttled or not, moves it to its own time plus 100.
TEST_F(ClientSearchTest, StatusThrottleAllowsOneTextPer100Ms) {
  struct Step {
    std::uint32_t now;
    bool throttled;
    bool shown;
  };
  auto check = [this](std::uint32_t start, const std::vector<Step>& steps) {
    // The clock has to be set before the search is made, since creation reads it.
    now_ = start;
    ClientSearch search = MakeSearch();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.now);
      statuses_.clear();
      now_ = step.now;
      search.ShowStatus(u"text", step.throttled);
      EXPECT_EQ(statuses_.size(), step.shown ? 1u : 0u);
    }
  };
  // In the second run a plain comparison would fail, since 0x20 is smaller than 0xFFFFFFF0. The
  // wrapped difference is 0x30, or 48 ticks, so the text is due and must show; the next tick is
  // then 0x20 + 100 = 0x84.
  check(1000, {{1000, true, false},   // not after the creation tick
               {1001, true, true},    // next tick 1101
               {1101, true, false},
               {1102, true, true},    // next tick 1202
               {1150, false, true},   // unthrottled always shows; next tick 1250
               {1240, true, false},
               {1251, true, true}});
  // Across the wrap of the 32-bit tick count.
  check(0xFFFFFFF0u, {{0xFFFFFFF0u, true, false},
                      {0x00000020u, true, true},   // next tick 0x84
                      {0x00000080u, true, false},
                      {0x00000090u, true, true}});
}

TEST_F(ClientSearchTest, TypedFolderIsAcceptedOnlyWhenItIsAClientFolder) {
  MakeClient("Games\\Zeth");
  MakeDirs("Empty");
  std::ofstream(Native("file.txt")) << "x";
  // Each pair is the typed text and the folder expected back. A client folder comes back with its
  // closing backslash whether or not it was typed, and anything else gives an empty path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {root_ + "Games\\Zeth", Folder("Games\\Zeth")},  // without its backslash
      {Folder("Games\\Zeth"), Folder("Games\\Zeth")},
      {root_ + "Empty", ""},
      {root_ + "file.txt", ""},
      {root_ + "Missing", ""},
      {"", ""},
      {" " + root_ + "Games\\Zeth", ""},  // taken as typed, not trimmed
  };
  for (const auto& [text, expected] : cases) {
    // Works without a search object or hooks, so a typed folder is judged on disk alone and no
    // question is asked.
    EXPECT_EQ(PathToUtf8(AcceptTypedClientFolder(PathFromUtf8(text))), expected) << text;
  }
}

}  // namespace
}  // namespace qg
