#include "app/web_link.hpp"

#include "core/text_cut.hpp"

namespace qg {

bool IsWebAddress(const std::string& address) {
  for (const std::string scheme : {"http://", "https://"}) {
    if (address.size() > scheme.size() && EqualNoCase(address.substr(0, scheme.size()), scheme)) return true;
  }
  return false;
}

}  // namespace qg
