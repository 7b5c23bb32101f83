#pragma once
// Publishes a file as a photo album the way the launcher's album channel
// reads one: every picture is an image that carries one piece of the file
// behind a head, and the album's pages list each picture's name and image
// address.
//
// Layout written into a folder that a web server serves as <base>:
//   <folder>/index.html     page 0 (the album address <base> itself; serve it
//                           for <base> with try_files, or let the server
//                           redirect <base> to <base>/)
//   <folder>/index/<k>      page k, k >= 1 (address <base>/index/<k>)
//   <folder>/img/<name>_<n>.jpg   picture n, n from 1
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qgalbum {

struct AlbumError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct AlbumPicture {
  std::string name;     // "<name>_<n>.jpg"
  std::string address;  // the image's address, plain slashes
};

// One album image: a 54-byte head (a bitmap file header and the start of its
// info header; the launcher does not read it), Total and PieceLen as 32-bit
// little-endian values, then the piece.
std::string MakeAlbumImage(std::int32_t total, std::int32_t piece_len, const std::string& piece);

// The images that carry `file`: every one but the last carries 511216 bytes.
// Throws AlbumError for an empty file or one of 2 GB or more.
std::vector<std::string> MakeAlbumImages(const std::string& file);

// The album's pages (GBK HTML), `per_page` pictures to a page, each listed as
// "picture_name":"<name>","img_src_auto":"<address with "/" written "\/">",
// and the next-page link "下一页" on every page but the last.
std::vector<std::string> MakeAlbumPages(const std::vector<AlbumPicture>& pictures, std::size_t per_page);

struct AlbumOptions {
  std::string base_url;       // the album address, e.g. "http://127.0.0.1/album"
  std::string name = "patch";  // picture names are <name>_<n>.jpg
  std::size_t per_page = 3;
  bool shuffle = false;        // list the pictures in a shuffled order
  unsigned shuffle_seed = 1;
};

// Writes the album of `file` into `folder` (layout above). Gives the pictures
// in the order the pages list them. Throws AlbumError on failure.
std::vector<AlbumPicture> WriteAlbum(const std::string& file, const std::string& folder,
                                     const AlbumOptions& options);

// Writes `bytes` to `path`, creating its folders; throws AlbumError.
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace qgalbum
