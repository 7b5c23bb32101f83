#include "app/leftover.hpp"

namespace qg {

bool IsLeftoverLauncher(const Path& launcher_path, const Path& candidate) {
  const std::size_t own_separator = LastPathSeparator(launcher_path);
  const std::size_t separator = LastPathSeparator(candidate);
  if (own_separator == Path::npos || separator == Path::npos) return false;
  const Path own_name = launcher_path.substr(own_separator + 1);
  const Path name = candidate.substr(separator + 1);
  if (own_name.empty() || name.empty()) return false;

  if (SameNameNoCase(candidate, launcher_path + u".bak")) return true;
  if (SameNameNoCase(candidate, SuccessorPath(launcher_path))) return true;

  const Path own_folder = launcher_path.substr(0, own_separator);
  const Path folder = candidate.substr(0, separator);
  return SameNameNoCase(name, own_name) && !SameNameNoCase(folder, own_folder);
}

Path SuccessorPath(const Path& launcher_path) { return launcher_path + u".new.exe"; }

Path TakeOverTarget(const Path& own_path, const Path& argument) {
  const std::size_t separator = LastPathSeparator(argument);
  if (separator == Path::npos || separator + 1 == argument.size()) return Path();
  return SameNameNoCase(own_path, SuccessorPath(argument)) ? argument : Path();
}

}  // namespace qg
