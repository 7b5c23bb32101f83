#pragma once
// One thin class per kind of control. Each control is created into a parent
// Window with its automation name, place and text; handlers are plain
// std::function members, called on the UI thread.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_gdi_win.hpp"
#include "platform/ui_window_win.hpp"

namespace qg::ui {

// Text on the parent's background: transparent over a picture (the parent's
// PaintBackground shows through), in a colour of its own. A rect with zero
// width or height sizes the label to its text, also when the text changes.
class Label : public Window {
 public:
  enum class Align { Left, Center, Right };
  bool Create(Window& parent, const char* name, const Rect& rect, const std::string& text);
  void SetTextColor(COLORREF color);
  COLORREF text_color() const { return color_; }
  void SetAlign(Align align);
  void SetWordWrap(bool wrap);

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void FitToText();
  COLORREF color_ = RGB(0, 0, 0);
  Align align_ = Align::Left;
  bool word_wrap_ = false;
  bool auto_size_ = false;
};

// A picture: shows a bitmap (stretched to the control) and reports mouse
// presses, e.g. to drag a borderless window by its background.
class Picture : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect);
  void SetBitmap(SharedBitmap bitmap);
  const SharedBitmap& bitmap() const { return bitmap_; }
  std::function<void(int x, int y)> on_mouse_down;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  SharedBitmap bitmap_;
};

// Images of a picture button; missing ones fall back to `idle`. The images
// carry the caption; the window text is the caption as well, for automation.
struct ButtonImages {
  SharedBitmap idle;
  SharedBitmap down;
  SharedBitmap hot;  // the "up" image, shown while the mouse is over it
  SharedBitmap disabled;
};

// An owner-drawn BUTTON that shows images, so BM_CLICK and the keyboard work
// as on any button.
class PictureButton : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect, const std::string& caption);
  void SetImages(ButtonImages images);
  std::function<void()> on_click;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  ButtonImages images_;
  bool hot_ = false;
};

// A standard push button.
class Button : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect, const std::string& caption);
  std::function<void()> on_click;

 protected:
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

// A frame with a caption; controls created into it are its children and
// take places relative to it.
class GroupBox : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect, const std::string& caption);

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A plain container (a page of a tab strip).
class Panel : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect);

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A progress bar (msctls_progress32, range 0..100, so PBM_GETPOS reads the
// percentage) painted by us: a gradient from `from` (left) to `to` (right)
// over the filled part, optionally in segments.
class ProgressBar : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect);
  void SetColors(COLORREF from, COLORREF to, COLORREF empty = RGB(0, 0, 0));
  void SetSegments(int segments);  // 0: one continuous bar
  void SetPosition(int percent);
  int Position() const;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Paint(HDC dc, const RECT& rect);
  COLORREF from_ = RGB(0, 0, 0);
  COLORREF to_ = RGB(0, 255, 0);
  COLORREF empty_ = RGB(0, 0, 0);
  int segments_ = 0;
};

// A SysTreeView32 with colours, an inner border and hooks for selection and
// per-item text colours. Item data (LPARAM) is the caller's.
class TreeView : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect);
  void SetColors(COLORREF background, COLORREF text);
  void SetIndent(int pixels);
  void SetInnerBorder(int pixels);  // blank frame inside the control, in the background colour

  HTREEITEM AddItem(HTREEITEM parent, const std::string& text, LPARAM data = 0);
  void Clear();
  void Expand(HTREEITEM item);
  LPARAM ItemData(HTREEITEM item) const;
  HTREEITEM Selection() const;
  HTREEITEM ParentOf(HTREEITEM item) const;

  // Return false to refuse a change of the selection (TVN_SELCHANGING).
  std::function<bool(HTREEITEM new_item)> on_selection_changing;
  std::function<void(HTREEITEM new_item)> on_selection_changed;
  // Text colour of one item, or nothing for the tree's colour.
  std::function<std::optional<COLORREF>(HTREEITEM item, int level)> item_color;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  int Level(HTREEITEM item) const;
  bool clearing_ = false;  // no selection hooks while all items go
  int inner_border_ = 0;
  COLORREF background_color_ = GetSysColor(COLOR_WINDOW);
};

// A single-line edit. Colours apply to text and background; the key filter
// sees each typed character (WM_CHAR) and may change it or drop it
// (return false), and it also sees Enter ('\r').
class Edit : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect, const std::string& text = "");
  void SetMaxLength(int chars);  // 0: no limit
  void SetPasswordChar(wchar_t ch);
  void SetReadOnly(bool read_only);
  void SetColors(COLORREF text, COLORREF background);
  void SelectAll();

  std::function<bool(wchar_t& ch)> key_filter;
  std::function<void()> on_change;
  std::function<void()> on_enter;  // got the focus
  std::function<void()> on_exit;   // lost the focus

 protected:
  bool CreateWithStyle(Window& parent, const char* name, const Rect& rect, const std::string& text, DWORD style);
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  bool has_colors_ = false;
  COLORREF text_color_ = 0;
  Brush background_brush_;
  COLORREF background_color_ = 0;
};

// A multi-line edit with a vertical scroll bar; lines end with CR LF.
class Memo : public Edit {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect, const std::string& text = "");
  void SetLines(const std::vector<std::string>& lines);
  void AppendLine(const std::string& line);
};

// A drop-down list that cannot be typed into.
class ComboBox : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect);
  int AddItem(const std::string& text);
  void Clear();
  int Count() const;
  void SetSelection(int index);  // -1: none
  int Selection() const;
  std::string ItemText(int index) const;
  std::function<void()> on_change;

 protected:
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

// An owner-drawn list box whose items carry check marks; items can be
// disabled. The check state lives in each item's data (ui_names.hpp), so a
// driver reads it with LB_GETITEMDATA. A click on an item's check box, or
// the space bar on the selected item, toggles it (a driver can send
// LB_SETCURSEL and then WM_CHAR ' ').
class CheckListBox : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect, bool border = true);
  int AddItem(const std::string& text, bool checked = false);
  void Clear();
  int Count() const;
  void SetChecked(int index, bool checked);
  bool IsChecked(int index) const;
  void SetItemEnabled(int index, bool enabled);
  bool IsItemEnabled(int index) const;
  void SetItemHeight(int pixels);
  std::function<void(int index)> on_check_changed;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  void Toggle(int index);
  LPARAM Flags(int index) const;
  void SetFlags(int index, LPARAM flags);
};

// A horizontal track bar. on_change runs whenever the position changes, by
// the user or by SetPosition.
class TrackBar : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect, bool ticks = false);
  void SetRange(int min, int max);
  void SetPosition(int pos);  // clamped to the range by the control
  int Position() const;
  void SetPageSize(int size);
  void SetThumbLength(int pixels);
  std::function<void()> on_change;

 protected:
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

 private:
  void NotifyIfMoved();
  int last_position_ = 0;
};

// A strip of tabs without pages of its own (pages are Panels shown by the
// handler). on_change runs when the user picks a tab, not on SetSelection.
class TabStrip : public Window {
 public:
  bool Create(Window& parent, const char* name, const Rect& rect);
  int AddTab(const std::string& text);
  void SetSelection(int index);
  int Selection() const;
  std::function<void()> on_change;

 protected:
  bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

}  // namespace qg::ui
