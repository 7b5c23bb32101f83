#pragma once
#include <string>

#include "platform/path.hpp"

namespace qg {

// True when `dir` (ending in "\") holds the fifteen data files of a game
// client, and with `with_pack` also "Resource\Data\Prguse.pak". Never fails.
bool CheckClientDir(const Path& dir, bool with_pack);

}  // namespace qg
