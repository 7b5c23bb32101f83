// Both download channels against the web servers operators host patches on,
// in their common configurations (tests/support/web_server.hpp): a text, an
// ini, an xml and a binary patch each install whole, fresh and resumed,
// whatever the server does about compression and ranges.
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "album/album_maker.hpp"
#include "archive/md5.hpp"
#include "platform/fs.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/web_server.hpp"
#include "update/http_download.hpp"
#include "update/patch_install.hpp"

namespace qg {
namespace {

using test::ScratchDir;
using test::WebServer;
using test::WebServerKind;

std::string DigestOf(const std::string& bytes) { return MD5Print(MD5Bytes(bytes.data(), bytes.size())); }

// Text that compresses well, so a compressing server always has a reason to.
std::string IniText() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "[Item" + std::to_string(i) + "]\r\nName=补丁" + std::to_string(i) + "\r\n";
  return text;
}

std::string XmlText() {
  std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>\r\n";
  for (int i = 0; i < 3000; ++i) text += "  <item id=\"" + std::to_string(i) + "\">说明</item>\r\n";
  return text + "</items>\r\n";
}

// Bytes that differ from position to position; more than one album piece.
std::string BinaryBytes() {
  std::string bytes(700000, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

struct Patch {
  const char* name;
  std::string bytes;
};

const std::vector<Patch>& Patches() {
  static const std::vector<Patch> patches = {
      {"readme.txt", IniText() + "说明文字\r\n"},
      {"setup.ini", IniText()},
      {"items.xml", XmlText()},
      {"patch.bin", BinaryBytes()},
  };
  return patches;
}

class WebServerChannelsTest : public ::testing::TestWithParam<WebServerKind> {
 protected:
  void SetUp() override {
    if (std::string missing = WebServer::Missing(GetParam()); !missing.empty()) GTEST_SKIP() << missing;
    server = std::make_unique<WebServer>(GetParam(), www.path());
    ASSERT_TRUE(server->ok()) << server->error();
    context.client_dir = client.wide_path() + u"/";
    context.download_dir = context.client_dir + u"Down\\7\\";
    context.launcher_path = context.client_dir + u"questgate.exe";
    context.settings.connect_timeout_ms = 5000;
    context.settings.receive_timeout_ms = 5000;
    context.settings.http_timeout_ms = 5000;
    context.settings.album_marker = "127.0.0.1:" + std::to_string(server->port()) + "/";
    context.settings.album_host = "127.0.0.1";
    context.settings.album_port = static_cast<std::uint16_t>(server->port());
    std::filesystem::create_directories(fs::NativePath(context.download_dir));
  }

  TUpdateItem Item(const Patch& patch, Channel channel, const std::string& durl) const {
    TUpdateItem item;
    item.DisplayName = patch.name;
    item.SDir = "Data\\";
    item.FName = patch.name;
    item.DUrl = durl;
    item.DType = channel;
    item.ID = DigestOf(patch.bytes);
    item.Check = CheckMode::kWhenMissing;
    return item;
  }

  // Runs the item through download, verification and installation, and
  // checks that the installed file is the patch and no temp file is left.
  void Install(const TUpdateItem& item, const Patch& patch) {
    PatchInstaller installer(context, sink);
    ASSERT_TRUE(installer.DownloadItem(item)) << LastStatus() << "\n" << server->Log();
    EXPECT_EQ(DigestOf(client.Read(std::string("Data/") + patch.name)), item.ID);
    EXPECT_TRUE(std::filesystem::is_empty(fs::NativePath(context.download_dir)));
  }

  std::string TempPath(const TUpdateItem& item) const {
    return fs::NativePath(DownloadTempPath(context.download_dir, item.ID));
  }
  std::string LastStatus() const { return sink.statuses.empty() ? "" : sink.statuses.back(); }

  ScratchDir www;
  ScratchDir client;
  std::unique_ptr<WebServer> server;
  UpdateContext context;
  test::RecordingUpdateSink sink;
};

TEST_P(WebServerChannelsTest, DirectChannelInstallsEachPatch) {
  for (const Patch& patch : Patches()) {
    SCOPED_TRACE(patch.name);
    www.Write(patch.name, patch.bytes);
    Install(Item(patch, Channel::kDirect, server->Url(std::string("/") + patch.name)), patch);
  }
}

// A temp file left by an earlier pass is resumed with a byte range; a server
// without ranges answers with the whole file, which replaces it.
TEST_P(WebServerChannelsTest, DirectChannelResumesEachPatch) {
  for (const Patch& patch : Patches()) {
    SCOPED_TRACE(patch.name);
    www.Write(patch.name, patch.bytes);
    const TUpdateItem item = Item(patch, Channel::kDirect, server->Url(std::string("/") + patch.name));
    std::ofstream(TempPath(item), std::ios::binary) << patch.bytes.substr(0, patch.bytes.size() / 3);
    Install(item, patch);
  }
}

TEST_P(WebServerChannelsTest, AlbumChannelInstallsEachPatch) {
  for (const Patch& patch : Patches()) {
    SCOPED_TRACE(patch.name);
    const std::string album = std::string("/album-") + patch.name;
    qgalbum::AlbumOptions options;
    options.base_url = server->Url(album);
    options.per_page = 1;  // the binary patch's pictures take two pages
    qgalbum::WriteAlbum(patch.bytes, www / album.substr(1), options);
    Install(Item(patch, Channel::kAlbum, server->Url(album)), patch);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, WebServerChannelsTest, ::testing::ValuesIn(test::AllWebServers()),
                         [](const ::testing::TestParamInfo<WebServerKind>& info) {
                           return std::string(test::WebServerName(info.param));
                         });

}  // namespace
}  // namespace qg
