#pragma once
// The game settings dialog over the game client's registry key.
#include <windows.h>

namespace qg {

// Creates the dialog owned by `owner` (the main window), loads the stored
// settings, shows it modally and frees it; returns the modal result.
int ShowGameSettings(HWND owner);

}  // namespace qg
