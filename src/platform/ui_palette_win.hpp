#pragma once
// The colours of the launcher's windows and dialogs, in one place: status
// texts, progress bars and input fields use these names.
#include <windows.h>

namespace qg::ui {

inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kBlue = RGB(0, 0, 255);
inline constexpr COLORREF kRed = RGB(255, 0, 0);
inline constexpr COLORREF kGreen = RGB(0, 128, 0);        // notices in the dialogs
inline constexpr COLORREF kProgressGreen = RGB(0, 200, 0);  // the current file's bar
inline constexpr COLORREF kLime = RGB(0, 255, 0);
inline constexpr COLORREF kYellow = RGB(255, 255, 0);
inline constexpr COLORREF kLightText = RGB(236, 226, 200);  // labels on the main window's artwork

}  // namespace qg::ui
