#pragma once
// Which file a launcher may delete at start: the first command-line argument
// names it, and anyone can start the launcher with any argument, so only a
// launcher left behind by a hand-over qualifies.
#include "platform/path.hpp"

namespace qg {

// True when `candidate` is a launcher left behind by a hand-over to
// `launcher_path` (the running launcher):
//  - the backup of a self-replacement: `launcher_path` + ".bak", or
//  - the old copy of a relocation: a file with the same file name in another
//    folder.
// Both paths are full paths with "\" separators; names and folders compare
// without regard to ASCII letter case. Anything else, the running
// launcher itself included, is refused.
bool IsLeftoverLauncher(const Path& launcher_path, const Path& candidate);

}  // namespace qg
