#pragma once
// The launcher's log: "questgate.log" beside the launcher, one line per event
// with the local time, the level, the step and the reason. It is capped in
// size: when a line would take the file past its limit, the file becomes
// "questgate.log.1" (replacing the older one) and a new file begins. Lines
// from any thread; a line that cannot be written is dropped, never reported.
//
// What goes in: every failure the player would otherwise only see as a status
// text (or not at all) with its reason (HTTP status, Win32 error text, file
// and step), and the start and end of each pass. What never goes in: a
// password, an account answer or any field of an account request. Account
// code logs the kind of a request and the state of its connection only.
#include <cstdint>
#include <string>

#include "platform/path.hpp"

namespace qg {

inline constexpr std::int64_t kLogMaxBytes = 1024 * 1024;

// Starts writing to `path`. Until then (and in tests that never open it)
// lines go nowhere. `detail` turns LogDetail lines on.
void OpenLog(const Path& path, bool detail, std::int64_t max_bytes = kLogMaxBytes);
void CloseLog();
bool LogDetailOn();

// `step` names what was being done ("update", "list", "patch", ...);
// `text` says what happened or why it failed.
void LogError(const std::string& step, const std::string& text);
void LogInfo(const std::string& step, const std::string& text);
void LogDetail(const std::string& step, const std::string& text);  // only with detail on

// What the exception being handled says, for a catch (...) block's log line.
std::string CurrentExceptionText();

}  // namespace qg
