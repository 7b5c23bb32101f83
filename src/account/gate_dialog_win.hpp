#pragma once
// What the three account dialogs share: a modal form that owns one
// connection to the chosen login gate, runs the gate check, frames requests
// and hands decoded replies to the dialog. The status label walks through
// "正在连接服务器..." / "服务器状态良好..." / "连接服务器失败..." /
// "连接已关闭...".
#include <cstdint>
#include <string>

#include "account/account_checks.hpp"
#include "account/edcode.hpp"
#include "account/gate_protocol.hpp"
#include "platform/async_socket_win.hpp"
#include "platform/ui_controls_win.hpp"
#include "platform/ui_form_win.hpp"
#include "platform/ui_palette_win.hpp"

namespace qg::account {

// The kinds of request a dialog sends. The log names the kind only: a
// request's fields (account, passwords, answers) never leave the dialog
// except framed for the gate.
enum class RequestKind { kNewAccount, kChangePassword, kRecoverPassword };
const char* RequestKindName(RequestKind kind);

class GateDialog : public ui::Form, public GateLink {
 public:
  // Connects to the gate in the background, shows the dialog modally and
  // returns when it has closed. A new attempt needs a new dialog.
  int OpenAt(const std::string& address, std::uint16_t port);

  // GateLink: the dialog's connection.
  bool Connected() const override { return ClientSocket.Connected(); }
  void SendText(const std::string& bytes) override { ClientSocket.SendText(bytes); }

 protected:
  GateDialog(const Codec& codec, ReplyShape shape);

  // The row at the foot of the dialog: the caption "服务器状态:" at (8, y)
  // and beside it the green status label that the connection's events
  // write to. The names are the form's own ("Label5", "Label16", ...).
  void CreateStatusRow(const char* caption_name, const char* status_name, int y, int status_width);
  // The key filter of every editable field: "~", "'" and blanks are
  // dropped, Enter runs OkRoutine.
  void UseKeyFilter(ui::Edit& edit);
  // Frames and sends a coded request of `kind`; false when not connected.
  // The log gets the kind and the outcome, nothing of `coded`.
  bool SendFramed(RequestKind kind, const std::string& coded);
  const Codec& codec() const { return session_.codec(); }
  // Shows a message box modal to this dialog with the information icon.
  void Inform(const std::string& text, const std::string& caption);
  // Carries out an input check that stopped the send: its message (if any)
  // under "提示信息", its beep (if asked), then the focus to `field`.
  template <typename FieldId>
  void RefuseInput(const InputVerdict<FieldId>& verdict, ui::Edit& field) {
    RefuseInput(verdict.message, verdict.beep, field);
  }
  // Centres the dialog on the launcher's main window (on the screen when
  // there is none).
  void CenterOnMainForm();

  // The OK button's routine (input check, then send).
  virtual void OkRoutine() = 0;
  // Every read event, before anything else is done with it.
  virtual void OnAnyRead() {}
  // The gate answered the check (already confirmed with "#+!").
  virtual void OnGateCheck() {}
  virtual void OnReply(const GateRead& reply) = 0;

 private:
  void ClientSocketConnect();
  void ClientSocketRead(const std::string& text);
  void ClientSocketDisconnect();
  void ClientSocketError(int error);
  void ClientSocketTimeLimit();
  void SetStatus(const char* text);
  std::string GateName() const;
  void RefuseInput(const std::string& message, bool beep, ui::Edit& field);

  AsyncSocket ClientSocket;
  std::string address_;
  std::uint16_t port_ = 0;
  GateSession session_;
  ui::Label status_caption_, status_label_;
};

}  // namespace qg::account
