// The update run without a window: what it reports, in which order, and
// which items it decides to download.
#include "update/update_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "archive/md5.hpp"
#include "update/digest_cache.hpp"
#include "support/scratch_dir.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "update/update_report.hpp"
#include "platform/scope_exit.hpp"

namespace qg {
namespace {

// Records every report as a short text: "L" ListReady, "P<bar>:<percent>",
// "S:<text>", "U:<path>" SelfUpdate, "D" Done. Like the main window it hands
// over `items` at ListReady and counts them (or asks `count`) for ItemCount.
class RecordingSink : public UpdateSink {
 public:
  // Returns a copy, so the run and the sink hold separate lists from here on.
  std::vector<TUpdateItem> ListReady() override {
    events.push_back("L");
    return items;
  }
  // A test that sets count can change the total while a run is under way; otherwise it is the
  // number of items held now.
  std::size_t ItemCount() override { return count ? count() : items.size(); }
  void Progress(int percent, int bar) override {
    events.push_back("P" + std::to_string(bar) + ":" + std::to_string(percent));
  }
  void Status(const std::string& text) override { events.push_back("S:" + text); }
  void SelfUpdate(const Path& new_file) override { events.push_back("U:" + PathToUtf8(new_file)); }
  void Done() override { events.push_back("D"); }
  // The clock stands still unless a test moves it, and with a still clock the throttle tested
  // further down holds back digest values below 100.
  std::uint32_t Now() override { return now; }

  // The values sent on one bar, in order.
  std::vector<int> Bar(int bar) const {
    std::vector<int> values;
    // The colon belongs to the prefix, so bar 1 doesn't also match a bar 12. "P1:97" with the
    // prefix "P1:" gives 97.
    const std::string prefix = "P" + std::to_string(bar) + ":";
    for (const auto& e : events)
      if (e.rfind(prefix, 0) == 0) values.push_back(std::stoi(e.substr(prefix.size())));
    return values;
  }
  // Compares whole events, kind letter included: a status text is found only with its "S:" in
  // front.
  bool Saw(const std::string& event) const {
    for (const auto& e : events)
      if (e == event) return true;
    return false;
  }

  std::vector<std::string> events;
  std::uint32_t now = 1000;
  std::vector<TUpdateItem> items;
  std::function<std::size_t()> count;
};

class FakeHttp : public HttpClient {
 public:
  HttpText GetText(const std::string& url) override {
    // Noted before the throw, so a failed request counts as a request too.
    requested.push_back(url);
    if (fail) throw std::runtime_error("connection reset");
    return {answer, ""};
  }
  std::string answer;
  bool fail = false;
  std::vector<std::string> requested;
};

// Succeeds for every item unless its name is in `failing`; `throwing` throws.
class FakeDownloader : public ItemDownloader {
 public:
  bool DownloadItem(const TUpdateItem& item) override {
    // Noted before the outcome is decided: the vector holds the items tried, including one that
    // then fails or throws.
    downloaded.push_back(item.DisplayName);
    // Both names start out empty, so an item without a display name would throw here; give test
    // items a name.
    if (item.DisplayName == throwing) throw std::runtime_error("receive error");
    return item.DisplayName != failing;
  }
  // With `ahead`: takes every item named ahead and records the calls.
  bool AheadRoom() const override { return ahead; }
  void DownloadAhead(const TUpdateItem& item) override { named_ahead.push_back(item.DisplayName); }
  void NotNeeded(const TUpdateItem& item) override { not_needed.push_back(item.DisplayName); }
  void StopAhead() noexcept override { ++stops; }

  bool FinishCutOffInstall() override {
    // Stores how many items had been tried when the question came. A 0 shows that it came before
    // the first item, which a plain flag could not.
    cut_off_asked_after.push_back(downloaded.size());
    return finishes_cut_off_install;
  }
  std::vector<std::string> downloaded;
  std::vector<std::size_t> cut_off_asked_after;  // items downloaded by then
  std::string failing;
  std::string throwing;
  bool ahead = false;
  std::vector<std::string> named_ahead;
  std::vector<std::string> not_needed;
  int stops = 0;
  bool finishes_cut_off_install = true;
};

// Takes the check mode as the plain number and leaves the fields that don't matter for a test
// empty. An empty md5 is not neutral with check 3, though: there it makes the item needed every
// time.
TUpdateItem Item(const std::string& name, int check, const std::string& sdir = "",
                 const std::string& fname = "", const std::string& md5 = "") {
  TUpdateItem item;
  item.DisplayName = name;
  item.Check = static_cast<CheckMode>(check);
  item.SDir = sdir;
  item.FName = fname;
  item.MD5 = md5;
  return item;
}

std::string DigestText(const std::string& bytes) {
  return MD5Print(MD5Bytes(bytes.data(), bytes.size()));
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A client folder in a temp folder; paths of items are relative to it.
class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    // The trailing slash matters, since item paths are appended directly: the folder plus
    // "data/file.dat" must form one path.
    context_.client_dir = dir_.wide_path() + u"/";
    context_.list_address = "http://lists.example/list.txt";
    context_.list_cache_path = PathFromUtf8(dir_ / "list.xml");
    context_.download_dir = dir_.wide_path() + u"/Down/7/";
    context_.launcher_path = PathFromUtf8(dir_ / "launcher.exe");
  }

  // Copies items_ and count_ into the sink, so tests set the fixture members and not the sink's
  // own. Events are not cleared: a second Run in one test adds to those of the first unless the
  // test empties them.
  std::vector<std::string> Run(bool with_patches = true) {
    sink_.items = items_;
    sink_.count = count_;
    UpdateRun run(context_, sink_, http_, with_patches, &downloader_);
    run.Execute();
    return sink_.events;
  }

  // A fresh run over `item` alone.
  void RunAlone(const TUpdateItem& item) {
    // Events and downloads are emptied so that a table of cases sees the result of its own item
    // alone.
    sink_.events.clear();
    downloader_.downloaded.clear();
    items_ = {item};
    Run();
  }

  std::vector<std::string> Statuses() const {
    std::vector<std::string> texts;
    for (const auto& e : sink_.events)
      if (e.rfind("S:", 0) == 0) texts.push_back(e.substr(2));
    return texts;
  }

  test::ScratchDir dir_;
  UpdateContext context_;
  RecordingSink sink_;
  FakeHttp http_;
  FakeDownloader downloader_;
  std::vector<TUpdateItem> items_;
  std::function<std::size_t()> count_;
};

const std::string kFinal = std::string("S:") + kReadyToPlayText;

TEST_F(UpdateRunTest, EmptyListReportsBothBarsFullAndTheFinalText) {
  // With nothing to walk the overall bar starts full, and the final text and Done still follow.
  EXPECT_EQ(Run(), (std::vector<std::string>{"L", "P1:100", "P0:100", "P0:100", kFinal, "D"}));
}

TEST_F(UpdateRunTest, PresentCheckOneFilesAreSkippedAndTheOverallBarCountsUp) {
  for (const char* name : {"a", "b", "c"}) {
    dir_.Write(std::string("data/") + name + ".dat", "x");
    items_.push_back(Item(name, 1, "data\\", std::string(name) + ".dat"));
  }
  // Below a hundred items the bar starts at 100 minus their number and gains one for each finished
  // item: three items give 97, then 98, 99 and 100.
  EXPECT_EQ(Run(), (std::vector<std::string>{"L", "P1:97", "P0:0", "P1:98", "P1:99", "P1:100",
                                             "P0:100", kFinal, "D"}));
  EXPECT_TRUE(downloader_.downloaded.empty());
  // The download folder is made even when nothing has to be downloaded.
  EXPECT_TRUE(dir_.Exists("Down/7"));
}

TEST_F(UpdateRunTest, WithHundredOrMoreItemsTheOverallBarIsAShareRoundedHalfToEven) {
  items_.assign(150, Item("skip", 0));
  Run();
  const std::vector<int> overall = sink_.Bar(1);
  // One value at the start and one after each of the 150 items. The ASSERT also protects the fixed
  // indices below.
  ASSERT_EQ(overall.size(), 151u);
  EXPECT_EQ(overall[0], 0);
  EXPECT_EQ(overall[1], 1);     // 0.67
  EXPECT_EQ(overall[3], 2);     // 3/150 = 2.0
  EXPECT_EQ(overall[75], 50);   // after the 75th item
  EXPECT_EQ(overall[150], 100);
  EXPECT_EQ(sink_.events.back(), "D");
}

TEST_F(UpdateRunTest, NeededItemIsAnnouncedThenDownloaded) {
  items_.push_back(Item("Patch one", 1, "data\\", "missing.dat"));
  Run();
  // The second P0:0 empties the item's bar after the announcement and before the download. The
  // overall bar moves from 99 to 100 once the item has succeeded.
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"L", "P1:99", "P0:0", "S:" + UpdatingText("Patch one"),
                                                    "P0:0", "P1:100", "P0:100", kFinal, "D"}));
  EXPECT_EQ(downloader_.downloaded, std::vector<std::string>{"Patch one"});
}

TEST_F(UpdateRunTest, AFailedItemEndsTheStageWithoutFinalReport) {
  items_ = {Item("first", 1, "", "one.dat"), Item("second", 1, "", "two.dat"),
            Item("third", 1, "", "three.dat")};
  downloader_.failing = "second";
  Run();
  // Three items start the bar at 97 and the first success makes it 98. The failed second adds
  // nothing, and the third is not tried.
  EXPECT_EQ(sink_.Bar(1), (std::vector<int>{97, 98}));  // stays at the first item's value
  EXPECT_EQ(downloader_.downloaded, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(sink_.Saw(kFinal));
  EXPECT_EQ(Statuses().back(), UpdatingText("second"));
  EXPECT_EQ(sink_.events.back(), "D");
}

TEST_F(UpdateRunTest, AnExceptionInStageTwoStillEndsWithDone) {
  items_ = {Item("first", 1, "", "one.dat"), Item("second", 1, "", "two.dat")};
  downloader_.throwing = "first";
  Run();
  EXPECT_EQ(downloader_.downloaded, std::vector<std::string>{"first"});
  // An exception ends the stage just as a failed item does: no final text, but Done is still sent,
  // so the window learns that the run is over.
  EXPECT_FALSE(sink_.Saw(kFinal));
  EXPECT_EQ(sink_.events.back(), "D");
}

// Every stage that stops says why in the log, with the item and the reason.
TEST_F(UpdateRunTest, EveryFailureOfAPassIsLoggedWithItsReason) {
  const std::string log = dir_ / "questgate.log";
  OpenLog(PathFromUtf8(log), false);
  // Closes the log however the test is left. Being declared after dir_, it also runs before the
  // scratch folder goes away.
  ScopeExit close_log{[] { CloseLog(); }};
  const struct {
    const char* what;
    bool list_fails;
    std::string failing, throwing;
    const char* expected;
  } cases[] = {
      {"list", true, "", "", "ERROR [list] the list step failed: connection reset"},
      {"no list document", false, "", "", "ERROR [list] no \"$BEGIN\" with a \"$END\" after it in the answer of "
                                          "http://lists.example/list.txt"},
      {"item", false, "first", "", "ERROR [update] the pass stops at item first"},
      {"exception", false, "", "first", "ERROR [update] the patch step failed: receive error"},
  };
  for (const auto& c : cases) {
    // Each case starts without a log file, so an expected line can't come from the case before it.
    std::remove(log.c_str());
    // The answer is not set in this test, so the last two cases also go through a failing list
    // step and reach the items all the same.
    http_.fail = c.list_fails;
    downloader_.failing = c.failing;
    downloader_.throwing = c.throwing;
    items_ = {Item("first", 1, "", "one.dat")};
    Run();
    const std::string text = dir_.Read("questgate.log");
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << ":\n" << text;
    EXPECT_NE(text.find("INFO [update] full pass started"), std::string::npos) << c.what;
  }
}

TEST_F(UpdateRunTest, ListOnlyRunSendsListReadyAndNothingElse) {
  items_ = {Item("first", 1, "", "one.dat")};
  http_.answer = "$BEGIN<List/>$END";
  // Without patches the run ends after stage one: no progress, no Done, and an item whose file is
  // missing stays untouched.
  EXPECT_EQ(Run(false), std::vector<std::string>{"L"});
  EXPECT_TRUE(downloader_.downloaded.empty());

  sink_.events.clear();
  http_.fail = true;
  // A failed request changes nothing in what a list-only run sends; the sink is not told of the
  // error.
  EXPECT_EQ(Run(false), std::vector<std::string>{"L"});
}

TEST_F(UpdateRunTest, AFailingStageOneStillSendsListReadyAndStageTwoRuns) {
  http_.fail = true;
  items_ = {Item("first", 1, "", "one.dat")};
  Run();
  ASSERT_FALSE(sink_.events.empty());
  EXPECT_EQ(sink_.events.front(), "L");
  // The items come from the sink and not from the answer, so stage two has work to do even when
  // the request failed.
  EXPECT_EQ(downloader_.downloaded, std::vector<std::string>{"first"});
  EXPECT_EQ(sink_.events.back(), "D");
}

TEST_F(UpdateRunTest, StageOneStoresTheListBeforeListReady) {
  dir_.Write("list.xml", "old");
  http_.answer = "header $BEGIN\n<List>\n</List>\n$END footer";
  bool stored_at_list_ready = false;
  // Looks at the stored file from inside ListReady. A check after the run would find the list too,
  // but couldn't tell whether it was stored before the call.
  struct Probe : RecordingSink {
    std::function<void()> on_list;
    std::vector<TUpdateItem> ListReady() override {
      on_list();
      return RecordingSink::ListReady();
    }
  } probe;
  // What lies between the markers is kept, without the line break after $BEGIN, and each line ends
  // in CR LF: "<List>\n</List>\n" becomes "<List>\r\n</List>\r\n".
  probe.on_list = [&] { stored_at_list_ready = dir_.Read("list.xml") == "<List>\r\n</List>\r\n"; };
  UpdateRun run(context_, probe, http_, false);
  run.Execute();
  EXPECT_TRUE(stored_at_list_ready);
  EXPECT_EQ(http_.requested, std::vector<std::string>{context_.list_address});
}

// A keyed launcher: a refused list is reported before ListReady, the items
// of the last accepted list are still applied, and the run ends on the refusal.
TEST_F(UpdateRunTest, ARefusedListIsReportedBeforeListReadyAndAtTheEnd) {
  // Refuses whatever list it is given, so the outcome doesn't depend on the content of the answer.
  struct RefuseAll : ListAcceptor {
    bool Accept(const std::string&, std::string& refusal) override {
      refusal = "not signed";
      return false;
    }
  };
  context_.list_acceptor = std::make_shared<RefuseAll>();
  dir_.Write("list.xml", "cached");
  http_.answer = "$BEGIN<List><ServerList/></List>$END";
  items_ = {Item("earlier", 1, "", "one.dat")};
  const std::string refused = std::string("S:") + kListNotVerifiedText;
  const std::vector<std::string> events = Run();
  // Must hold before the indices below are used: events.size() - 2 would wrap around on a shorter
  // vector.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], refused);
  EXPECT_EQ(events[1], "L");
  // The refusal takes the place of the ready text as the last status, although the item was
  // downloaded without trouble.
  EXPECT_EQ(events[events.size() - 2], refused);
  EXPECT_EQ(events.back(), "D");
  EXPECT_EQ(dir_.Read("list.xml"), "cached");
  EXPECT_EQ(downloader_.downloaded, std::vector<std::string>{"earlier"});

  // Without a key the same answer replaces the cache, as it always did.
  context_.list_acceptor.reset();
  sink_.events.clear();
  EXPECT_EQ(Run(false), std::vector<std::string>{"L"});
  // The answer has no line break before $END, yet the stored list ends in CR LF: the last line is
  // finished off too.
  EXPECT_EQ(dir_.Read("list.xml"), "<List><ServerList/></List>\r\n");
}

TEST_F(UpdateRunTest, StageTwoFinishesACutOffInstallBeforeAnyItem) {
  items_ = {Item("first", 1, "", "one.dat")};
  Run();
  // One entry with the value 0: asked exactly once, with no item tried yet.
  EXPECT_EQ(downloader_.cut_off_asked_after, std::vector<std::size_t>{0});
  EXPECT_EQ(downloader_.downloaded, std::vector<std::string>{"first"});
  EXPECT_TRUE(sink_.Saw(kFinal));

  // One that cannot be finished ends the stage before the items.
  sink_.events.clear();
  downloader_.downloaded.clear();
  downloader_.finishes_cut_off_install = false;
  Run();
  EXPECT_TRUE(downloader_.downloaded.empty());
  EXPECT_FALSE(sink_.Saw(kFinal));
}

TEST_F(UpdateRunTest, StageTwoWalksTheItemsItStartedWithButCountsTheCurrentTotal) {
  items_ = {Item("first", 1, "", "one.dat"), Item("second", 1, "", "two.dat")};
  std::size_t reported_count = 2;
  count_ = [&] { return reported_count; };
  struct GrowingDownloader : FakeDownloader {
    std::size_t* count = nullptr;
    // Raises the total during the download itself, so the new number is in force when the bar is
    // next worked out.
    bool DownloadItem(const TUpdateItem& item) override {
      *count = 4;  // a list refresh announced two more items meanwhile
      return FakeDownloader::DownloadItem(item);
    }
  } growing;
  growing.count = &reported_count;
  sink_.items = items_;
  sink_.count = count_;
  // Built by hand because Run() passes downloader_, not this one. The sink therefore needs its
  // items and count set here as well.
  UpdateRun run(context_, sink_, http_, true, &growing);
  run.Execute();
  EXPECT_EQ(growing.downloaded, (std::vector<std::string>{"first", "second"}));
  // Two items start at 100 - 2 = 98. After the first the total is 4, so the bar drops to 100 - 4 +
  // 1 = 97, and the second makes it 98. The bar may move back and need not end at 100, yet the
  // final text is still sent.
  EXPECT_EQ(sink_.Bar(1), (std::vector<int>{98, 97, 98}));
  EXPECT_TRUE(sink_.Saw(kFinal));
}

TEST_F(UpdateRunTest, StageTwoWalksItsOwnCopyWhateverTheWindowDoesWithItsItems) {
  // The window hands its items over and then frees them, as if its list
  // were dropped: the run's copy is all it reads.
  struct Forgetful : RecordingSink {
    std::vector<TUpdateItem> ListReady() override {
      // The copy must be taken before the clear, or the run would be handed an empty list.
      std::vector<TUpdateItem> handed = RecordingSink::ListReady();
      items.clear();
      // Asks for the storage itself to be given up, so that a run still pointing into it would
      // read freed memory. ItemCount now answers 0 while two items are walked, so it can't serve
      // as the bound of the walk.
      items.shrink_to_fit();
      return handed;
    }
  } forgetful;
  forgetful.items = {Item("first", 1, "", "one.dat"), Item("second", 1, "", "two.dat")};
  UpdateRun run(context_, forgetful, http_, true, &downloader_);
  run.Execute();
  EXPECT_EQ(downloader_.downloaded, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(forgetful.Saw(kFinal));
}

TEST_F(UpdateRunTest, CheckZeroAndTwoAreNeverDownloaded) {
  // Neither file exists, so a check for presence would have asked for both downloads. The mode
  // alone rules them out.
  items_ = {Item("zero", 0, "", "none0.dat"), Item("two", 2, "", "none2.dat")};
  Run();
  EXPECT_TRUE(downloader_.downloaded.empty());
  EXPECT_EQ(Statuses(), std::vector<std::string>{kReadyToPlayText});
}

TEST_F(UpdateRunTest, CheckOneSelfIsAnOrdinaryFile) {
  // SELF stands for the launcher with check 3 only. Here it is a file called SELF in bin, which is
  // missing, so the item is needed although launcher.exe is present.
  items_ = {Item("self file", 1, "bin\\", "SELF")};
  dir_.Write("launcher.exe", "launcher");
  Run();
  EXPECT_EQ(downloader_.downloaded, std::vector<std::string>{"self file"});
}

TEST_F(UpdateRunTest, CheckThreeDecisions) {
  const std::string content = "installed file";
  const std::string digest = DigestText(content);
  // Thirty-two zeros in a list accept an absent file. They do not accept a present one, as the
  // case with a digest not in the list shows.
  const std::string zeros(32, '0');
  dir_.Write("data/file.dat", content);
  dir_.Write("launcher.exe", "launcher");
  const std::string launcher_digest = DigestText("launcher");
  struct Case {
    const char* what;
    TUpdateItem item;
    bool needed;
  };
  // The name SELF is matched without regard to case and SDir plays no part in it: "Self" with the
  // digest of data/file.dat is needed, because the launcher's digest is the one compared.
  const Case cases[] = {
      {"digest in list", Item("n", 3, "data\\", "file.dat", "abc;" + digest), false},
      {"upper-case digest in list", Item("n", 3, "data\\", "file.dat", Upper(digest)), false},
      {"empty entries skipped", Item("n", 3, "data\\", "file.dat", ";;" + digest + ";"), false},
      {"digest not in list", Item("n", 3, "data\\", "file.dat", zeros + ";" + DigestText("old")), true},
      {"empty list: always", Item("n", 3, "data\\", "file.dat", ""), true},
      {"separators only", Item("n", 3, "data\\", "file.dat", ";;;"), true},
      {"missing file", Item("n", 3, "data\\", "gone.dat", digest), true},
      {"missing file, zeros accepted", Item("n", 3, "data\\", "gone.dat", zeros), false},
      {"SELF is the launcher", Item("n", 3, "data\\", "self", launcher_digest), false},
      {"SELF is not SDir+SELF", Item("n", 3, "data\\", "Self", digest), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunAlone(c.item);
    const std::vector<std::string> texts = Statuses();
    ASSERT_FALSE(texts.empty());
    // The checking text comes first in every case, even where an empty list or a missing file
    // settles the matter without a digest.
    EXPECT_EQ(texts.front(), CheckingText("n"));
    EXPECT_EQ(downloader_.downloaded.size(), c.needed ? 1u : 0u);
    if (c.needed) {
      EXPECT_EQ(texts[1], UpdatingText("n"));
    }
  }
}

// Check 1 and Check 3 look at SDir + FName only inside the client folder,
// as the install does: a target outside it (another folder, a drive, a
// share) is never examined, so the item counts as needed and its install
// refuses it.
TEST_F(UpdateRunTest, TargetsOutsideTheClientFolderAreNeverExamined) {
  // Moves the client folder one level down, so that outside.dat can lie outside it and still be
  // inside the scratch folder.
  context_.client_dir = PathFromUtf8(dir_.path() + "/client/");
  const std::string content = "outside";
  // Exists and has the very digest that the check 3 cases list. Had the run looked at it, the item
  // would count as present, so a download shows that it did not look.
  dir_.Write("outside.dat", content);
  dir_.Write("client/inside.dat", content);
  struct Case {
    const char* what;
    TUpdateItem item;
    bool needed;
  };
  const Case cases[] = {
      {"check 1 inside", Item("n", 1, "", "inside.dat"), false},
      {"check 1 climbing out", Item("n", 1, "..\\", "outside.dat"), true},
      {"check 1 climbing out through FName", Item("n", 1, "", "../outside.dat"), true},
      {"check 1 absolute", Item("n", 1, dir_.path() + "/", "outside.dat"), true},
      {"check 3 inside", Item("n", 3, "", "inside.dat", DigestText(content)), false},
      {"check 3 climbing out", Item("n", 3, "..\\", "outside.dat", DigestText(content)), true},
      {"check 3 share", Item("n", 3, "\\\\server\\share\\", "outside.dat", DigestText(content)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunAlone(c.item);
    EXPECT_EQ(downloader_.downloaded.size(), c.needed ? 1u : 0u);
  }
}

TEST_F(UpdateRunTest, CheckOneIsDecidedWithoutADigest) {
  dir_.Write("data/file.dat", "content");
  // The empty digest list has no effect with check 1; with check 3 the same item would be
  // downloaded.
  items_ = {Item("n", 1, "data\\", "file.dat", "")};
  Run();
  EXPECT_EQ(Statuses(), std::vector<std::string>{kReadyToPlayText});
  // A digest would have sent its 100 (never held back) between these two.
  EXPECT_EQ(sink_.Bar(0), (std::vector<int>{0, 100}));
}

TEST(UpdateReporter, PercentAndBarAreReducedToSevenBits) {
  RecordingSink sink;
  UpdateReporter reporter(sink);
  reporter.SendProgress(128, 1);
  reporter.SendProgress(133, 0);
  // Both arguments keep their low seven bits: 255 becomes 127 and bar 129 becomes bar 1. In the
  // same way 128 percent turns into 0 and 133 into 5, while 100 passes unchanged.
  reporter.SendProgress(255, 129);
  reporter.SendProgress(100, 1);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"P1:0", "P0:5", "P1:127", "P1:100"}));
}

TEST(UpdateReporter, DigestProgressBelowHundredAtMostEveryHundredMilliseconds) {
  RecordingSink sink;
  // Set before the reporter is built, because its constructor takes the first tick from the sink.
  sink.now = 1000;
  UpdateReporter reporter(sink);
  struct Step {
    std::uint32_t now;
    int percent;
    bool sent;
  };
  // A value below 100 is sent when the clock is past the mark, and sending moves the mark to now +
  // 100. Values of 100 and more leave it alone: had the one at 1110 moved it to 1210, the 60 at
  // 1203 would have been held back.
  const Step steps[] = {
      {1000, 0, false},   // not after the tick taken at construction
      {1001, 10, true},   // next mark 1101
      {1050, 20, false},
      {1101, 30, false},  // at the mark is not after it
      {1102, 40, true},   // next mark 1202
      {1110, 100, true},  // 100 always
      {1111, 130, true},  // as do values above, masked
      {1150, 50, false},
      {1203, 60, true},
  };
  for (const Step& s : steps) {
    // Emptied for each step, so the size says whether this one call sent something. The reporter
    // is kept, since its mark has to carry over.
    sink.events.clear();
    sink.now = s.now;
    reporter.DigestProgress(s.percent);
    EXPECT_EQ(sink.events.size(), s.sent ? 1u : 0u) << "at " << s.now << " with " << s.percent;
  }
}

TEST(UpdateReporter, DigestThrottleSurvivesTheTickCountWrapping) {
  RecordingSink sink;
  sink.now = 0xFFFFFF00u;
  UpdateReporter reporter(sink);
  sink.now = 0xFFFFFF01u;
  reporter.DigestProgress(10);  // next mark 0xFFFFFF65
  sink.now = 0xFFFFFF10u;
  reporter.DigestProgress(20);  // within 100 ms: held back
  sink.now = 0x00000010u;       // the count wrapped, 0x110 ms later
  // As plain numbers 0x10 is far below the mark 0xFFFFFF65, and the value would be held back. The
  // wrapped difference is 0xAB, so the mark passed 171 ms ago and the value goes out.
  reporter.DigestProgress(30);
  sink.now = 0x00000020u;
  reporter.DigestProgress(40);  // next mark 0x74 from the value before
  EXPECT_EQ(sink.events, (std::vector<std::string>{"P0:10", "P0:30"}));
}

TEST(UpdateReporter, RarProgressIsTheProcessedShare) {
  struct Case {
    std::int64_t processed, total;
    const char* expected;  // nothing sent when empty
  };
  // A total of 0 sends nothing, so nothing is divided by it, while 0 of 10 does send a 0. The last
  // pair doesn't fit into 32 bits.
  const Case cases[] = {
      {0, 0, ""},  {5, 0, ""},          {0, 10, "P0:0"},      {1, 3, "P0:33"},
      {1, 8, "P0:12"},  // 12.5 to even
      {3, 8, "P0:38"},  // 37.5 to even
      {5, 5, "P0:100"}, {3000000000LL, 6000000000LL, "P0:50"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    UpdateReporter reporter(sink);
    reporter.RarDataProgress(c.processed, c.total);
    const std::string got = sink.events.empty() ? "" : sink.events.front();
    EXPECT_EQ(got, c.expected) << c.processed << "/" << c.total;
  }
}

TEST(DigestInList, ComparesEachNonEmptyEntryWithoutCase) {
  EXPECT_TRUE(DigestInList("abcdef", "ABCDEF"));
  EXPECT_TRUE(DigestInList("abcdef", "x;abcdef"));
  EXPECT_TRUE(DigestInList("abcdef", ";abcdef;"));
  EXPECT_FALSE(DigestInList("abcdef", ""));
  EXPECT_FALSE(DigestInList("abcdef", ";;"));
  // Each entry is a part of the digest and neither equals it: entries are compared whole, not
  // searched for.
  EXPECT_FALSE(DigestInList("abcdef", "abcde;bcdef"));
  // Spaces are not trimmed, so a list with a blank after the separator doesn't match.
  EXPECT_FALSE(DigestInList("abcdef", " abcdef"));
}

// Progress comes from byte counts a server controls: more bytes than it
// announced, or a negative count, never move a bar outside 0..100.
TEST(PercentOfTest, Cases) {
  struct Case { double part, whole; int percent; };
  // A whole of 0 gives 0 instead of a division by it. 1e12 of 1 would be 1e14 percent, too large
  // for an int, so the limit has to be applied before the conversion.
  const Case cases[] = {
      {0, 0, 0}, {1, 2, 50}, {1, 3, 33}, {2, 3, 67}, {1, 200, 0}, {3, 200, 2},  // 1.5 rounds to even
      {10, 10, 100}, {11, 10, 100}, {1e12, 1, 100}, {-5, 10, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentOf(c.part, c.whole), c.percent) << c.part << "/" << c.whole;
}

// Which items the run names to a downloader that fetches ahead: those whose
// need shows without reading a file or sending a text. The texts and the
// decisions stay those of a run without work ahead.
TEST_F(UpdateRunTest, ItemsAreNamedAheadOnlyWhenTheirNeedShowsWithoutATextOrARead) {
  const std::string zeros(32, '0');
  dir_.Write("present.dat", "present");
  dir_.Write("cached.dat", "cached");
  dir_.Write("listed.dat", "listed");
  dir_.Write("uncached.dat", "uncached");
  // Digests taken long after the last writes are trusted.
  for (const char* name : {"cached.dat", "listed.dat"}) {
    // Just these two files get an old write time. uncached.dat keeps its fresh one, so its digest
    // does not count as known in either run.
    const std::string path = dir_ / name;
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), long_ago, 0);
  }
  context_.digest_cache = std::make_shared<DigestCache>(PathFromUtf8(dir_ / "q.digests"), "7");
  for (const char* name : {"cached.dat", "listed.dat"}) {
    const std::string bytes = dir_.Read(name);
    // Puts the digest into the cache under the path the run will build, client folder plus name;
    // another spelling of the path would not be found again.
    context_.digest_cache->Digest(context_.client_dir + PathFromUtf8(name), [&] { return DigestText(bytes); });
  }
  // One item for each way the decision can go. "uncached" and "outside" are needed in the end but
  // not named ahead: the first needs its file read, the second has a target that is not examined.
  items_ = {
      Item("missing", 1, "", "missing.dat"),
      Item("present", 1, "", "present.dat"),
      Item("always", 3, "", "present.dat", ""),
      Item("new", 3, "", "new.dat", DigestText("new")),
      Item("accepted absent", 3, "", "gone.dat", zeros),
      Item("cached", 3, "", "cached.dat", DigestText("newer")),
      Item("listed", 3, "", "listed.dat", DigestText("listed")),
      Item("uncached", 3, "", "uncached.dat", DigestText("newer")),
      Item("never", 0, "", "nothing.dat"),
      Item("never too", 2, "", "nothing.dat"),
      Item("outside", 1, "..\\", "outside.dat"),
  };
  // The first run has no work ahead and supplies the texts and downloads that the second must
  // repeat.
  Run();
  const std::vector<std::string> without_ahead = Statuses();
  const std::vector<std::string> downloaded = downloader_.downloaded;

  sink_.events.clear();
  downloader_.downloaded.clear();
  // The first run may have filled these records too, so they are emptied; the comparisons below
  // concern the second run alone.
  downloader_.not_needed.clear();
  downloader_.stops = 0;
  downloader_.ahead = true;
  Run();

  // "missing" and "new" have no file, "always" has an empty digest list, and "cached" has a known
  // digest that its list lacks. None of these needs a read.
  EXPECT_EQ(downloader_.named_ahead, (std::vector<std::string>{"missing", "always", "new", "cached"}));
  EXPECT_EQ(Statuses(), without_ahead);
  EXPECT_EQ(downloader_.downloaded, downloaded);
  // Items found not to be needed are told to the downloader in list order, also those that were
  // not named to it before.
  EXPECT_EQ(downloader_.not_needed, (std::vector<std::string>{"present", "accepted absent", "listed", "never",
                                                              "never too"}));
  EXPECT_EQ(downloader_.stops, 1);  // with the stage
}

TEST_F(UpdateRunTest, AFailedItemEndsTheWorkAheadWithTheStage) {
  items_ = {Item("first", 1, "", "one.dat"), Item("second", 1, "", "two.dat"), Item("third", 1, "", "three.dat")};
  downloader_.ahead = true;
  for (const char* failure : {"failing", "throwing"}) {
    SCOPED_TRACE(failure);
    downloader_.stops = 0;
    // Sets one of the two names and empties the other, so each pass fails in one way: by a false
    // result or by an exception.
    downloader_.failing = std::string(failure) == "failing" ? "second" : "";
    downloader_.throwing = std::string(failure) == "throwing" ? "second" : "";
    Run();
    // Once on both ways out. A missing stop would leave work ahead running after the stage, and
    // the count starts at 0 for each pass.
    EXPECT_EQ(downloader_.stops, 1);
    EXPECT_EQ(sink_.events.back(), "D");
  }
}

}  // namespace
}  // namespace qg
