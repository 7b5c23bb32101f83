#pragma once
// RAII owners of GDI objects and the few drawing helpers the controls share.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/owned_handle_win.hpp"

namespace qg::ui {

// Owns one GDI object (HBITMAP, HFONT, HBRUSH, HPEN, HRGN) and deletes it.
template <typename Handle>
using GdiObject = win::Owned<Handle, win::DeleteGdiObject>;

using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;

// A 32-bit top-down DIB section with direct access to its pixels (BGRA words).
class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height);
  Bitmap(Bitmap&&) noexcept = default;
  Bitmap& operator=(Bitmap&&) noexcept = default;

  HBITMAP handle() const { return bitmap_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  explicit operator bool() const { return static_cast<bool>(bitmap_); }
  // Row-major pixels, 0x00RRGGBB; valid while the bitmap lives. GdiFlush()
  // before touching them after GDI drew into the bitmap.
  std::uint32_t* pixels() const { return pixels_; }

 private:
  GdiObject<HBITMAP> bitmap_;
  std::uint32_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

using SharedBitmap = std::shared_ptr<const Bitmap>;

// A memory DC with a bitmap selected; restores and deletes on destruction.
class MemoryDC {
 public:
  explicit MemoryDC(HBITMAP bitmap, HDC compatible_with = nullptr);
  ~MemoryDC();
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Paints into an off-screen bitmap of the window's client size and copies it
// to the screen at the end of the scope, so controls never flicker. Use it in
// WM_PAINT only.
class BufferedPaint {
 public:
  explicit BufferedPaint(HWND hwnd);
  ~BufferedPaint();
  BufferedPaint(const BufferedPaint&) = delete;
  BufferedPaint& operator=(const BufferedPaint&) = delete;
  HDC dc() const { return memory_dc_; }
  const RECT& client() const { return client_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  RECT client_{};
  HDC memory_dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
};

// The launcher's font: "宋体" with a character height of `pixel_height`.
Font MakeFont(int pixel_height = 12, bool bold = false, const wchar_t* face = L"宋体");
// One shared instance of MakeFont(12), alive for the whole process.
HFONT DefaultFont();

// Fills `rect` with a vertical (top to bottom) or horizontal gradient.
void FillGradient(HDC dc, const RECT& rect, COLORREF from, COLORREF to, bool vertical);
void FillSolid(HDC dc, const RECT& rect, COLORREF color);

// Draws GBK text in `rect` with the given DrawText flags.
void DrawTextGbk(HDC dc, const std::string& gbk, RECT rect, UINT format, COLORREF color, HFONT font);

inline COLORREF Mix(COLORREF a, COLORREF b, double t) {
  auto lerp = [t](int x, int y) { return static_cast<BYTE>(x + (y - x) * t + 0.5); };
  return RGB(lerp(GetRValue(a), GetRValue(b)), lerp(GetGValue(a), GetGValue(b)), lerp(GetBValue(a), GetBValue(b)));
}

}  // namespace qg::ui
