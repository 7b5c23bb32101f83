#pragma once
// qgtool's subcommands register themselves: each command file defines one
// QG_COMMAND and main() dispatches on the first argument.
#include <string>
#include <vector>

namespace qgtool {

using Args = std::vector<std::string>;  // the arguments after the command name
using CommandFn = int (*)(const Args& args);

struct Command {
  const char* name;
  const char* usage;  // one line, shown by "qgtool help"
  CommandFn run;
};

bool RegisterCommand(const Command& command);

// Prints "qgtool: <message>" to stderr and returns the exit code 1.
int Fail(const std::string& message);

}  // namespace qgtool

#define QG_CONCAT_INNER(a, b) a##b
#define QG_CONCAT(a, b) QG_CONCAT_INNER(a, b)
#define QG_COMMAND(name, usage, fn) \
  static const bool QG_CONCAT(qg_registered_, __LINE__) = ::qgtool::RegisterCommand({name, usage, fn})
