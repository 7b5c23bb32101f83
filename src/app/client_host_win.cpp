// Game client launch, the client slots and the client messages.
#include "app/client_host_win.hpp"

#include <cstring>

#include "app/client_blocks.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "client/client_dir.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"
#include "platform/clock.hpp"
#include "platform/log.hpp"
#include "platform/owned_handle_win.hpp"
#include "platform/shell_win.hpp"
#include "platform/system_error_win.hpp"
#include "platform/ui_form_win.hpp"

namespace qg {

namespace {

// Writes the game client stored in the launcher (resource "zethData" of type
// "Data") to `path`, replacing the file. On failure `error` says why and no
// partial file is left behind.
bool WriteEmbeddedClient(const Path& path, std::u16string& error) {
  HRSRC resource = FindResourceW(nullptr, L"ZETHDATA", L"DATA");
  HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) {
    error = enc::GbkToUtf16("启动器中没有游戏客户端程序，无法写入文件：") + path;
    return false;
  }
  const DWORD size = SizeofResource(nullptr, resource);

  // Whole or not at all: a launcher killed while writing must not leave a
  // cut program that the next Play would start.
  if (fs::WriteFileAtomic(path, std::string(static_cast<const char*>(bytes), size))) return true;
  error = enc::GbkToUtf16("无法写入游戏客户端文件：") + path;
  return false;
}

// Starts `path` as the program, never looked up from the command line, so
// blanks in the path cannot name another program. The started process, or
// none when it could not be started.
win::OwnedHandle StartClientProgram(const Path& path, const std::string& command_line) {
  const std::wstring application(path.begin(), path.end());
  std::wstring command = ui::Wide(command_line);  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    const DWORD code = GetLastError();
    LogError("play", "cannot start " + PathToText(path) + ": " + win::Win32ErrorText(code) + " (" + std::to_string(code) + ")");
    return {};
  }
  CloseHandle(process.hThread);
  return win::OwnedHandle(process.hProcess);
}

DWORD WindowProcess(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

// Play in a folder whose path the game client cannot be given: names the
// folder and what to do.
std::u16string ClientPathRefusedText(const Path& folder) {
  return enc::GbkToUtf16("游戏客户端无法从这个文件夹启动：\r\n") + folder +
         enc::GbkToUtf16("\r\n请把游戏客户端移到路径中只有中文、英文字母和数字的文件夹，再从那里启动。");
}

// Sends one data block to a registering client. The client waits in its own
// registration and takes it at once; the time limit only guards against a
// window that is not a client at all.
void SendBlock(HWND client, unsigned int kind, const std::uint8_t* data, std::size_t size) {
  COPYDATASTRUCT block{};
  block.dwData = 0;  // the kind travels in wParam
  block.cbData = static_cast<DWORD>(size);
  block.lpData = const_cast<std::uint8_t*>(data);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(client, WM_COPYDATA, kind, reinterpret_cast<LPARAM>(&block), SMTO_NORMAL,
                      static_cast<UINT>(CurrentSettings().client_poll_timeout_ms), &ignored);
}

}  // namespace

ClientHost::ClientHost(ClientHostView& view, const LauncherConfig& config, ui::Window& timer_owner)
    : view_(view),
      config_(config),
      tmrCheck(timer_owner, static_cast<UINT>(CurrentSettings().client_check_interval_ms), [this] { tmrCheckTimer(); }) {}

void ClientHost::StartChecking() { tmrCheck.SetEnabled(true); }

void ClientHost::BtnPlayClick() {
  if (view_.ChosenServer() == nullptr) return;
  if (!CheckClientDir(config_.ClientDir, true)) {
    ui::ShowMessageBox(view_.ClientPeerWindow(), "缺少必要的补丁文件！", ui::kMessageCaption, ui::MessageIcon::Error);
    return;
  }
  if (ClientSlots.FreeCount() == 0) {
    ui::ShowMessageBox(view_.ClientPeerWindow(), SlotLimitText(), ui::kMessageCaption, ui::MessageIcon::Error);
    return;
  }
  // A running client may hold its file open: rewrite it only when none is
  // registered (or it is missing).
  if (!fs::IsFile(config_.ClientExePath) || ClientSlots.NoneRegistered()) {
    std::u16string error;
    if (!WriteEmbeddedClient(config_.ClientExePath, error)) {
      LogError("play", PathToText(error));
      ui::ShowMessageBox(view_.ClientPeerWindow(), error, ui::kMessageCaption, ui::MessageIcon::Error);
      return;
    }
  }
  // The game client reads its command line in GBK: its path must have a GBK
  // form, or at least a short one (plain ASCII).
  std::optional<std::string> client_path = PathToGbk(config_.ClientExePath);
  if (!client_path) client_path = PathToGbk(shell::ShortPath(config_.ClientExePath));
  if (!client_path || client_path->empty()) {
    const std::u16string refusal = ClientPathRefusedText(config_.ClientDir);
    LogError("play", PathToText(refusal));
    ui::ShowMessageBox(view_.ClientPeerWindow(), refusal, ui::kMessageCaption, ui::MessageIcon::Error);
    return;
  }
  view_.HideForGame();
  HiddenForGame = true;
  // The poll interval starts again with the new client; until it registers
  // (or ends, or its time is up) a poll that finds no client leaves the
  // hidden launcher running.
  tmrCheck.SetEnabled(false);
  tmrCheck.SetEnabled(true);
  starting_client_ = StartClientProgram(
      config_.ClientExePath, ClientCommandLine(*client_path, reinterpret_cast<ClientHandle>(view_.ClientPeerWindow())));
  starting_since_ms_ = MonotonicMs();
}

int ClientHost::PollClients() {
  if (polling_clients_) {
    // Called again while a poll waits for a client (a client left meanwhile):
    // the clients still registered are the ones that poll is checking.
    return ClientSlotTable::kCount - ClientSlots.FreeCount();
  }
  polling_clients_ = true;
  int alive = 0;
  for (int slot = 0; slot < ClientSlotTable::kCount; ++slot) {
    const HWND client = reinterpret_cast<HWND>(ClientSlots.At(slot));
    if (client == nullptr) continue;
    DWORD_PTR answer = 0;
    // A client that does not answer in time counts as gone, so a hung
    // client cannot keep the launcher waiting or alive.
    const bool answered =
        SendMessageTimeoutW(client, WM_CLIENT_QUERY, reinterpret_cast<WPARAM>(view_.ClientPeerWindow()), 1, SMTO_NORMAL,
                            static_cast<UINT>(CurrentSettings().client_poll_timeout_ms), &answer) != 0;
    if (answered && static_cast<LRESULT>(answer) > 0) {
      ++alive;
    } else if (ClientSlots.At(slot) == reinterpret_cast<ClientHandle>(client)) {
      ClientSlots.Free(slot);
    }
  }
  polling_clients_ = false;
  return alive;
}

void ClientHost::tmrCheckTimer() {
  if (PollClients() == 0 && HiddenForGame && !ClientStillStarting()) view_.RequestClose();
}

bool ClientHost::ClientStillStarting() {
  if (!starting_client_) return false;
  const bool runs = WaitForSingleObject(starting_client_.get(), 0) == WAIT_TIMEOUT;
  if (runs && MonotonicMs() - starting_since_ms_ < CurrentSettings().client_start_timeout_ms) return true;
  LogError("play", runs ? "the game client did not register in time" : "the game client ended without registering");
  starting_client_.Reset();
  return false;
}

bool ClientHost::HideWhileClientsRun() {
  if (PollClients() == 0) return false;
  view_.HideForGame();
  HiddenForGame = true;
  return true;
}

LRESULT ClientHost::OnClientQuery(WPARAM wp, LPARAM lp) {
  const ClientSlotTable::QueryOutcome outcome =
      ClientSlots.Query(static_cast<ClientHandle>(wp), static_cast<std::uint64_t>(lp));
  if (outcome.poll_now) tmrCheckTimer();
  return static_cast<LRESULT>(outcome.result);
}

LRESULT ClientHost::OnClientRegister(WPARAM wp, LPARAM) {
  const HWND client = reinterpret_cast<HWND>(wp);
  const TLServerInfo* server = view_.ChosenServer();
  int slot = -1;
  int entries_sent = 0;
  // Only a window can be a client: anything else would hold a slot that
  // every poll has to find out about.
  if (server != nullptr && IsWindow(client)) slot = ClientSlots.Take(static_cast<ClientHandle>(wp));
  if (slot >= 0) {
    if (starting_client_ && GetProcessId(starting_client_.get()) == WindowProcess(client)) starting_client_.Reset();
    // Copies: the record may change while the client takes the blocks.
    const ServerEntriesResult entries = BuildServerEntriesBlock(*server);
    const WebAddressesBlock web = BuildWebAddressesBlock(view_.ListWebAddresses(), config_.ListAddress, config_.Title);
    if (entries.records > 0) {
      SendBlock(client, CD_SERVER_ENTRIES, entries.block.data(), entries.block.size());
      entries_sent = entries.records;
    }
    SendBlock(client, CD_WEB_ADDRESSES, web.data(), web.size());
  }
  return static_cast<LRESULT>(RegisterResult(slot, entries_sent));
}

LRESULT ClientHost::OnActivateInstance() {
  HiddenForGame = false;
  view_.ComeForward();
  return 0;
}

}  // namespace qg
