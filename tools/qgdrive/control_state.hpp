#pragma once
// What a window or control shows, written as JSON: name, class, text, state,
// place, and the state particular to its kind (progress, items, selection).
#include <windows.h>

#include "json_writer.hpp"
#include "message_box.hpp"
#include "window_search.hpp"

namespace qgdrive {

// One named control; its rect is relative to its parent's client area.
void WriteControl(JsonWriter& json, const NamedWindow& control);

// A named top-level window with all its named controls.
void WriteTopLevel(JsonWriter& json, const NamedWindow& top);

// A dialog of a launcher process; message boxes with caption, text, icon
// and buttons.
void WriteDialog(JsonWriter& json, HWND dialog, const Deadline& icon_deadline);
void WriteMessageBox(JsonWriter& json, const MessageBoxInfo& box);

}  // namespace qgdrive
