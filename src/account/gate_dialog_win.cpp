#include "account/gate_dialog_win.hpp"

#include "core/settings.hpp"
#include "platform/log.hpp"
#include "platform/system_error_win.hpp"

namespace qg::account {

namespace {

BOOL CALLBACK FindMainForm(HWND hwnd, LPARAM lp) {
  wchar_t class_name[64] = {};
  GetClassNameW(hwnd, class_name, 64);
  if (lstrcmpW(class_name, ui::kClassFormMain) == 0 && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(lp) = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

const char* RequestKindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::kNewAccount: return "registration";
    case RequestKind::kChangePassword: return "password change";
    case RequestKind::kRecoverPassword: return "password recovery";
  }
  return "unknown";
}

GateDialog::GateDialog(const Codec& codec, ReplyShape shape)
    : session_(codec, shape) {
  ClientSocket.on_connect = [this] { ClientSocketConnect(); };
  ClientSocket.on_read = [this](const std::string& text) { ClientSocketRead(text); };
  ClientSocket.on_disconnect = [this] { ClientSocketDisconnect(); };
  ClientSocket.on_error = [this](int error) { ClientSocketError(error); };
  ClientSocket.on_time_limit = [this] { ClientSocketTimeLimit(); };
}

int GateDialog::OpenAt(const std::string& address, std::uint16_t port) {
  session_.Restart();
  address_ = address;
  port_ = port;
  SetStatus(kStatusConnecting);
  ClientSocket.Close();
  // The lookup and the connection proceed in the background; a gate that
  // does not take the connection in time counts as failed.
  ClientSocket.Open(address, port, CurrentSettings().connect_timeout_ms);
  MarkReady();
  return ShowModal();
}

bool GateDialog::SendFramed(RequestKind kind, const std::string& coded) {
  const bool sent = session_.SendFramed(*this, coded);
  if (sent) {
    LogInfo("account", std::string(RequestKindName(kind)) + " request sent to " + GateName());
  } else {
    LogError("account", std::string(RequestKindName(kind)) + " request not sent: no connection to " + GateName());
  }
  return sent;
}

std::string GateDialog::GateName() const { return "the gate at " + address_ + ":" + std::to_string(port_); }

void GateDialog::UseKeyFilter(ui::Edit& edit) {
  edit.key_filter = [this](wchar_t& ch) {
    switch (FilterKey(ch)) {
      case KeyAction::kKeep:
        return true;
      case KeyAction::kDrop:
        return false;
      case KeyAction::kSubmit:
        OkRoutine();
        return false;
    }
    return true;
  };
}

void GateDialog::Inform(const std::string& text, const std::string& caption) {
  ui::ShowMessageBox(hwnd(), text, caption, ui::MessageIcon::Information);
}

void GateDialog::CreateStatusRow(const char* caption_name, const char* status_name, int y,
                                 int status_width) {
  status_caption_.Create(*this, caption_name, {8, y, 0, 0}, "服务器状态:");
  status_label_.Create(*this, status_name, {76, y, status_width, 12}, kStatusGood);
  status_label_.SetTextColor(ui::kGreen);
}

void GateDialog::RefuseInput(const std::string& message, bool beep, ui::Edit& field) {
  if (!message.empty()) Inform(message, kCheckCaption);
  if (beep) MessageBeep(MB_OK);
  field.Focus();
}

void GateDialog::CenterOnMainForm() {
  HWND main_form = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindMainForm, reinterpret_cast<LPARAM>(&main_form));
  CenterOn(main_form);
}

void GateDialog::ClientSocketConnect() {
  ClientSocket.StopTimeLimit();  // once connected, the dialog waits as long as the player
  SendText(kGateCheck);
}

void GateDialog::ClientSocketRead(const std::string& text) {
  OnAnyRead();
  const GateRead read = session_.Read(*this, text);
  switch (read.kind) {
    case GateRead::Kind::kGateCheck:
      SetStatus(kStatusGood);
      OnGateCheck();
      break;
    case GateRead::Kind::kReply:
      OnReply(read);
      break;
    case GateRead::Kind::kNothing:
      break;
  }
}

void GateDialog::ClientSocketDisconnect() { SetStatus(kStatusClosed); }

void GateDialog::ClientSocketError(int error) {
  // The socket is closed already; the dialog stays open for closing.
  LogError("account", "connection to " + GateName() + " failed: " + win::Win32ErrorText(static_cast<DWORD>(error)) +
                          " (" + std::to_string(error) + ")");
  SetStatus(kStatusFailed);
}

void GateDialog::ClientSocketTimeLimit() {
  LogError("account", "connection to " + GateName() + " failed: no connection within " +
                          std::to_string(CurrentSettings().connect_timeout_ms) + " ms");
  SetStatus(kStatusFailed);
}

void GateDialog::SetStatus(const char* text) { status_label_.SetText(text); }

}  // namespace qg::account
