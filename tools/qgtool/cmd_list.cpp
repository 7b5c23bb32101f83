// qgtool make-list: publishes a readable server list.
#include <optional>
#include <string>

#include "command.hpp"
#include "list_maker.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"

namespace qgtool {
namespace {

int RunMakeList(const Args& args) {
  std::vector<std::string> paths;
  bool markers = false;
  for (const std::string& arg : args) {
    // The flag may stand anywhere among the arguments. Everything else counts as a path, in the
    // order input then output, and a count other than two leads to the usage text.
    if (arg == "--markers") markers = true;
    else paths.push_back(arg);
  }
  if (paths.size() != 2) return Fail("usage: qgtool make-list PLAIN.xml OUT.xml [--markers]");

  std::string error;
  const std::optional<std::string> plain = qg::fs::ReadWholeFile(qg::PathFromUtf8(paths[0]), qg::fs::kNoSizeLimit, &error);
  if (!plain) return Fail(qg::enc::GbkToUtf8(error));  // the launcher's error texts are GBK

  std::string published;
  try {
    // The list is built fully in memory before the output is touched, so a ListError leaves an
    // earlier published file in place.
    published = MakePublishedList(*plain, markers);
  } catch (const ListError& error) {
    // Here `error` is the exception, which hides the string of the same name declared above.
    return Fail(paths[0] + ": " + error.what());
  }
  if (!qg::fs::WriteFileAtomic(qg::PathFromUtf8(paths[1]), published, &error)) return Fail(qg::enc::GbkToUtf8(error));
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("make-list", "PLAIN.xml OUT.xml [--markers]  (encodes a readable server list for publishing)",
           qgtool::RunMakeList);
