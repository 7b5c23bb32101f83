// The direct channel for https addresses: over TLS through the platform's
// client (libcurl here), against nginx with a certificate from the test's own
// authority, which the test makes libcurl trust.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "support/nginx.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_ca.hpp"
#include "support/varying_bytes.hpp"
#include "update/http_download.hpp"

namespace qg {
namespace {

using test::NginxServer;
using test::ScratchDir;
using test::ServerCertificate;
using test::TestCa;

std::string Content(std::size_t size) { return test::VaryingBytes(size, 777); }

// Compressing text types, as operators often configure it: the channel must
// still get the file's own bytes.
const char kServerConfig[] = "gzip on; gzip_types text/plain application/octet-stream; gzip_min_length 0;";

class HttpsDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxServer::Available() || !TestCa::Available()) GTEST_SKIP() << "nginx or openssl is not installed";
    ca = std::make_unique<TestCa>(keys / "ca");
    good = ca->Issue("good", "IP:127.0.0.1,DNS:localhost");
    ASSERT_TRUE(ca->ok()) << ca->error();
    // libcurl trusts the test's authority only.
    setenv("CURL_CA_BUNDLE", ca->certificate().c_str(), 1);
    server = std::make_unique<NginxServer>(www.path(), kServerConfig, 0, good);
    ASSERT_TRUE(server->ok()) << server->error();
  }
  void TearDown() override { unsetenv("CURL_CA_BUNDLE"); }

  bool Download(const std::string& url) {
    UpdateReporter reporter(sink);
    HttpRangeDownloader downloader(reporter, 5000, 5000);
    return downloader.DownloadUrl(url, PathFromUtf8(temp));
  }

  // Status and Range header of each request for `path` in nginx's log.
  std::vector<std::string> Requests(const std::string& path) const {
    std::vector<std::string> found;
    std::istringstream log(server->AccessLog());
    for (std::string line; std::getline(log, line);) {
      if (line.find("\"GET " + path + " ") != std::string::npos) found.push_back(line);
    }
    return found;
  }

  ScratchDir keys;
  ScratchDir www;
  ScratchDir work;
  std::string temp = work / "0123abcd.down";
  std::unique_ptr<TestCa> ca;
  ServerCertificate good;
  std::unique_ptr<NginxServer> server;
  test::RecordingUpdateSink sink;
};

TEST_F(HttpsDownloadTest, FreshDownloadIsCompleteWithProgressUpTo100) {
  const std::string content = Content(3 * 1024 * 1024 + 17);  // several write-behind flushes
  www.Write("p.bin", content);
  ASSERT_TRUE(Download(server->Url("/p.bin"))) << (sink.statuses.empty() ? "" : sink.statuses.back());
  EXPECT_EQ(ScratchDir::ReadFile(temp), content);
  EXPECT_TRUE(sink.statuses.empty());
  const std::vector<int> file_bar = sink.ProgressOf(kFileBar);
  ASSERT_FALSE(file_bar.empty());
  EXPECT_EQ(file_bar.back(), 100);
  EXPECT_TRUE(std::is_sorted(file_bar.begin(), file_bar.end()));
}

TEST_F(HttpsDownloadTest, TextArrivesAsItsOwnBytesFreshAndResumed) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "[Setup]\r\nLine" + std::to_string(i) + "=value\r\n";
  www.Write("patch.txt", text);
  ASSERT_TRUE(Download(server->Url("/patch.txt")));
  EXPECT_EQ(ScratchDir::ReadFile(temp), text);
  std::ofstream(temp, std::ios::binary | std::ios::trunc) << text.substr(0, 1000);
  ASSERT_TRUE(Download(server->Url("/patch.txt")));
  EXPECT_EQ(ScratchDir::ReadFile(temp), text);
  // The second request asked for the rest only, and got it.
  const std::vector<std::string> requests = Requests("/patch.txt");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("\" 206 "), std::string::npos) << requests[1];
}

TEST_F(HttpsDownloadTest, CompleteFileAnswered416IsFetchedAgain) {
  const std::string content = Content(5000);
  www.Write("p.bin", content);
  std::ofstream(temp, std::ios::binary) << content;
  ASSERT_TRUE(Download(server->Url("/p.bin")));
  EXPECT_EQ(ScratchDir::ReadFile(temp), content);
}

TEST_F(HttpsDownloadTest, MissingFileReportsTheStatus) {
  ASSERT_FALSE(Download(server->Url("/missing.bin")));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"读取数据出错. code 404"});
}

// A certificate the system does not trust fails the item with its own text
// before a byte is asked for; a partial temp file stays as it was.
TEST_F(HttpsDownloadTest, RefusedCertificateFailsTheItemWithItsText) {
  TestCa other_ca(keys / "other");
  struct Case {
    const char* what;
    ServerCertificate certificate;
  } cases[] = {
      {"issued by an authority nobody trusts", other_ca.Issue("stranger", "IP:127.0.0.1")},
      {"issued for another host", ca->Issue("elsewhere", "DNS:patch.example.com")},
  };
  ASSERT_TRUE(ca->ok() && other_ca.ok()) << ca->error() << other_ca.error();
  www.Write("p.bin", Content(5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.statuses.clear();
    NginxServer bad_server(www.path(), "", 0, c.certificate);
    ASSERT_TRUE(bad_server.ok()) << bad_server.error();
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << "partial";
    EXPECT_FALSE(Download(bad_server.Url("/p.bin")));
    EXPECT_EQ(sink.statuses, std::vector<std::string>{kCertificateErrorText});
    EXPECT_EQ(ScratchDir::ReadFile(temp), "partial");
  }
}

// The time limits hold as on the plain channel: a server below the
// low-speed limit is given up, and what arrived stays for the next run.
TEST_F(HttpsDownloadTest, TooSlowServerIsGivenUpKeepingWhatArrived) {
  www.Write("slow/p.bin", Content(200000));
  NginxServer slow(www.path(), "location /slow/ { limit_rate 20k; }", 0, good);
  ASSERT_TRUE(slow.ok()) << slow.error();
  UpdateReporter reporter(sink);
  HttpRangeDownloader downloader(reporter, 5000, 5000, LowSpeedLimit{100000, 500});
  EXPECT_FALSE(downloader.DownloadUrl(slow.Url("/slow/p.bin"), PathFromUtf8(temp)));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"与更新服务器断开连接. code 101"});
  const std::string kept = ScratchDir::ReadFile(temp);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), 200000u);
  EXPECT_EQ(kept, Content(200000).substr(0, kept.size()));
}

TEST_F(HttpsDownloadTest, ClosedPortIsAFailedConnect) {
  const int port = server->port();
  server.reset();
  EXPECT_FALSE(Download("https://127.0.0.1:" + std::to_string(port) + "/p.bin"));
  EXPECT_EQ(sink.statuses, std::vector<std::string>{"连接更新服务器失败！"});
}

}  // namespace
}  // namespace qg
