/*
 * Checks the tool that examines a published update list the way the launcher would read it and
 * reports what would go wrong. Most tests write a readable list, publish it with
 * MakePublishedList, sometimes damage the result, and compare the reported problems and exit
 * status. Others take the demo list through a web page, or publish the readable form again to show
 * that nothing is lost. The last group serves files from a local nginx, where CheckDownloads adds
 * its findings to a check that has already read the document.
 */
#include "qgtool/list_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "album/album_maker.hpp"
#include "app/config_codec.hpp"
#include "archive/md5.hpp"
#include "platform/encoding.hpp"
#include "qgtool/list_maker.hpp"
#include "support/nginx.hpp"
#include "support/readable_list.hpp"
#include "support/rar_fixture.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"
#include "update/list_fetch.hpp"

namespace qg {
namespace {

using qgtool::ListCheck;
using qgtool::Severity;

using test::Utf8;

// Two different values of 32 hexadecimal digits, so an item can be given an MD5 that does not
// match its ID.
const std::string kDigestA = "0123456789abcdef0123456789abcdef";
const std::string kDigestB = "fedcba9876543210fedcba9876543210";

std::string PlainList(const std::string& items) { return test::ReadableList(items); }

// An item written by an operator: every attribute, with the given overrides
// (`attributes` replaces the defaults it names).
const std::string kItemText = Utf8(u8"补丁");

// A default is added only if its name followed by "=" occurs nowhere in `attributes`. The search
// covers values too, so a value containing text like "ID=" would keep that default out.
std::string Item(const std::string& attributes, const std::string& text = kItemText) {
  std::string all = attributes;
  const auto add = [&](const std::string& name, const std::string& value) {
    if (attributes.find(name + "=") == std::string::npos) all += " " + name + "=\"" + value + "\"";
  };
  // Together the defaults form an item without problems: Check 3, with the ID repeated in MD5. A
  // case that overrides one attribute therefore sees only what that attribute causes.
  add("SDir", "data\\");
  add("FName", "Hum.wil");
  add("DUrl", "http://127.0.0.1/Hum.wil");
  add("ZIP", "0");
  add("Check", "3");
  add("DType", "0");
  add("Date", "0");
  add("VAR", "0");
  add("MD5", kDigestA);
  add("ID", kDigestA);
  return "<I " + all + ">" + text + "</I>";
}

ListCheck Check(const std::string& published, const Settings& settings = Settings()) {
  return qgtool::CheckListDocument(published, settings);
}

std::string Problems(const ListCheck& check) { return qgtool::DescribeProblems(check); }

// Each comparison adds 1 or 0 to the count.
std::size_t CountOf(const ListCheck& check, Severity severity) {
  std::size_t count = 0;
  for (const auto& problem : check.problems) count += problem.severity == severity;
  return count;
}

// --- the table of broken lists -------------------------------------------------

struct BrokenList {
  // Printed with each failed expectation, since all cases run in one loop.
  const char* name;
  std::string items;                                    // written into the readable list
  // Works on the encoded document, for faults that the readable form cannot express. nullptr
  // leaves the function empty, and the loop then skips it.
  std::function<std::string(std::string)> damage;       // applied to the published list, if set
  // 2 if the list or an item would fail in the launcher, 1 if there are only milder remarks; a
  // list without problems gives 0.
  int exit_status;
  // The exact number, so a case also fails if its fault sets off an additional report.
  std::size_t problem_count;
  std::string expected;                                 // in the problems' text
};

// Changes the first occurrence only and returns the text unchanged if `from` is missing. A damage
// function that no longer finds its text then shows up as a case without the expected problem.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(CheckList, FindsEachProblemOfASmallBrokenList) {
  // 17 + 90 + 4 = 111 bytes, 11 more than the launcher keeps.
  const std::string long_url = "http://127.0.0.1/" + std::string(90, 'p') + ".wil";
  const BrokenList cases[] = {
      {"value that does not decode", Item(""),
       [](std::string doc) { return Replace(doc, "Addrs=\"", "Addrs=\"###"); }, 2, 2,
       "error: group 1, server 1, entry 1, attribute Addrs: does not decode"},
      {"launcher stops at a missing attribute", Item("") + "<I SDir=\"\" FName=\"a\" DUrl=\"http://h/a\" Check=\"1\">x</I>",
       nullptr, 2, 1, "the launcher stops reading the list: update item 2: attribute Date is missing"},
      {"malformed document", Item(""), [](std::string doc) { return Replace(doc, "</UpDate>", "</UpDat>"); }, 2, 1,
       "cannot read the document"},
      {"no ServerList", Item(""), [](std::string doc) { return Replace(Replace(doc, "<ServerList>", "<Servers>"), "</ServerList>", "</Servers>"); },
       2, 1, "stops reading the list: no ServerList element"},
      {"SDir leaves the client folder", Item("SDir=\"..\\..\\Windows\\\""), nullptr, 2, 1, "leaves the client folder"},
      {"absolute FName", Item("SDir=\"\" FName=\"C:\\boot.ini\""), nullptr, 2, 1, "leaves the client folder"},
      {"invalid Windows name", Item("FName=\"a?b.wil\""), nullptr, 2, 1, "\"a?b.wil\" holds one of the characters"},
      {"device name", Item("FName=\"con.txt\""), nullptr, 2, 1, "is a device name of Windows"},
      {"SDir without backslash", Item("SDir=\"data\""), nullptr, 2, 1, "must end in a backslash"},
      {"ID not a digest", Item("ID=\"0123\" MD5=\"0123\""), nullptr, 2, 2, "ID \"0123\" is not 32 hexadecimal digits"},
      {"duplicate ID, other address", Item("") + Item("FName=\"Hum2.wil\" DUrl=\"http://127.0.0.1/Hum2.wil\""), nullptr, 2,
       1, Utf8(u8"update item 2 (补丁): has the same ID as update item 1 (补丁) but another DUrl")},
      {"duplicate ID, same address", Item("") + Item("FName=\"Hum2.wil\" ID=\"" + kDigestA + "\" MD5=\"" + kDigestA + "\""), nullptr, 1,
       1, Utf8(u8"has the same ID as update item 1 (补丁): the same file is fetched once for each")},
      {"https address on the direct channel", Item("DUrl=\"https://127.0.0.1/Hum.wil\""), nullptr, 2, 1, "code 102"},
      {"port that is no number", Item("DUrl=\"http://127.0.0.1:http/Hum.wil\""), nullptr, 2, 1, "names no port"},
      {"album address without the marker", Item("DType=\"1\""), nullptr, 2, 1, "album channel refuses it (code 100)"},
      {"address cut by the launcher", Item("DUrl=\"" + long_url + "\""), nullptr, 2, 1,
       "DUrl has 111 bytes; the launcher keeps only the first 100"},
      {"SELF with Check 1", Item("SDir=\"\" FName=\"SELF\" Check=\"1\""), nullptr, 2, 1,
       "Check 1 installs an ordinary file named SELF"},
      {"SELF archive", Item("SDir=\"\" FName=\"self\" ZIP=\"1\""), nullptr, 2, 1, "a SELF item cannot be an archive"},
      {"Check 2", Item("Check=\"2\""), nullptr, 1, 1, "Check 2: the launcher never applies this item"},
      {"Check 4", Item("Check=\"4\""), nullptr, 1, 1, "update item 1: Check does not start with 0, 1, 2 or 3"},
      {"Check 3 with empty MD5", Item("MD5=\"\""), nullptr, 1, 1, "Check 3 with an empty MD5"},
      {"installed digest not accepted", Item("MD5=\"" + kDigestB + "\""), nullptr, 1, 1,
       "the installed file's digest (the ID) is not in MD5"},
      {"MD5 entry that is no digest", Item("MD5=\"" + kDigestA + ";latest\""), nullptr, 1, 1,
       "MD5 entry \"latest\" is no digest"},
      {"archive without FName", Item("FName=\"\" ZIP=\"1\" Check=\"1\""), nullptr, 1, 1,
       "FName is empty: the launcher cannot tell that the archive was applied"},
      {"entry without a name", Item(""),
       [](std::string doc) {
         // Puts a second entry in front of the server's own, which gives the "1 of its 2 entries"
         // in the expected text. Its values are encoded here because the document has already been
         // published at this point.
         const std::size_t entry = doc.find("<E ");
         return doc.insert(entry, "<E Addrs=\"" + EncodeConfigValue("1.2.3.4") + "\" Port=\"" + EncodeConfigValue("7000") +
                                      "\">" + EncodeConfigValue("") + "</E>");
       },
       1, 1, Utf8(u8"group 1, server 1 (云海山庄): 1 of its 2 entries are left out")},
  };
  for (const BrokenList& c : cases) {
    // Publishing comes first and damage second, because MakePublishedList takes the readable form
    // and would encode whatever was put in before.
    std::string published = qgtool::MakePublishedList(PlainList(c.items), false);
    if (c.damage) published = c.damage(published);
    const ListCheck check = Check(published);
    const std::string problems = Problems(check);
    EXPECT_EQ(check.ExitStatus(), c.exit_status) << c.name << "\n" << problems;
    EXPECT_EQ(check.problems.size(), c.problem_count) << c.name << "\n" << problems;
    EXPECT_NE(problems.find(c.expected), std::string::npos) << c.name << "\n" << problems;
  }
}

// The launcher stops at the first bad value, but an operator wants to see all of them in one run.
// Both items share the SDir value, so its encoded text is found twice.
TEST(CheckList, ReportsEveryValueThatDoesNotDecodeNotOnlyTheFirst) {
  std::string published = qgtool::MakePublishedList(PlainList(Item("") + Item("FName=\"b.wil\" ID=\"" + kDigestB + "\" MD5=\"" + kDigestB + "\"")), false);
  const std::string sdir = "SDir=\"" + EncodeConfigValue("data\\") + "\"";
  const std::size_t first = published.find(sdir);
  const std::size_t second = published.find(sdir, first + 1);
  ASSERT_NE(second, std::string::npos);
  // The later occurrence is replaced first; the other order would change the text's length in
  // front of it and make `second` point to the wrong place.
  published.replace(second, sdir.size(), "SDir=\"@@\"");
  published.replace(first, sdir.size(), "SDir=\"\"");
  const ListCheck check = Check(published);
  const std::string problems = Problems(check);
  EXPECT_NE(problems.find("update item 1, attribute SDir: does not decode (it is empty)"), std::string::npos) << problems;
  EXPECT_NE(problems.find("update item 2, attribute SDir: does not decode (\"@@\")"), std::string::npos) << problems;
  EXPECT_NE(problems.find("the launcher stops reading the list: update item 1: attribute SDir does not decode"),
            std::string::npos)
      << problems;
  // One error for each of the two values and one for the launcher stopping at the first.
  EXPECT_EQ(CountOf(check, Severity::kError), 3u) << problems;
}

// G is still open when the closing tag of ServerList arrives on the fourth line, so that is the
// line to report. A document that cannot be read has no readable form either.
TEST(CheckList, PointsAtTheLineOfAMalformedDocument) {
  const ListCheck check = Check("<List>\n  <ServerList>\n    <G Name=\"x\">\n  </ServerList>\n</List>\n");
  EXPECT_NE(Problems(check).find("at line 4, column"), std::string::npos) << Problems(check);
  EXPECT_TRUE(check.plain.empty());
}

// --- the demo network's list --------------------------------------------------------

// The demo's readable list with its placeholders filled the way scripts/demo
// fills them, and its photo-album item.
std::string DemoPlainList() {
  // Opened in binary mode so that line ends reach the list unchanged. If the file cannot be opened
  // the text stays empty, and the tests that expect the demo's items fail.
  std::ifstream in(std::string(QG_SOURCE_DIR) + "/demo/list.xml", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string list = text.str();
  const std::pair<std::string, std::string> fills[] = {
      {"@BASE@", "http://127.0.0.1:8080"}, {"@GATE_PORT@", "7000"}, {"@SELF_MD5@", kDigestA},
      {"@PLAIN_MD5@", kDigestB},           {"@RAR_MD5@", "00112233445566778899aabbccddeeff"}};
  for (const auto& [from, to] : fills) {
    // Each search resumes where the last replacement begins, which ends only because no
    // replacement contains its own placeholder.
    for (std::size_t at = list.find(from); at != std::string::npos; at = list.find(from, at)) list.replace(at, from.size(), to);
  }
  // The address holds the marker set in DemoSettings; an album item without it would be reported
  // as refused by the album channel.
  const std::string album_item = Utf8(
      u8"<Item SDir=\"Resource\\\" FName=\"AlbumDemo.dat\" DUrl=\"http://127.0.0.1:8080/album\" ZIP=\"0\" Check=\"1\" "
      u8"DType=\"1\" Date=\"0\" VAR=\"0\" MD5=\"\" ID=\"ffeeddccbbaa99887766554433221100\">相册补丁</Item>");
  return Replace(list, "</UpDate>", album_item + "</UpDate>");
}

// The marker must stay in step with the address of the album item in DemoPlainList.
Settings DemoSettings() {
  Settings settings;
  settings.album_marker = "127.0.0.1:8080/album";
  return settings;
}

TEST(CheckList, IsSilentOnTheDemoList) {
  // Published with `true` and placed inside a page, the list must be found again by
  // CutListDocument. The other tests pass `false` and give the document to the check directly.
  const std::string page = "<html><body>" + qgtool::MakePublishedList(DemoPlainList(), true) + "</body></html>";
  const std::optional<std::string> cache_file = CutListDocument(page);
  ASSERT_TRUE(cache_file);
  const ListCheck check = Check(*cache_file, DemoSettings());
  EXPECT_EQ(check.ExitStatus(), 0) << Problems(check);
  EXPECT_EQ(Problems(check), "no problems\n");
  // The demo's three items and the album item added by DemoPlainList.
  ASSERT_EQ(check.parsed.items.size(), 4u);

  const std::string described = qgtool::DescribeList(check);
  // Samples of the description, one or more for each kind of content: group, entry, web address,
  // item name, file path and flags.
  for (const char8_t* shown : {u8"\"电信一区\" (expanded)", u8"\"备用入口\"  Addrs \"localhost\"  Port \"7000\"",
                               u8"Loginframe \"http://127.0.0.1:8080/news.html\"", u8"3 \"第一期补丁包\"",
                               u8"FName \"Resource\\Patch\\更新说明.txt\"", u8"ZIP 1  DType 0  Check 1"}) {
    EXPECT_NE(described.find(Utf8(shown)), std::string::npos) << Utf8(shown) << "\n" << described;
  }
}

// --- the readable form and make-list ------------------------------------------------

void ExpectSameValues(const ParsedList& a, const WebAddresses& web_a, const ParsedList& b, const WebAddresses& web_b) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
  // expectations still run.
  ASSERT_EQ(a.complete, b.complete);
  ASSERT_EQ(a.groups.size(), b.groups.size());
  for (std::size_t g = 0; g < a.groups.size(); ++g) {
    EXPECT_EQ(a.groups[g].Name, b.groups[g].Name);
    EXPECT_EQ(a.groups[g].Expanded, b.groups[g].Expanded);
    ASSERT_EQ(a.groups[g].Servers.size(), b.groups[g].Servers.size());
    for (std::size_t s = 0; s < a.groups[g].Servers.size(); ++s) {
      const TLServerInfo& x = *a.groups[g].Servers[s];
      const TLServerInfo& y = *b.groups[g].Servers[s];
      EXPECT_EQ(x.Name, y.Name);
      for (std::size_t e = 0; e < x.Entries.size(); ++e) {
        EXPECT_EQ(x.Entries[e].Name, y.Entries[e].Name);
        EXPECT_EQ(x.Entries[e].Addrs, y.Entries[e].Addrs);
        EXPECT_EQ(x.Entries[e].Port, y.Entries[e].Port);
      }
    }
  }
  EXPECT_EQ(web_a, web_b);
  ASSERT_EQ(a.items.size(), b.items.size());
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const TUpdateItem& x = a.items[i];
    const TUpdateItem& y = b.items[i];
    // Ties the fields into tuples so that one comparison covers the whole item; a new field of
    // TUpdateItem must be added on both sides to be compared.
    EXPECT_EQ(std::tie(x.DisplayName, x.SDir, x.FName, x.DUrl, x.ZIP, x.DType, x.Date, x.VAR, x.MD5, x.ID, x.Check),
              std::tie(y.DisplayName, y.SDir, y.FName, y.DUrl, y.ZIP, y.DType, y.Date, y.VAR, y.MD5, y.ID, y.Check))
        << "item " << i;
  }
  // The places and the dropped items must match too, so the second publishing may neither reorder
  // items nor lose one that the launcher ignores.
  EXPECT_EQ(a.item_places, b.item_places);
  EXPECT_EQ(a.dropped_items, b.dropped_items);
}

// Goes from readable to published, back to readable and to published once more. Comparing the two
// checks shows that the readable form keeps everything the launcher reads.
TEST(CheckList, PlainFormRepublishesTheSameList) {
  // The demo list, plus what an operator's list may also hold: a dropped
  // item, an empty web address, an entry without a name, odd Date values.
  std::string plain = DemoPlainList();
  plain = Replace(plain, "<Home>", "<Payment2></Payment2><Home>");
  // Check 4 makes the parser drop this item, so it appears in dropped_items and not among the
  // items counted below.
  plain = Replace(plain, "</UpDate>", Item("Check=\"4\" Date=\"20240131\" VAR=\"-7\"", Utf8(u8"旧补丁")) + "</UpDate>");
  plain = Replace(plain, "<Entry Addrs=\"localhost\"", "<Entry Addrs=\"10.0.0.1\" Port=\"1\"></Entry><Entry Addrs=\"localhost\"");
  const std::string published = qgtool::MakePublishedList(plain, false);

  const ListCheck first = Check(published, DemoSettings());
  ASSERT_FALSE(first.plain.empty());
  EXPECT_NE(first.plain.find(Utf8(u8"<Group Name=\"电信一区\" Expanded=\"1\">")), std::string::npos) << first.plain;
  const std::string republished = qgtool::MakePublishedList(first.plain, false);
  const ListCheck second = Check(republished, DemoSettings());

  ExpectSameValues(first.parsed, first.web, second.parsed, second.web);
  // The readable form is stable: written from its own republished list, it comes out the same byte
  // for byte.
  EXPECT_EQ(second.plain, first.plain);
  EXPECT_EQ(Problems(second), Problems(first));
  EXPECT_EQ(first.parsed.dropped_items.size(), 1u);
  // Still the demo's four; the added item with Check 4 is not among them.
  EXPECT_EQ(first.parsed.items.size(), 4u);
}

// --- with the downloads --------------------------------------------------------------

class CheckListDownloads : public ::testing::Test {
 protected:
  // The album settings need the server's port, so they are filled in after it has started. The
  // location rule answers /album with the index.html in that folder, where nginx would otherwise
  // redirect to /album/.
  void SetUp() override {
    if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    server = std::make_unique<test::NginxServer>(www.path(), "location /album { try_files $uri $uri/index.html =404; }");
    ASSERT_TRUE(server->ok()) << server->error();
    settings.album_marker = "127.0.0.1:" + std::to_string(server->port()) + "/album";
    settings.album_host = "127.0.0.1";
    settings.album_port = static_cast<std::uint16_t>(server->port());
  }

  // An item for the file at `path` on the server with the digest of `bytes`.
  std::string ServedItem(const std::string& path, const std::string& bytes, const std::string& more) {
    // The digest comes from `bytes` and not from the file on the server, so a test can pass other
    // content to imitate a file that changed after the list was made. `more` must not name DUrl,
    // ID or MD5 again, because an attribute may occur only once in an element.
    const std::string digest = MD5Print(MD5Bytes(bytes.data(), bytes.size()));
    return Item("DUrl=\"" + server->Url(path) + "\" ID=\"" + digest + "\" MD5=\"" + digest + "\" " + more);
  }

  // CheckDownloads needs the items parsed by the first step and adds its problems to the same
  // ListCheck. The sink only receives the download's reports; the tests look at the problems
  // instead.
  ListCheck CheckWithDownloads(const std::string& items) {
    ListCheck check = Check(qgtool::MakePublishedList(PlainList(items), false), settings);
    test::RecordingUpdateSink sink;
    qgtool::CheckDownloads(check, settings, work.path(), sink);
    return check;
  }

  test::ScratchDir www;
  test::ScratchDir work;
  std::unique_ptr<test::NginxServer> server;
  Settings settings;
};

TEST_F(CheckListDownloads, FindsDownloadsThatCannotSucceed) {
  const std::string good = "good patch";
  www.Write("good.wil", good);
  www.Write("changed.wil", "changed since the list was made");
  www.Write("notrar.rar", "no archive");
  // Served through the album channel, in the form WriteAlbum gives it, and not as a plain file.
  const std::string album_file(600000, 'a');
  qgalbum::AlbumOptions album;
  album.base_url = server->Url("/album");
  qgalbum::WriteAlbum(album_file, www / "album", album);

  // The album row has the digest of the original bytes as its ID and expects only the complaint
  // about the archive, so the download must first put those bytes together again.
  const struct {
    std::string item;
    std::string expected;  // empty: no problem
  } cases[] = {
      {ServedItem("/good.wil", good, "FName=\"1.wil\""), ""},
      {ServedItem("/changed.wil", "what the list was made from", "FName=\"2.wil\""), "not its ID: the launcher refuses it"},
      {ServedItem("/missing.wil", "x", "FName=\"3.wil\""), Utf8(u8"the download fails: \"读取数据出错. code 404\"")},
      {ServedItem("/notrar.rar", "no archive", "FName=\"4.wil\" ZIP=\"1\" Check=\"1\""),
       "the download is not a RAR archive the launcher can extract"},
      {ServedItem("/album", album_file, "FName=\"5.dat\" ZIP=\"1\" Check=\"1\" DType=\"1\""),
       "the download is not a RAR archive the launcher can extract"},
  };
  for (const auto& c : cases) {
    const ListCheck check = CheckWithDownloads(c.item);
    const std::string problems = Problems(check);
    // The good file must yield no problem at all, which shows that the other rows fail because of
    // their own fault and not because of the setup.
    if (c.expected.empty()) {
      EXPECT_EQ(problems, "no problems\n") << c.item;
    } else {
      EXPECT_EQ(check.ExitStatus(), 2) << c.item << "\n" << problems;
      EXPECT_NE(problems.find(c.expected), std::string::npos)
          << c.item << "\n" << problems;
    }
  }
}

TEST_F(CheckListDownloads, AnArchiveMustHoldTheFileItsCheckLooksFor) {
  if (!test::RarAvailable()) GTEST_SKIP() << "rar is not installed";
  test::ScratchDir source;
  source.Write("Map/a.map", "map");
  // Packs the folder, so the archive holds the path Map\a.map and not just the file name.
  ASSERT_TRUE(test::MakeRar(source.path(), {"Map"}, www / "patch.rar"));
  const std::string archive = test::ScratchDir::ReadFile(www / "patch.rar");

  // With Check 1 the launcher looks for SDir and FName after unpacking. Both checks use the same
  // archive and differ only in FName, so the second can fail only because b.map is not inside.
  const ListCheck holds = CheckWithDownloads(ServedItem("/patch.rar", archive, "SDir=\"\" FName=\"Map\\a.map\" ZIP=\"1\" Check=\"1\""));
  EXPECT_EQ(Problems(holds), "no problems\n");
  const ListCheck lacks = CheckWithDownloads(ServedItem("/patch.rar", archive, "SDir=\"\" FName=\"Map\\b.map\" ZIP=\"1\" Check=\"1\""));
  EXPECT_NE(Problems(lacks).find("the archive holds no \"Map\\b.map\""), std::string::npos) << Problems(lacks);
}

}  // namespace
}  // namespace qg
