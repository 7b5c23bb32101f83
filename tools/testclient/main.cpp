// testclient: a stand-in for the game client. The launcher writes it out,
// starts it as "PATH LAUNCHER_WINDOW 0" and answers its messages; this
// program registers, records what it gets and does what a test tells it.
//
// Environment:
//   QG_TESTCLIENT_LOG  a file that gets one JSON line per event (appended):
//     {"event":"start","hwnd":H,"pid":P,"args":[...]}
//     {"event":"copydata","hwnd":H,"kind":K,"tag":T,"size":N,"hex":"...","in_register":B}
//     {"event":"register","hwnd":H,"result":R,"error":E}
//     {"event":"poll","hwnd":H,"wparam":W,"lparam":L,"answer":A}
//     {"event":"query","hwnd":H,"slot":S,"op":O,"result":R}
//     {"event":"exit","hwnd":H}
//   QG_TESTCLIENT_REGISTER_DELAY_MS  waits this long after starting before
//     it registers (a slow start), handling no message meanwhile
//   QG_TESTCLIENT_CMD  a file of commands, read every 50 ms; each new
//     complete line is "TARGET COMMAND [ARGS]", TARGET "*" or the client's
//     window handle in decimal:
//       query SLOT OP   sends WM_CLIENT_QUERY (own handle, SLOT << 16 | OP)
//       register        registers again
//       answer N        answers the launcher's polls with N from now on
//       hang MS         handles no message for MS milliseconds
//       end             closes the window and ends
//
// The demo variant (democlient.exe) also shows a window listing the server
// entries and web addresses it received. Its window is named "DemoClient"
// for qgdrive and marked ready once the registration is done; closing it
// gives its slot back (operation 2), so the launcher ends with it.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/ui_names.hpp"

namespace {

#ifdef QG_DEMO_CLIENT
constexpr bool kDemo = true;
#else
constexpr bool kDemo = false;
#endif

constexpr UINT_PTR kCommandTimer = 1;
constexpr UINT kCommandPollMs = 50;
// Longest wait for one answer from the launcher, so a hung launcher cannot block this program for
// good.
constexpr UINT kLauncherTimeoutMs = 30000;

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

std::string Utf8(const std::wstring& wide) {
  // The conversion fails for a length of zero, so empty text returns early. The first call below
  // only measures, the second fills the buffer; with an explicit length no terminator is counted.
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring FromGbk(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return {};
  const char* text = reinterpret_cast<const char*>(bytes);
  const int wide_size = MultiByteToWideChar(936, 0, text, static_cast<int>(size), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(936, 0, text, static_cast<int>(size), out.data(), wide_size);
  return out;
}

// On success the size excludes the terminator. Zero means unset or empty, and 32768 or more means
// the buffer was too small; both give an empty string, which callers take as "feature off".
std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD size = GetEnvironmentVariableW(name, buffer, 32768);
  return size > 0 && size < 32768 ? std::wstring(buffer, size) : std::wstring();
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and be
  // escaped as control characters. A tab becomes a six-character escape ending in 0009, which fits
  // the buffer with its terminator.
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// ---------------------------------------------------------------------------
// The log
// ---------------------------------------------------------------------------

class EventLog {
 public:
  explicit EventLog(std::wstring path) : path_(std::move(path)) {}

  // Appends one line in one write, so the lines of several clients sharing
  // the file never mix.
  void Write(const std::string& json) const {
    if (path_.empty()) return;
    // Append access without general write access makes each write go to the current end of the
    // file, wherever other clients have moved it. Write sharing lets them hold it open at the same
    // time. If the open fails, the event is dropped and the client goes on.
    HANDLE file = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string line = json + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }

 private:
  std::wstring path_;
};

// ---------------------------------------------------------------------------
// What the launcher sent, decoded for the demo window
// ---------------------------------------------------------------------------

// A fixed-capacity string: a length byte, then `capacity` bytes.
std::wstring ShortString(const std::vector<std::uint8_t>& block, std::size_t at, std::size_t capacity) {
  // The whole field must lie inside the block, not just the used part; a block that is too short
  // gives an empty string. The length byte is then held to the capacity, so 200 in a 24-byte field
  // reads 24 bytes and not the next field.
  if (at + 1 + capacity > block.size()) return {};
  std::size_t length = block[at];
  if (length > capacity) length = capacity;
  return FromGbk(block.data() + at + 1, length);
}

std::wstring DescribeEntries(const std::vector<std::uint8_t>& block) {
  std::wstring text = L"Server entries:\r\n";
  for (std::size_t i = 0; i < 8; ++i) {
    // A record is three fields, each with its length byte: 25 + 151 + 81 = 257 bytes, so they
    // start at 0, 25 and 176. For entry 1 that is 257, 282 and 433. Records with an empty name, or
    // whose name lies past the end of the block, are left out, so the printed indexes can have
    // gaps.
    const std::size_t record = i * 257;
    const std::wstring name = ShortString(block, record, 24);
    if (name.empty()) continue;
    text += L"  [" + std::to_wstring(i) + L"] " + name + L"    " + ShortString(block, record + 25, 150) +
            L"    port " + ShortString(block, record + 176, 80) + L"\r\n";
  }
  return text;
}

std::wstring DescribeWebAddresses(const std::vector<std::uint8_t>& block) {
  static const wchar_t* const kNames[] = {L"ContactGM", L"Payment", L"Register", L"ChangePass", L"LostPass",
                                          L"Server list"};
  std::wstring text = L"Web addresses:\r\n";
  // Each address takes 1 + 255 bytes, so six of them end at 1536, where the title starts. Unlike
  // the entries, empty addresses still get their line.
  for (std::size_t i = 0; i < 6; ++i) {
    text += std::wstring(L"  ") + kNames[i] + L": " + ShortString(block, i * 256, 255) + L"\r\n";
  }
  text += L"  Title: " + ShortString(block, 1536, 12) + L"\r\n";
  return text;
}

// ---------------------------------------------------------------------------
// The client
// ---------------------------------------------------------------------------

class TestClient {
 public:
  TestClient(HWND launcher, std::vector<std::wstring> args)
      : launcher_(launcher),
        args_(std::move(args)),
        log_(Environment(L"QG_TESTCLIENT_LOG")),
        command_file_(Environment(L"QG_TESTCLIENT_CMD")) {}

  bool Create(HINSTANCE instance);
  void Register();
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  // Leaves the JSON object open: the caller appends its own fields and the closing brace. It reads
  // hwnd_, so it must run before WM_DESTROY clears the handle.
  std::string Head(const char* event) const {
    return "{\"event\":\"" + std::string(event) + "\",\"hwnd\":" + std::to_string(reinterpret_cast<UINT_PTR>(hwnd_));
  }
  void OnCopyData(WPARAM kind, const COPYDATASTRUCT& data);
  void ReadCommands();
  void Run(const std::vector<std::string>& words);
  void Query(unsigned slot, unsigned operation);
  void ShowReceived();

  HWND launcher_;
  std::vector<std::wstring> args_;
  EventLog log_;
  std::wstring command_file_;
  // Number of complete lines already taken from the command file, including blank ones and those
  // for other clients. It works only while the file grows; lines must not be removed or put in
  // front.
  std::size_t commands_done_ = 0;
  HWND hwnd_ = nullptr;
  HWND text_ = nullptr;  // the demo's list of what arrived
  LRESULT poll_answer_ = 1;
  // True while Register waits for its answer, so the log can tell data that arrived during the
  // registration from data sent at another time.
  bool in_register_ = false;
  // Stays -1 until a registration returns a slot from 0 to 2; WM_DESTROY gives nothing back while
  // it is negative.
  int slot_ = -1;  // from the registration's result
  std::wstring registered_;
  // The latest raw blocks from OnCopyData, empty until one arrives; ShowReceived decodes them.
  std::vector<std::uint8_t> entries_;
  std::vector<std::uint8_t> web_;
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    // Keeps the object given as the last argument of CreateWindowExW. The window does not own it,
    // so the object must outlive the window.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* client = reinterpret_cast<TestClient*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages come before WM_NCCREATE, when no object is stored yet; they get the default
  // handling.
  if (client == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  return client->HandleMessage(hwnd, msg, wp, lp);
}

// The plain client's window is never shown and exists to receive messages. The start event is
// written only once hwnd_ is set, because Head logs that handle, and before the command timer
// starts.
bool TestClient::Create(HINSTANCE instance) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"QgTestClient";
  RegisterClassW(&window_class);
  const DWORD style = kDemo ? WS_OVERLAPPEDWINDOW : WS_OVERLAPPED;
  hwnd_ = CreateWindowExW(0, L"QgTestClient", kDemo ? L"Questgate demo client" : L"Questgate test client", style,
                          80, 80, 640, 360, nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) return false;
  if (kDemo) {
    // The plain client leaves text_ null, and that is what turns off ShowReceived and the resizing
    // in WM_SIZE.
    text_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE |
                            ES_READONLY | ES_AUTOVSCROLL, 8, 8, 608, 300, hwnd_, nullptr, instance, nullptr);
    // A Chinese font: what the launcher sends is mostly Chinese text.
    HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    qg::ui::SetQgName(hwnd_, L"DemoClient");
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
  }

  std::string args = "[";
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (i > 0) args += ",";
    args += JsonString(Utf8(args_[i]));
  }
  log_.Write(Head("start") + ",\"pid\":" + std::to_string(GetCurrentProcessId()) + ",\"args\":" + args + "]}");
  if (!command_file_.empty()) SetTimer(hwnd_, kCommandTimer, kCommandPollMs, nullptr);
  return true;
}

// Runs once at start-up and again for each "register" command. While the send waits, this thread
// still handles messages sent to its window, so OnCopyData can run inside the call. Its log lines
// then precede the register line, and its blocks are in place when ShowReceived runs.
void TestClient::Register() {
  DWORD_PTR result = 0;
  in_register_ = true;
  const bool answered = SendMessageTimeoutW(launcher_, qg::WM_CLIENT_REGISTER, reinterpret_cast<WPARAM>(hwnd_), 0,
                                            SMTO_NORMAL, kLauncherTimeoutMs, &result) != 0;
  in_register_ = false;
  // Why it went unanswered (a launcher that is gone: 1400 or 5).
  const DWORD error = answered ? 0 : GetLastError();
  const std::uint32_t value = static_cast<std::uint32_t>(result);
  log_.Write(Head("register") + ",\"result\":" + (answered ? std::to_string(value) : "null") +
             ",\"error\":" + std::to_string(error) + "}");
  // The high word is the slot and the low word the number of entries: 0x00020005 means slot 2 with
  // 5 entries. Any other high word, or no answer, leaves the earlier slot_ as it was.
  if (answered && (value >> 16) < 3) slot_ = static_cast<int>(value >> 16);
  registered_ = answered ? L"Registered: slot " + std::to_wstring(value >> 16) + L", " +
                               std::to_wstring(value & 0xFFFF) + L" entries"
                         : L"The launcher did not answer.";
  ShowReceived();
  if (kDemo) qg::ui::SetQgReady(hwnd_);
}

// The data belongs to the sender and is valid only during the message, so it is copied. With a
// null pointer nothing is read, though the log still shows the stated size. Kinds other than the
// two below are only logged. The window text is not updated here but by Register.
void TestClient::OnCopyData(WPARAM kind, const COPYDATASTRUCT& data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data.lpData);
  const std::size_t size = bytes != nullptr ? data.cbData : 0;
  log_.Write(Head("copydata") + ",\"kind\":" + std::to_string(kind) + ",\"tag\":" + std::to_string(data.dwData) +
             ",\"size\":" + std::to_string(data.cbData) + ",\"hex\":\"" + Hex(bytes, size) +
             "\",\"in_register\":" + (in_register_ ? "true" : "false") + "}");
  std::vector<std::uint8_t> block(bytes, bytes + size);
  if (kind == qg::CD_SERVER_ENTRIES) entries_ = std::move(block);
  if (kind == qg::CD_WEB_ADDRESSES) web_ = std::move(block);
}

void TestClient::ShowReceived() {
  if (text_ == nullptr) return;
  std::wstring text = registered_ + L"\r\n\r\n";
  text += entries_.empty() ? L"No server entries.\r\n" : DescribeEntries(entries_);
  text += L"\r\n";
  text += web_.empty() ? L"No web addresses.\r\n" : DescribeWebAddresses(web_);
  SetWindowTextW(text_, text.c_str());
}

void TestClient::Query(unsigned slot, unsigned operation) {
  DWORD_PTR result = 0;
  // Slot 1 with operation 2 packs to 0x00010002. Both are cut to 16 bits so that neither spills
  // into the other; the log shows them uncut.
  const LPARAM lp = static_cast<LPARAM>((slot & 0xFFFF) << 16 | (operation & 0xFFFF));
  const bool answered = SendMessageTimeoutW(launcher_, qg::WM_CLIENT_QUERY, reinterpret_cast<WPARAM>(hwnd_), lp,
                                            SMTO_NORMAL, kLauncherTimeoutMs, &result) != 0;
  log_.Write(Head("query") + ",\"slot\":" + std::to_string(slot) + ",\"op\":" + std::to_string(operation) +
             ",\"result\":" + (answered ? std::to_string(static_cast<long long>(result)) : "null") + "}");
}

void TestClient::ReadCommands() {
  // Full sharing lets the test write, replace or delete the file during the read. A file that does
  // not exist yet is no error; the next timer tick tries again.
  HANDLE file = CreateFileW(command_file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  CloseHandle(file);

  // Complete lines only; a line being written is taken next time.
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> words;
    std::string word;
    // The loop includes the newline itself, since a separator is what stores the word before it.
    for (std::size_t i = start; i <= end; ++i) {
      const char c = content[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    // Blank lines are kept as empty lists, so that the index here stays equal to the line number
    // that commands_done_ counts.
    lines.push_back(words);
  }
  while (commands_done_ < lines.size()) {
    // The line counts as taken before it runs, so no command is run twice. With three lines and
    // two done, only index 2 is handled. A line meant for another client is passed over for good.
    const std::vector<std::string> words = lines[commands_done_++];
    const std::string own = std::to_string(reinterpret_cast<UINT_PTR>(hwnd_));
    if (words.size() >= 2 && (words[0] == "*" || words[0] == own)) Run(words);
    // "end" destroys the window, and WM_DESTROY clears hwnd_ before Run returns. Later lines must
    // not run without a window.
    if (hwnd_ == nullptr) return;  // ended
  }
}

// Expects at least a target and a command, which ReadCommands checks. Unknown commands do nothing.
void TestClient::Run(const std::vector<std::string>& words) {
  const std::string& command = words[1];
  // A missing or unreadable number counts as 0. Base 0 also takes hexadecimal and octal, so "0x10"
  // is 16 and "010" is 8.
  auto number = [&](std::size_t i) { return i < words.size() ? std::strtoll(words[i].c_str(), nullptr, 0) : 0; };
  if (command == "query") {
    Query(static_cast<unsigned>(number(2)), static_cast<unsigned>(number(3)));
  } else if (command == "register") {
    Register();
  } else if (command == "answer") {
    poll_answer_ = static_cast<LRESULT>(number(2));
  } else if (command == "hang") {
    // Blocks the thread that owns the window, so both sent and posted messages wait until it ends.
    Sleep(static_cast<DWORD>(number(2)));
  } else if (command == "end") {
    DestroyWindow(hwnd_);
  }
}

LRESULT TestClient::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The same message number serves both directions: received here it is the launcher's poll, while
  // Query sends it to the launcher. The answer is 1 until an "answer" command changes it.
  if (msg == qg::WM_CLIENT_QUERY) {
    log_.Write(Head("poll") + ",\"wparam\":" + std::to_string(wp) + ",\"lparam\":" + std::to_string(lp) +
               ",\"answer\":" + std::to_string(poll_answer_) + "}");
    return poll_answer_;
  }
  switch (msg) {
    case WM_COPYDATA:
      OnCopyData(wp, *reinterpret_cast<const COPYDATASTRUCT*>(lp));
      // TRUE tells the sender that the data was taken.
      return TRUE;
    case WM_TIMER:
      if (wp == kCommandTimer) ReadCommands();
      return 0;
    case WM_SIZE:
      // Keeps a margin of 8 on each side. The check is also needed in the demo, as the first size
      // message can come while the window is being created, before text_ is set.
      if (text_ != nullptr) MoveWindow(text_, 8, 8, LOWORD(lp) - 16, HIWORD(lp) - 16, TRUE);
      return 0;
    case WM_DESTROY:
      // Reached both by "end" and by closing the window, whose default handling destroys it. The
      // slot is given back first, because Query sends and logs hwnd_, and the exit event needs the
      // handle too. Only then is hwnd_ cleared and the message loop told to stop.
      if (kDemo && slot_ >= 0) Query(static_cast<unsigned>(slot_), 2);
      if (kDemo) qg::ui::ClearQgName(hwnd);
      log_.Write(Head("exit") + "}");
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);

  // PATH LAUNCHER_WINDOW 0. The path itself may hold blanks (it is not
  // quoted), so the window handle is the last token but one.
  HWND launcher = nullptr;
  if (args.size() >= 3) {
    const UINT_PTR handle = std::wcstoull(args[args.size() - 2].c_str(), nullptr, 10);
    launcher = reinterpret_cast<HWND>(handle);
  }

  TestClient client(launcher, args);
  if (!client.Create(instance)) return 1;
  const std::wstring delay = Environment(L"QG_TESTCLIENT_REGISTER_DELAY_MS");
  if (!delay.empty()) Sleep(static_cast<DWORD>(std::wcstoul(delay.c_str(), nullptr, 10)));
  client.Register();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
