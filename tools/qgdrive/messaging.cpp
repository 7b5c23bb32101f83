/*
 * Sends messages to windows with a time limit and polls conditions against a Deadline based on the
 * system tick count. Query and SyncWith build on SendWithTimeout, as does ReadText, which falls
 * back to GetWindowTextW if the length query fails. SendAsync alone does not wait for an answer.
 */
#include "messaging.hpp"

namespace qgdrive {

namespace {
constexpr UINT kQueryTimeoutMs = 2000;
constexpr DWORD kPollIntervalMs = 25;
}  // namespace

Deadline::Deadline(double seconds) : end_(GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0)) {}

bool Deadline::Expired() const { return GetTickCount64() >= end_; }

UINT Deadline::RemainingMs() const {
  ULONGLONG now = GetTickCount64();
  // The values are unsigned, so subtracting after the end has passed would wrap to a huge wait.
  return now >= end_ ? 1 : static_cast<UINT>(end_ - now);
}

bool WaitUntil(const Deadline& deadline, const std::function<bool()>& done) {
  for (;;) {
    // Checked before the deadline, so the condition is tried at least once even with a time-out of
    // 0.
    if (done()) return true;
    if (deadline.Expired()) return false;
    Sleep(kPollIntervalMs);
  }
}

bool SendWithTimeout(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT timeout_ms, LRESULT* result) {
  DWORD_PTR answer = 0;
  LRESULT ok = SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, timeout_ms, &answer);
  // Stored on failure too, so callers must go by the return value.
  if (result != nullptr) *result = static_cast<LRESULT>(answer);
  return ok != 0;
}

LRESULT Query(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT fallback) {
  LRESULT result = 0;
  return SendWithTimeout(hwnd, msg, wp, lp, kQueryTimeoutMs, &result) ? result : fallback;
}

std::wstring ReadText(HWND hwnd) {
  LRESULT length = 0;
  if (!SendWithTimeout(hwnd, WM_GETTEXTLENGTH, 0, 0, kQueryTimeoutMs, &length) || length < 0) {
    // A busy window: its caption as the system keeps it.
    wchar_t buf[1024];
    int n = GetWindowTextW(hwnd, buf, 1024);
    return std::wstring(buf, n > 0 ? n : 0);
  }
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT copied = 0;
  if (!SendWithTimeout(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), kQueryTimeoutMs,
                       &copied)) {
    return {};
  }
  // The size includes the terminator: for length 5 it is 6, and counts from 0 to 5 are accepted.
  // Anything else gives an empty text.
  text.resize(copied >= 0 && static_cast<size_t>(copied) < text.size() ? static_cast<size_t>(copied) : 0);
  return text;
}

bool SendAsync(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return SendNotifyMessageW(hwnd, msg, wp, lp) != 0; }

bool SyncWith(HWND hwnd, const Deadline& deadline) {
  return SendWithTimeout(hwnd, WM_NULL, 0, 0, deadline.RemainingMs());
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buf[256];
  int n = GetClassNameW(hwnd, buf, 256);
  return std::wstring(buf, n > 0 ? n : 0);
}

}  // namespace qgdrive
