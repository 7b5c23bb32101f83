#include "account/bmp_image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qg::account {
namespace {

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(BmpImage, HeadersAndBottomUpPaddedRows) {
  // 2 x 2: top row red, blue; bottom row green, white.
  const std::uint32_t pixels[] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};
  const std::string file = EncodeBmp24(2, 2, pixels);
  const std::size_t stride = 8;  // 6 bytes of pixels padded to 8
  ASSERT_EQ(file.size(), 54 + 2 * stride);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(U32At(file, 2), file.size());
  EXPECT_EQ(U32At(file, 10), 54u);  // pixel data offset
  EXPECT_EQ(U32At(file, 18), 2u);   // width
  EXPECT_EQ(U32At(file, 22), 2u);   // height, positive: bottom-up
  EXPECT_EQ(static_cast<unsigned char>(file[28]), 24);  // bits per pixel
  EXPECT_EQ(U32At(file, 30), 0u);  // no compression
  // The first row in the file is the bottom row, in blue-green-red order.
  EXPECT_EQ(file.substr(54, stride), std::string("\x00\xFF\x00\xFF\xFF\xFF\x00\x00", 8));
  EXPECT_EQ(file.substr(54 + stride, stride), std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8));
}

TEST(BmpImage, EmptyPictureGivesNoFile) {
  const std::uint32_t pixel = 0;
  EXPECT_EQ(EncodeBmp24(0, 5, &pixel), "");
  EXPECT_EQ(EncodeBmp24(5, -1, &pixel), "");
}

}  // namespace
}  // namespace qg::account
