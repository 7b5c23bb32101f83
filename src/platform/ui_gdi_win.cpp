/*
 * Wraps GDI bitmaps, memory DCs and flicker-free painting in objects, and offers fonts, fills and
 * text drawing to the controls. BufferedPaint begins painting in its constructor and copies the
 * finished picture to the window in its destructor, so drawing has to happen during its lifetime.
 * The drawing helpers restore the DC state they change.
 */
#include "platform/ui_gdi_win.hpp"

#include "platform/ui_window_win.hpp"

namespace qg::ui {

Bitmap::Bitmap(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // On failure the members keep their initial values; bitmap, pixels and size are set only
  // together.
  if (bitmap == nullptr) return;
  bitmap_.Reset(bitmap);
  pixels_ = static_cast<std::uint32_t*>(bits);
  width_ = width;
  height_ = height;
}

MemoryDC::MemoryDC(HBITMAP bitmap, HDC compatible_with)
    : dc_(CreateCompatibleDC(compatible_with)), old_(SelectObject(dc_, bitmap)) {}

MemoryDC::~MemoryDC() {
  // A bitmap selected into a DC cannot be deleted, so it is released before its owner frees it.
  SelectObject(dc_, old_);
  DeleteDC(dc_);
}

BufferedPaint::BufferedPaint(HWND hwnd) : hwnd_(hwnd) {
  BeginPaint(hwnd_, &ps_);
  GetClientRect(hwnd_, &client_);
  // An empty client area still gets a bitmap of at least 1 x 1.
  int w = client_.right > 0 ? client_.right : 1;
  int h = client_.bottom > 0 ? client_.bottom : 1;
  memory_dc_ = CreateCompatibleDC(ps_.hdc);
  bitmap_ = CreateCompatibleBitmap(ps_.hdc, w, h);
  old_bitmap_ = SelectObject(memory_dc_, bitmap_);
}

BufferedPaint::~BufferedPaint() {
  // The order matters: the copy needs both DCs and the bitmap still selected, and EndPaint gives
  // up the window's DC, so it comes last.
  BitBlt(ps_.hdc, 0, 0, client_.right, client_.bottom, memory_dc_, 0, 0, SRCCOPY);
  SelectObject(memory_dc_, old_bitmap_);
  DeleteObject(bitmap_);
  DeleteDC(memory_dc_);
  EndPaint(hwnd_, &ps_);
}

namespace {
HFONT CreateLauncherFont(int pixel_height, bool bold, const wchar_t* face) {
  // A negative height asks for the character height without internal leading: 12 is passed as -12.
  return CreateFontW(-pixel_height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}
}  // namespace

Font MakeFont(int pixel_height, bool bold, const wchar_t* face) {
  return Font(CreateLauncherFont(pixel_height, bold, face));
}

HFONT DefaultFont() {
  // Deliberately never deleted: windows use it until the process ends.
  static HFONT font = [] {
    HFONT created = CreateLauncherFont(12, false, L"宋体");
    return created != nullptr ? created : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }();
  return font;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  COLORREF old = SetBkColor(dc, color);
  // ETO_OPAQUE with no text fills the rect with the background colour, so no brush is needed.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void FillGradient(HDC dc, const RECT& rect, COLORREF from, COLORREF to, bool vertical) {
  TRIVERTEX vertices[2] = {};
  vertices[0].x = rect.left;
  vertices[0].y = rect.top;
  // Vertex colours have 16 bits per channel, so 255 becomes 65280.
  vertices[0].Red = static_cast<COLOR16>(GetRValue(from) << 8);
  vertices[0].Green = static_cast<COLOR16>(GetGValue(from) << 8);
  vertices[0].Blue = static_cast<COLOR16>(GetBValue(from) << 8);
  vertices[1].x = rect.right;
  vertices[1].y = rect.bottom;
  vertices[1].Red = static_cast<COLOR16>(GetRValue(to) << 8);
  vertices[1].Green = static_cast<COLOR16>(GetGValue(to) << 8);
  vertices[1].Blue = static_cast<COLOR16>(GetBValue(to) << 8);
  GRADIENT_RECT gradient{0, 1};
  GdiGradientFill(dc, vertices, 2, &gradient, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

// The rect is a copy: with DT_CALCRECT the measured size would not reach the caller.
void DrawTextGbk(HDC dc, const std::string& gbk, RECT rect, UINT format, COLORREF color, HFONT font) {
  std::wstring text = Wide(gbk);
  HGDIOBJ old_font = SelectObject(dc, font != nullptr ? font : DefaultFont());
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_color = SetTextColor(dc, color);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  SetTextColor(dc, old_color);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
}

}  // namespace qg::ui
