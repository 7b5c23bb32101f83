/*
 * Builds a small old and new release in scratch folders, turns their difference into update items,
 * and compares those items and the published files with fixed expectations. SetUp writes both
 * folders, and Make compares them and hands the difference to the item maker, reading `options` as
 * it stands at that moment, so a test changes the options before it calls Make. The later tests
 * put items into a readable list and send it through publishing and parsing or checking, which
 * ties the item maker's output to what the launcher's list reader takes.
 */
#include "qgtool/item_maker.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/server_list.hpp"
#include "archive/md5.hpp"
#include "qgtool/list_check.hpp"
#include "platform/path.hpp"
#include "qgtool/list_maker.hpp"
#include "support/rar_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

using qgtool::ItemOptions;
using qgtool::MadeItem;

// Needed for u8 literals, whose characters are char8_t and do not convert to std::string by
// themselves. Plain literals with Chinese text stand for GBK in these tests, so UTF-8 text has to
// be written with u8 and come through here.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
std::string Md5Of(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

// Each test gets its own folders, so options and published files do not carry over from one test
// to the next.
class ItemMakerTest : public ::testing::Test {
 protected:
  // The files cover one case each: Hum.wil differs, Same.wil is equal, Fresh.wil and the map are
  // new, and Old.txt is gone from the new release. With the old folder this gives 3 items, without
  // it 4; a file added here changes the counts in the tests below.
  void SetUp() override {
    old_dir.Write("data/Hum.wil", "old hum");
    old_dir.Write("data/Same.wil", "same");
    old_dir.Write("Only/Old.txt", "removed in the new release");
    new_dir.Write("data/Hum.wil", "new hum");
    new_dir.Write("data/Same.wil", "same");
    new_dir.Write("data/Fresh.wil", "fresh");
    new_dir.Write(Utf8(u8"Map/新区/地图.map"), "map");
    options.base_url = "http://127.0.0.1:8080/patch";
    options.publish_dir = publish.path();
  }

  // The flag sets both have_old and the folder passed to the comparison, so the two cannot
  // disagree. The list of removed files is kept aside in only_in_old because the returned items do
  // not carry it.
  std::vector<MadeItem> Make(bool with_old) {
    options.have_old = with_old;
    const qgtool::FolderDiff diff =
        qgtool::CompareFolders(new_dir.path(), with_old ? std::optional(old_dir.path()) : std::nullopt);
    only_in_old = diff.only_in_old;
    return qgtool::MakeItems(diff, new_dir.path(), options);
  }

  test::ScratchDir old_dir, new_dir, publish;
  ItemOptions options;
  std::vector<std::string> only_in_old;
};

TEST_F(ItemMakerTest, OneItemPerNewOrChangedFile) {
  const std::vector<MadeItem> items = Make(true);
  ASSERT_EQ(items.size(), 3u);
  const struct {
    std::string sdir, fname, content;
    int check;
  } expected[] = {
      {Utf8(u8"Map\\新区\\"), Utf8(u8"地图.map"), "map", 1},  // not in the old folder
      {"data\\", "Fresh.wil", "fresh", 1},
      {"data\\", "Hum.wil", "new hum", 3},  // changed
  };
  // Items are matched by position, so the order is tested too: "Map" comes before "data", and
  // Fresh.wil before Hum.wil.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MadeItem& item = items[i];
    const std::string digest = Md5Of(expected[i].content);
    EXPECT_EQ(item.sdir, expected[i].sdir);
    EXPECT_EQ(item.fname, expected[i].fname);
    EXPECT_EQ(item.check, expected[i].check);
    EXPECT_EQ(item.id, digest);
    // A file the old release lacked gets Check 1 and no MD5, while a changed one gets Check 3 with
    // the digest of its new content.
    EXPECT_EQ(item.md5, expected[i].check == 3 ? digest : "");
    EXPECT_FALSE(item.zip);
    // Cuts the base address and its slash off DUrl, here 27 + 1 = 28 characters, which leaves the
    // file's path inside the publish folder.
    const std::string published = item.durl.substr(options.base_url.size() + 1);
    EXPECT_EQ(item.durl.substr(0, options.base_url.size() + 1), options.base_url + "/");
    EXPECT_EQ(test::ScratchDir::ReadFile(publish / published), expected[i].content) << item.durl;
  }
  EXPECT_EQ(only_in_old, std::vector<std::string>{"Only/Old.txt"});
}

TEST_F(ItemMakerTest, WithoutAnOldFolderEveryFileIsReplacedUnlessEqual) {
  const std::vector<MadeItem> items = Make(false);
  // Same.wil counts here as well, since there is no old copy to find it equal to.
  ASSERT_EQ(items.size(), 4u);
  for (const MadeItem& item : items) {
    EXPECT_EQ(item.check, 3) << item.fname;
    EXPECT_EQ(item.md5, item.id) << item.fname;
  }
}

TEST_F(ItemMakerTest, ArchivesPackTheChangedFilesOfEachFolder) {
  if (!test::RarAvailable()) GTEST_SKIP() << "rar is not installed";
  options.rar = true;
  const std::vector<MadeItem> items = Make(true);
  // One archive for each folder with changes: the map's folder comes first, then data.
  ASSERT_EQ(items.size(), 2u);
  const MadeItem& data = items[1];
  EXPECT_TRUE(data.zip);
  EXPECT_EQ(data.sdir, "data\\");
  EXPECT_EQ(data.fname, "Fresh.wil");  // the first of the folder's files
  EXPECT_EQ(data.check, 3);            // Hum.wil changed
  // MD5 belongs to the file named in FName, as it is once unpacked, whereas the ID is the digest
  // of the archive itself, which is checked below.
  EXPECT_EQ(data.md5, Md5Of("fresh"));
  EXPECT_EQ(data.covers, (std::vector<std::string>{"data\\Fresh.wil", "data\\Hum.wil"}));
  const std::string archive = publish / (data.id + ".rar");
  EXPECT_EQ(MD5FileText(PathFromUtf8(archive)), data.id);
  EXPECT_EQ(items[0].check, 1);  // the new folder's archive
}

// The first two names have 41 and 101 characters. The third is short, but its emoji has no GBK
// form.
TEST_F(ItemMakerTest, RefusesNamesTheLauncherCannotHold) {
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {std::string(41, 'n'), "the file name"},
      {std::string(101, 'd') + "/x", "the folder"},
      {Utf8(u8"data/\U0001F600.wil"), "cannot be written in GBK"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that a name refused earlier cannot cause the next error.
    test::ScratchDir dir;
    dir.Write(c.path, "x");
    const qgtool::FolderDiff diff = qgtool::CompareFolders(dir.path(), std::nullopt);
    try {
      qgtool::MakeItems(diff, dir.path(), options);
      // Reached only if MakeItems returns without throwing.
      ADD_FAILURE() << c.path << " was taken";
    } catch (const qgtool::ItemError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // The base address alone now takes 17 + 60 = 77 characters, before the name of a published file
  // is added.
  options.base_url = "http://127.0.0.1/" + std::string(60, 'u');
  EXPECT_THROW(Make(true), qgtool::ItemError);
}

// The existing item says "DATA/" and "hum.wil" where the new one covers "data\Hum.wil", so the
// match must ignore letter case and the kind of slash. The SELF item and the comment in the
// document have to survive the edit.
TEST(AddItemsToList, ReplacesItemsForTheSameFilesAndKeepsTheRest) {
  const std::string list = Utf8(u8R"(<?xml version="1.0" encoding="UTF-8"?>
<List>
  <ServerList><G Name="区"><S Name="服"><E Addrs="127.0.0.1" Port="7000">入口</E></S></G></ServerList>
  <UpDate>
    <!-- the launcher first -->
    <Item SDir="" FName="SELF" DUrl="http://h/q.exe" ZIP="0" Check="3" DType="0" Date="0" VAR="0" MD5="a" ID="a">登录器</Item>
    <Item SDir="DATA/" FName="hum.wil" DUrl="http://h/old.wil" ZIP="0" Check="3" DType="0" Date="0" VAR="0" MD5="b" ID="b">旧</Item>
  </UpDate>
</List>
)");
  MadeItem item;
  item.text = Utf8(u8"人物");
  item.sdir = "data\\";
  item.fname = "Hum.wil";
  item.durl = "http://h/new.wil";
  item.md5 = item.id = Md5Of("new");
  item.covers = {"data\\Hum.wil"};
  const std::string updated = qgtool::AddItemsToList(list, {item});
  EXPECT_EQ(updated.find("old.wil"), std::string::npos) << updated;
  EXPECT_NE(updated.find("<!-- the launcher first -->"), std::string::npos) << updated;

  WebAddresses web;
  const ParsedList parsed = ParseServerList(qgtool::MakePublishedList(updated, false), web);
  ASSERT_TRUE(parsed.complete) << parsed.error;
  // Two items and not three: the new one took the old one's place and was not added beside it.
  ASSERT_EQ(parsed.items.size(), 2u);
  EXPECT_EQ(parsed.items[0].FName, "SELF");
  EXPECT_EQ(parsed.items[1].DUrl, "http://h/new.wil");
  EXPECT_EQ(parsed.items[1].DisplayName, "人物");  // GBK in the launcher
}

// An empty list text is valid input; the elements around the item are then created.
TEST(AddItemsToList, StartsAListOfItsOwn) {
  MadeItem item;
  item.text = "x";
  item.fname = "x";
  const std::string list = qgtool::AddItemsToList("", {item});
  EXPECT_NE(list.find("<List>"), std::string::npos) << list;
  EXPECT_NE(list.find("<UpDate>"), std::string::npos) << list;
}

// make-items' output goes into make-list, and check-list finds nothing
// wrong with the items once the list has its servers.
TEST_F(ItemMakerTest, ItemsPassTheListCheck) {
  // This list has no UpDate element, so adding the items must create one beside the ServerList.
  const std::string plain = qgtool::AddItemsToList(
      "<List><ServerList><G Name=\"g\"><S Name=\"s\"><E Addrs=\"127.0.0.1\" Port=\"7000\">e</E></S></G></ServerList></List>",
      Make(true));
  const qgtool::ListCheck check = qgtool::CheckListDocument(qgtool::MakePublishedList(plain, false), Settings());
  EXPECT_EQ(qgtool::DescribeProblems(check), "no problems\n");
  EXPECT_EQ(check.parsed.items.size(), 3u);
}

}  // namespace
}  // namespace qg
