/*
 * Wraps native Windows controls, and three window classes drawn here, in objects that take byte
 * strings and report user actions through std::function members. Create makes the child window,
 * and calls that send messages to the control need it to have succeeded first. Messages for the
 * window itself pass through HandleMessage, which treats what differs and leaves the rest to
 * Window::HandleMessage. Notifications meant for the parent come back through OnReflected, which
 * gives true and fills `result` when it has dealt with them. Item texts, selections and positions
 * stay in the native control and are asked for by message, while colours, images and layout
 * choices live in members read at paint time.
 */
#include "platform/ui_controls_win.hpp"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "platform/ui_names.hpp"

namespace qg::ui {

namespace {

constexpr wchar_t kLabelClass[] = L"QgLabel";
constexpr wchar_t kPanelClass[] = L"QgPanel";
constexpr wchar_t kPictureClass[] = L"QgPicture";

// Copies `bitmap` into `rect`, stretched when the sizes differ.
void DrawBitmap(HDC dc, const Bitmap& bitmap, const RECT& rect) {
  MemoryDC source(bitmap.handle(), dc);
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  // Equal sizes are copied pixel for pixel. Otherwise the whole bitmap is fitted to the rect
  // without keeping its proportions: 100x50 drawn into 200x200 doubles the width and quadruples
  // the height.
  if (w == bitmap.width() && h == bitmap.height()) {
    BitBlt(dc, rect.left, rect.top, w, h, source.get(), 0, 0, SRCCOPY);
  } else {
    // HALFTONE averages source pixels; the default mode combines dropped rows and columns bit by
    // bit, which spoils colour pictures when shrinking.
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, rect.left, rect.top, w, h, source.get(), 0, 0, bitmap.width(), bitmap.height(), SRCCOPY);
  }
}

// A button's click, reflected back to it: runs `on_click` and gives true
// when `msg` is the click. Enter on a dialog may name a disabled default
// button: no click then. The handler runs from a copy, as it may replace
// itself.
bool ReflectedClick(const Window& button, const std::function<void()>& on_click, UINT msg, WPARAM wp,
                    LRESULT& result) {
  // False leaves the message to the caller: PictureButton goes on to test for its draw request.
  if (msg != WM_COMMAND || HIWORD(wp) != BN_CLICKED) return false;
  if (on_click && button.IsEnabled()) {
    std::function<void()> handler = on_click;
    handler();
  }
  // The click counts as handled even if the button was disabled or has no handler, so it goes no
  // further.
  result = 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Label
// ---------------------------------------------------------------------------

bool Label::Create(Window& parent, const char* name, const Rect& rect, const std::string& text) {
  RegisterOwnClass(kLabelClass);
  // One zero side is enough to ask for automatic size, and FitToText then replaces both sides: a
  // rect of 80x0 does not keep its width of 80. The flag stays set, so later text changes resize
  // the label too.
  auto_size_ = rect.w == 0 || rect.h == 0;
  if (!CreateChild(parent, kLabelClass, name, rect, WS_VISIBLE, 0, text)) return false;
  // Measuring needs the window's DC, so this can only follow a successful CreateChild.
  if (auto_size_) FitToText();
  return true;
}

void Label::SetTextColor(COLORREF color) {
  // The member is what WM_PAINT draws with, so a colour set before Create is kept; the call below
  // needs a window handle.
  color_ = color;
  if (hwnd() != nullptr) {
    SetQgTextColor(hwnd(), color);
    Invalidate();
  }
}

void Label::SetAlign(Align align) {
  align_ = align;
  Invalidate();
}

void Label::SetWordWrap(bool wrap) {
  // Changes how the text is painted, not the size of the window.
  word_wrap_ = wrap;
  Invalidate();
}

void Label::FitToText() {
  std::wstring text = Wide(Text());
  HDC dc = GetDC(hwnd());
  // Text must be measured in the font it is painted with, or the label would cut it off or be too
  // wide. The old font goes back in before the DC is released.
  HGDIOBJ old = SelectObject(dc, font() != nullptr ? font() : DefaultFont());
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT only measures and draws nothing. An empty text would give no height, so a space
  // stands in for it; the width is then forced to 0 below, which leaves a label of no width but
  // one line high.
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);
  SetWindowPos(hwnd(), nullptr, 0, 0, text.empty() ? 0 : r.right, r.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT Label::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      BufferedPaint paint(hwnd());
      HDC dc = paint.dc();
      // What the parent shows behind us: we are transparent.
      Window* parent = FromHandle(GetParent(hwnd()));
      if (parent != nullptr) {
        // The parent paints in its own client coordinates, so the origin is shifted to bring the
        // part under the label into the buffer. For a label at (30, 20) the origin becomes (-30,
        // -20), and the parent's point (30, 20) lands on the buffer's (0, 0).
        Rect at = Bounds();
        RECT behind{at.x, at.y, at.x + at.w, at.y + at.h};
        POINT old_origin;
        SetViewportOrgEx(dc, -at.x, -at.y, &old_origin);
        parent->PaintBackground(dc, behind);
        // The text below is placed in the label's own coordinates, so the shift must be undone
        // first.
        SetViewportOrgEx(dc, old_origin.x, old_origin.y, nullptr);
      } else {
        FillSolid(dc, paint.client(), GetSysColor(COLOR_BTNFACE));
      }
      // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter. Left
      // alignment needs no flag, as DT_LEFT is zero.
      UINT format = DT_NOPREFIX;
      format |= word_wrap_ ? DT_WORDBREAK : DT_SINGLELINE;
      if (align_ == Align::Center) format |= DT_CENTER;
      if (align_ == Align::Right) format |= DT_RIGHT;
      COLORREF color = IsWindowEnabled(hwnd()) ? color_ : GetSysColor(COLOR_GRAYTEXT);
      DrawTextGbk(dc, Text(), paint.client(), format, color, font());
      return 0;
    }
    // WM_PAINT covers the whole client area from a buffer; erasing first would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      // Mouse input goes to what lies behind (dragging the background works
      // over labels too).
      return HTTRANSPARENT;
    case WM_SETTEXT: {
      // The base must store the new text first, because FitToText and the next paint read it back
      // with Text().
      LRESULT result = Window::HandleMessage(msg, wp, lp);
      if (auto_size_) FitToText();
      Invalidate();
      return result;
    }
    // The text colour depends on the enabled state, so a repaint is due; the base still gets the
    // message.
    case WM_ENABLE:
      Invalidate();
      break;
    default:
      break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

// ---------------------------------------------------------------------------
// Picture
// ---------------------------------------------------------------------------

bool Picture::Create(Window& parent, const char* name, const Rect& rect) {
  RegisterOwnClass(kPictureClass);
  // Clipping siblings: the controls placed over the picture keep their pixels.
  return CreateChild(parent, kPictureClass, name, rect, WS_VISIBLE | WS_CLIPSIBLINGS, 0, "");
}

void Picture::SetBitmap(SharedBitmap bitmap) {
  // The picture shares the bitmap with its other holders. A null pointer is fine and brings back
  // the plain background.
  bitmap_ = std::move(bitmap);
  Invalidate();
}

LRESULT Picture::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd(), &ps);
      RECT client;
      GetClientRect(hwnd(), &client);
      // Both the pointer and the bitmap it points to are tested; if either is empty, the client
      // area is filled with the background colour. One of the two branches has to cover
      // everything, since WM_ERASEBKGND is answered without painting.
      if (bitmap_ && *bitmap_) {
        DrawBitmap(dc, *bitmap_, client);
      } else {
        FillSolid(dc, client, background_color());
      }
      EndPaint(hwnd(), &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      // With a handler set, the click ends here and the base does not see it. The handler gets
      // signed client coordinates, and is copied first so that it may replace itself while
      // running.
      if (on_mouse_down) {
        std::function<void(int, int)> handler = on_mouse_down;
        handler(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        return 0;
      }
      break;
    default:
      break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

// ---------------------------------------------------------------------------
// PictureButton
// ---------------------------------------------------------------------------

bool PictureButton::Create(Window& parent, const char* name, const Rect& rect, const std::string& caption) {
  // BS_OWNERDRAW makes Windows ask the parent to paint the button with WM_DRAWITEM, which comes
  // back to OnReflected. The caption is still stored as window text, for use when there is no
  // image.
  return CreateChild(parent, WC_BUTTONW, name, rect, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, caption);
}

void PictureButton::SetImages(ButtonImages images) {
  images_ = std::move(images);
  Invalidate();
}

LRESULT PictureButton::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE:
      // Windows sends WM_MOUSELEAVE only when asked, and one request covers one leave. `hot_`
      // makes the request go out on the first move after entering, not on each move, and the leave
      // message clears it so that the next entry asks again.
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd(), 0};
        TrackMouseEvent(&track);
        Invalidate();
      }
      break;
    case WM_MOUSELEAVE:
      hot_ = false;
      Invalidate();
      break;
    // Without this an owner-drawn button would report BN_DOUBLECLICKED for the second press, which
    // ReflectedClick does not accept.
    case WM_LBUTTONDBLCLK:
      // A quick second click is a click, not a double click.
      return Window::HandleMessage(WM_LBUTTONDOWN, wp, lp);
    case WM_ERASEBKGND:
      return 1;
    default:
      break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

bool PictureButton::OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (ReflectedClick(*this, on_click, msg, wp, result)) return true;
  if (msg == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    const Bitmap* image = images_.idle.get();
    // Disabled wins over pressed, and pressed over hot. A state without an image falls back to
    // idle, not to the next state: a button pressed under the mouse with no `down` image shows
    // idle, even if `hot` is there.
    if ((item->itemState & ODS_DISABLED) != 0) {
      if (images_.disabled) image = images_.disabled.get();
    } else if ((item->itemState & ODS_SELECTED) != 0) {
      if (images_.down) image = images_.down.get();
    } else if (hot_) {
      if (images_.hot) image = images_.hot.get();
    }
    // With no usable image the button is still visible, as a flat face with its caption.
    if (image != nullptr && *image) {
      DrawBitmap(item->hDC, *image, item->rcItem);
    } else {
      FillSolid(item->hDC, item->rcItem, GetSysColor(COLOR_BTNFACE));
      DrawTextGbk(item->hDC, Text(), item->rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE, RGB(0, 0, 0), font());
    }
    // TRUE tells Windows that the draw request was carried out.
    result = TRUE;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Button, GroupBox, Panel
// ---------------------------------------------------------------------------

bool Button::Create(Window& parent, const char* name, const Rect& rect, const std::string& caption) {
  return CreateChild(parent, WC_BUTTONW, name, rect, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, caption);
}

bool Button::OnReflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  return ReflectedClick(*this, on_click, msg, wp, result);
}

bool GroupBox::Create(Window& parent, const char* name, const Rect& rect, const std::string& caption) {
  // WS_EX_CONTROLPARENT lets dialog navigation, such as the Tab key, step into the controls placed
  // inside the group.
  return CreateChild(parent, WC_BUTTONW, name, rect, WS_VISIBLE | BS_GROUPBOX, WS_EX_CONTROLPARENT, caption);
}

LRESULT GroupBox::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) {
    // Forms clip their children, so nothing else paints inside the frame.
    RECT client;
    GetClientRect(hwnd(), &client);
    PaintBackground(reinterpret_cast<HDC>(wp), client);
    return 1;
  }
  return Window::HandleMessage(msg, wp, lp);
}

bool Panel::Create(Window& parent, const char* name, const Rect& rect) {
  RegisterOwnClass(kPanelClass);
  // WS_CLIPCHILDREN keeps the panel's own painting off its children, so they do not flicker when
  // it is redrawn.
  return CreateChild(parent, kPanelClass, name, rect, WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, "");
}

LRESULT Panel::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
    // Standard controls on the panel get its background; forward to the
    // form so it can answer for them the same way.
    HWND parent = GetParent(hwnd());
    // `wp` (the DC) and `lp` (the asking control) go on unchanged, and the brush the parent
    // answers with is handed straight back. Nested panels pass the question upwards one at a time.
    if (parent != nullptr) return SendMessageW(parent, msg, wp, lp);
  }
  return Window::HandleMessage(msg, wp, lp);
}

// ---------------------------------------------------------------------------
// ProgressBar
// ---------------------------------------------------------------------------

bool ProgressBar::Create(Window& parent, const char* name, const Rect& rect) {
  if (!CreateChild(parent, PROGRESS_CLASSW, name, rect, WS_VISIBLE, 0, "")) return false;
  // With a range of 0 to 100 the native position is a percentage, which Paint relies on when it
  // works out the filled width.
  SendMessageW(hwnd(), PBM_SETRANGE32, 0, 100);
  return true;
}

void ProgressBar::SetColors(COLORREF from, COLORREF to, COLORREF empty) {
  from_ = from;
  to_ = to;
  empty_ = empty;
  Invalidate();
}

void ProgressBar::SetSegments(int segments) {
  // Zero or less means an undivided bar. One looks the same, as gaps are only drawn between
  // segments.
  segments_ = std::max(0, segments);
  Invalidate();
}

void ProgressBar::SetPosition(int percent) {
  // Values out of range are pulled to the nearest end, so 140 becomes 100. Before Create there is
  // nowhere to keep the value, and the call does nothing.
  if (hwnd() != nullptr) SendMessageW(hwnd(), PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
}

int ProgressBar::Position() const {
  return hwnd() != nullptr ? static_cast<int>(SendMessageW(hwnd(), PBM_GETPOS, 0, 0)) : 0;
}

void ProgressBar::Paint(HDC dc, const RECT& rect) {
  // Painting goes from back to front: empty colour, clipped gradient, gaps, and last the frame
  // along the outer edge that `inner` leaves free.
  FillSolid(dc, rect, empty_);
  RECT inner = rect;
  InflateRect(&inner, -1, -1);
  const int width = inner.right - inner.left;
  // Multiplying before dividing keeps the precision: an inner width of 200 at 37 percent gives
  // 7400 / 100 = 74 pixels. A narrow bar can round to 0, as 50 pixels at 1 percent do, and then no
  // gradient is drawn.
  const int filled = width * std::clamp(Position(), 0, 100) / 100;
  if (filled > 0 && inner.bottom > inner.top) {
    // The gradient spans the whole bar, so the colour at a point tells how far
    // along it is; only the filled part is shown.
    HRGN clip = CreateRectRgn(inner.left, inner.top, inner.left + filled, inner.bottom);
    // The DC takes a copy of the region, so the handle still belongs to this method and is deleted
    // below.
    SelectClipRgn(dc, clip);
    FillGradient(dc, inner, from_, to_, false);
    if (segments_ > 0) {
      // Gaps of two pixels between the segments.
      for (int i = 1; i < segments_; ++i) {
        // Each boundary is computed from the full width, so rounding errors do not add up. With
        // left 1, width 200 and four segments, the first is at 1 + 200 / 4 = 51, and the gap
        // covers pixels 50 and 51.
        int x = inner.left + width * i / segments_;
        RECT gap{x - 1, inner.top, x + 1, inner.bottom};
        FillSolid(dc, gap, empty_);
      }
    }
    // The clip must go before the frame is drawn, or the frame would show only around the filled
    // part.
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  // A thin frame in a darkened end colour.
  HBRUSH frame = CreateSolidBrush(Mix(to_, RGB(0, 0, 0), 0.6));
  FrameRect(dc, &rect, frame);
  DeleteObject(frame);
}

LRESULT ProgressBar::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      BufferedPaint paint(hwnd());
      Paint(paint.dc(), paint.client());
      return 0;
    }
    // Here the caller supplies the DC in `wp`, so the bar is drawn straight into it, without the
    // BeginPaint cycle.
    case WM_PRINTCLIENT: {
      RECT client;
      GetClientRect(hwnd(), &client);
      Paint(reinterpret_cast<HDC>(wp), client);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    // The native control takes the new value first, because Paint reads it back through
    // Position(). The whole bar is then redrawn, with no erase, since Paint covers it all.
    case PBM_SETPOS:
    case PBM_DELTAPOS:
    case PBM_STEPIT:
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      LRESULT result = Window::HandleMessage(msg, wp, lp);
      InvalidateRect(hwnd(), nullptr, FALSE);
      return result;
    }
    default:
      break;
  }
  return Window::HandleMessage(msg, wp, lp);
}

// ---------------------------------------------------------------------------
// TreeView
// ---------------------------------------------------------------------------

bool TreeView::Create(Window& parent, const char* name, const Rect& rect) {
  // TVS_SHOWSELALWAYS keeps the selected item marked while another control has the focus.
  return CreateChild(parent, WC_TREEVIEWW, name, rect,
                     WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0,
                     "");
}

void TreeView::SetColors(COLORREF background, COLORREF text) {
  // The native control paints only behind the items; this copy is for the border ring filled in
  // WM_NCPAINT.
  background_color_ = background;
  SendMessageW(hwnd(), TVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
  SendMessageW(hwnd(), TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
  SendMessageW(hwnd(), TVM_SETLINECOLOR, 0, static_cast<LPARAM>(text));
  SetQgTextColor(hwnd(), text);
  // The ring lies outside the client area, where an ordinary invalidation does not reach.
  // SWP_FRAMECHANGED makes Windows work out and repaint the frame, with size, place and order left
  // alone.
  SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TreeView::SetIndent(int pixels) { SendMessageW(hwnd(), TVM_SETINDENT, static_cast<WPARAM>(pixels), 0); }

void TreeView::SetInnerBorder(int pixels) {
  // A negative border counts as none. The new value takes effect only when WM_NCCALCSIZE runs
  // again, which the SWP_FRAMECHANGED below brings about.
  inner_border_ = std::max(0, pixels);
  SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HTREEITEM TreeView::AddItem(HTREEITEM parent, const std::string& text, LPARAM data) {
  // The insert structure wants a writable pointer, hence a local string. The tree copies the text
  // during the call, so the string may go away afterwards.
  std::wstring wide = Wide(text);
  TVINSERTSTRUCTW insert{};
  // A null parent puts the item at the top level. It is added after its siblings, and `data` can
  // be read back with ItemData.
  insert.hParent = parent != nullptr ? parent : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = wide.data();
  insert.item.lParam = data;
  return reinterpret_cast<HTREEITEM>(SendMessageW(hwnd(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void TreeView::Clear() {
  // Deleting items can move the selection and raise change notifications on the way. While this
  // flag is set, OnReflected allows each change unasked and does not run on_selection_changed, so
  // handlers are not called about items that are being removed.
  clearing_ = true;
  SendMessageW(hwnd(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  clearing_ = false;
}

void TreeView::Expand(HTREEITEM item) { SendMessageW(hwnd(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); }

LPARAM TreeView::ItemData(HTREEITEM item) const {
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  // Zero also stands for a failed lookup, so a caller cannot tell that from an item stored with
  // zero.
  if (!SendMessageW(hwnd(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return 0;
  return tv.lParam;
}

HTREEITEM TreeView::Selection() const {
  return reinterpret_cast<HTREEITEM>(SendMessageW(hwnd(), TVM_GETNEXTITEM, TVGN_CARET, 0));
}

HTREEITEM TreeView::ParentOf(HTREEITEM item) const {
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(hwnd(), TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
}

int TreeView::Level(HTREEITEM item) const {
  int level = 0;
  // Counts the steps up to the top: 0 for a top-level item, 2 for a grandchild of one.
  for (HTREEITEM p = ParentOf(item); p != nullptr; p = ParentOf(p)) ++level;
  return level;
}

LRESULT TreeView::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (inner_border_ > 0) {
    if (msg == WM_NCCALCSIZE) {
      // The base first takes off the frame and scroll bars; what it leaves in the rect is the
      // client area, which is then narrowed by the border.
      LRESULT result = Window::HandleMessage(msg, wp, lp);
      // The message has two forms: with `wp` set, `lp` points to a parameter block whose first
      // rect counts, otherwise to a single rect.
      RECT* client = wp != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
      // The inset is held to half the shorter side so that the client area cannot turn inside out.
      // With a border of 8 and a client of 100x10, half is 5, and the result is 90x0 instead of a
      // height of -6.
      const int half = static_cast<int>(std::min(client->right - client->left, client->bottom - client->top) / 2);
      const int inset = std::min(inner_border_, std::max(0, half));
      InflateRect(client, -inset, -inset);
      return result;
    }
    if (msg == WM_NCPAINT) {
      LRESULT result = Window::HandleMessage(msg, wp, lp);
      // The blank ring between the frame (scroll bars included) and the items.
      RECT window;
      GetWindowRect(hwnd(), &window);
      RECT client;
      GetClientRect(hwnd(), &client);
      // Brings the client rect into the coordinates of the window DC, whose origin is the window's
      // corner. With the window at (100, 50) on screen and the client at (110, 60), it starts at
      // (10, 10), and a border of 8 makes the ring start at (2, 2).
      MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
      OffsetRect(&client, -window.left, -window.top);
      RECT ring = client;
      InflateRect(&ring, inner_border_, inner_border_);
      HDC dc = GetWindowDC(hwnd());
      // Without this exclusion the fill would wipe out the items, as the ring rect includes the
      // client area.
      ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
      FillSolid(dc, ring, background_color_);
      ReleaseDC(hwnd(), dc);
      return result;
    }
  }
  return Window::HandleMessage(msg, wp, lp);
}

bool TreeView::OnReflected(UINT msg, WPARAM, LPARAM lp, LRESULT& result) {
  if (msg != WM_NOTIFY) return false;
  const auto* header = reinterpret_cast<const NMHDR*>(lp);
  switch (header->code) {
    // Both the wide and the ANSI codes are accepted. Only the item handle is read, and it sits at
    // the same place in either structure.
    case TVN_SELCHANGINGW:
    case TVN_SELCHANGINGA: {
      const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lp);
      bool allow = clearing_ || !on_selection_changing || on_selection_changing(change->itemNew.hItem);
      // The answer is reversed for Windows: TRUE refuses the change. A change is allowed during
      // Clear or when no handler is set; otherwise the handler decides.
      result = allow ? FALSE : TRUE;
      return true;
    }
    case TVN_SELCHANGEDW:
    case TVN_SELCHANGEDA: {
      const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lp);
      if (!clearing_ && on_selection_changed) {
        std::function<void(HTREEITEM)> handler = on_selection_changed;
        handler(change->itemNew.hItem);
      }
      result = 0;
      return true;
    }
    case NM_CUSTOMDRAW: {
      auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(lp);
      if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        // Windows sends the per-item stage only if it is asked for here, so trees without
        // `item_color` skip that work.
        result = item_color ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
      } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        auto item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
        if (item_color) {
          // An empty answer keeps the colour the tree has chosen. Setting `clrText` is enough: the
          // control still draws the item itself.
          if (std::optional<COLORREF> color = item_color(item, draw->iLevel)) draw->clrText = *color;
        }
        result = CDRF_DODEFAULT;
      } else {
        result = CDRF_DODEFAULT;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Edit and Memo
// ---------------------------------------------------------------------------

bool Edit::Create(Window& parent, const char* name, const Rect& rect, const std::string& text) {
  // ES_AUTOHSCROLL lets the text run past the width of the box. Memo leaves it out, so its lines
  // wrap instead.
  return CreateWithStyle(parent, name, rect, text, ES_AUTOHSCROLL);
}

bool Edit::CreateWithStyle(Window& parent, const char* name, const Rect& rect, const std::string& text, DWORD style) {
  return CreateChild(parent, WC_EDITW, name, rect, WS_VISIBLE | WS_TABSTOP | style, WS_EX_CLIENTEDGE, text);
}

// Zero does not forbid input: the edit control takes it as its own largest limit, and negative
// values end up the same. The limit holds for what the user enters, not for text set by the
// program.
void Edit::SetMaxLength(int chars) { SendMessageW(hwnd(), EM_SETLIMITTEXT, static_cast<WPARAM>(std::max(0, chars)), 0); }

// A zero character turns masking off.
void Edit::SetPasswordChar(wchar_t ch) {
  SendMessageW(hwnd(), EM_SETPASSWORDCHAR, ch, 0);
  Invalidate();
}

void Edit::SetReadOnly(bool read_only) { SendMessageW(hwnd(), EM_SETREADONLY, read_only ? TRUE : FALSE, 0); }

void Edit::SetColors(COLORREF text, COLORREF background) {
  has_colors_ = true;
  text_color_ = text;
  background_color_ = background;
  // The brush is handed to Windows in answer to each colour request and must outlive that call, so
  // the object keeps it. OnReflected answers those requests only after this method has run.
  background_brush_.Reset(CreateSolidBrush(background));
  SetQgTextColor(hwnd(), text);
  Invalidate();
}

void Edit::SelectAll() { SendMessageW(hwnd(), EM_SETSEL, 0, -1); }

LRESULT Edit::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CHAR && key_filter) {
    auto ch = static_cast<wchar_t>(wp);
    std::function<bool(wchar_t&)> filter = key_filter;
    // False drops the character. The filter takes it by reference and may replace it: if it turns
    // 'a' into 'A', the control receives 'A'. Backspace and other control characters arrive as
    // WM_CHAR too, so a filter has to let through those it wants to keep working.
    if (!filter(ch)) return 0;
    if (hwnd() == nullptr) return 0;  // the filter closed the window
    wp = ch;
  }
  if (msg == WM_GETDLGCODE && key_filter && lp != 0) {
    // Let Enter reach the key filter instead of the dialog's default button.
    const MSG* key = reinterpret_cast<const MSG*>(lp);
    if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
      // The flag is added to the base's answer, so the other keys the control asks for stay as
      // they were. With no key filter, Enter is left to the dialog.
      return Window::HandleMessage(msg, wp, lp) | DLGC_WANTMESSAGE;
    }
  }
  return Window::HandleMessage(msg, wp, lp);
}

bool Edit::OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg == WM_COMMAND) {
    // Starts empty, so a notification with no case below runs nothing, yet it is still reported as
    // handled.
    std::function<void()> handler;
    switch (HIWORD(wp)) {
      case EN_CHANGE: handler = on_change; break;
      case EN_SETFOCUS: handler = on_enter; break;
      case EN_KILLFOCUS: handler = on_exit; break;
      default: break;
    }
    if (handler) handler();
    result = 0;
    return true;
  }
  // A read-only or disabled edit asks with WM_CTLCOLORSTATIC, so both messages are needed to keep
  // the colours in those states.
  if ((msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC) && has_colors_) {
    HDC dc = reinterpret_cast<HDC>(wp);
    ::SetTextColor(dc, text_color_);
    // This colours the cells behind the characters; the returned brush fills the rest of the box.
    // Both must match, or the text would stand on stripes.
    SetBkColor(dc, background_color_);
    result = reinterpret_cast<LRESULT>(background_brush_.get());
    (void)lp;
    return true;
  }
  return false;
}

bool Memo::Create(Window& parent, const char* name, const Rect& rect, const std::string& text) {
  // ES_WANTRETURN makes Enter start a new line in a dialog instead of pressing the default button.
  return CreateWithStyle(parent, name, rect, text, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL);
}

void Memo::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Breaks go between lines and not after the last: "a" and "b" become "a\r\nb". An empty list
    // clears the memo.
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  SetText(text);
}

void Memo::AppendLine(const std::string& line) {
  // The break goes in front of the new line, and only if there is text already, so the memo
  // neither starts nor ends with an extra one.
  std::wstring wide = Wide((GetWindowTextLengthW(hwnd()) > 0 ? "\r\n" : "") + line);
  int end = GetWindowTextLengthW(hwnd());
  // An empty selection at the end turns the replace below into an insertion there. FALSE keeps it
  // out of the undo buffer.
  SendMessageW(hwnd(), EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(hwnd(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
}

// ---------------------------------------------------------------------------
// ComboBox
// ---------------------------------------------------------------------------

bool ComboBox::Create(Window& parent, const char* name, const Rect& rect) {
  // The window height includes the dropped-down list.
  Rect with_list = rect;
  with_list.h = rect.h + 200;
  if (!CreateChild(parent, WC_COMBOBOXW, name, with_list, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
                   "")) {
    return false;
  }
  // The closed box takes the height asked for (the edit part is 6 pixels less).
  if (rect.h > 6) SendMessageW(hwnd(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), rect.h - 6);
  return true;
}

int ComboBox::AddItem(const std::string& text) {
  std::wstring wide = Wide(text);
  // Gives the index of the new item, or a negative value on failure. The box is not sorted, so
  // items stay in the order they were added.
  return static_cast<int>(SendMessageW(hwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

void ComboBox::Clear() { SendMessageW(hwnd(), CB_RESETCONTENT, 0, 0); }

int ComboBox::Count() const { return static_cast<int>(SendMessageW(hwnd(), CB_GETCOUNT, 0, 0)); }

// An index of -1 clears the selection. Windows sends no CBN_SELCHANGE for this message, so
// on_change runs for the user's choices and not for this call.
void ComboBox::SetSelection(int index) { SendMessageW(hwnd(), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

int ComboBox::Selection() const { return static_cast<int>(SendMessageW(hwnd(), CB_GETCURSEL, 0, 0)); }

std::string ComboBox::ItemText(int index) const {
  LRESULT len = SendMessageW(hwnd(), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len == CB_ERR) return {};
  // The reported length leaves out the terminator that CB_GETLBTEXT writes: "abc" reports 3, needs
  // 4, and is cut back to 3 afterwards.
  std::wstring buf(static_cast<std::size_t>(len) + 1, L'\0');
  SendMessageW(hwnd(), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<std::size_t>(len));
  return Gbk(buf);
}

bool ComboBox::OnReflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  if (msg == WM_COMMAND && HIWORD(wp) == CBN_SELCHANGE) {
    if (on_change) {
      std::function<void()> handler = on_change;
      handler();
    }
    result = 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// CheckListBox
// ---------------------------------------------------------------------------

bool CheckListBox::Create(Window& parent, const char* name, const Rect& rect, bool border) {
  // LBS_HASSTRINGS makes the list keep the texts although it is owner-drawn, which leaves the item
  // data free for the check and disabled flags.
  if (!CreateChild(parent, WC_LISTBOXW, name, rect,
                   WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                       LBS_NOINTEGRALHEIGHT,
                   border ? WS_EX_CLIENTEDGE : 0, "")) {
    return false;
  }
  SetItemHeight(16);
  return true;
}

int CheckListBox::AddItem(const std::string& text, bool checked) {
  std::wstring wide = Wide(text);
  auto index = static_cast<int>(SendMessageW(hwnd(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
  // On failure the index is negative and there is no item to set flags on.
  if (index >= 0) SetFlags(index, checked ? kCheckListChecked : 0);
  return index;
}

void CheckListBox::Clear() { SendMessageW(hwnd(), LB_RESETCONTENT, 0, 0); }

int CheckListBox::Count() const { return static_cast<int>(SendMessageW(hwnd(), LB_GETCOUNT, 0, 0)); }

LPARAM CheckListBox::Flags(int index) const {
  LRESULT data = SendMessageW(hwnd(), LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  // LB_ERR is -1, with all bits set, and would read as both checked and disabled. Giving 0 makes a
  // bad index read as unchecked and enabled.
  return data == LB_ERR ? 0 : static_cast<LPARAM>(data);
}

void CheckListBox::SetFlags(int index, LPARAM flags) {
  SendMessageW(hwnd(), LB_SETITEMDATA, static_cast<WPARAM>(index), flags);
  RECT item;
  // Only the changed row is redrawn; a bad index has no rect, and nothing happens.
  if (SendMessageW(hwnd(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
    InvalidateRect(hwnd(), &item, TRUE);
  }
}

void CheckListBox::SetChecked(int index, bool checked) {
  // Changes one bit and leaves the disabled flag as it was. This does not run on_check_changed;
  // only Toggle does.
  LPARAM flags = Flags(index);
  SetFlags(index, checked ? (flags | kCheckListChecked) : (flags & ~kCheckListChecked));
}

bool CheckListBox::IsChecked(int index) const { return (Flags(index) & kCheckListChecked) != 0; }

void CheckListBox::SetItemEnabled(int index, bool enabled) {
  LPARAM flags = Flags(index);
  SetFlags(index, enabled ? (flags & ~kCheckListDisabled) : (flags | kCheckListDisabled));
}

bool CheckListBox::IsItemEnabled(int index) const { return (Flags(index) & kCheckListDisabled) == 0; }

void CheckListBox::SetItemHeight(int pixels) {
  SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, pixels);
  Invalidate();
}

void CheckListBox::Toggle(int index) {
  // The range test also covers the -1 that LB_GETCURSEL gives when nothing is selected.
  if (index < 0 || index >= Count() || !IsItemEnabled(index) || !IsEnabled()) return;
  SetChecked(index, !IsChecked(index));
  if (on_check_changed) {
    std::function<void(int)> handler = on_check_changed;
    handler(index);
  }
}

LRESULT CheckListBox::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
    // The item is looked up before the base acts on the click, so it is the one under the mouse
    // when the click arrived. A double click is passed on as a plain press, so two quick clicks
    // toggle twice.
    LRESULT hit = SendMessageW(hwnd(), LB_ITEMFROMPOINT, 0, lp);
    LRESULT result = Window::HandleMessage(WM_LBUTTONDOWN, wp, lp);
    // The sensitive strip follows the row height between 16 and 20 pixels: rows of 10 or 16 give
    // 16, rows of 30 give 20. The box drawn below ends 15 pixels from the left, so it is within
    // the strip.
    int item_height = static_cast<int>(SendMessageW(hwnd(), LB_GETITEMHEIGHT, 0, 0));
    // Only a click on the check box toggles; the text just selects.
    if (HIWORD(hit) == 0 && GET_X_LPARAM(lp) < std::max(16, std::min(item_height, 20))) Toggle(LOWORD(hit));
    return result;
  }
  // Handled here in full, because a list box would otherwise use the typed character to search for
  // an item.
  if (msg == WM_CHAR && wp == L' ') {
    Toggle(static_cast<int>(SendMessageW(hwnd(), LB_GETCURSEL, 0, 0)));
    return 0;
  }
  return Window::HandleMessage(msg, wp, lp);
}

bool CheckListBox::OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg == WM_CTLCOLORLISTBOX) {
    // The list shows the background of the window it sits on.
    Window* parent = FromHandle(GetParent(hwnd()));
    COLORREF background = parent != nullptr ? parent->background_color() : GetSysColor(COLOR_BTNFACE);
    SetBkColor(reinterpret_cast<HDC>(wp), background);
    // The stock DC_BRUSH takes its colour from the DC, so there is no brush to create, keep or
    // delete.
    SetDCBrushColor(reinterpret_cast<HDC>(wp), background);
    result = reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    return true;
  }
  if (msg != WM_DRAWITEM) return false;
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
  Window* parent = FromHandle(GetParent(hwnd()));
  COLORREF background = parent != nullptr ? parent->background_color() : GetSysColor(COLOR_BTNFACE);
  FillSolid(item->hDC, item->rcItem, background);
  // An empty list can still ask to be drawn, with an item number of -1; it then gets only the
  // background.
  if (static_cast<int>(item->itemID) >= 0) {
    const int index = static_cast<int>(item->itemID);
    const bool enabled = IsItemEnabled(index) && IsEnabled();
    const int box = 13;
    // Centres the box in the row: with a height of 16, (16 - 13) / 2 = 1, so it starts one pixel
    // below the top.
    const int top = item->rcItem.top + (item->rcItem.bottom - item->rcItem.top - box) / 2;
    RECT check{item->rcItem.left + 2, top, item->rcItem.left + 2 + box, top + box};
    UINT state = DFCS_BUTTONCHECK | DFCS_FLAT;
    if (IsChecked(index)) state |= DFCS_CHECKED;
    if (!enabled) state |= DFCS_INACTIVE;
    DrawFrameControl(item->hDC, &check, DFC_BUTTON, state);
    RECT text = item->rcItem;
    text.left = check.right + 4;
    LRESULT len = SendMessageW(hwnd(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // An error or an empty text still gets room for one character, then shrinks to an empty
    // string.
    std::wstring buf(len > 0 ? static_cast<std::size_t>(len) + 1 : 1, L'\0');
    SendMessageW(hwnd(), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
    // The highlight shows only while the list has the focus, and covers just the text, not the
    // whole row.
    const bool selected = (item->itemState & ODS_SELECTED) != 0 && GetFocus() == hwnd();
    if (selected) {
      SIZE size{};
      // The mark must fit the text as drawn, so it is measured in the same font. A text 40 pixels
      // wide gets a mark from 1 pixel before it to 2 after it, cut at the row's right edge.
      HGDIOBJ old = SelectObject(item->hDC, font() != nullptr ? font() : DefaultFont());
      GetTextExtentPoint32W(item->hDC, buf.c_str(), static_cast<int>(buf.size()), &size);
      SelectObject(item->hDC, old);
      RECT mark{text.left - 1, text.top + 1, std::min(text.right, text.left + size.cx + 2), text.bottom - 1};
      FillSolid(item->hDC, mark, GetSysColor(COLOR_HIGHLIGHT));
    }
    // Disabled comes first, so such an item keeps its grey text even when selected.
    COLORREF color = !enabled ? GetSysColor(COLOR_GRAYTEXT)
                              : (selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
    DrawTextGbk(item->hDC, Gbk(buf), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, color, font());
  }
  result = TRUE;
  return true;
}

// ---------------------------------------------------------------------------
// TrackBar
// ---------------------------------------------------------------------------

bool TrackBar::Create(Window& parent, const char* name, const Rect& rect, bool ticks) {
  // TBS_FIXEDLENGTH is what allows SetThumbLength to have an effect.
  DWORD style = WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_FIXEDLENGTH | (ticks ? TBS_AUTOTICKS : TBS_NOTICKS);
  if (!CreateChild(parent, TRACKBAR_CLASSW, name, rect, style, 0, "")) return false;
  // Starts from the position the control really has, so that the first notification is for a real
  // move.
  last_position_ = Position();
  return true;
}

void TrackBar::SetRange(int min, int max) {
  // Only the second message redraws, once both ends are set. Narrowing the range can move the
  // thumb: at 80 with a new maximum of 50 it goes to 50, and NotifyIfMoved then reports that to
  // on_change.
  SendMessageW(hwnd(), TBM_SETRANGEMIN, FALSE, min);
  SendMessageW(hwnd(), TBM_SETRANGEMAX, TRUE, max);
  NotifyIfMoved();
}

void TrackBar::SetPosition(int pos) {
  SendMessageW(hwnd(), TBM_SETPOS, TRUE, pos);
  // A position set by the program also runs on_change, but only if it differs from the last one
  // reported.
  NotifyIfMoved();
}

int TrackBar::Position() const { return static_cast<int>(SendMessageW(hwnd(), TBM_GETPOS, 0, 0)); }

void TrackBar::SetPageSize(int size) { SendMessageW(hwnd(), TBM_SETPAGESIZE, 0, size); }

void TrackBar::SetThumbLength(int pixels) { SendMessageW(hwnd(), TBM_SETTHUMBLENGTH, static_cast<WPARAM>(pixels), 0); }

void TrackBar::NotifyIfMoved() {
  int pos = Position();
  if (pos == last_position_) return;
  // Stored before the handler runs. If the handler calls SetPosition, the comparison uses the
  // current value, and setting the same position again does not call it once more.
  last_position_ = pos;
  if (on_change) {
    std::function<void()> handler = on_change;
    handler();
  }
}

bool TrackBar::OnReflected(UINT msg, WPARAM, LPARAM, LRESULT& result) {
  if (msg != WM_HSCROLL && msg != WM_VSCROLL) return false;
  // One drag sends many scroll messages, some without a move. Comparing positions reduces them to
  // one call for each real change.
  NotifyIfMoved();
  result = 0;
  return true;
}

// ---------------------------------------------------------------------------
// TabStrip
// ---------------------------------------------------------------------------

bool TabStrip::Create(Window& parent, const char* name, const Rect& rect) {
  // WS_CLIPSIBLINGS keeps the strip from painting over the sibling controls laid on top of it.
  return CreateChild(parent, WC_TABCONTROLW, name, rect, WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, "");
}

int TabStrip::AddTab(const std::string& text) {
  std::wstring wide = Wide(text);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = wide.data();
  // The current count, used as the insert index, puts the tab at the end: with three tabs the new
  // one gets index 3.
  int count = static_cast<int>(SendMessageW(hwnd(), TCM_GETITEMCOUNT, 0, 0));
  return static_cast<int>(
      SendMessageW(hwnd(), TCM_INSERTITEMW, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&item)));
}

// This message raises no TCN_SELCHANGE, so on_change does not run for it.
void TabStrip::SetSelection(int index) { SendMessageW(hwnd(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0); }

int TabStrip::Selection() const { return static_cast<int>(SendMessageW(hwnd(), TCM_GETCURSEL, 0, 0)); }

bool TabStrip::OnReflected(UINT msg, WPARAM, LPARAM lp, LRESULT& result) {
  if (msg != WM_NOTIFY) return false;
  const auto* header = reinterpret_cast<const NMHDR*>(lp);
  if (header->code != static_cast<UINT>(TCN_SELCHANGE)) return false;
  // The notification comes after the switch, so the handler can already read the new tab with
  // Selection().
  if (on_change) {
    std::function<void()> handler = on_change;
    handler();
  }
  result = 0;
  return true;
}

}  // namespace qg::ui
