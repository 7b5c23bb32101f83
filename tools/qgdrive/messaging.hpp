#pragma once
// Talking to windows of another process without ever hanging on them: every
// message is sent with a time-out, and waits poll against a deadline.
#include <windows.h>

#include <functional>
#include <string>

namespace qgdrive {

class Deadline {
 public:
  explicit Deadline(double seconds);
  bool Expired() const;
  // Milliseconds left, at least 1 so a last attempt still runs.
  UINT RemainingMs() const;

 private:
  ULONGLONG end_;
};

// Polls `done` every few milliseconds until it holds or the deadline passes.
bool WaitUntil(const Deadline& deadline, const std::function<bool()>& done);

// SendMessageTimeoutW with SMTO_ABORTIFHUNG. False when the window does not
// answer in time (or is gone).
bool SendWithTimeout(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT timeout_ms, LRESULT* result = nullptr);

// A short query that a responsive window answers at once.
LRESULT Query(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0, LRESULT fallback = 0);

// The window text through WM_GETTEXT (the system copies it across processes),
// so an edit control reports what it holds now.
std::wstring ReadText(HWND hwnd);

// Queues a sent message that never blocks the driver, even when its handler
// opens a modal dialog. The receiving thread handles it before any posted
// message.
bool SendAsync(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Returns once the window's thread has taken every message queued with
// SendAsync: its handlers have finished or entered a modal loop of their own.
bool SyncWith(HWND hwnd, const Deadline& deadline);

// Name of the window class, e.g. L"Button" or L"TFormMain".
std::wstring ClassOf(HWND hwnd);

}  // namespace qgdrive
