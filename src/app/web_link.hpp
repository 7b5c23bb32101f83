#pragma once
// Addresses from the server list that the launcher hands to the system's
// browser. The list is outside input: only web addresses qualify, never a
// program, a file or another URL scheme the shell would act on.
#include <string>

namespace qg {

// True for an address beginning with "http://" or "https://" (any letter
// case) followed by something.
bool IsWebAddress(const std::string& address);

}  // namespace qg
