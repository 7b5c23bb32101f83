#pragma once
// Pixels from the screen, as the user sees them: the way to learn what a
// window of another process shows (its device context is out of reach).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qgdrive {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> bgrx;  // rows top to bottom, 0x00RRGGBB

  bool empty() const { return bgrx.empty(); }
};

// The pixels of a screen rectangle; empty when nothing can be captured.
Pixels CaptureScreen(const RECT& rect);

// Draws an icon the way a static control shows it, on the background colour
// of dialogs, at the given size.
Pixels RenderIcon(HICON icon, int width, int height);

// Writes a 24-bit BMP file. False when the file cannot be written.
bool SaveBmp(const std::wstring& path, const Pixels& pixels);

}  // namespace qgdrive
