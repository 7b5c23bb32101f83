#pragma once
// The window messages of the main window, shared with the update thread, a
// second launcher and the game clients. The numbers are fixed by those peers.
namespace qg {

// A second launcher of the same network to the running one (sent): show and
// restore the window.
inline constexpr unsigned int WM_ACTIVATE_INSTANCE = 0x778;
// Update thread to main window. Only our own threads send these: wParam is
// the process's random token, lParam names the pass (see
// update/update_thread_win.hpp); a handler ignores them otherwise.
// Sent at the end of the list step; the window hands over its items.
inline constexpr unsigned int WM_LIST_READY = 0x7E8;
// Sent: a progress value; lParam bits 16-23 the percentage, bits 24-31 the
// bar (1 overall, 0 current file).
inline constexpr unsigned int WM_UPDATE_PROGRESS = 0x7E9;
// Posted at the end of a full pass.
inline constexpr unsigned int WM_UPDATE_DONE = 0x7EA;
// Sent when a downloaded new launcher file is ready; the pass holds its path.
inline constexpr unsigned int WM_SELF_UPDATE = 0x7EB;
// Sent: the number of update items the window holds now.
inline constexpr unsigned int WM_UPDATE_ITEM_COUNT = 0x7EC;
// Main window and game clients, both ways (sent).
inline constexpr unsigned int WM_CLIENT_QUERY = 0x7ED;
// A game client registers with the main window (sent).
inline constexpr unsigned int WM_CLIENT_REGISTER = 0x7F6;

// Kinds of WM_COPYDATA blocks; the kind travels in wParam.
// Update thread to main window: a status text; dwData is the token.
inline constexpr unsigned int CD_STATUS_TEXT = 1000;
inline constexpr unsigned int CD_SERVER_ENTRIES = 1001;
inline constexpr unsigned int CD_WEB_ADDRESSES = 1002;

}  // namespace qg
