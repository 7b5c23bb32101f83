// qgtool: the network operator's tool. Texts on the command line and on the
// console are UTF-8; the launcher's own texts are GBK.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command.hpp"

namespace qgtool {
namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "qgtool: %s\n", message.c_str());
  return 1;
}
}  // namespace qgtool

int main(int argc, char** argv) {
  // The UnRAR library turns the archive's wide names into file names by the
  // locale: UTF-8, like every other name this tool writes.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  auto& commands = qgtool::Registry();
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
  if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
    std::printf("usage: qgtool COMMAND [ARGS]\n");
    for (const auto& c : commands) std::printf("  qgtool %s %s\n", c.name, c.usage);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : commands) {
    if (!std::strcmp(argv[1], c.name)) return c.run(qgtool::Args(argv + 2, argv + argc));
  }
  return qgtool::Fail(std::string("unknown command '") + argv[1] + "' (try qgtool help)");
}
