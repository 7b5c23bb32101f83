// Full passes with downloads ahead, against nginx (plain, album pages and
// images, and https with a certificate of the test's own authority): what
// the player sees is that of a pass on one connection (texts, their order,
// both bars), the requests and connections each setting makes, and what a
// pass that stops leaves for the next one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "album/album_maker.hpp"
#include "archive/md5.hpp"
#include "platform/clock.hpp"
#include "platform/http_client.hpp"
#include "support/fault_server.hpp"
#include "support/nginx.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_ca.hpp"
#include "update/album_download.hpp"
#include "update/http_download.hpp"
#include "update/patch_install.hpp"
#include "update/update_run.hpp"

namespace qg {
namespace {

using test::FaultAnswer;
using test::FaultServer;
using test::ScratchDir;

std::string DigestOf(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

std::string Bytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// Also keeps the status texts and the file bar's values in the order sent:
// "S:<text>" and "F:<percent>".
class OrderedSink : public test::RecordingUpdateSink {
 public:
  void Progress(int percent, int bar) override {
    RecordingUpdateSink::Progress(percent, bar);
    if (bar == kFileBar) events.push_back("F:" + std::to_string(percent));
  }
  void Status(const std::string& text) override {
    RecordingUpdateSink::Status(text);
    events.push_back("S:" + text);
  }
  // The file bar's values after the status text `text`, up to the next text.
  std::vector<int> FileBarAfter(const std::string& text) const {
    std::vector<int> values;
    bool inside = false;
    for (const std::string& e : events) {
      if (e.rfind("S:", 0) == 0) {
        inside = e == "S:" + text;
      } else if (inside) {
        values.push_back(std::stoi(e.substr(2)));
      }
    }
    return values;
  }
  // The file bar's values from "正在更新 name" to "正在验证 name" (an album's
  // "正在下载" texts come between).
  std::vector<int> FileBarOfDownload(const std::string& name) const {
    std::vector<int> values;
    bool inside = false;
    for (const std::string& e : events) {
      if (e == "S:正在更新 " + name) inside = true;
      if (e == "S:正在验证 " + name) inside = false;
      if (inside && e.rfind("F:", 0) == 0) values.push_back(std::stoi(e.substr(2)));
    }
    return values;
  }
  std::vector<std::string> events;
};

class AheadPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(server.ok()) << server.error();
    context.list_address = server.Url("/no-list.txt");  // the items come with the sink
  }

  // A Check `check` item for data/<fname>, served by `web` as /<fname>.
  TUpdateItem Item(const std::string& name, const std::string& fname, const std::string& bytes, int check = 1,
                   const std::string& md5 = "", test::NginxServer* web = nullptr) {
    web = web ? web : &server;
    std::ofstream(web->root() + "/" + fname, std::ios::binary) << bytes;
    TUpdateItem item;
    item.DisplayName = name;
    item.SDir = "data\\";
    item.FName = fname;
    item.DUrl = web->Url("/" + fname);
    item.Check = static_cast<CheckMode>(check);
    item.MD5 = md5;
    item.ID = DigestOf(bytes);
    return item;
  }

  // A full pass over `items` into client folder `client` with `connections`.
  void Run(OrderedSink& sink, const std::vector<TUpdateItem>& items, int connections,
           const std::string& client = "client") {
    context.client_dir = PathFromUtf8(dir / client) + u"/";
    context.download_dir = context.client_dir + u"Down/7/";
    context.list_cache_path = context.client_dir + u"list.xml";
    context.launcher_path = context.client_dir + u"questgate.exe";
    context.settings.download_connections = connections;
    sink.items = items;
    std::unique_ptr<HttpClient> http = MakeHttpClient(5000);
    PatchInstaller installer(context, sink);
    UpdateRun run(context, sink, *http, true, &installer);
    run.Execute();
  }

  std::string Client(const std::string& client, const std::string& relative) const {
    return ScratchDir::ReadFile(dir / (client + "/" + relative));
  }
  std::string TempFile(const std::string& client, const TUpdateItem& item) const {
    return dir / (client + "/Down/7/" + item.ID + ".down");
  }

  // GET lines of the access log from `from` on whose request names `path`.
  static std::vector<std::string> Gets(const std::string& log, const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"GET " + path + " ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  static std::string Status(const std::string& line) {
    const std::size_t end_of_request = line.find("\" ", line.find("\"GET "));
    return line.substr(end_of_request + 2, 3);
  }
  static std::set<std::string> Connections(const std::string& log) {
    std::set<std::string> serials;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.rfind("connection=");
      if (at != std::string::npos) serials.insert(line.substr(at));
    }
    return serials;
  }

  test::NginxServer server;
  ScratchDir dir;
  UpdateContext context;
};

TEST_F(AheadPassTest, TheTextsAndBarsAreThoseOfAPassOnOneConnection) {
  const std::string old_listed = "listed, installed";
  const std::string changed_new = "changed, new bytes";
  for (const std::string client : {"one", "four"}) {
    dir.Write(client + "/data/present.dat", "present");
    dir.Write(client + "/data/listed.dat", old_listed);
    dir.Write(client + "/data/changed.dat", "changed, old bytes");
  }
  const TUpdateItem missing = Item("missing", "missing.dat", Bytes(5000, 'm'));
  TUpdateItem same_target = Item("same target", "same.dat", Bytes(3000, 's'));
  same_target.FName = "missing.dat";  // in place once "missing" is installed
  const std::vector<TUpdateItem> items = {
      Item("present", "present.dat", "present, other bytes"),
      missing,
      Item("listed", "listed.dat", "listed, newer", 3, DigestOf(old_listed)),
      Item("changed", "changed.dat", changed_new, 3, DigestOf(changed_new)),
      Item("new", "new.dat", Bytes(7000, 'n'), 3, DigestOf(Bytes(7000, 'n'))),
      Item("never", "never.dat", "never", 0),
      same_target,
      Item("big", "big.dat", Bytes(400000, 'b')),  // many blocks on the file bar
      Item("last", "last.dat", Bytes(100, 'l')),
  };

  OrderedSink one, four;
  Run(one, items, 1, "one");
  Run(four, items, 4, "four");

  const std::vector<std::string> expected = {
      "正在更新 missing", "正在验证 missing", "正在效验 listed", "正在效验 changed", "正在更新 changed",
      "正在验证 changed", "正在效验 new",     "正在更新 new",    "正在验证 new",    "正在更新 big",
      "正在验证 big",     "正在更新 last",    "正在验证 last",   kReadyToPlayText};
  EXPECT_EQ(one.statuses, expected);
  EXPECT_EQ(four.statuses, expected);
  EXPECT_EQ(four.ProgressOf(kOverallBar), one.ProgressOf(kOverallBar));
  // Each download's file bar tells of that file alone: it starts at 0, never
  // falls and ends full, whether it was fetched ahead or not.
  for (const char* name : {"missing", "changed", "new", "big", "last"}) {
    SCOPED_TRACE(name);
    const std::vector<int> bar = four.FileBarAfter(std::string("正在更新 ") + name);
    ASSERT_GE(bar.size(), 2u);
    EXPECT_EQ(bar.front(), 0);
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_EQ(bar.back(), 100);
  }
  for (const std::string client : {"one", "four"}) {
    SCOPED_TRACE(client);
    EXPECT_EQ(Client(client, "data/big.dat"), Bytes(400000, 'b'));
    EXPECT_EQ(Client(client, "data/missing.dat"), Bytes(5000, 'm'));
    EXPECT_EQ(Client(client, "data/changed.dat"), changed_new);
    EXPECT_EQ(Client(client, "data/listed.dat"), old_listed);
    // The item whose target another one put in place: what was fetched
    // ahead for it is gone with the pass.
    EXPECT_FALSE(std::filesystem::exists(TempFile(client, same_target)));
  }
}

// A download ahead that fails shows the text the walk's own would have
// shown, when the walk reaches its item, and not before.
TEST_F(AheadPassTest, AFailedDownloadAheadShowsItsTextInTheWalksTurn) {
  std::vector<TUpdateItem> items = {Item("first", "first.dat", Bytes(3000, 'f')), Item("gone", "gone.dat", "gone"),
                                    Item("after", "after.dat", Bytes(3000, 'a'))};
  std::filesystem::remove(server.root() + "/gone.dat");
  OrderedSink one, four;
  Run(one, items, 1, "one");
  Run(four, items, 4, "four");
  const std::vector<std::string> expected = {"正在更新 first", "正在验证 first", "正在更新 gone",
                                             "读取数据出错. code 404"};
  EXPECT_EQ(one.statuses, expected);
  EXPECT_EQ(four.statuses, expected);
  EXPECT_EQ(Client("four", "data/first.dat"), Bytes(3000, 'f'));
}

TEST(AheadPassRequestsTest, OneConnectionMakesOneConnectionPerItemWithConnectionClose) {
  ScratchDir dir;
  FaultServer server({FaultAnswer{{test::ResponseHead("HTTP/1.1 404 Not Found", {"Content-Length: 0"})}},
                      FaultAnswer{{test::ResponseHead("HTTP/1.1 200 OK", {"Content-Length: 1"}) + "a"}},
                      FaultAnswer{{test::ResponseHead("HTTP/1.1 200 OK", {"Content-Length: 1"}) + "b"}},
                      FaultAnswer{{test::ResponseHead("HTTP/1.1 200 OK", {"Content-Length: 1"}) + "c"}}});
  ASSERT_TRUE(server.ok());
  UpdateContext context;
  context.client_dir = dir.wide_path() + u"/";
  context.download_dir = context.client_dir + u"Down/7/";
  context.list_address = server.Url("/list.txt");  // not found: the items come with the sink
  context.settings.download_connections = 1;
  test::RecordingUpdateSink sink;
  for (const char* name : {"a", "b", "c"}) {
    TUpdateItem item;
    item.DisplayName = name;
    item.FName = std::string(name) + ".dat";
    item.DUrl = server.Url(std::string("/") + name);
    item.Check = CheckMode::kWhenMissing;
    item.ID = DigestOf(name);
    sink.items.push_back(item);
  }
  std::unique_ptr<HttpClient> http = MakeHttpClient(2000);
  PatchInstaller installer(context, sink);
  UpdateRun run(context, sink, *http, true, &installer);
  run.Execute();

  ASSERT_EQ(sink.statuses.back(), kReadyToPlayText);
  std::vector<std::string> requests = server.Requests();
  std::vector<int> connections = server.RequestConnections();
  requests.erase(requests.begin());  // the list's
  connections.erase(connections.begin());
  EXPECT_EQ(connections, (std::vector<int>{2, 3, 4}));
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i], "GET /" + sink.items[i].DisplayName +
                               " HTTP/1.1\r\n"
                               "Accept: */*\r\n"
                               "Accept-Language: zh-cn\r\n"
                               "Accept-Encoding: identity\r\n"
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                               "Host: 127.0.0.1:" +
                               std::to_string(server.port()) +
                               "\r\n"
                               "Connection: close\r\n"
                               "\r\n");
  }
}

// Several items share a connection where the server keeps it; a server
// that closes after each answer gets every item all the same.
TEST_F(AheadPassTest, ItemsShareKeptConnectionsWhereTheServerAllowsIt) {
  const struct {
    const char* what;
    const char* config;
    bool kept;
  } cases[] = {{"keeps connections", "", true}, {"closes after each answer", "keepalive_timeout 0;", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::NginxServer web("", c.config);
    ASSERT_TRUE(web.ok()) << web.error();
    std::vector<TUpdateItem> items;
    for (int i = 0; i < 12; ++i) {
      items.push_back(Item("item " + std::to_string(i), "f" + std::to_string(i) + ".dat",
                           Bytes(2000 + i * 1000, static_cast<char>('a' + i)), 1, "", &web));
    }
    OrderedSink sink;
    Run(sink, items, 2, c.kept ? "kept" : "closed");
    ASSERT_EQ(sink.statuses.back(), kReadyToPlayText);
    const std::string log = web.AccessLog();
    for (const TUpdateItem& item : items) {
      const std::vector<std::string> gets = Gets(log, "/" + item.FName);
      ASSERT_EQ(gets.size(), 1u) << item.FName << "\n" << log;
      EXPECT_EQ(Status(gets[0]), "200");
    }
    if (c.kept) {
      EXPECT_LE(Connections(log).size(), 2u) << log;
    } else {
      EXPECT_EQ(Connections(log).size(), 12u) << log;
    }
  }
}

// The third of five fails while the fourth and fifth have been fetched
// ahead: the stage ends after the second is installed, as on one
// connection, and the next pass finds the later files in their temp files
// and fetches none of their bytes again.
TEST_F(AheadPassTest, AFailingThirdOfFiveLeavesTheLaterDownloadsToTheNextPass) {
  // The third comes slowly, so the later ones are surely fetched meanwhile.
  test::NginxServer slow("", "limit_rate 64k;");
  ASSERT_TRUE(slow.ok()) << slow.error();
  std::vector<TUpdateItem> items;
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "item" + std::to_string(i);
    items.push_back(Item(name, name + ".dat", Bytes(i == 3 ? 65536 : 20000 + i, static_cast<char>(i)), 1, "",
                         i == 3 ? &slow : &server));
  }
  const std::string right_id = items[2].ID;
  items[2].ID = DigestOf("what the list wrongly announces");
  const std::vector<std::string> expected = {"正在更新 item1", "正在验证 item1", "正在更新 item2", "正在验证 item2",
                                             "正在更新 item3", "正在验证 item3", "验证 item3 失败..."};

  OrderedSink one, four;
  Run(one, items, 1, "one");
  Run(four, items, 4, "four");

  EXPECT_EQ(one.statuses, expected);
  EXPECT_EQ(four.statuses, expected);
  EXPECT_EQ(four.ProgressOf(kOverallBar), one.ProgressOf(kOverallBar));
  EXPECT_EQ(Client("four", "data/item2.dat"), Bytes(20002, 2));
  for (int i : {3, 4, 5}) EXPECT_FALSE(std::filesystem::exists(dir / ("four/data/item" + std::to_string(i) + ".dat")));
  EXPECT_FALSE(std::filesystem::exists(TempFile("four", items[2])));  // failed its digest: gone
  for (int i : {3, 4}) {
    EXPECT_EQ(ScratchDir::ReadFile(TempFile("four", items[i])), Bytes(20000 + i + 1, static_cast<char>(i + 1)));
  }

  // The list is mended; the next pass installs everything.
  items[2].ID = right_id;
  const std::size_t log_before = server.AccessLog().size();
  OrderedSink next;
  Run(next, items, 4, "four");
  EXPECT_EQ(next.statuses.back(), kReadyToPlayText);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(Client("four", "data/item" + std::to_string(i) + ".dat"),
              Bytes(i == 3 ? 65536 : 20000 + i, static_cast<char>(i)));
  }
  const std::string log = server.AccessLog().substr(log_before);
  for (const char* path : {"/item4.dat", "/item5.dat"}) {
    SCOPED_TRACE(path);
    const std::vector<std::string> gets = Gets(log, path);
    ASSERT_EQ(gets.size(), 1u) << log;
    EXPECT_EQ(Status(gets[0]), "416");  // asked for the bytes after the file's end: none
  }
}

// --- Album and https items ------------------------------------------------

// Album progress is throttled by time (a "正在下载" text at most every 500 ms
// besides each image's first): on a real clock, as the threads ahead have.
class RealClockSink : public OrderedSink {
 public:
  std::uint32_t Now() override { return TickCount(); }
};

// The texts with repeats in a row taken as one: how often the album channel
// repeats its "正在下载" depends on how long its images take.
std::vector<std::string> Collapsed(std::vector<std::string> texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

class AheadChannelsTest : public AheadPassTest {
 protected:
  void SetUp() override {
    AheadPassTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!test::TestCa::Available()) GTEST_SKIP() << "openssl is not installed";
    // An album's page 0 is its address itself; pages named slow.html come
    // slowly, so the later items are surely fetched meanwhile.
    album = std::make_unique<test::NginxServer>(
        "", "location /album { try_files $uri $uri/index.html =404; } location ~ slow\\.html$ { limit_rate 100k; }");
    ASSERT_TRUE(album->ok()) << album->error();
    context.settings.album_marker = "127.0.0.1:" + std::to_string(album->port()) + "/";
    context.settings.album_host = "127.0.0.1";
    context.settings.album_port = static_cast<std::uint16_t>(album->port());
    context.settings.http_timeout_ms = 5000;

    ca = std::make_unique<test::TestCa>(keys / "ca");
    const test::ServerCertificate certificate = ca->Issue("good", "IP:127.0.0.1,DNS:localhost");
    ASSERT_TRUE(ca->ok()) << ca->error();
    setenv("CURL_CA_BUNDLE", ca->certificate().c_str(), 1);  // libcurl trusts the test's authority
    secure = std::make_unique<test::NginxServer>("", "", 0, certificate);
    ASSERT_TRUE(secure->ok()) << secure->error();
  }
  void TearDown() override { unsetenv("CURL_CA_BUNDLE"); }

  // An album item for data/<fname>: `bytes` published as album <folder>
  // (every picture on page 0). With `slow`, page 0 is padded and comes at
  // 100 KB/s.
  TUpdateItem AlbumItem(const std::string& name, const std::string& fname, const std::string& bytes,
                        const std::string& folder, bool slow = false) {
    qgalbum::AlbumOptions options;
    options.base_url = album->Url("/" + folder);
    options.per_page = 10;
    qgalbum::WriteAlbum(bytes, album->root() + "/" + folder, options);
    TUpdateItem item = Item(name, fname, bytes, 1, "", album.get());
    item.DType = Channel::kAlbum;
    item.DUrl = options.base_url;
    if (slow) {
      const std::string page = ScratchDir::ReadFile(album->root() + "/" + folder + "/index.html");
      std::ofstream(album->root() + "/" + folder + "/slow.html", std::ios::binary)
          << page << "<!--" << std::string(200000, ' ') << "-->";
      item.DUrl += "/slow.html";
    }
    return item;
  }

  std::string AlbumImage(const std::string& folder, int number) const {
    return album->root() + "/" + folder + "/img/patch_" + std::to_string(number) + ".jpg";
  }

  ScratchDir keys;
  std::unique_ptr<test::NginxServer> album;
  std::unique_ptr<test::TestCa> ca;
  std::unique_ptr<test::NginxServer> secure;
};

TEST_F(AheadChannelsTest, AlbumAndHttpsItemsShowTheTextsOfAPassOnOneConnection) {
  const std::vector<TUpdateItem> items = {
      Item("p1", "p1.dat", Bytes(30000, '1')),
      AlbumItem("a1", "a1.dat", Bytes(600000, 'a'), "album1"),  // two images
      Item("s1", "s1.dat", Bytes(200000, 's'), 1, "", secure.get()),
      Item("p2", "p2.dat", Bytes(5000, '2')),
      AlbumItem("a2", "a2.dat", Bytes(1000, 'b'), "album2"),
      Item("s2", "s2.dat", Bytes(3000, 't'), 1, "", secure.get()),
      Item("p3", "p3.dat", Bytes(100, '3')),
  };
  RealClockSink one, four;
  Run(one, items, 1, "one");
  Run(four, items, 4, "four");

  std::vector<std::string> expected;
  for (const TUpdateItem& item : items) {
    expected.push_back("正在更新 " + item.DisplayName);
    if (item.DType == Channel::kAlbum) expected.push_back("正在下载 " + item.DisplayName);
    expected.push_back("正在验证 " + item.DisplayName);
  }
  expected.push_back(kReadyToPlayText);
  EXPECT_EQ(Collapsed(one.statuses), expected);
  EXPECT_EQ(Collapsed(four.statuses), expected);
  EXPECT_EQ(four.ProgressOf(kOverallBar), one.ProgressOf(kOverallBar));
  for (const TUpdateItem& item : items) {
    SCOPED_TRACE(item.DisplayName);
    const std::vector<int> bar = four.FileBarOfDownload(item.DisplayName);
    ASSERT_GE(bar.size(), 2u);
    EXPECT_EQ(bar.front(), 0);
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_EQ(bar.back(), 100);
    for (const std::string client : {"one", "four"}) {
      EXPECT_EQ(DigestOf(Client(client, "data/" + item.FName)), item.ID) << client;
    }
  }
}

// The album third of five fails at its second image while the fourth (an
// album) and the fifth (https) have been fetched ahead: the stage ends
// after the second is installed, with the texts of a pass on one
// connection, and the next pass takes what was fetched: the failed album
// is resumed after its whole piece, the fourth fetches only its last image
// again (over the end of its file) and the https file none of its bytes.
TEST_F(AheadChannelsTest, AFailingAlbumThirdOfFiveEndsTheStageAfterTheSecond) {
  const std::vector<TUpdateItem> items = {
      Item("item1", "item1.dat", Bytes(20001, 1)),
      Item("item2", "item2.dat", Bytes(20002, 2)),
      AlbumItem("item3", "item3.dat", Bytes(600000, 3), "album3", true),
      AlbumItem("item4", "item4.dat", Bytes(600000, 4), "album4"),
      Item("item5", "item5.dat", Bytes(9000, 5), 1, "", secure.get()),
  };
  const std::string kept_image = ScratchDir::ReadFile(AlbumImage("album3", 2));
  std::filesystem::remove(AlbumImage("album3", 2));

  RealClockSink one, four;
  Run(one, items, 1, "one");
  Run(four, items, 4, "four");

  const std::vector<std::string> expected_start = {"正在更新 item1", "正在验证 item1", "正在更新 item2",
                                                   "正在验证 item2", "正在更新 item3", "正在下载 item3"};
  const std::vector<std::string> texts = Collapsed(one.statuses);
  ASSERT_EQ(texts.size(), expected_start.size() + 1) << ::testing::PrintToString(texts);
  EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), texts.begin()));
  EXPECT_EQ(texts.back().rfind("读取数据出错. code 404 size ", 0), 0u) << texts.back();
  EXPECT_EQ(Collapsed(four.statuses), texts);
  EXPECT_EQ(four.ProgressOf(kOverallBar), one.ProgressOf(kOverallBar));

  EXPECT_EQ(Client("four", "data/item2.dat"), Bytes(20002, 2));
  for (int i : {3, 4, 5}) EXPECT_FALSE(std::filesystem::exists(dir / ("four/data/item" + std::to_string(i) + ".dat")));
  EXPECT_EQ(ScratchDir::ReadFile(TempFile("four", items[2])), Bytes(600000, 3).substr(0, kAlbumChunkSize));
  EXPECT_EQ(ScratchDir::ReadFile(TempFile("four", items[3])), Bytes(600000, 4));
  EXPECT_EQ(ScratchDir::ReadFile(TempFile("four", items[4])), Bytes(9000, 5));

  // The image is back; the next pass installs everything.
  std::ofstream(AlbumImage("album3", 2), std::ios::binary) << kept_image;
  const std::size_t album_log_before = album->AccessLog().size();
  const std::size_t secure_log_before = secure->AccessLog().size();
  RealClockSink next;
  Run(next, items, 4, "four");
  EXPECT_EQ(next.statuses.back(), kReadyToPlayText);
  for (const TUpdateItem& item : items) {
    EXPECT_EQ(DigestOf(Client("four", "data/" + item.FName)), item.ID) << item.DisplayName;
  }
  const std::string album_log = album->AccessLog().substr(album_log_before);
  EXPECT_EQ(Gets(album_log, "/album3/img/patch_1.jpg").size(), 0u) << album_log;
  EXPECT_EQ(Gets(album_log, "/album3/img/patch_2.jpg").size(), 1u) << album_log;
  EXPECT_EQ(Gets(album_log, "/album4/img/patch_1.jpg").size(), 0u) << album_log;
  EXPECT_EQ(Gets(album_log, "/album4/img/patch_2.jpg").size(), 1u) << album_log;
  const std::vector<std::string> https_gets = Gets(secure->AccessLog().substr(secure_log_before), "/item5.dat");
  ASSERT_EQ(https_gets.size(), 1u);
  EXPECT_EQ(Status(https_gets[0]), "416");  // asked for the bytes after the file's end: none
}

// https items on a few threads share each thread's kept connection.
TEST_F(AheadChannelsTest, HttpsItemsShareKeptConnections) {
  std::vector<TUpdateItem> items;
  for (int i = 0; i < 12; ++i) {
    items.push_back(Item("item " + std::to_string(i), "f" + std::to_string(i) + ".dat",
                         Bytes(2000 + i * 1000, static_cast<char>('a' + i)), 1, "", secure.get()));
  }
  OrderedSink sink;
  Run(sink, items, 2);
  ASSERT_EQ(sink.statuses.back(), kReadyToPlayText);
  const std::string log = secure->AccessLog();
  for (const TUpdateItem& item : items) EXPECT_EQ(Gets(log, "/" + item.FName).size(), 1u) << item.FName;
  EXPECT_LE(Connections(log).size(), 2u) << log;
}

}  // namespace
}  // namespace qg
