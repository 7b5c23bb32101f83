/*
 * Tests how an address begins, and passes a page on only if the list was complete too.
 */
#include "app/web_link.hpp"

#include "core/text_cut.hpp"

namespace qg {

bool IsWebAddress(const std::string& address) {
  for (const std::string scheme : {"http://", "https://"}) {
    if (address.size() > scheme.size() && EqualNoCase(address.substr(0, scheme.size()), scheme)) return true;
  }
  return false;
}

std::string PageAfterParse(bool list_complete, const std::string& loginframe) {
  return list_complete && IsWebAddress(loginframe) ? loginframe : std::string();
}

}  // namespace qg
