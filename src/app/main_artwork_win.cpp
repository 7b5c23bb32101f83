/*
 * Paints the background and button images by writing pixels directly, then drawing lines and text
 * over them with GDI. The background is built from back to front, sky, mountains, shading, frames,
 * title and edge, and later layers cover or blend over earlier ones, so their order matters.
 * Buttons share one plate routine, which takes its colours from a table of looks and leaves the
 * caption or glyph to a callback. GdiFlush ends each drawing, since GDI may batch calls and the
 * pixels must be complete before they are used.
 */
#include "app/main_artwork_win.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace qg {

namespace {

using ui::Bitmap;

// A COLORREF has red in its low byte, a bitmap pixel has blue there: RGB(1, 2, 3) is 0x030201 as a
// COLORREF and 0x010203 as a pixel.
constexpr std::uint32_t Pixel(COLORREF c) {
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}

COLORREF FromPixel(std::uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// Mixes `color` over the pixel with weight `t` (0..1).
void Blend(std::uint32_t& pixel, COLORREF color, double t) {
  pixel = Pixel(ui::Mix(FromPixel(pixel), color, std::clamp(t, 0.0, 1.0)));
}

// A small deterministic generator, so the artwork is the same on every start.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat after a short
    // period, so the lowest eight are dropped from the result.
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // Runs from 0 to 0.99999 and never reaches 1.
  double Unit() { return static_cast<double>(Next() % 100000) / 100000.0; }

 private:
  std::uint32_t state_;
};

// The sky from deep night at the top to a warm glow above the horizon.
COLORREF SkyAt(double t) {
  const COLORREF top = RGB(6, 8, 26);
  const COLORREF middle = RGB(36, 24, 58);
  const COLORREF glow = RGB(126, 62, 48);
  // Both branches give the middle colour at 0.55, so no seam shows. The glow is full at 0.8 and
  // stays so to the bottom.
  if (t < 0.55) return ui::Mix(top, middle, t / 0.55);
  return ui::Mix(middle, glow, std::min(1.0, (t - 0.55) / 0.25));
}

void PaintSky(const Bitmap& bmp) {
  const int w = bmp.width();
  const int h = bmp.height();
  std::uint32_t* px = bmp.pixels();
  for (int y = 0; y < h; ++y) {
    std::uint32_t row = Pixel(SkyAt(static_cast<double>(y) / h));
    std::fill(px + y * w, px + (y + 1) * w, row);
  }
  Noise noise(20240611u);
  for (int i = 0; i < 260; ++i) {
    // Each star takes its column, row and brightness from successive numbers, so adding or moving
    // a call changes every star after it.
    int x = static_cast<int>(noise.Next() % static_cast<std::uint32_t>(w));
    int y = static_cast<int>(noise.Next() % static_cast<std::uint32_t>(h * 6 / 10));
    double bright = 0.35 + 0.65 * noise.Unit();
    Blend(px[y * w + x], RGB(255, 250, 230), bright);
  }
  // A moon with a soft halo.
  const double mx = w * 0.9;
  const double my = h * 0.09;
  const double radius = 22.0;
  for (int y = 0; y < h / 3; ++y) {
    // Only the right half of the top third is visited; a moon or halo reaching beyond it would be
    // cut off.
    for (int x = w / 2; x < w; ++x) {
      double d = std::hypot(x - mx, y - my);
      std::uint32_t& p = px[y * w + x];
      if (d <= radius) {
        // The weight drops below 1 in the last 0.8 pixels, which softens the rim: at distance 21.5
        // it is 0.7.
        Blend(p, RGB(250, 240, 200), std::min(1.0, radius - d + 0.2));
      } else if (d < radius * 4) {
        // The halo fades with the square of the distance, from 0.22 at the rim to nothing at 88
        // pixels; at 55 pixels it is 0.055.
        Blend(p, RGB(200, 190, 160), 0.22 * std::pow(1.0 - (d - radius) / (radius * 3), 2.0));
      }
    }
  }
}

// Three ridges of mountains, the far ones pale, the near ones dark.
void PaintMountains(const Bitmap& bmp) {
  const int w = bmp.width();
  const int h = bmp.height();
  std::uint32_t* px = bmp.pixels();
  struct Ridge {
    double base;  // fraction of the height
    double amplitude;
    double f1, f2, f3;
    COLORREF color;
  };
  // Listed from far to near: each ridge is filled down to the bottom edge, and the next one covers
  // its lower part.
  const Ridge ridges[] = {
      {0.66, 52, 0.011, 0.027, 0.061, RGB(52, 38, 70)},
      {0.76, 44, 0.016, 0.038, 0.083, RGB(30, 22, 42)},
      {0.87, 30, 0.021, 0.049, 0.110, RGB(12, 10, 18)},
  };
  for (const Ridge& r : ridges) {
    for (int x = 0; x < w; ++x) {
      // The sine weights add up to 1, so the line stays within the amplitude of its base: at
      // height 600 the first ridge lies between 344 and 448.
      double top = h * r.base - r.amplitude * (0.55 * std::sin(x * r.f1 + 1.3) + 0.3 * std::sin(x * r.f2 + 0.7) +
                                               0.15 * std::sin(x * r.f3 + 2.1));
      int start = std::max(0, static_cast<int>(top));
      for (int y = start; y < h; ++y) {
        // Slightly lighter near the ridge line, as if lit from the sky.
        double shade = std::min(1.0, (y - top) / 40.0);
        // At the ridge line a quarter of the lighter colour is mixed in; from 40 pixels below it
        // the plain ridge colour remains.
        px[y * w + x] = Pixel(ui::Mix(ui::Mix(r.color, RGB(90, 70, 90), 0.25), r.color, shade));
      }
    }
  }
  // Mist in the valleys.
  for (int y = h * 7 / 10; y < h; ++y) {
    double t = static_cast<double>(y - h * 7 / 10) / (h * 3 / 10);
    // Half a sine wave: the mist starts at nothing, peaks at 0.18 midway and fades out at the
    // bottom, so it has no hard edge.
    double mist = 0.18 * std::sin(t * 3.14159);
    for (int x = 0; x < w; ++x) Blend(px[y * w + x], RGB(120, 110, 140), mist);
  }
}

// Darkens the area of a frame so text and controls read well on it.
void ShadeFrame(const Bitmap& bmp, const RECT& area) {
  std::uint32_t* px = bmp.pixels();
  // Clipped to the bitmap, because a frame enlarged by the caller may reach past its edges and the
  // pixels are written without further checks.
  for (int y = std::max(0L, area.top); y < std::min<LONG>(bmp.height(), area.bottom); ++y) {
    for (int x = std::max(0L, area.left); x < std::min<LONG>(bmp.width(), area.right); ++x) {
      Blend(px[y * bmp.width() + x], RGB(4, 4, 10), 0.72);
    }
  }
}

void FrameLine(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
}

// A gold double frame with small diamonds at the corners.
void DrawFrame(HDC dc, const RECT& area) {
  FrameLine(dc, area, RGB(208, 168, 84));
  RECT inner = area;
  InflateRect(&inner, -2, -2);
  FrameLine(dc, inner, RGB(110, 84, 36));
  HBRUSH gold = CreateSolidBrush(RGB(236, 200, 110));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(120, 90, 40));
  HGDIOBJ old_brush = SelectObject(dc, gold);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // A RECT's right and bottom lie just outside it, so the last column and row are one less.
  const POINT corners[] = {{area.left, area.top}, {area.right - 1, area.top}, {area.left, area.bottom - 1},
                           {area.right - 1, area.bottom - 1}};
  for (const POINT& c : corners) {
    POINT diamond[] = {{c.x, c.y - 5}, {c.x + 5, c.y}, {c.x, c.y + 5}, {c.x - 5, c.y}};
    Polygon(dc, diamond, 4);
  }
  // The old objects go back first, as a brush or pen must not be deleted while selected into a
  // device context.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(gold);
  DeleteObject(pen);
}

// A non-zero text_offset does more than move the caption: DrawButton also leaves out the relief
// line for such a look.
struct ButtonLook {
  COLORREF top;
  COLORREF bottom;
  COLORREF border;
  COLORREF text;
  int text_offset;
};

constexpr ButtonLook kIdle{RGB(112, 78, 28), RGB(58, 36, 12), RGB(214, 172, 84), RGB(255, 228, 160), 0};
constexpr ButtonLook kHot{RGB(164, 118, 40), RGB(88, 58, 18), RGB(255, 216, 122), RGB(255, 255, 224), 0};
// The gradient runs from dark to light, opposite to the idle and hot looks, so the plate appears
// pressed in.
constexpr ButtonLook kDown{RGB(50, 30, 10), RGB(104, 72, 26), RGB(190, 150, 70), RGB(240, 210, 140), 1};
constexpr ButtonLook kDisabled{RGB(72, 72, 72), RGB(44, 44, 44), RGB(110, 110, 110), RGB(140, 140, 140), 0};

// The plate of a button; `draw_face` adds the caption or glyph.
template <typename DrawFace>
ui::SharedBitmap DrawButton(int width, int height, const ButtonLook& look, DrawFace draw_face) {
  auto bmp = std::make_shared<Bitmap>(width, height);
  if (!*bmp) return bmp;
  std::uint32_t* px = bmp->pixels();
  for (int y = 0; y < height; ++y) {
    // A plate one pixel high would otherwise divide by zero.
    double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
    std::fill(px + y * width, px + (y + 1) * width, Pixel(ui::Mix(look.top, look.bottom, t)));
  }
  // A bright line below the top edge gives the plate some relief.
  if (height > 2 && look.text_offset == 0) {
    // This is the second row, without its end pixels; the border drawn later takes those and the
    // first row.
    for (int x = 1; x < width - 1; ++x) Blend(px[width + x], RGB(255, 240, 200), 0.35);
  }
  ui::MemoryDC dc(bmp->handle());
  RECT all{0, 0, width, height};
  FrameLine(dc.get(), all, look.border);
  // The rectangle is moved, not shrunk, so a pressed caption shifts one pixel right and down.
  RECT face{look.text_offset, look.text_offset, width + look.text_offset, height + look.text_offset};
  draw_face(dc.get(), face, look);
  GdiFlush();
  return bmp;
}

}  // namespace

ui::SharedBitmap DrawMainBackground(int width, int height, const std::vector<RECT>& frames, const std::string& title) {
  auto bmp = std::make_shared<Bitmap>(width, height);
  if (!*bmp) return bmp;
  PaintSky(*bmp);
  PaintMountains(*bmp);
  for (const RECT& frame : frames) {
    RECT area = frame;
    // Enlarged by 6 pixels, so that the border lines fall outside the given rectangle. The drawing
    // loop below must use the same margin.
    InflateRect(&area, 6, 6);
    ShadeFrame(*bmp, area);
  }

  ui::MemoryDC dc(bmp->handle());
  // A separate loop after all the shading, so no frame line is darkened by a neighbouring area's
  // shade.
  for (const RECT& frame : frames) {
    RECT area = frame;
    InflateRect(&area, 6, 6);
    DrawFrame(dc.get(), area);
  }
  if (!title.empty()) {
    ui::Font font = ui::MakeFont(22, true);
    // The shadow is drawn first, two pixels right and down, so that the gold text lies over it.
    RECT shadow{26, 20, width / 2, 60};
    ui::DrawTextGbk(dc.get(), title, shadow, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, RGB(0, 0, 0), font.get());
    RECT text{24, 18, width / 2, 58};
    ui::DrawTextGbk(dc.get(), title, text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, RGB(240, 204, 112), font.get());
  }
  // The window has no border of its own: a thin gold edge marks it.
  RECT edge{0, 0, width, height};
  FrameLine(dc.get(), edge, RGB(150, 116, 52));
  GdiFlush();
  return bmp;
}

ui::ButtonImages DrawCaptionButton(const std::string& caption, int width, int height) {
  ui::Font font = ui::MakeFont(12, true);
  // Caption and font are captured by reference, which holds because DrawButton calls the face
  // before it returns.
  auto face = [&caption, &font](HDC dc, const RECT& rect, const ButtonLook& look) {
    RECT shadow = rect;
    OffsetRect(&shadow, 1, 1);
    ui::DrawTextGbk(dc, caption, shadow, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, RGB(20, 12, 4),
                    font.get());
    ui::DrawTextGbk(dc, caption, rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, look.text, font.get());
  };
  // The order is idle, down, hot, disabled, which differs from the order in which the looks are
  // declared.
  return {DrawButton(width, height, kIdle, face), DrawButton(width, height, kDown, face),
          DrawButton(width, height, kHot, face), DrawButton(width, height, kDisabled, face)};
}

ui::ButtonImages DrawGlyphButton(Glyph glyph, int width, int height) {
  auto face = [glyph](HDC dc, const RECT& rect, const ButtonLook& look) {
    HPEN pen = CreatePen(PS_SOLID, 2, look.text);
    HGDIOBJ old = SelectObject(dc, pen);
    const int left = rect.left + 4;
    // One more than on the left, because right is exclusive: in a face 20 wide the glyph spans
    // columns 4 to 15, with four free on either side.
    const int right = rect.right - 5;
    const int top = rect.top + 4;
    const int bottom = rect.bottom - 5;
    if (glyph == Glyph::Minimize) {
      MoveToEx(dc, left, bottom, nullptr);
      LineTo(dc, right + 1, bottom);
    } else {
      MoveToEx(dc, left, top, nullptr);
      // LineTo leaves out its end point, so each stroke aims one pixel further.
      LineTo(dc, right + 1, bottom + 1);
      MoveToEx(dc, right, top, nullptr);
      LineTo(dc, left - 1, bottom + 1);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
  };
  return {DrawButton(width, height, kIdle, face), DrawButton(width, height, kDown, face),
          DrawButton(width, height, kHot, face), DrawButton(width, height, kDisabled, face)};
}

}  // namespace qg
