#pragma once
// What the commands share: reporting, and finding the one window a command
// acts on.
#include <optional>
#include <string>

#include "json_writer.hpp"
#include "messaging.hpp"
#include "options.hpp"
#include "window_search.hpp"

namespace qgdrive {

// Prints a message to stderr (as "qgdrive: ...") and returns `status`.
int Fail(int status, const std::wstring& message);

// Writes the JSON document and a line break to stdout.
void Print(const JsonWriter& json);

Scope ScopeOf(const Options& options);

// Waits until exactly one window named `name` exists in the scope (visible
// ones win over hidden ones) and its top-level window is ready. On failure
// `error` says why and `status` is set.
std::optional<NamedWindow> WaitForOne(const std::wstring& name, const Scope& scope, const Deadline& deadline,
                                      int& status, std::wstring& error);

// Checks the operand count; on a mismatch prints the usage error.
bool NeedOperands(const Options& options, size_t count, const wchar_t* usage, int& status);

}  // namespace qgdrive
