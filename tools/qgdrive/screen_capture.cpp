/*
 * Copies pixels out of GDI device contexts into plain vectors and writes them as BMP files. Screen
 * areas and drawn icons both pass through ReadPixels, so both come out in the same form, top row
 * first with the high byte cleared, and can be compared value for value. When a bitmap cannot be
 * made or copied the result is an empty Pixels, not an error, and SaveBmp answers such a result
 * with false.
 */
#include "screen_capture.hpp"

#include <cstdio>

namespace qgdrive {

namespace {

// Copies a device context area into 32-bit top-down pixels.
Pixels ReadPixels(HDC source, int x, int y, int width, int height) {
  Pixels pixels;
  // Stops an inverted or empty rectangle: a negative height would also turn over the row order
  // chosen below.
  if (width <= 0 || height <= 0) return pixels;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY)) {
      // GDI may still hold the blit in its batch, so it must finish before the program reads the
      // section's memory directly.
      GdiFlush();
      const auto* data = static_cast<const std::uint32_t*>(bits);
      pixels.width = width;
      pixels.height = height;
      pixels.bgrx.assign(data, data + static_cast<size_t>(width) * height);
      // The fourth byte carries no colour and its content is not dependable; clearing it turns
      // 0xFF123456 into 0x00123456, so equal colours are equal numbers.
      for (auto& p : pixels.bgrx) p &= 0xFFFFFF;
    }
    // A bitmap cannot be deleted while a device context has it selected, so the old one goes back
    // first.
    SelectObject(memory, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  return pixels;
}

}  // namespace

Pixels CaptureScreen(const RECT& rect) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return {};
  Pixels pixels = ReadPixels(screen, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  ReleaseDC(nullptr, screen);
  return pixels;
}

Pixels RenderIcon(HICON icon, int width, int height) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return {};
  HDC memory = CreateCompatibleDC(screen);
  // Made for the screen and not for `memory`: a new memory context holds a monochrome bitmap, and
  // a bitmap compatible with it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  Pixels pixels;
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, width, height};
    // The fill must come before the icon, whose transparent parts leave the pixels below them as
    // they are.
    FillRect(memory, &all, GetSysColorBrush(COLOR_3DFACE));
    DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    pixels = ReadPixels(memory, 0, 0, width, height);
    SelectObject(memory, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

bool SaveBmp(const std::wstring& path, const Pixels& pixels) {
  if (pixels.empty()) return false;
  // BMP rows take a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3 gives
  // 16.
  const int row = (pixels.width * 3 + 3) & ~3;
  const DWORD image_size = static_cast<DWORD>(row) * pixels.height;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + image_size;
  info.biSize = sizeof info;
  info.biWidth = pixels.width;
  info.biHeight = pixels.height;  // bottom-up, the form every viewer reads
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = image_size;

  FILE* out = _wfopen(path.c_str(), L"wb");
  if (out == nullptr) return false;
  bool ok = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&info, sizeof info, 1, out) == 1;
  // The pixel loop writes only width * 3 bytes, so the padding at the end keeps these zeros in
  // each row.
  std::vector<unsigned char> line(static_cast<size_t>(row), 0);
  for (int y = pixels.height - 1; ok && y >= 0; --y) {
    for (int x = 0; x < pixels.width; ++x) {
      std::uint32_t p = pixels.bgrx[static_cast<size_t>(y) * pixels.width + x];
      line[x * 3 + 0] = static_cast<unsigned char>(p & 0xFF);
      line[x * 3 + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);
      line[x * 3 + 2] = static_cast<unsigned char>((p >> 16) & 0xFF);
    }
    ok = fwrite(line.data(), line.size(), 1, out) == 1;
  }
  // Closing flushes buffered data and can fail on a full disk, so it counts towards the result; it
  // stands first so that the file is closed even after a failed write.
  return fclose(out) == 0 && ok;
}

}  // namespace qgdrive
