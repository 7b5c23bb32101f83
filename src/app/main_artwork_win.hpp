#pragma once
// The main window's artwork, drawn at start-up with GDI: a night landscape
// with framed areas for the server tree, the web page and the status line,
// and the picture buttons with their captions drawn in.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ui_controls_win.hpp"
#include "platform/ui_gdi_win.hpp"

namespace qg {

// The background of `width` x `height` with a frame around each rectangle
// of `frames` (client coordinates) and `title` at the top left.
ui::SharedBitmap DrawMainBackground(int width, int height, const std::vector<RECT>& frames, const std::string& title);

// A caption button: idle, down, hot and disabled images.
ui::ButtonImages DrawCaptionButton(const std::string& caption, int width, int height);

enum class Glyph { Minimize, Close };
// A small window button with a glyph instead of a caption.
ui::ButtonImages DrawGlyphButton(Glyph glyph, int width, int height);

}  // namespace qg
