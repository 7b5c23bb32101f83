// qgdrive: inspects and drives the launcher's windows from outside, for the
// Wine tests and the demo. Finds windows by their automation names (see
// platform/ui_names.hpp) and prints what it sees as UTF-8 JSON.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "command_support.hpp"
#include "commands.hpp"

namespace qgdrive {

int RunCommand(const Options& options) {
  struct Entry {
    const wchar_t* name;
    int (*run)(const Options&);
  };
  static const Entry kCommands[] = {
      {L"dump", DumpCommand},     {L"wait", WaitCommand},         {L"msgbox", MessageBoxCommand},
      {L"click", ClickCommand},   {L"type", TypeCommand},         {L"set", SetTextCommand},
      {L"key", KeyCommand},       {L"select-tree", SelectTreeCommand}, {L"close", CloseCommand},
      {L"screenshot", ScreenshotCommand}, {L"select", SelectCommand},
      {L"send", SendCommand},
  };
  for (const Entry& entry : kCommands) {
    if (options.command == entry.name) return entry.run(options);
  }
  std::fputs(kUsage, stderr);
  return Fail(kBadUsage, L"unknown command " + options.command);
}

}  // namespace qgdrive

int wmain(int argc, wchar_t** argv) {
  // JSON goes out as UTF-8 bytes, unchanged.
  _setmode(_fileno(stdout), _O_BINARY);
  qgdrive::Options options;
  std::wstring error;
  if (argc > 1 && (std::wstring(argv[1]) == L"--help" || std::wstring(argv[1]) == L"help")) {
    std::fputs(qgdrive::kUsage, stdout);
    return qgdrive::kDone;
  }
  if (!qgdrive::ParseOptions(argc - 1, argv + 1, options, error)) {
    std::fputs(qgdrive::kUsage, stderr);
    return qgdrive::Fail(qgdrive::kBadUsage, error);
  }
  return qgdrive::RunCommand(options);
}
