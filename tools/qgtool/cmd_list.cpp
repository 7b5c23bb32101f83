// qgtool make-list: publishes a readable server list.
#include <optional>
#include <string>

#include "command.hpp"
#include "list_maker.hpp"
#include "platform/fs.hpp"

namespace qgtool {
namespace {

int RunMakeList(const Args& args) {
  std::vector<std::string> paths;
  bool markers = false;
  for (const std::string& arg : args) {
    if (arg == "--markers") markers = true;
    else paths.push_back(arg);
  }
  if (paths.size() != 2) return Fail("usage: qgtool make-list PLAIN.xml OUT.xml [--markers]");

  std::string error;
  const std::optional<std::string> plain = qg::fs::ReadWholeFile(paths[0], qg::fs::kNoSizeLimit, &error);
  if (!plain) return Fail(error);

  std::string published;
  try {
    published = MakePublishedList(*plain, markers);
  } catch (const ListError& error) {
    return Fail(paths[0] + ": " + error.what());
  }
  if (!qg::fs::WriteFileAtomic(paths[1], published, &error)) return Fail(error);
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("make-list", "PLAIN.xml OUT.xml [--markers]  (encodes a readable server list for publishing)",
           qgtool::RunMakeList);
