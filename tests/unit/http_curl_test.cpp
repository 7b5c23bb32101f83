// The native HTTP client against a real nginx on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "support/nginx.hpp"
#include "support/scratch_dir.hpp"
#include "platform/http_client.hpp"

namespace qg {
namespace {

// zlib's output in the gzip wrapper (window bits 31) or the zlib wrapper (15),
// the two forms of the "gzip" and "deflate" content encodings.
std::string Compress(const std::string& data, int window_bits) {
  // The zeroed allocator fields make zlib use its own allocation functions.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound() gives the largest size this input can need with these settings, so the single
  // Z_FINISH call below reaches Z_STREAM_END without growing the buffer.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case. Left uncut, its surplus zero bytes would be served as
  // part of the compressed file.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Locations set into the server's configuration. Files under /gz/ are compressed by nginx while it
// answers; .gzbin and .zbin files are stored compressed already and only get the header that names
// their encoding. /private/ answers 403 unless the request carries the cookie x=1, which /login
// hands out along with its redirect.
const char* const kConfig = R"(
  location = /moved { return 302 /list.txt; }
  location = /moved-twice { return 301 /moved; }
  location = /to-file { return 302 file:///etc/passwd; }
  location = /login {
    add_header Set-Cookie "x=1; Path=/";
    return 302 /private/list.txt;
  }
  location /private/ {
    if ($cookie_x != "1") { return 403; }
  }
  location = /broken { return 500 "server error page"; }
  location /gz/ {
    gzip on;
    gzip_types *;
    gzip_min_length 0;
  }
  location ~ \.gzbin$ {
    default_type text/plain;
    add_header Content-Encoding gzip;
  }
  location ~ \.zbin$ {
    default_type text/plain;
    add_header Content-Encoding deflate;
  }
)";

class CurlClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    server_ = std::make_unique<test::NginxServer>("", kConfig);
    ASSERT_TRUE(server_->ok()) << server_->error();
    client_ = MakeHttpClient(kTimeoutMs);
  }
  // Creates the folders of name first, since an ofstream does not. The stream is a temporary,
  // closed at the end of the statement, so the bytes are in the file before a request can ask for
  // them.
  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(server_->root() + "/" + name).parent_path());
    std::ofstream(server_->root() + "/" + name, std::ios::binary) << bytes;
  }
  // Drops the error text, so a failed fetch and an empty file look alike here. Tests that need the
  // reason call GetText() themselves.
  std::string Get(const std::string& path) { return client_->GetText(server_->Url(path)).body; }

  static constexpr int kTimeoutMs = 5000;
  std::unique_ptr<test::NginxServer> server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(CurlClientTest, FetchesAPlainFile) {
  Put("list.txt", "$BEGIN<List/>$END");
  EXPECT_EQ(Get("/list.txt"), "$BEGIN<List/>$END");
}

TEST_F(CurlClientTest, FollowsRedirects) {
  Put("list.txt", "moved list");
  EXPECT_EQ(Get("/moved"), "moved list");
  EXPECT_EQ(Get("/moved-twice"), "moved list");
}

TEST_F(CurlClientTest, DoesNotFollowARedirectOutOfHttp) {
  EXPECT_EQ(Get("/to-file"), "");
  EXPECT_EQ(client_->GetText("file:///etc/hostname").body, "");
}

// The order matters: the refusal has to come before /login, because client_ holds the cookie from
// then on. The cookie must already be sent on the redirect that /login itself answers with.
TEST_F(CurlClientTest, KeepsCookiesOfEarlierAnswers) {
  Put("private/list.txt", "members only");
  const HttpText refused = client_->GetText(server_->Url("/private/list.txt"));  // no cookie yet
  EXPECT_EQ(refused.body, "");
  EXPECT_NE(refused.error.find("HTTP status 403"), std::string::npos) << refused.error;
  EXPECT_EQ(Get("/login"), "members only");
  EXPECT_EQ(Get("/private/list.txt"), "members only");
  // Another client has a cookie store of its own.
  EXPECT_EQ(MakeHttpClient(kTimeoutMs)->GetText(server_->Url("/private/list.txt")).body, "");
}

TEST_F(CurlClientTest, DecodesGzipAndDeflateAnswers) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "<Server Name=\"line " + std::to_string(i) + "\"/>\r\n";
  Put("gz/list.txt", text);
  Put("list.gzbin", Compress(text, 31));
  Put("list.zbin", Compress(text, 15));
  EXPECT_EQ(Get("/gz/list.txt"), text);
  EXPECT_EQ(Get("/list.gzbin"), text);
  EXPECT_EQ(Get("/list.zbin"), text);
}

TEST_F(CurlClientTest, ErrorStatusesGiveNothing) {
  EXPECT_EQ(Get("/missing.txt"), "");
  EXPECT_EQ(Get("/broken"), "");
}

// The cap is inclusive: a body of exactly kMaxHttpBodyBytes arrives whole, and one byte more gives
// an empty body, not a cut one.
TEST_F(CurlClientTest, RefusesBodiesOverTheCap) {
  Put("at-cap.bin", std::string(kMaxHttpBodyBytes, 'a'));
  EXPECT_EQ(Get("/at-cap.bin").size(), kMaxHttpBodyBytes);
  Put("big.bin", std::string(kMaxHttpBodyBytes + 1, 'a'));
  EXPECT_EQ(Get("/big.bin"), "");
  // Small on the wire, too large once decoded.
  Put("bomb.gzbin", Compress(std::string(kMaxHttpBodyBytes + 4096, '\0'), 31));
  EXPECT_EQ(Get("/bomb.gzbin"), "");
}

TEST_F(CurlClientTest, SeesAChangedFileOnTheNextFetch) {
  Put("list.txt", "first");
  EXPECT_EQ(Get("/list.txt"), "first");
  Put("list.txt", "second");
  EXPECT_EQ(Get("/list.txt"), "second");
}

TEST(CurlClient, UnreachableOrSilentServersGiveNothing) {
  auto client = MakeHttpClient(300);

  // A port that accepts connections but never answers.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free port; getsockname() below reads back which one it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The system completes connections to a listening socket without accept(), so the client
  // connects, sends its request and then waits until its 300 ms are over.
  ASSERT_EQ(listen(fd, 4), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/list.txt";
  // Every failure gives no body and says why.
  const auto fails = [&client](const std::string& url) {
    const HttpText answer = client->GetText(url);
    EXPECT_EQ(answer.body, "") << url;
    EXPECT_FALSE(answer.ok()) << url;
  };
  fails(silent);
  close(fd);

  // The same port, now closed.
  fails(silent);
  fails("");
  fails("not a url");
}

}  // namespace
}  // namespace qg
