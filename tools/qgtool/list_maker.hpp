#pragma once
// Turns a readable server list (plain UTF-8 values) into the document the
// launcher reads: every value the launcher decodes is converted to GBK and
// encoded; everything else stays as written.
#include <stdexcept>
#include <string>

namespace qgtool {

struct ListError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns the published document (UTF-8 declaration; the encoded values are
// ASCII). With `markers` it stands between a "$BEGIN" and an "$END" line, as
// the launcher cuts it out of a web page. Throws ListError naming the place
// of a value that cannot be encoded or of a malformed document.
std::string MakePublishedList(const std::string& plain_xml, bool markers);

}  // namespace qgtool
