// The photo-album channel against scripted pages and a scripted image host.
// The input holds the album's pages, separated by "\n=PAGE=\n", then
// "\n=IMAGES=\n" and the image host's peer script (support/fuzz_input.hpp).
#include <cstdlib>
#include <filesystem>

#include "platform/path.hpp"
#include "support/fuzz_input.hpp"
#include "support/quiet_sink.hpp"
#include "update/album_download.hpp"

namespace {

// Page k of the album is the k-th page of the input; beyond them, nothing.
class ScriptedPages : public qg::HttpClient {
 public:
  explicit ScriptedPages(std::vector<std::string> pages) : pages_(std::move(pages)) {}
  qg::HttpText GetText(const std::string&) override {
    if (fetched_ < pages_.size()) return {pages_[fetched_++], ""};
    return {"", "no such page"};
  }

 private:
  std::vector<std::string> pages_;
  std::size_t fetched_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = qg::fuzz::SplitOn(qg::fuzz::AsText(data, size), "\n=IMAGES=\n", 2);
  ScriptedPages pages(qg::fuzz::SplitOn(parts[0], "\n=PAGE=\n", 16));
  qg::fuzz::SetPeerScript(qg::fuzz::ReadPeerScript(parts.size() > 1 ? parts[1] : std::string()));

  qg::Settings settings;
  settings.album_marker = "album.example/";
  settings.album_host = "img.album.example";
  qg::fuzz::QuietSink sink;
  qg::UpdateReporter reporter(sink);
  qg::AlbumDownloader album(reporter, pages, settings);
  qg::TUpdateItem item;
  item.DisplayName = "patch";
  item.DUrl = "http://album.example/user/album";
  const std::string temp = qg::fuzz::FreshScratchFolder() + "0123456789abcdef0123456789abcdef.down";
  album.ScanAlbumPages(item, qg::PathFromUtf8(temp));
  return 0;
}
