// qgtool make-list: publishes a readable server list.
#include <fstream>
#include <iterator>
#include <sstream>

#include "command.hpp"
#include "list_maker.hpp"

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

  std::ifstream in(paths[0], std::ios::binary);
  if (!in) return Fail("cannot read " + paths[0]);
  std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string published;
  try {
    published = MakePublishedList(plain, markers);
  } catch (const ListError& error) {
    return Fail(paths[0] + ": " + error.what());
  }
  std::ofstream out(paths[1], std::ios::binary | std::ios::trunc);
  out << published;
  out.close();
  if (!out) return Fail("cannot write " + paths[1]);
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("make-list", "PLAIN.xml OUT.xml [--markers]  (encodes a readable server list for publishing)",
           qgtool::RunMakeList);
