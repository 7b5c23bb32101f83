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

namespace {

// Ends in ".exe": the shell starts programs by their extension.
constexpr std::u16string_view kSuccessorSuffix = u".new.exe";

}  // namespace

Path SuccessorPath(const Path& launcher_path) { return launcher_path + Path(kSuccessorSuffix); }

Path TakeOverTarget(const Path& own_path) {
  if (own_path.size() <= kSuccessorSuffix.size()) return Path();
  const Path target = own_path.substr(0, own_path.size() - kSuccessorSuffix.size());
  const std::size_t separator = LastPathSeparator(target);
  if (separator == Path::npos || separator + 1 == target.size()) return Path();
  // Only a program's file is taken over: "game.new.exe" is a launcher's own
  // name, not the successor of a file "game".
  constexpr std::u16string_view kProgramSuffix = u".exe";
  if (target.size() - separator - 1 <= kProgramSuffix.size() ||
      !SameNameNoCase(PathView(target).substr(target.size() - kProgramSuffix.size()), kProgramSuffix)) {
    return Path();
  }
  return SameNameNoCase(own_path, SuccessorPath(target)) ? target : Path();
}

}  // namespace qg
