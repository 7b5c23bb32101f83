#pragma once
// The commands of qgdrive. Each returns the process exit status.
#include "options.hpp"

namespace qgdrive {

enum ExitStatus { kDone = 0, kFailed = 1, kBadUsage = 2, kNotThere = 3 };

int RunCommand(const Options& options);

// Inspecting (commands_inspect.cpp).
int DumpCommand(const Options& options);
int WaitCommand(const Options& options);
int MessageBoxCommand(const Options& options);
int ScreenshotCommand(const Options& options);

// Acting (commands_act.cpp).
int ClickCommand(const Options& options);
int TypeCommand(const Options& options);
int SetTextCommand(const Options& options);
int KeyCommand(const Options& options);
int SelectTreeCommand(const Options& options);
int CloseCommand(const Options& options);
int SendCommand(const Options& options);

// Choosing (commands_select.cpp).
int SelectCommand(const Options& options);

}  // namespace qgdrive
