#pragma once
// The window messages of the main window, shared with the update thread, a
// second launcher and the game clients. The numbers are fixed by those peers.
namespace qg {

// A second launcher of the same network to the running one (sent): show and
// restore the window.
inline constexpr unsigned int WM_ACTIVATE_INSTANCE = 0x778;
// Update thread to main window (sent) at the end of its list step.
inline constexpr unsigned int WM_LIST_READY = 0x7E8;
// Update thread to main window (sent): wParam percentage (low byte),
// lParam 1 for the overall bar, 0 for the current-file bar.
inline constexpr unsigned int WM_UPDATE_PROGRESS = 0x7E9;
// Update thread to main window (posted) at the end of a full pass.
inline constexpr unsigned int WM_UPDATE_DONE = 0x7EA;
// Update thread to main window (sent): lParam is the address of the
// NUL-terminated GBK path of a downloaded new launcher file.
inline constexpr unsigned int WM_SELF_UPDATE = 0x7EB;
// Main window and game clients, both ways (sent).
inline constexpr unsigned int WM_CLIENT_QUERY = 0x7ED;
// A game client registers with the main window (sent).
inline constexpr unsigned int WM_CLIENT_REGISTER = 0x7F6;

// Kinds of WM_COPYDATA blocks; the kind travels in wParam.
inline constexpr unsigned int CD_STATUS_TEXT = 1000;
inline constexpr unsigned int CD_SERVER_ENTRIES = 1001;
inline constexpr unsigned int CD_WEB_ADDRESSES = 1002;

}  // namespace qg
