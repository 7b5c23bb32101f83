#include "app/leftover.hpp"

#include "platform/gbk_path.hpp"

namespace qg {

namespace {

unsigned char LowerAsciiByte(unsigned char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
}

// Equal without regard to the case of ASCII letters. The second byte of a
// double-byte GBK character can look like a letter (0x41..0x5A): it is
// compared exactly, so two different characters never match.
bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (IsGbkLeadByte(a[i]) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (LowerAsciiByte(x) != LowerAsciiByte(y)) return false;
  }
  return true;
}

}  // namespace

bool IsLeftoverLauncher(const std::string& launcher_path, const std::string& candidate) {
  const std::size_t own_separator = LastPathSeparator(launcher_path);
  const std::size_t separator = LastPathSeparator(candidate);
  if (own_separator == std::string::npos || separator == std::string::npos) return false;
  const std::string own_name = launcher_path.substr(own_separator + 1);
  const std::string name = candidate.substr(separator + 1);
  if (own_name.empty() || name.empty()) return false;

  if (SameTextNoCase(candidate, launcher_path + ".bak")) return true;

  const std::string own_folder = launcher_path.substr(0, own_separator);
  const std::string folder = candidate.substr(0, separator);
  return SameTextNoCase(name, own_name) && !SameTextNoCase(folder, own_folder);
}

}  // namespace qg
