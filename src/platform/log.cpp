// The log file's writer: one mutex for all threads, the file opened for each
// line (so nothing is held open between events and another launcher beside
// this one can read it), and the rotation to ".1" when the cap is reached.
#include "platform/log.hpp"

#include <ctime>
#include <exception>
#include <mutex>

#include "platform/fs.hpp"

namespace qg {
namespace {

struct LogState {
  std::mutex mutex;
  Path path;  // empty: closed
  bool detail = false;
  std::int64_t max_bytes = kLogMaxBytes;
};

LogState& State() {
  static LogState state;
  return state;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(text, n);
}

// Line breaks inside a reason would start lines of their own.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Called with the mutex held. The current file moves to ".1" when the line
// would take it past the cap; a line larger than the cap still goes in, alone.
void WriteLine(LogState& state, const std::string& line) {
  const std::optional<std::int64_t> size = fs::FileSize(state.path);
  if (size && *size > 0 && *size + static_cast<std::int64_t>(line.size()) > state.max_bytes) {
    const Path previous = state.path + u".1";
    fs::DeleteFile(previous);
    fs::RenameFile(state.path, previous);
  }
  fs::File file = fs::File::Open(state.path, fs::File::Mode::ReadWrite);
  if (file.IsOpen() && file.SeekEnd()) file.Write(line.data(), line.size());
}

void Write(const char* level, const std::string& step, const std::string& text) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.path.empty()) return;
  WriteLine(state, LocalTimeText() + " " + level + " [" + step + "] " + OneLine(text) + "\r\n");
}

}  // namespace

void OpenLog(const Path& path, bool detail, std::int64_t max_bytes) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.path = path;
  state.detail = detail;
  state.max_bytes = max_bytes;
}

void CloseLog() { OpenLog(Path(), false); }

bool LogDetailOn() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.detail;
}

void LogError(const std::string& step, const std::string& text) { Write("ERROR", step, text); }
void LogInfo(const std::string& step, const std::string& text) { Write("INFO", step, text); }
void LogDetail(const std::string& step, const std::string& text) {
  if (LogDetailOn()) Write("DETAIL", step, text);
}

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace qg
