// The photo-album download channel: reading the pages, ordering the
// pictures, and fetching the images from nginx on port 80 (as the album's
// image host is reached) and from a scripted server for the faults.
#include "update/album_download.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "album/album_maker.hpp"
#include "archive/md5.hpp"
#include "support/fault_server.hpp"
#include "support/nginx.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

using qgalbum::AlbumPicture;
using test::FaultAnswer;
using test::FaultServer;
using test::ResponseHead;
using test::ScratchDir;

const char kDataError[] = "下载文件数据出错. code 100";
const char kDisconnected[] = "与更新服务器断开连接. code 101";
const char kDownloading[] = "正在下载 补丁";
const char kAlbumUrl[] = "http://127.0.0.1/album";

// Bytes that differ from position to position, so shifted pieces show.
std::string Content(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 987654321;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::string DigestOf(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

// --- Pages and ordering ------------------------------------------------------

TEST(AlbumPageTest, ReadsEntriesAndTheNextPageLink) {
  struct Case {
    const char* page;
    std::vector<std::string> names;
    std::vector<std::string> addresses;
    bool next;
  } cases[] = {
      {R"({"picture_name":"p_1.jpg","img_src_auto":"http:\/\/img.example.com\/a\/1.jpg"} 下一页)",
       {"p_1.jpg"}, {"http://img.example.com/a/1.jpg"}, true},
      {R"(x"picture_name":"p_1.jpg" "img_src_auto":"/1" "picture_name":"p_2.jpg" "img_src_auto":"/2")",
       {"p_1.jpg", "p_2.jpg"}, {"/1", "/2"}, false},
      // The link must follow the last entry taken.
      {R"(下一页 "picture_name":"p_1.jpg","img_src_auto":"/1")", {"p_1.jpg"}, {"/1"}, false},
      // An empty name ends the page's entries.
      {R"("picture_name":"","img_src_auto":"/1" "picture_name":"p_2.jpg","img_src_auto":"/2")", {}, {}, false},
      // A name without its address is not taken.
      {R"("picture_name":"p_1.jpg" 下一页)", {}, {}, true},
      {R"("picture_name":"p_1.jpg","img_src_auto":"/1" "picture_name":"p_2.jpg")", {"p_1.jpg"}, {"/1"}, false},
      // An unfinished address ends the entries; the text after it still counts.
      {R"("picture_name":"p_1.jpg","img_src_auto":"/1 下一页)", {}, {}, true},
      {"", {}, {}, false},
  };
  for (const Case& c : cases) {
    AlbumListing listing;
    EXPECT_EQ(ReadAlbumPage(c.page, listing), c.next) << c.page;
    EXPECT_EQ(listing.names, c.names) << c.page;
    EXPECT_EQ(listing.addresses, c.addresses) << c.page;
  }
}

TEST(AlbumPageTest, PageAddresses) {
  EXPECT_EQ(AlbumPageUrl("http://a/b", 0), "http://a/b");
  EXPECT_EQ(AlbumPageUrl("http://a/b", 12), "http://a/b/index/12");
}

TEST(AlbumPageTest, PictureNumbers) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {
      {"patch_1.jpg", 1}, {"patch_998.jpg", 998}, {"patch_999.jpg", 0}, {"patch_0.jpg", 0},
      {"patch1.jpg", 0},  {"patch_x.jpg", 0},     {"a_7", 7},           {"a_b_3.jpg", 0},
      {"_5.jpg", 0},      {"a_12.5.jpg", 12},     {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PictureNumber(c.name), c.number) << c.name;
}

TEST(AlbumOrderTest, PutsAddressesAtTheirNumbers) {
  std::vector<std::string> ordered;
  EXPECT_TRUE(OrderAlbumImages({"a_3.jpg", "a_1.jpg", "a_2.jpg"}, {"/3", "/1", "/2"}, ordered));
  EXPECT_EQ(ordered, (std::vector<std::string>{"/1", "/2", "/3"}));

  // Two pictures numbered 1 and one numbered 3: the later 1 wins, place 2 is blank.
  EXPECT_TRUE(OrderAlbumImages({"a_1.jpg", "a_1.png", "a_3.jpg"}, {"/1a", "/1b", "/3"}, ordered));
  EXPECT_EQ(ordered, (std::vector<std::string>{"/1b", " ", "/3"}));

  // A name without a valid number makes the counts differ.
  EXPECT_FALSE(OrderAlbumImages({"a_1.jpg", "a_999.jpg"}, {"/1", "/2"}, ordered));
  EXPECT_FALSE(OrderAlbumImages({"a_1.jpg", "a_3.jpg"}, {"/1", "/3"}, ordered));
  EXPECT_TRUE(OrderAlbumImages({}, {}, ordered));
  EXPECT_TRUE(ordered.empty());
}

TEST(AlbumMakerTest, ImagesCarryPiecesBehindTheHead) {
  const std::string file = Content(1000000);
  const std::vector<std::string> images = qgalbum::MakeAlbumImages(file);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].size(), kAlbumImageSize);
  EXPECT_EQ(images[1].size(), 62u + 488784u);
  EXPECT_EQ(images[0].substr(62) + images[1].substr(62), file);
}

// Every page lists the same many pictures and offers a next page.
class EndlessAlbum : public HttpClient {
 public:
  explicit EndlessAlbum(int entries_per_page) {
    for (int i = 1; i <= entries_per_page; ++i) {
      page_ += "\"picture_name\":\"p_" + std::to_string(i) + ".jpg\",\"img_src_auto\":\"/" + std::to_string(i) + "\" ";
    }
    page_ += "下一页";
  }
  HttpText GetText(const std::string&) override {
    ++fetches;
    return {page_, ""};
  }
  int fetches = 0;

 private:
  std::string page_;
};

// Only kMaxAlbumPicture pictures can ever be placed, so the listing never
// holds more than one beyond that, however many pages offer pictures.
TEST(AlbumPageTest, ListingStopsOneBeyondTheLastPlaceablePicture) {
  AlbumListing listing;
  EndlessAlbum album(5000);
  EXPECT_TRUE(ReadAlbumPage(album.GetText("").body, listing));
  EXPECT_EQ(listing.names.size(), static_cast<std::size_t>(kMaxAlbumPicture) + 1);
  EXPECT_EQ(listing.addresses.size(), listing.names.size());

  test::RecordingUpdateSink sink;
  UpdateReporter reporter(sink);
  EndlessAlbum pages(400);
  Settings settings;
  settings.album_marker = "127.0.0.1/album";
  AlbumDownloader downloader(reporter, pages, settings);
  TUpdateItem item;
  item.DUrl = "http://127.0.0.1/album";
  ScratchDir work;
  EXPECT_FALSE(downloader.ScanAlbumPages(item, PathFromUtf8(work / "x.down")));
  EXPECT_EQ(pages.fetches, 3);  // 1200 names after the third page
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDataError});
}

// --- Downloads from nginx on port 80 -----------------------------------------

class AlbumNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    // Page 0 is the album address itself, served from its index.html.
    server = std::make_unique<test::NginxServer>(
        www.path(), "location /album { try_files $uri $uri/index.html =404; }", 80);
    ASSERT_TRUE(server->ok()) << server->error();
    settings.album_marker = "127.0.0.1/album";
    settings.album_host = "127.0.0.1";
    settings.album_port = 80;
    settings.connect_timeout_ms = 5000;
    settings.receive_timeout_ms = 5000;
    settings.http_timeout_ms = 5000;
  }

  std::vector<AlbumPicture> Publish(const std::string& file, std::size_t per_page = 3, bool shuffle = false) {
    qgalbum::AlbumOptions options;
    options.base_url = kAlbumUrl;
    options.per_page = per_page;
    options.shuffle = shuffle;
    options.shuffle_seed = 7;
    return qgalbum::WriteAlbum(file, www / "album", options);
  }

  // Pages that list `pictures` (images are published separately).
  void WritePages(const std::vector<AlbumPicture>& pictures, std::size_t per_page = 3) {
    const std::vector<std::string> pages = qgalbum::MakeAlbumPages(pictures, per_page);
    for (std::size_t k = 0; k < pages.size(); ++k) {
      www.Write(k == 0 ? "album/index.html" : "album/index/" + std::to_string(k), pages[k]);
    }
  }

  bool Run(const std::string& durl = kAlbumUrl, ConnectionUse use = {}) {
    UpdateReporter reporter(sink);
    std::unique_ptr<HttpClient> http = MakeHttpClient(settings.http_timeout_ms);
    AlbumDownloader album(reporter, *http, settings, use);
    TUpdateItem item;
    item.DisplayName = "补丁";
    item.DUrl = durl;
    return album.ScanAlbumPages(item, PathFromUtf8(temp));
  }

  // Request lines from the access log whose text holds `part`, in order.
  std::vector<std::string> Requests(const std::string& part) const {
    std::vector<std::string> lines;
    std::istringstream log(server->AccessLog());
    for (std::string line; std::getline(log, line);) {
      const std::size_t open = line.find('"');
      const std::size_t close = line.find('"', open + 1);
      if (open == std::string::npos || close == std::string::npos) continue;
      const std::string request = line.substr(open + 1, close - open - 1);
      if (request.find(part) != std::string::npos) lines.push_back(request);
    }
    return lines;
  }

  ScratchDir www;
  ScratchDir work;
  std::string temp = work / "c0ffee.down";
  std::unique_ptr<test::NginxServer> server;
  Settings settings;
  test::RecordingUpdateSink sink;
};

TEST_F(AlbumNginxTest, FileArrivesAsTwoImages) {
  const std::string file = Content(1000000);
  Publish(file);
  ASSERT_TRUE(Run()) << server->ErrorLog();
  EXPECT_EQ(DigestOf(ScratchDir::ReadFile(temp)), DigestOf(file));
  // Escaped slashes in the page became plain ones in the request lines, and
  // the images were asked for on the image host, by their paths on it.
  EXPECT_EQ(Requests("/img/"), (std::vector<std::string>{"GET /album/img/patch_1.jpg HTTP/1.1",
                                                          "GET /album/img/patch_2.jpg HTTP/1.1"}));
  ASSERT_FALSE(sink.ProgressOf(kFileBar).empty());
  EXPECT_EQ(sink.ProgressOf(kFileBar).back(), 100);
  EXPECT_EQ(sink.statuses.back(), kDownloading);
}

TEST_F(AlbumNginxTest, WalksThePagesAndFetchesInNumberOrder) {
  // Five pictures, listed shuffled, three on page 0 and two on page 1.
  const std::string file = Content(4 * 511216 + 1000);
  const std::vector<AlbumPicture> listed = Publish(file, 3, true);
  ASSERT_EQ(listed.size(), 5u);
  ASSERT_NE(listed[0].name, "patch_1.jpg") << "the seed should shuffle the listing";
  ASSERT_TRUE(Run()) << server->ErrorLog();
  EXPECT_EQ(ScratchDir::ReadFile(temp), file);

  EXPECT_EQ(Requests("/album HTTP").size() + Requests("/album/index/").size(), 2u);
  EXPECT_EQ(Requests("/album/index/"), std::vector<std::string>{"GET /album/index/1 HTTP/1.1"});
  std::vector<std::string> expected;
  for (int n = 1; n <= 5; ++n) {
    expected.push_back("GET /album/img/patch_" + std::to_string(n) + ".jpg HTTP/1.1");
  }
  EXPECT_EQ(Requests("/img/"), expected);
}

TEST_F(AlbumNginxTest, PictureWithoutValidNumberFailsTheAlbum) {
  for (const char* bad : {"patch.jpg", "patch_0.jpg", "patch_999.jpg"}) {
    sink.statuses.clear();
    Publish(Content(1000));
    WritePages({{"patch_1.jpg", std::string(kAlbumUrl) + "/img/patch_1.jpg"}, {bad, "/img/x.jpg"}});
    EXPECT_FALSE(Run()) << bad;
    EXPECT_EQ(sink.statuses, std::vector<std::string>{kDataError}) << bad;
  }
  EXPECT_TRUE(Requests("/img/").empty());
}

TEST_F(AlbumNginxTest, AlbumAddressWithoutTheMarkerFails) {
  Publish(Content(1000));
  settings.album_marker = "photo.example.com/";
  EXPECT_FALSE(Run());
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDataError});
  EXPECT_TRUE(Requests("/img/").empty());
}

TEST_F(AlbumNginxTest, GapInTheNumberingFailsAtTheBlankPlace) {
  const std::string file = Content(3 * 511216);
  const std::vector<AlbumPicture> pictures = Publish(file);
  // Two pictures numbered 1 and one numbered 3: place 2 holds a blank.
  WritePages({pictures[0], {"patch_1.png", pictures[0].address}, pictures[2]});
  EXPECT_FALSE(Run());
  ASSERT_FALSE(sink.statuses.empty());
  EXPECT_EQ(sink.statuses.back().rfind("读取数据出错. code 400 size ", 0), 0u) << sink.statuses.back();
  // The first piece is kept for the next run.
  EXPECT_EQ(ScratchDir::ReadFile(temp), file.substr(0, 511216));
}

TEST_F(AlbumNginxTest, ResumesAfterWholePieces) {
  const std::string file = Content(1000000);
  Publish(file);
  work.Write("c0ffee.down", file.substr(0, 511216));
  ASSERT_TRUE(Run());
  EXPECT_EQ(ScratchDir::ReadFile(temp), file);
  EXPECT_EQ(Requests("/img/"), std::vector<std::string>{"GET /album/img/patch_2.jpg HTTP/1.1"});
  const std::vector<int> progress = sink.ProgressOf(kFileBar);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progress.front() == 51 || progress.front() == 52) << progress.front();
}

TEST_F(AlbumNginxTest, PartialPieceIsFetchedAgainFromTheStart) {
  const std::string file = Content(1000000);
  Publish(file);
  // Longer than the file, so stale bytes would show if they stayed.
  work.Write("c0ffee.down", std::string(1100000, 'x'));
  ASSERT_TRUE(Run());
  EXPECT_EQ(ScratchDir::ReadFile(temp), file);
  EXPECT_EQ(Requests("/img/").size(), 2u);
}

// A file fetched ahead by a pass that stopped before its item holds every
// piece, the last one shorter: trusted, only the last image is fetched
// again, over the end of the file.
TEST_F(AlbumNginxTest, TrustedTempFileFetchesOnlyItsLastImageAgain) {
  const std::string file = Content(1000000);
  const struct {
    const char* what;
    std::string temp;
    bool trust;
    std::vector<std::string> images;
  } cases[] = {
      {"whole file, trusted", file, true, {"patch_2"}},
      {"last piece cut short, trusted", file.substr(0, 600000), true, {"patch_2"}},
      {"first piece cut short, trusted", file.substr(0, 300000), true, {"patch_1", "patch_2"}},
      {"whole file, not trusted", file, false, {"patch_1", "patch_2"}},
  };
  Publish(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = Requests("/img/").size();
    work.Write("c0ffee.down", c.temp);
    ConnectionUse use;
    use.trust_complete_file = c.trust;
    ASSERT_TRUE(Run(kAlbumUrl, use));
    EXPECT_EQ(ScratchDir::ReadFile(temp), file);
    std::vector<std::string> expected;
    for (const std::string& image : c.images) expected.push_back("GET /album/img/" + image + ".jpg HTTP/1.1");
    const std::vector<std::string> requests = Requests("/img/");
    EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
              expected);
  }
}

TEST_F(AlbumNginxTest, TempFileWithEveryPieceGoesToVerification) {
  const std::string file = Content(1000000);
  Publish(file);
  work.Write("c0ffee.down", file.substr(0, 511216) + std::string(511216, 'x'));
  EXPECT_TRUE(Run());
  EXPECT_TRUE(Requests("/img/").empty());
  EXPECT_TRUE(sink.statuses.empty());
}

TEST_F(AlbumNginxTest, FileOfWholePiecesCompletes) {
  const std::string file = Content(2 * 511216);
  Publish(file);
  ASSERT_TRUE(Run());
  EXPECT_EQ(ScratchDir::ReadFile(temp), file);
  EXPECT_EQ(sink.ProgressOf(kFileBar).back(), 100);
}

TEST_F(AlbumNginxTest, MissingImageReportsTheStatusAndLength) {
  Publish(Content(1000));
  www.Write("404.html", "no such picture");
  std::filesystem::remove(www / "album/img/patch_1.jpg");
  server.reset();
  server = std::make_unique<test::NginxServer>(
      www.path(), "location /album { try_files $uri $uri/index.html =404; }\nerror_page 404 /404.html;", 80);
  ASSERT_TRUE(server->ok()) << server->error();
  EXPECT_FALSE(Run());
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"读取数据出错. code 404 size 15"});
}

TEST_F(AlbumNginxTest, PagesThatNeverEndAreBounded) {
  // Every page address gives the same page, which lists no picture (so the
  // bound on pictures never comes into play) and always offers a next one.
  www.Write("loop.html", "<html><body><a href=\"next\">下一页</a></body></html>");
  server.reset();
  server = std::make_unique<test::NginxServer>(www.path(), "location /loop { try_files /loop.html =404; }", 80);
  ASSERT_TRUE(server->ok()) << server->error();
  settings.album_marker = "127.0.0.1/loop";
  EXPECT_FALSE(Run("http://127.0.0.1/loop"));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDataError});
  EXPECT_EQ(Requests("/loop").size(), static_cast<std::size_t>(kMaxAlbumPages));
}

// --- Faults from a scripted image server -------------------------------------

class AlbumFaultTest : public ::testing::Test {
 protected:
  bool Download(std::vector<FaultAnswer> answers, const std::vector<std::string>& ordered) {
    Serve(std::move(answers));
    return Fetch(ordered);
  }

  // The image host for the next Fetch.
  void Serve(std::vector<FaultAnswer> answers) {
    server = std::make_unique<FaultServer>(std::move(answers));
    EXPECT_TRUE(server->ok());
    settings.album_host = "127.0.0.1";
    settings.album_port = static_cast<std::uint16_t>(server->port());
    settings.connect_timeout_ms = 5000;
    settings.receive_timeout_ms = 5000;
  }

  bool Fetch(const std::vector<std::string>& ordered) {
    UpdateReporter reporter(sink);
    std::unique_ptr<HttpClient> http = MakeHttpClient(settings.http_timeout_ms);
    AlbumDownloader album(reporter, *http, settings);
    return album.DownloadAlbum("补丁", ordered, PathFromUtf8(temp));
  }

  static FaultAnswer Image(const std::string& image, std::size_t send = std::string::npos) {
    return FaultAnswer{{ResponseHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(image.size())}),
                        image.substr(0, send)}};
  }

  ScratchDir work;
  std::string temp = work / "c0ffee.down";
  std::unique_ptr<FaultServer> server;
  Settings settings;
  test::RecordingUpdateSink sink;
};

TEST_F(AlbumFaultTest, DropInsideAnImageKeepsTheWholePieces) {
  const std::string file = Content(600000);
  const std::vector<std::string> images = qgalbum::MakeAlbumImages(file);
  EXPECT_FALSE(Download({Image(images[0]), Image(images[1], 30000)}, {"/1.jpg", "/2.jpg"}));
  EXPECT_EQ(sink.statuses.back(), kDisconnected);
  EXPECT_EQ(ScratchDir::ReadFile(temp), file.substr(0, 511216));
  // The request names the image as listed and the image host.
  const std::vector<std::string> requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1],
            "GET /2.jpg HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: identity\r\n"
            "Host: 127.0.0.1\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nConnection: close\r\n\r\n");
}

// An image on the image host itself is asked for by its path (servers that
// are no proxy need not take a full address); one on another host keeps the
// full address, for the image host to serve as that host's.
TEST_F(AlbumFaultTest, RequestNamesAnImageOnTheImageHostByItsPath) {
  const std::string image = qgalbum::MakeAlbumImage(5, 5, "hello");
  struct Case {
    std::string address;  // "PORT" stands for the image host's port
    std::string target;
  } cases[] = {
      {"http://127.0.0.1:PORT/a/1.jpg", "/a/1.jpg"},
      {"HTTP://127.0.0.1:PORT", "/"},
      {"http://127.0.0.1/a/1.jpg", "http://127.0.0.1/a/1.jpg"},  // port 80, not the image host's
      {"http://img.example.com:PORT/a/1.jpg", "http://img.example.com:PORT/a/1.jpg"},
      {"/a/1.jpg", "/a/1.jpg"},
  };
  for (Case& c : cases) {
    std::remove(temp.c_str());
    Serve({Image(image)});
    const std::string port = std::to_string(server->port());
    for (std::string* text : {&c.address, &c.target}) {
      if (std::size_t at = text->find("PORT"); at != std::string::npos) text->replace(at, 4, port);
    }
    SCOPED_TRACE(c.address);
    Fetch({c.address});
    const std::vector<std::string> requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET " + c.target + " HTTP/1.1");
  }
}

TEST_F(AlbumFaultTest, HeaderSplitAcrossBlocksIsFound) {
  const std::string image = qgalbum::MakeAlbumImage(5, 5, "hello");
  const std::string head = ResponseHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(image.size())});
  EXPECT_TRUE(Download({FaultAnswer{{head.substr(0, head.size() - 2), head.substr(head.size() - 2) + image}}},
                       {"/1.jpg"}));
  EXPECT_EQ(ScratchDir::ReadFile(temp), "hello");
}

TEST_F(AlbumFaultTest, HeadsThatCannotDescribeAPieceFailWithoutWriting) {
  struct Case {
    std::int32_t total;
    std::int32_t piece_len;
    std::size_t piece_bytes;
  } cases[] = {
      {0, 10, 10},              // Total 0 would divide by zero
      {-5, 10, 10},             // negative Total
      {10, -1, 10},             // negative PieceLen
      {600000, 511217, 1000},   // PieceLen beyond a piece
      {2000, 2000, 1000},       // PieceLen beyond the bytes that arrived
  };
  for (const Case& c : cases) {
    sink.statuses.clear();
    const std::string image = qgalbum::MakeAlbumImage(c.total, c.piece_len, std::string(c.piece_bytes, 'p'));
    EXPECT_FALSE(Download({Image(image)}, {"/1.jpg"})) << c.total << " " << c.piece_len;
    EXPECT_EQ(sink.statuses.back(), kDataError) << c.total << " " << c.piece_len;
    EXPECT_EQ(ScratchDir::ReadFile(temp), "") << c.total << " " << c.piece_len;
  }
}

TEST_F(AlbumFaultTest, AddressWithLineBreakIsNotSent) {
  EXPECT_FALSE(Download({}, {"/1.jpg HTTP/1.1\r\nX-Injected: 1\r\n"}));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDataError});
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(AlbumFaultTest, RefusedConnectionIsReported) {
  EXPECT_FALSE(Download({}, {"/1.jpg"}));
  // The scripted server closes connections beyond its answers at once.
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDisconnected});
  settings.album_port = 1;  // nothing listens there
  UpdateReporter reporter(sink);
  std::unique_ptr<HttpClient> http = MakeHttpClient(settings.http_timeout_ms);
  AlbumDownloader album(reporter, *http, settings);
  EXPECT_FALSE(album.DownloadAlbum("补丁", {"/1.jpg"}, PathFromUtf8(temp)));
  EXPECT_EQ(sink.statuses.back(), "连接更新服务器失败！");
}

}  // namespace
}  // namespace qg
