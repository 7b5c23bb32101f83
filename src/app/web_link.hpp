#pragma once
// Addresses from the server list that the launcher hands to the system's
// browser. The list is outside input: only web addresses qualify, never a
// program, a file or another URL scheme the shell would act on.
#include <string>

namespace qg {

// True for an address beginning with "http://" or "https://" (any letter
// case) followed by something.
bool IsWebAddress(const std::string& address);

// The page the embedded browser goes to after a parse of the server list:
// the list's Loginframe address once the whole list was read and when it is
// a web address; empty (the browser stays where it is) otherwise. A file,
// share or script address would start local or network file access.
std::string PageAfterParse(bool list_complete, const std::string& loginframe);

}  // namespace qg
