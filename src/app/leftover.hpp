#pragma once
// Which file a launcher may delete at start: the first command-line argument
// names it, and anyone can start the launcher with any argument, so only a
// launcher left behind by a hand-over qualifies.
#include "platform/path.hpp"

namespace qg {

// True when `candidate` is a launcher left behind by a hand-over to
// `launcher_path` (the running launcher):
//  - the backup of a self-replacement by an earlier release:
//    `launcher_path` + ".bak",
//  - a new launcher that was put beside this one and never took over (see
//    SuccessorPath), or
//  - the old copy of a relocation: a file with the same file name in another
//    folder.
// Both paths are full paths with "\" separators; names and folders compare
// without regard to ASCII letter case. Anything else, the running
// launcher itself included, is refused.
bool IsLeftoverLauncher(const Path& launcher_path, const Path& candidate);

// A self-update puts the new launcher whole beside the running one under this
// name and starts it with the launcher's path as its argument; the new one
// moves itself onto that path once the old one has ended. The name ends in
// ".exe" because the shell starts programs by their extension.
Path SuccessorPath(const Path& launcher_path);

// The launcher's path that a launcher started as `own_path` (a full path
// with "\" separators) takes over: `own_path` without its ".new.exe", in
// any letter case, when it is a successor's name (that of a file whose name
// ends in ".exe", as a launcher's does); else empty. A successor takes over
// whether it was started by the self-update (with that path as its
// argument) or later by a shortcut that a successor which could not take
// over in time pointed at itself.
Path TakeOverTarget(const Path& own_path);

}  // namespace qg
