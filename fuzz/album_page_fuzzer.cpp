// Album pages and the ordering of their pictures: pages are separated by
// "\n=PAGE=\n". The listing stays bounded and the order respects the numbers.
#include <cstdlib>

#include "support/fuzz_input.hpp"
#include "update/album_download.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qg::AlbumListing listing;
  for (const std::string& page : qg::fuzz::SplitOn(qg::fuzz::AsText(data, size), "\n=PAGE=\n", 8)) {
    qg::ReadAlbumPage(page, listing);
  }
  if (listing.names.size() != listing.addresses.size()) std::abort();
  if (listing.names.size() > static_cast<std::size_t>(qg::kMaxAlbumPicture) + 1) std::abort();
  std::vector<std::string> ordered;
  const bool whole = qg::OrderAlbumImages(listing.names, listing.addresses, ordered);
  if (ordered.size() > static_cast<std::size_t>(qg::kMaxAlbumPicture)) std::abort();
  if (whole && ordered.size() != listing.names.size()) std::abort();
  return 0;
}
