#pragma once
// Entry points of the three account dialogs. Each creates its dialog owned by
// `owner` (the application window), shows it modally for the gate at
// `address`:`port` (the gate that answered the status probe) and frees it.
#include <windows.h>

#include <cstdint>
#include <string>

namespace qg {

// The three dialogs, as the main window's account buttons name them.
enum class AccountDialog { kRegister, kChangePass, kLostPass };


void OpenRegisterDialog(HWND owner, const std::string& address, std::uint16_t port);
void OpenChangePassDialog(HWND owner, const std::string& address, std::uint16_t port);
void OpenLostPassDialog(HWND owner, const std::string& address, std::uint16_t port);

}  // namespace qg
