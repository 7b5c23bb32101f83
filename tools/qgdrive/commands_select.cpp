// select: chooses an item of a drop-down list or a tab of a tab strip, by
// index or by its text, and lets the owner know as a user's choice would.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <optional>

#include "command_support.hpp"
#include "commands.hpp"
#include "json_writer.hpp"

namespace qgdrive {
namespace {

std::optional<long> ParseIndex(const std::wstring& text) {
  wchar_t* end = nullptr;
  const long index = std::wcstol(text.c_str(), &end, 10);
  if (text.empty() || *end != L'\0' || index < 0) return std::nullopt;
  return index;
}

// The system copies combo box item texts across processes.
std::wstring ComboItemText(HWND combo, LRESULT index) {
  const LRESULT length = Query(combo, CB_GETLBTEXTLEN, index, 0, -1);
  if (length < 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  if (Query(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()), -1) < 0) return {};
  text.resize(wcsnlen(text.data(), text.size()));
  return text;
}

// Tab texts would need memory in the other process: tabs go by index only.
std::optional<long> FindItem(HWND control, bool combo, const std::wstring& wanted) {
  const LRESULT count = Query(control, combo ? CB_GETCOUNT : TCM_GETITEMCOUNT, 0, 0, 0);
  if (const auto index = ParseIndex(wanted)) return *index < count ? index : std::nullopt;
  if (!combo) return std::nullopt;
  for (LRESULT i = 0; i < count; ++i) {
    if (ComboItemText(control, i) == wanted) return static_cast<long>(i);
  }
  return std::nullopt;
}

}  // namespace

int SelectCommand(const Options& options) {
  int status = kDone;
  if (!NeedOperands(options, 2, L"select NAME INDEX|TEXT", status)) return status;
  const Deadline deadline(options.timeout_seconds);
  std::wstring error;
  std::optional<NamedWindow> target = WaitForOne(options.operands[0], ScopeOf(options), deadline, status, error);
  if (!target) return Fail(status, error);
  const std::wstring kind = ClassOf(target->hwnd);
  const bool combo = kind == WC_COMBOBOXW;
  if (!combo && kind != WC_TABCONTROLW) return Fail(kFailed, target->name + L" is no drop-down list or tab strip");
  if (!IsWindowEnabled(target->hwnd)) return Fail(kFailed, target->name + L" is disabled");
  const std::optional<long> index = FindItem(target->hwnd, combo, options.operands[1]);
  if (!index) return Fail(kNotThere, L"no item " + options.operands[1] + L" in " + target->name);

  if (combo) {
    // CB_SETCURSEL alone notifies nobody; a user's choice sends CBN_SELCHANGE.
    if (!SendWithTimeout(target->hwnd, CB_SETCURSEL, static_cast<WPARAM>(*index), 0, deadline.RemainingMs())) {
      return Fail(kFailed, target->name + L" did not take the selection in time");
    }
    const WPARAM command = MAKEWPARAM(GetDlgCtrlID(target->hwnd), CBN_SELCHANGE);
    if (!SendAsync(GetParent(target->hwnd), WM_COMMAND, command, reinterpret_cast<LPARAM>(target->hwnd))) {
      return Fail(kFailed, L"cannot notify the owner of " + target->name);
    }
  } else if (!SendAsync(target->hwnd, TCM_SETCURFOCUS, static_cast<WPARAM>(*index), 0)) {
    // TCM_SETCURFOCUS selects like a click: TCN_SELCHANGING and TCN_SELCHANGE follow.
    return Fail(kFailed, L"cannot select in " + target->name);
  }
  if (!SyncWith(target->hwnd, deadline)) return Fail(kFailed, target->name + L" did not take the selection in time");

  JsonWriter json;
  json.BeginObject().Member("control", target->name).Member("index", static_cast<long long>(*index));
  json.EndObject();
  Print(json);
  return kDone;
}

}  // namespace qgdrive
