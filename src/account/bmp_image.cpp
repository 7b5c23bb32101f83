/*
 * Assembles a complete bitmap file in memory: 54 header bytes, then the pixel rows from the last
 * to the first. All sizes are worked out before the first byte is written, since the header states
 * them, so the row loop must produce exactly image_bytes.
 */
#include "account/bmp_image.hpp"

namespace qg::account {

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;

void PutU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void PutU32(std::string& out, std::uint32_t value) {
  // Shifting the bytes out low first gives little-endian order whatever the host's own order is.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string EncodeBmp24(int width, int height, const std::uint32_t* pixels) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return {};
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  // Rounds the row up to a multiple of 4: 5 pixels take 15 bytes, (15 + 3) & ~3 = 16, so one
  // padding byte follows.
  const std::uint32_t stride = (w * 3 + 3) & ~3u;
  const std::uint32_t image_bytes = stride * h;

  std::string file;
  file.reserve(kFileHeaderBytes + kInfoHeaderBytes + image_bytes);
  file += "BM";
  // For 2 x 2 pixels the stride is 8, the image 16 and the file 70 bytes.
  PutU32(file, kFileHeaderBytes + kInfoHeaderBytes + image_bytes);
  PutU32(file, 0);  // reserved
  PutU32(file, kFileHeaderBytes + kInfoHeaderBytes);
  PutU32(file, kInfoHeaderBytes);
  PutU32(file, w);
  PutU32(file, h);  // positive: bottom-up rows
  PutU16(file, 1);  // planes
  PutU16(file, 24);
  PutU32(file, 0);  // BI_RGB
  PutU32(file, image_bytes);
  PutU32(file, 2835);  // 72 dpi
  PutU32(file, 2835);
  PutU32(file, 0);
  PutU32(file, 0);

  // The test comes before the decrement, so the unsigned row runs from h - 1 down to 0 inside the
  // loop.
  for (std::uint32_t row = h; row-- > 0;) {
    const std::uint32_t* line = pixels + static_cast<std::size_t>(row) * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      file += static_cast<char>(line[x] & 0xFF);          // blue
      file += static_cast<char>((line[x] >> 8) & 0xFF);   // green
      file += static_cast<char>((line[x] >> 16) & 0xFF);  // red
    }
    file.append(stride - w * 3, '\0');
  }
  return file;
}

}  // namespace qg::account
