/*
 * Turns a name given on the command line into a single window, and results into output. WaitForOne
 * repeats the search until the deadline, PickOne narrows each pass to at most one window, and what
 * the last pass left behind decides the error text and exit status. Errors go to stderr and JSON
 * to stdout, so a script can read the two apart.
 */
#include "command_support.hpp"

#include <cstdio>

#include "commands.hpp"
#include "text.hpp"

namespace qgdrive {

int Fail(int status, const std::wstring& message) {
  std::fprintf(stderr, "qgdrive: %s\n", Utf8(message).c_str());
  return status;
}

void Print(const JsonWriter& json) {
  std::fwrite(json.str().data(), 1, json.str().size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Scope ScopeOf(const Options& options) {
  Scope scope;
  scope.window = options.window;
  scope.pid = options.pid;
  return scope;
}

namespace {

// The one window meant, or nothing when there are none or several.
std::optional<NamedWindow> PickOne(const std::vector<NamedWindow>& found, size_t& candidates) {
  std::vector<NamedWindow> visible;
  for (const NamedWindow& w : found) {
    if (IsWindowVisible(w.hwnd)) visible.push_back(w);
  }
  // Hidden windows count only when no visible one matches: one visible and two hidden give the
  // visible one, while two hidden ones alone stay ambiguous with candidates at 2.
  const std::vector<NamedWindow>& pool = visible.empty() ? found : visible;
  candidates = pool.size();
  if (pool.size() != 1) return std::nullopt;
  return pool.front();
}

}  // namespace

std::optional<NamedWindow> WaitForOne(const std::wstring& name, const Scope& scope, const Deadline& deadline,
                                      int& status, std::wstring& error) {
  std::optional<NamedWindow> chosen;
  size_t candidates = 0;
  bool ready = false;
  WaitUntil(deadline, [&] {
    chosen = PickOne(FindNamed(name, scope), candidates);
    ready = chosen && IsReady(GetAncestor(chosen->hwnd, GA_ROOT));
    return ready;
  });
  if (ready) return chosen;
  // This is the count from the last pass, so duplicates that go away during the wait cause no
  // error.
  if (candidates > 1) {
    status = kBadUsage;
    error = L"several windows are named " + name + L"; choose one with --window or --pid";
  } else if (chosen) {
    status = kNotThere;
    error = L"the window holding " + name + L" did not become ready in time";
  } else {
    status = kNotThere;
    error = L"no window named " + name + L" appeared in time";
  }
  return std::nullopt;
}

bool NeedOperands(const Options& options, size_t count, const wchar_t* usage, int& status) {
  if (options.operands.size() == count) return true;
  status = Fail(kBadUsage, std::wstring(L"usage: qgdrive ") + usage);
  return false;
}

}  // namespace qgdrive
