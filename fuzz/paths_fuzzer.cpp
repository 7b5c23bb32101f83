// The path checks for names from outside: relative paths from the server
// list and archives, and the leftover launcher named on the command line.
// The input is "launcher path", a newline, then the candidate.
#include <cstdlib>

#include "app/leftover.hpp"
#include "platform/path.hpp"
#include "platform/relative_path.hpp"
#include "support/fuzz_input.hpp"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = qg::fuzz::SplitOn(qg::fuzz::AsText(data, size), "\n", 2);
  const std::string& path = parts.back();
  if (qg::IsContainedRelativePath(path)) {
    // What passes never starts at a root, a share or a drive.
    if (!path.empty() && IsSeparator(path[0])) std::abort();
    if (path.size() >= 2 && path[1] == ':') std::abort();
  }
  if (parts.size() == 2) {
    const qg::Path launcher = qg::PathFromGbk(parts[0]);
    if (qg::IsLeftoverLauncher(launcher, launcher)) std::abort();  // never the running launcher
    qg::IsLeftoverLauncher(launcher, qg::PathFromGbk(parts[1]));
  }
  return 0;
}
