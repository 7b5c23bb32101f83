#pragma once
// The system's own text for a Win32 error code (GBK), for messages and the
// log: "The system cannot find the file specified." or, when the system has
// no text for it, "system error N".
#include <windows.h>

#include <string>

namespace qg::win {

std::string Win32ErrorText(DWORD code);

}  // namespace qg::win
