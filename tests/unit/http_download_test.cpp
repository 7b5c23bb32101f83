// The direct download channel against nginx and against a scripted server.
#include "update/http_download.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/fault_server.hpp"
#include "support/hang_guard.hpp"
#include "support/nginx.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

using test::FaultAnswer;
using test::FaultServer;
using test::ResponseHead;
using test::ScratchDir;

// Expected whenever the connection ends, times out or is given up as too slow before the answer is
// complete.
const char kDisconnected[] = "与更新服务器断开连接. code 101";

// Bytes that differ from position to position, so shifted data shows.
std::string Content(std::size_t size) {
  std::string bytes(size, '\0');
  // The fixed start value gives the same bytes on each run, and makes a shorter Content a prefix
  // of a longer one.
  std::uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after a few steps; the
    // lowest one merely alternates. A repeating pattern could hide data that was stored at the
    // wrong offset.
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Builds the head alone. Tests append the body themselves, so they can send fewer or more bytes
// than the length announces.
std::string OkHead(std::size_t length) {
  return ResponseHead("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(length)});
}

// Describes the rest of a file from an offset: for from 1000 and total 5000 it announces a length
// of 4000 and the range 1000-4999/5000. The offset must be below the total, since the subtractions
// are unsigned.
std::string PartialHead(std::size_t from, std::size_t total) {
  return ResponseHead("HTTP/1.1 206 Partial Content",
                      {"Content-Length: " + std::to_string(total - from),
                       "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(total - 1) + "/" +
                           std::to_string(total)});
}

// Fixture for single downloads into one temp file. Each Download call builds a new reporter and
// downloader, so what carries over from one call to the next is the temp file, whose length
// decides where a resume starts, and the texts and progress gathered in the sink.
class DirectDownloadTest : public ::testing::Test {
 protected:
  bool Download(const std::string& url, int receive_timeout_ms = 5000, LowSpeedLimit low_speed = {}) {
    UpdateReporter reporter(sink);
    HttpRangeDownloader downloader(reporter, 5000, receive_timeout_ms, low_speed);
    return downloader.DownloadUrl(url, PathFromUtf8(temp));
  }
  std::string TempContent() const { return ScratchDir::ReadFile(temp); }

  ScratchDir dir;
  // Initialised from dir, so it has to be declared after it.
  std::string temp = dir / "0123abcd.down";
  test::RecordingUpdateSink sink;
};

// --- Address and header reading ---------------------------------------------

TEST(SplitDirectAddressTest, Cases) {
  // The host ends at the first slash or backslash, and that one character becomes the "/" that
  // starts the path; later backslashes stay, as in "/dir\f.rar". A port that is no number or above
  // 65535 gives 0 but leaves the address usable, with host_port as written. Line breaks are
  // refused because the path is copied into the request, where they would begin a header line of
  // their own.
  struct Case {
    const char* durl;
    bool usable;
    const char* host;
    int port;
    const char* host_port;
    const char* path;
  } cases[] = {
      {"http://patch.example.com/data/p1.rar", true, "patch.example.com", 80, "patch.example.com", "/data/p1.rar"},
      {"hTTp://Host:8080/x", true, "Host", 8080, "Host:8080", "/x"},
      {"HTTP://host", true, "host", 80, "host", "/"},
      {"http://host\\dir\\f.rar", true, "host", 80, "host", "/dir\\f.rar"},
      {"http://host//a", true, "host", 80, "host", "//a"},
      {"http://host:abc/x", true, "host", 0, "host:abc", "/x"},
      {"http://host:70000/x", true, "host", 0, "host:70000", "/x"},
      {"https://host/x", false, "", 0, "", ""},
      {"ftp://host/x", false, "", 0, "", ""},
      {"http:///", false, "", 0, "", ""},
      {"http://", false, "", 0, "", ""},
      {"http:/", false, "", 0, "", ""},
      {"http://host/a\r\nX-Injected: 1", false, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.durl);
    auto address = SplitDirectAddress(c.durl);
    // Has to stop the test on a mismatch: the checks below read the address and have no expected
    // values for an unusable one.
    ASSERT_EQ(address.has_value(), c.usable);
    if (!address) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->host_port, c.host_port);
    EXPECT_EQ(address->path, c.path);
  }
}

TEST(SplitSecureAddressTest, Cases) {
  // The counterpart for https: the default port is 443 instead of 80, and a plain http address is
  // refused here just as https is refused by SplitDirectAddress.
  struct Case {
    const char* durl;
    bool usable;
    int port;
    const char* path;
  } cases[] = {
      {"https://patch.example.com/data/p1.rar", true, 443, "/data/p1.rar"},
      {"HTTPS://host:8443", true, 8443, "/"},
      {"http://host/x", false, 0, ""},
      {"https://", false, 0, ""},
      {"https://host/a\r\nX-Injected: 1", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.durl);
    auto address = SplitSecureAddress(c.durl);
    ASSERT_EQ(address.has_value(), c.usable);
    if (!address) continue;
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->path, c.path);
  }
}

TEST(ParseResponseHeaderTest, Cases) {
  // size is the size of the whole file, so the total in Content-Range counts and not the length of
  // the part: 1000-4999/5000 gives 5000, not 4000. In these rows a header is readable when both
  // status and size are above 0. Content-Length is taken strictly, with one space before the
  // number and nothing after it.
  struct Case {
    const char* header;
    bool readable;
    long long status;
    long long size;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", true, 200, 5000},
      {"http/1.0 200 OK\r\ncontent-length: 7\r\n\r\n", true, 200, 7},
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 4000\r\nContent-Range: bytes 1000-4999/5000\r\n\r\n", true,
       206, 5000},
      // Content-Range ends the reading: a later Content-Length is not seen.
      {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 99\r\n\r\n", true, 206, 10},
      {"HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */5000\r\n\r\n", true, 416, 5000},
      // A status line without a reason phrase gives status 0.
      {"HTTP/1.1 200\r\nContent-Length: 5000\r\n\r\n", false, 0, 5000},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false, 200, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length:5000\r\n\r\n", false, 200, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000 \r\n\r\n", false, 200, 0},
      {"HTTP/1.1 abc OK\r\nContent-Length: 5\r\n\r\n", false, 0, 5},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    ResponseHeader parsed;
    EXPECT_EQ(ParseResponseHeader(c.header, parsed), c.readable);
    // The fields are checked for unreadable headers too, because the download puts them into its
    // status text, for example "code 0 size 5000".
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_EQ(parsed.size, c.size);
  }
}

TEST(ReadAnswerFramingTest, Cases) {
  // body_length is what this one answer carries, which tells where the next answer on the
  // connection begins: for the range 10-19/20 it is 10, where ParseResponseHeader would take 20.
  // Without a plain length it is -1 and the connection cannot be used again. HTTP/1.0 closes
  // unless keep-alive is stated, HTTP/1.1 keeps unless close is stated, and chunked rules reuse
  // out.
  struct Case {
    const char* header;
    long long body_length;
    bool reusable;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", 5000, true},
      {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 10-19/20\r\ncontent-length:10\r\n\r\n", 10, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: Close\r\n\r\n", 5, false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", 5, false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n", 5, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 5, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", -1, false},
      {"HTTP/1.1 200 OK\r\n\r\n", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const AnswerFraming framing = ReadAnswerFraming(c.header);
    EXPECT_EQ(framing.body_length, c.body_length);
    EXPECT_EQ(framing.reusable, c.reusable);
  }
}

TEST(ParseResponseHeaderTest, RangeStart) {
  // -1 stands for "no start known". It cannot be 0, since a range may really start there, as the
  // second row shows.
  struct Case {
    const char* header;
    long long range_start;
  } cases[] = {
      {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 1000-4999/5000\r\n\r\n", 1000},
      {"HTTP/1.1 206 Partial\r\ncontent-range: BYTES 0-9/10\r\n\r\n", 0},
      {"HTTP/1.1 416 Not Satisfiable\r\nContent-Range: bytes */5000\r\n\r\n", -1},
      {"HTTP/1.1 206 Partial\r\nContent-Range: 1000-4999/5000\r\n\r\n", -1},
      {"HTTP/1.1 206 Partial\r\nContent-Range: bytes x-4999/5000\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", -1},
  };
  for (const Case& c : cases) {
    ResponseHeader parsed;
    ParseResponseHeader(c.header, parsed);
    EXPECT_EQ(parsed.range_start, c.range_start) << c.header;
  }
}

TEST(DownloadTempPathTest, IsFolderIdAndDown) {
  // The folder has to bring its own closing backslash; the function adds none.
  EXPECT_EQ(DownloadTempPath(u"C:\\Game\\Down\\7\\", "abc"), u"C:\\Game\\Down\\7\\abc.down");
}

// --- Against nginx ------------------------------------------------------------

class NginxDownloadTest : public DirectDownloadTest {
 protected:
  void SetUp() override {
    // Skipping here returns from SetUp and keeps the test body from running, so the tests may use
    // server without checking it.
    if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    server = std::make_unique<test::NginxServer>();
    ASSERT_TRUE(server->ok()) << server->error();
  }
  std::unique_ptr<test::NginxServer> server;
};

TEST_F(NginxDownloadTest, FreshDownloadIsCompleteWithProgressUpTo100) {
  // The 17 extra bytes make the last block a partial one, which would be lost if the end of the
  // data were not flushed.
  const std::string content = Content(3 * 1024 * 1024 + 17);  // several write-behind flushes
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before it is requested.
  std::ofstream(server->root() + "/p.bin", std::ios::binary) << content;
  ASSERT_TRUE(Download(server->Url("/p.bin")));
  EXPECT_EQ(TempContent(), content);
  EXPECT_TRUE(sink.statuses.empty());
  std::vector<int> file_bar = sink.ProgressOf(0);
  ASSERT_FALSE(file_bar.empty());
  EXPECT_EQ(file_bar.back(), 100);
  EXPECT_TRUE(std::is_sorted(file_bar.begin(), file_bar.end()));
}

// A server that compresses text types still sends the file's own bytes,
// whole and resumed: the request does not offer it a compressed form.
TEST_F(DirectDownloadTest, TextFromACompressingNginxArrivesAsItsOwnBytes) {
  if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  // These settings let nginx compress any type, length and client, so the one thing that keeps the
  // answer plain is the request itself. The test needs its own server for them and therefore
  // repeats the check for nginx.
  test::NginxServer server("", "gzip on; gzip_types *; gzip_min_length 0; gzip_proxied any;");
  ASSERT_TRUE(server.ok()) << server.error();
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "[Setup]\r\nLine" + std::to_string(i) + "=value\r\n";
  for (const char* name : {"/patch.txt", "/patch.ini", "/patch.xml"}) {
    std::ofstream(server.root() + name, std::ios::binary) << text;
    // The round before left a whole file under this name; without removing it the first download
    // would be a resume.
    std::remove(temp.c_str());
    ASSERT_TRUE(Download(server.Url(name))) << name;
    EXPECT_EQ(TempContent(), text) << name;
    // Resumed from the middle: the range is of the file's own bytes.
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << text.substr(0, 1000);
    ASSERT_TRUE(Download(server.Url(name))) << name;
    EXPECT_EQ(TempContent(), text) << name;
  }
  EXPECT_TRUE(sink.statuses.empty());
}

TEST_F(NginxDownloadTest, ResumesPartialFile) {
  const std::string content = Content(5000);
  std::ofstream(server->root() + "/p.bin", std::ios::binary) << content;
  dir.Write("0123abcd.down", content.substr(0, 1000));
  ASSERT_TRUE(Download(server->Url("/p.bin")));
  EXPECT_EQ(TempContent(), content);
  // The first value counts the 1000 bytes that were there already.
  ASSERT_FALSE(sink.ProgressOf(0).empty());
  // 1000 of 5000 bytes are 20 percent, so a bar that counted just the new bytes would start lower.
  EXPECT_GE(sink.ProgressOf(0).front(), 20);
}

TEST_F(NginxDownloadTest, CompleteFileAnswered416IsFetchedAgain) {
  const std::string content = Content(5000);
  std::ofstream(server->root() + "/p.bin", std::ios::binary) << content;
  // With all 5000 bytes there, the resume asks for a range from 5000 and gets 416. A downloader
  // with default settings does not take that as proof of a complete file and starts again;
  // KeptConnectionTest covers the setting that does.
  dir.Write("0123abcd.down", content);
  ASSERT_TRUE(Download(server->Url("/p.bin")));
  EXPECT_EQ(TempContent(), content);
}

TEST_F(NginxDownloadTest, MissingFileReportsStatus) {
  EXPECT_FALSE(Download(server->Url("/missing.bin")));
  ASSERT_EQ(sink.statuses.size(), 1u);
  // The error page of nginx has a length, so the header is readable and the text gives the status
  // without a size.
  EXPECT_EQ(sink.statuses[0], "读取数据出错. code 404");
}

// --- Against the scripted server -------------------------------------------------

TEST_F(DirectDownloadTest, RequestIsWrittenExactly) {
  FaultServer server({FaultAnswer{{OkHead(3) + "abc"}}});
  ASSERT_TRUE(Download(server.Url("/dir/f.rar")));
  // The whole request is compared as one string, so order, spelling and spacing of the header
  // lines count. The port is part of Host because it is not 80.
  const std::string expected =
      "GET /dir/f.rar HTTP/1.1\r\n"
      "Accept: */*\r\n"
      "Accept-Language: zh-cn\r\n"
      "Accept-Encoding: identity\r\n"
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
      "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
      "Connection: close\r\n"
      "\r\n";
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], expected);
  EXPECT_EQ(TempContent(), "abc");
}

TEST_F(DirectDownloadTest, AddressWithoutPathAsksForRoot) {
  FaultServer server({FaultAnswer{{OkHead(3) + "abc"}}});
  ASSERT_TRUE(Download("HTTP://127.0.0.1:" + std::to_string(server.port())));
  ASSERT_EQ(server.Requests().size(), 1u);
  // 16 is the length of the expected line with its line end, so nothing can stand between "/" and
  // the version.
  EXPECT_EQ(server.Requests()[0].substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST_F(DirectDownloadTest, ResumeSendsRangeAndTakesContentRangeTotal) {
  const std::string content = Content(5000);
  dir.Write("0123abcd.down", content.substr(0, 1000));
  // Content-Length says 4000 here; that the finished file has 5000 bytes can be learned from
  // Content-Range alone.
  FaultServer server({FaultAnswer{{PartialHead(1000, 5000) + content.substr(1000)}}});
  ASSERT_TRUE(Download(server.Url("/p.bin")));
  EXPECT_EQ(TempContent(), content);
  const std::string request = server.Requests().at(0);
  // The Range line stands between Accept and Accept-Language.
  EXPECT_NE(request.find("Accept: */*\r\nRange: bytes=1000-\r\nAccept-Language: zh-cn\r\n"), std::string::npos)
      << request;
}

TEST_F(DirectDownloadTest, WholeFileAnsweredToRangeRestartsWithoutRange) {
  const std::string content = Content(5000);
  // The old bytes differ from the real content on purpose: keeping them, or appending the 200
  // answer to them, would show in the comparison. The first answer is dropped and the file fetched
  // by a second request.
  dir.Write("0123abcd.down", std::string(1000, 'x'));
  FaultServer server({FaultAnswer{{OkHead(5000) + content}}, FaultAnswer{{OkHead(5000) + content}}});
  ASSERT_TRUE(Download(server.Url("/p.bin")));
  EXPECT_EQ(TempContent(), content);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("Range: bytes=1000-"), std::string::npos);
  EXPECT_EQ(requests[1].find("Range:"), std::string::npos);
}

// A 206 answer is appended only when its range starts where the file ends;
// anything else is restarted like a 200 answer.
TEST_F(DirectDownloadTest, PartialAnswerFromAnotherOffsetRestarts) {
  const std::string content = Content(5000);
  struct Case {
    const char* what;
    std::string answer;
  };
  // The temp file holds 1000 bytes. Appending a range from 0 would repeat data, and one from 2000
  // would leave out 1000 bytes. In the last row the body would fit, but nothing in the answer says
  // so, and it is refused as well.
  const Case cases[] = {
      {"range from 0", PartialHead(0, 5000) + content},
      {"range from 2000", PartialHead(2000, 5000) + content.substr(2000)},
      {"no Content-Range",
       ResponseHead("HTTP/1.1 206 Partial Content", {"Content-Length: 4000"}) + content.substr(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs the partial file again, because the row before ended with a whole one.
    dir.Write("0123abcd.down", content.substr(0, 1000));
    sink.statuses.clear();
    FaultServer server({FaultAnswer{{c.answer}}, FaultAnswer{{OkHead(5000) + content}}});
    EXPECT_TRUE(Download(server.Url("/p.bin")));
    EXPECT_TRUE(TempContent() == content);  // no dump of 5000 bytes on failure
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].find("Range:"), std::string::npos);
  }
}

TEST_F(DirectDownloadTest, RestartLeavesNoBytesOfALongerOldFile) {
  const std::string content = Content(5000);
  // The old file is 3000 bytes longer than the new one. Writing from the start without cutting it
  // would leave those 3000 bytes at the end.
  dir.Write("0123abcd.down", std::string(8000, 'x'));
  FaultServer server({FaultAnswer{{ResponseHead("HTTP/1.1 416 Range Not Satisfiable", {"Content-Range: bytes */5000"})}},
                      FaultAnswer{{OkHead(5000) + content}}});
  ASSERT_TRUE(Download(server.Url("/p.bin")));
  EXPECT_EQ(TempContent(), content);
}

TEST_F(DirectDownloadTest, RestartsAtMostOnce) {
  // The old bytes make the first request a ranged one, and its 200 answer uses up the one restart.
  dir.Write("0123abcd.down", std::string(1000, 'x'));
  // Answered 206 to the restart's request without a range: that is a fresh
  // download answered with something other than 200.
  FaultServer server({FaultAnswer{{OkHead(5)}}, FaultAnswer{{PartialHead(0, 5) + "abcde"}}});
  EXPECT_FALSE(Download(server.Url("/p.bin")));
  // A third request would mean that the downloader can go round in circles with a server that
  // keeps giving the wrong kind of answer.
  EXPECT_EQ(server.Requests().size(), 2u);
  ASSERT_EQ(sink.statuses.size(), 1u);
  EXPECT_EQ(sink.statuses[0], "读取数据出错. code 206");
}

TEST_F(DirectDownloadTest, UnreadableHeadersOnAFreshDownload) {
  // Two forms of the text are told apart. A header without a usable status or size reports both
  // values; a readable one with an unwanted status reports the status alone, as in the last row.
  // The redirect is not followed: its length of 0 makes it unreadable.
  struct Case {
    std::string head;
    const char* status;
  } cases[] = {
      {ResponseHead("HTTP/1.1 200", {"Content-Length: 5000"}), "读取数据出错. code 0 size 5000"},
      {ResponseHead("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}), "读取数据出错. code 200 size 0"},
      {ResponseHead("HTTP/1.1 302 Found", {"Content-Length: 0", "Location: /x"}), "读取数据出错. code 302 size 0"},
      {ResponseHead("HTTP/1.1 500 Oops", {"Content-Length: 4"}) + "oops", "读取数据出错. code 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    sink.statuses.clear();
    FaultServer server({FaultAnswer{{c.head}}});
    EXPECT_FALSE(Download(server.Url("/p.bin")));
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0], c.status);
    // The body of a refused answer must not reach the temp file, or the next run would resume
    // after "oops".
    EXPECT_EQ(TempContent(), "");
  }
}

TEST_F(DirectDownloadTest, DropMidBodyKeepsBytesAndNextRunResumes) {
  const std::string content = Content(5000);
  // The first answer announces 5000 bytes, sends 3000 and closes; the second is meant for the next
  // run.
  FaultServer server({FaultAnswer{{OkHead(5000) + content.substr(0, 3000)}},
                      FaultAnswer{{PartialHead(3000, 5000) + content.substr(3000)}}});
  EXPECT_FALSE(Download(server.Url("/p.bin")));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDisconnected});
  EXPECT_EQ(TempContent(), content.substr(0, 3000));

  // This call uses a new downloader, so the length of the temp file is all it has to go by: 3000
  // bytes kept mean a range from 3000.
  ASSERT_TRUE(Download(server.Url("/p.bin")));
  EXPECT_EQ(TempContent(), content);
  EXPECT_NE(server.Requests().at(1).find("Range: bytes=3000-\r\n"), std::string::npos);
}

TEST_F(DirectDownloadTest, BodyInTheHeadersBlockIsKept) {
  // Head and body are sent as one piece, so body bytes can arrive in the same receive as the end
  // of the header and must be passed on to the file.
  FaultServer server({FaultAnswer{{OkHead(10) + "0123456789"}}});
  ASSERT_TRUE(Download(server.Url("/p.bin")));
  EXPECT_EQ(TempContent(), "0123456789");
}

TEST_F(DirectDownloadTest, HeaderEndSplitAcrossBlocks) {
  // The head ends with CR LF CR LF. A cut at size - 1 leaves just the last LF for the second
  // block, and one at size - 4 leaves all four bytes, so the end has to be found across blocks and
  // not within a single one.
  const std::string head = OkHead(10);
  // Split inside the blank line, and just before it.
  for (std::size_t cut : {head.size() - 1, head.size() - 2, head.size() - 3, head.size() - 4}) {
    SCOPED_TRACE(cut);
    // Otherwise the ten bytes of the round before would turn this download into a resume.
    std::remove(temp.c_str());
    FaultServer server({FaultAnswer{{head.substr(0, cut), head.substr(cut) + "0123456789"}}});
    ASSERT_TRUE(Download(server.Url("/p.bin")));
    EXPECT_EQ(TempContent(), "0123456789");
  }
}

TEST_F(DirectDownloadTest, ServerThatNeverAnswersTimesOut) {
  // No pieces and an open connection: the server says nothing and does not close, so the receive
  // time-out is what has to end the call.
  FaultServer server({FaultAnswer{{}, /*hold_open=*/true}});
  EXPECT_FALSE(Download(server.Url("/p.bin"), /*receive_timeout_ms=*/300));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDisconnected});
}

TEST_F(DirectDownloadTest, ServerThatStallsMidBodyTimesOutAndKeepsBytes) {
  const std::string content = Content(5000);
  FaultServer server({FaultAnswer{{OkHead(5000) + content.substr(0, 2000)}, /*hold_open=*/true}});
  EXPECT_FALSE(Download(server.Url("/p.bin"), /*receive_timeout_ms=*/300));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDisconnected});
  // The 2000 bytes have to be written out on the way through the failure, even if they were still
  // waiting in a buffer.
  EXPECT_EQ(TempContent(), content.substr(0, 2000));
}

// A byte now and then keeps every receive within its time-out; the
// low-speed limit ends such a transfer, keeping what arrived.
TEST_F(DirectDownloadTest, DripFeedingServerIsGivenUpByTheLowSpeedLimit) {
  const std::string content = Content(40);
  // Each of the 40 bytes becomes a piece of its own, 100 ms apart, so the body takes about four
  // seconds. The limit asks for 1000 bytes per 1000 ms and gets around ten, so it gives up after
  // about one second, while the receive time-out of 5000 ms does not come into play.
  FaultAnswer drip{{OkHead(content.size())}};
  for (char c : content) drip.pieces.emplace_back(1, c);
  drip.piece_pause_ms = 100;
  FaultServer server({drip});
  EXPECT_FALSE(Download(server.Url("/p.bin"), 5000, LowSpeedLimit{1000, 1000}));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDisconnected});
  const std::string kept = TempContent();
  // How many bytes arrive before that depends on timing, so the test asks for an incomplete but
  // correct beginning and no exact count.
  EXPECT_LT(kept.size(), content.size());
  EXPECT_EQ(kept, content.substr(0, kept.size()));
}

TEST(LowSpeedGuardTest, Windows) {
  struct Step {
    std::size_t bytes;
    std::uint32_t at;
    bool goes_on;
  };
  struct Case {
    const char* what;
    LowSpeedLimit limit;
    std::uint32_t start;
    std::vector<Step> steps;
  };
  // A limit is a byte count and a window in milliseconds. The sum is judged once the window is
  // over: 50 + 49 = 99 bytes by 1000 ms fail a limit of 100. A window with enough bytes starts the
  // next at that moment, so 20 bytes between 1000 and 2000 fail too. In the last row the count
  // wraps: from 0xFFFFFF00 to 0x400 is 0x500, or 1280 ms, in unsigned arithmetic.
  const Case cases[] = {
      {"no limit", {0, 0}, 0, {{0, 100000, true}}},
      {"slow but within the first window", {100, 1000}, 0, {{10, 500, true}, {10, 999, true}}},
      {"a whole window too slow", {100, 1000}, 0, {{50, 500, true}, {49, 1000, false}}},
      {"enough starts a new window", {100, 1000}, 0, {{100, 1000, true}, {10, 1500, true}, {10, 2000, false}}},
      {"time-out with nothing", {100, 1000}, 0, {{0, 30000, false}}},
      {"tick count wraps", {100, 1000}, 0xFFFFFF00u, {{10, 0xFFFFFFF0u, true}, {10, 0x400, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One guard serves all steps of a row, because the bytes add up and the window moves from step
    // to step.
    LowSpeedGuard guard(c.limit, c.start);
    for (const Step& step : c.steps) EXPECT_EQ(guard.Received(step.bytes, step.at), step.goes_on) << step.at;
  }
}

TEST_F(DirectDownloadTest, CloseBeforeAnyHeaderIsAFailure) {
  // The connection closes without a byte. That is reported as a lost connection and not as an
  // unreadable header with code 0.
  FaultServer server({FaultAnswer{{}}});
  EXPECT_FALSE(Download(server.Url("/p.bin")));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{kDisconnected});
}

TEST_F(DirectDownloadTest, BytesBeyondTheAnnouncedSizeAreNotStored) {
  // The surplus comes as a second piece and the connection stays open, so the download has to
  // finish by counting to 10 and not by waiting for the server to close.
  FaultServer server({FaultAnswer{{OkHead(10) + "0123456789", "trailing junk"}, /*hold_open=*/true}});
  ASSERT_TRUE(Download(server.Url("/p.bin")));
  EXPECT_EQ(TempContent(), "0123456789");
  for (int percent : sink.ProgressOf(0)) EXPECT_LE(percent, 100);
}

TEST_F(DirectDownloadTest, EndlessHeaderIsUnreadable) {
  // The blank line that ends a header does not come in over 70000 bytes, so the result must be the
  // text for an unreadable answer and not an ever growing buffer.
  FaultServer server({FaultAnswer{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" + std::string(70000, 'x')}}});
  EXPECT_FALSE(Download(server.Url("/p.bin")));
  ASSERT_EQ(sink.statuses.size(), 1u);
  // rfind with position 0 tests for a prefix; the number after it is left open.
  EXPECT_EQ(sink.statuses[0].rfind("读取数据出错. code ", 0), 0u);
}

TEST_F(DirectDownloadTest, RefusedConnectionReportsConnectFailure) {
  // A port that was just free and is closed now.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(address);
  // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
  // tells which. The socket does not listen and is closed before the download, so a connection to
  // that port is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len), 0);
  ::close(fd);
  EXPECT_FALSE(Download("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/p.bin"));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"连接更新服务器失败！"});
}

TEST_F(DirectDownloadTest, UnusableAddressLeavesTempFileAlone) {
  EXPECT_FALSE(Download("ftp://127.0.0.1/p.bin"));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"下载地址错误. code 102"});
  // The address is judged before the temp file is opened, so not even an empty file appears.
  EXPECT_FALSE(dir.Exists("0123abcd.down"));
}

// --- Kept connections ------------------------------------------------------------

// One downloader that keeps its connection, fetching one file after another
// into temp files of their own.
class KeptConnectionTest : public DirectDownloadTest {
 protected:
  // The sink belongs to the base class and exists by now. The reporter needs it and the downloader
  // needs the reporter, so the two members below must stay in their order.
  KeptConnectionTest() : reporter(sink), downloader(reporter, 5000, 5000, {}, KeepAlive()) {}

  static ConnectionUse KeepAlive() {
    ConnectionUse use;
    use.keep_alive = true;
    // Lets a 416 answer that names exactly the size of the temp file count as success.
    use.trust_complete_file = true;
    return use;
  }
  // Unlike Download in the base class, this goes through the same downloader each time, which is
  // what lets a connection last from one file to the next.
  bool Fetch(const std::string& url, const std::string& name) {
    return downloader.DownloadUrl(url, PathFromUtf8(dir / name));
  }

  UpdateReporter reporter;
  HttpRangeDownloader downloader;
};

// The scripted server closes after an answer unless keep_connection is set, so this is the form
// for answers that another request may follow on the same connection.
FaultAnswer Kept(const std::string& answer) {
  FaultAnswer kept{{answer}};
  kept.keep_connection = true;
  return kept;
}

TEST_F(KeptConnectionTest, SeveralFilesGoOverOneConnectionWhenTheServerKeepsIt) {
  const std::string a = Content(3000), b = Content(20000), c = "c";
  FaultServer server({Kept(OkHead(a.size()) + a), Kept(OkHead(b.size()) + b), Kept(OkHead(c.size()) + c)});
  ASSERT_TRUE(Fetch(server.Url("/a"), "a.down"));
  ASSERT_TRUE(Fetch(server.Url("/b"), "b.down"));
  ASSERT_TRUE(Fetch(server.Url("/c"), "c.down"));
  EXPECT_EQ(ScratchDir::ReadFile(dir / "a.down"), a);
  EXPECT_EQ(ScratchDir::ReadFile(dir / "b.down"), b);
  EXPECT_EQ(ScratchDir::ReadFile(dir / "c.down"), c);
  // Holds for each request the number of the connection it came in on, counted from 1.
  EXPECT_EQ(server.RequestConnections(), (std::vector<int>{1, 1, 1}));
  // The request of a single download but for the connection it asks for.
  EXPECT_EQ(server.Requests()[1],
            "GET /b HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Accept-Language: zh-cn\r\n"
            "Accept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
            "Connection: keep-alive\r\n"
            "\r\n");
  EXPECT_TRUE(sink.statuses.empty());
}

// Answers that do not leave the connection for another request, from a
// server that closes after each: every file still arrives, each on a
// connection of its own.
TEST_F(KeptConnectionTest, AnswersThatEndTheConnectionGetANewOneForTheNextFile) {
  // In the last row five bytes follow a length of 4. If the connection were used again, the extra
  // "e" would be read as the start of the next answer.
  const struct {
    const char* what;
    std::string head;
  } cases[] = {
      {"Connection: close", ResponseHead("HTTP/1.1 200 OK", {"Content-Length: 5", "Connection: close"})},
      {"HTTP/1.0", ResponseHead("HTTP/1.0 200 OK", {"Content-Length: 5"})},
      {"bytes beyond the length", ResponseHead("HTTP/1.1 200 OK", {"Content-Length: 4"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultServer server({FaultAnswer{{c.head + "abcde"}}, FaultAnswer{{c.head + "abcde"}}});
    ASSERT_TRUE(Fetch(server.Url("/a"), "a.down"));
    ASSERT_TRUE(Fetch(server.Url("/b"), "b.down"));
    EXPECT_EQ(server.RequestConnections(), (std::vector<int>{1, 2}));
    // Compares four bytes because the last row stores "abcd" while the others store "abcde".
    EXPECT_EQ(ScratchDir::ReadFile(dir / "b.down").substr(0, 4), "abcd");
    // With these files left in place, the next row would send ranged requests that its answers do
    // not fit.
    std::remove((dir / "a.down").c_str());
    std::remove((dir / "b.down").c_str());
  }
  EXPECT_TRUE(sink.statuses.empty());
}

// A server may close a kept connection at any time: a request it never
// reads, or an answer it breaks off, is tried again on a new connection,
// which resumes from the bytes that arrived, with no text for the player.
TEST_F(KeptConnectionTest, AKeptConnectionTheServerEndedIsReplacedByANewOne) {
  const std::string b = Content(5000);
  // Closes after the first answer although it announced nothing of it.
  FaultServer idle_close({FaultAnswer{{OkHead(3) + "abc"}}, FaultAnswer{{OkHead(b.size()) + b}}});
  ASSERT_TRUE(Fetch(idle_close.Url("/a"), "a.down"));
  ASSERT_TRUE(Fetch(idle_close.Url("/b"), "b.down"));
  EXPECT_EQ(ScratchDir::ReadFile(dir / "b.down"), b);
  // The second request shows up just once, on the new connection: the attempt on the closed one
  // was not read by the server.
  EXPECT_EQ(idle_close.RequestConnections(), (std::vector<int>{1, 2}));

  // Breaks off the second answer after 2000 bytes.
  FaultServer break_off({Kept(OkHead(3) + "abc"), FaultAnswer{{OkHead(b.size()) + b.substr(0, 2000)}},
                         FaultAnswer{{PartialHead(2000, b.size()) + b.substr(2000)}}});
  // The same downloader now talks to another port, so a connection to idle_close is of no use and
  // a new one has to be opened.
  ASSERT_TRUE(Fetch(break_off.Url("/a"), "c.down"));
  ASSERT_TRUE(Fetch(break_off.Url("/b"), "d.down"));
  EXPECT_EQ(ScratchDir::ReadFile(dir / "d.down"), b);
  // The second file starts on the kept connection, breaks off there after 2000 bytes and is
  // resumed on a second one, all within one Fetch call.
  EXPECT_EQ(break_off.RequestConnections(), (std::vector<int>{1, 1, 2}));
  EXPECT_NE(break_off.Requests()[2].find("Range: bytes=2000-\r\n"), std::string::npos) << break_off.Requests()[2];
  EXPECT_TRUE(sink.statuses.empty());
}

// A temp file that is whole already (fetched by a pass that stopped before
// its item) is not fetched again: the 416 answer names its size as the
// whole. Another size is an old partial file, fetched again from the start.
TEST_F(KeptConnectionTest, AWholeTempFileAnswered416IsCompleteWithoutItsBytesAgain) {
  const std::string content = Content(5000);
  const std::string unsatisfiable = ResponseHead("HTTP/1.1 416 Range Not Satisfiable",
                                                 {"Content-Range: bytes */5000", "Content-Length: 0"});
  dir.Write("whole.down", content);
  FaultServer whole({FaultAnswer{{unsatisfiable}}});
  ASSERT_TRUE(Fetch(whole.Url("/p"), "whole.down"));
  EXPECT_EQ(ScratchDir::ReadFile(dir / "whole.down"), content);
  EXPECT_EQ(whole.Requests().size(), 1u);

  // The file now has 5008 bytes, eight more than the 5000 named by the 416 answer. It is therefore
  // fetched again, and the old tail has to be gone afterwards.
  dir.Write("longer.down", content + "old tail");
  FaultServer longer({FaultAnswer{{unsatisfiable}}, FaultAnswer{{OkHead(content.size()) + content}}});
  ASSERT_TRUE(Fetch(longer.Url("/p"), "longer.down"));
  EXPECT_EQ(ScratchDir::ReadFile(dir / "longer.down"), content);
  EXPECT_EQ(longer.Requests().size(), 2u);
}

// A download ahead that is no longer wanted ends at once, long before its
// receive time-out, keeping what arrived.
TEST_F(DirectDownloadTest, ACancelledDownloadEndsSoonAndKeepsItsBytes) {
  const std::string content = Content(5000);
  FaultServer server({FaultAnswer{{OkHead(5000) + content.substr(0, 2000)}, /*hold_open=*/true}});
  // The downloader gets the address of this flag, so it has to be declared before the downloader
  // and outlive it. It is atomic because the canceller thread sets it while the download reads it.
  std::atomic<bool> cancel{false};
  ConnectionUse use;
  use.cancel = &cancel;
  UpdateReporter reporter(sink);
  // Ten minutes, far beyond the 30 seconds allowed below, so that the time-out cannot be what ends
  // the download.
  HttpRangeDownloader downloader(reporter, 5000, /*receive_timeout_ms=*/600000, {}, use);
  // Starts as true, so the final check passes only if the call really came back with false.
  std::atomic<bool> result{true};
  // Waits until the server has seen the request or the file has bytes, then another 100 ms for the
  // 2000 bytes to arrive. Cancelling earlier could end the download with nothing to keep.
  std::thread canceller([&] {
    while (ScratchDir::ReadFile(temp).empty() && server.Requests().empty()) ::usleep(10000);
    ::usleep(100000);
    cancel = true;
  });
  EXPECT_TRUE(test::FinishesWithin(30, [&] { result = downloader.DownloadUrl(server.Url("/p"), PathFromUtf8(temp)); }));
  // The thread uses locals of this test by reference and must have ended before they go.
  canceller.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(TempContent(), content.substr(0, 2000));
}

}  // namespace
}  // namespace qg
