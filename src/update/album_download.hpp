#pragma once
// The photo-album download channel: a patch file published as the pictures
// of an album. Every picture carries one piece of the file behind a short
// head; the channel reads the album's pages for the pictures' names and image
// addresses, puts the images in the order of the numbers in their names and
// fetches them one by one from the album's image host, appending each piece
// to the item's download temp file. Whole pieces already there are kept.
//
// Album image layout (integers little-endian):
//   0   54 bytes  image head, not read
//   54  int32     Total: the whole file's length
//   58  int32     PieceLen: the file bytes this image carries
//   62  PieceLen  the piece; every image but the last carries kAlbumChunkSize
#include <cstdint>
#include <string>

#include "platform/path.hpp"
#include <vector>

#include "core/list_records.hpp"
#include "core/settings.hpp"
#include "platform/tcp.hpp"
#include "platform/http_client.hpp"
#include "update/http_download.hpp"
#include "update/update_report.hpp"

namespace qg {

constexpr std::int64_t kAlbumChunkSize = 511216;
constexpr std::size_t kAlbumHeadSize = 62;
constexpr std::size_t kAlbumImageSize = kAlbumHeadSize + kAlbumChunkSize;  // 511278
constexpr std::size_t kAlbumTotalOffset = 54;
constexpr std::size_t kAlbumPieceLenOffset = 58;
// Pictures are numbered 1 to kMaxAlbumPicture.
constexpr int kMaxAlbumPicture = 998;
// The pages read per album at most (page 0 to page kMaxAlbumPages - 1), so a
// page that always offers a next page cannot keep the update busy forever.
constexpr int kMaxAlbumPages = 1000;

// Picture names and image addresses of an album, in the order listed.
struct AlbumListing {
  std::vector<std::string> names;
  std::vector<std::string> addresses;  // with "\/" already turned into "/"
};

// Address of album page `page`: the album address itself for page 0, else
// album + "/index/" + page.
std::string AlbumPageUrl(const std::string& album, int page);

// Appends the picture entries of one page to `listing`. True when the text
// after the last entry shows the next-page link ("下一页"). Stops taking
// entries once the listing holds more than kMaxAlbumPicture names: such an
// album can never be ordered, and the listing must not grow without bound.
bool ReadAlbumPage(const std::string& page, AlbumListing& listing);

// The number in a picture name: the text after the first "_" up to its first
// "."; 0 when that is no number from 1 to kMaxAlbumPicture.
int PictureNumber(const std::string& name);

// Puts each address at the place its picture's number gives (number n at
// index n - 1; a later number replaces an earlier one); places no picture
// fills hold a single blank. True when the list has as many places as there
// are names, that is, every name had a valid number and there are no gaps
// (two pictures with the same number leave room for one gap).
bool OrderAlbumImages(const std::vector<std::string>& names, const std::vector<std::string>& addresses,
                      std::vector<std::string>& ordered);

class AlbumDownloader {
 public:
  // `http` fetches the pages (its cookies carry from one page to the next);
  // `settings` gives the album marker, the image host and port, and the
  // time limits of the image connections. Of `use`, the album takes
  // `cancel` (a download ends, as a failure with its whole pieces kept,
  // soon after it turns true) and `trust_complete_file`: a temp file whose
  // pieces are all whole but the last may be the whole file, made ahead by
  // an earlier pass (the last piece is shorter than the others); only the
  // last image is fetched again, its piece written over the file's end.
  // Without it such a file is fetched again from the first image. Every
  // image has a connection of its own, whatever `use` says.
  AlbumDownloader(UpdateReporter& reporter, HttpClient& http, const Settings& settings, ConnectionUse use = {});

  // The album branch of DownloadItem: reads the pages of item.DUrl, orders
  // the pictures and downloads them into `temp_path`. True when the temp
  // file holds the whole file; on false the status text (if any) has been
  // sent. Throws std::runtime_error when the temp file cannot be used.
  bool ScanAlbumPages(const TUpdateItem& item, const Path& temp_path);

  // Fetches the images of `ordered` into `temp_path`, skipping the whole
  // pieces the file already holds. `name` goes into the status texts.
  bool DownloadAlbum(const std::string& name, const std::vector<std::string>& ordered,
                     const Path& temp_path);

 private:
  class ImageFetch;

  bool Cancelled() const { return use_.cancel != nullptr && use_.cancel->load(); }

  UpdateReporter& reporter_;
  HttpClient& http_;
  const Settings& settings_;
  ConnectionUse use_;
  TcpClient socket_;
};

// One album item fetched into `temp_path` (ScanAlbumPages) with a page
// client of its own, so its cookies carry from page to page and never to
// another album.
bool FetchAlbumItem(UpdateReporter& reporter, const Settings& settings, ConnectionUse use, const TUpdateItem& item,
                    const Path& temp_path);

}  // namespace qg
