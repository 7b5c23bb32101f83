#pragma once
// Windows bitmap files (.bmp) of screen pictures: 24 bits per pixel,
// bottom-up rows padded to 4 bytes, no compression, no palette.
#include <cstdint>
#include <string>

namespace qg::account {

// The whole file for a `width` x `height` picture whose pixels are given
// top row first as 0x00RRGGBB words. Empty when a side is not positive.
std::string EncodeBmp24(int width, int height, const std::uint32_t* pixels);

}  // namespace qg::account
