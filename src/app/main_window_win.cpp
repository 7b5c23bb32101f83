// The main window: its controls, the routing of the update passes' and
// clients' messages, the buttons, the window handling, and the views its
// delegates see it through.
#include "app/main_window_win.hpp"

#include <string>

#include "account/account_dialogs_win.hpp"
#include "app/main_artwork_win.hpp"
#include "app/web_link.hpp"
#include "client/game_settings_win.hpp"
#include "core/messages.hpp"
#include "platform/message_token.hpp"
#include "platform/shell_win.hpp"
#include "platform/ui_palette_win.hpp"

namespace qg {

namespace {

// How long a closing window waits for its update passes to end.
constexpr DWORD kPassStopWaitMs = 2000;

constexpr int kClientWidth = 832;
constexpr int kClientHeight = 573;

// Places of the tree and the page once the window shows.
constexpr ui::Rect kTreeShown{73, 70, 246, 340};
constexpr ui::Rect kBrowserShown{340, 71, 418, 371};

// The areas the artwork frames: tree, page, status line.
const std::vector<RECT>& ArtworkFrames() {
  static const std::vector<RECT> frames = {
      {kTreeShown.x, kTreeShown.y, kTreeShown.x + kTreeShown.w, kTreeShown.y + kTreeShown.h},
      {kBrowserShown.x, kBrowserShown.y, kBrowserShown.x + kBrowserShown.w, kBrowserShown.y + kBrowserShown.h},
      {126, 461, 318, 514},
  };
  return frames;
}

}  // namespace

TFormMain::TFormMain(ui::ApplicationWindow& application)
    : application_(application),
      hand_over_(*this, config_, *this),
      clients_(*this, config_, *this),
      probe_(*this),
      list_(*this, config_, *this) {
  CreateForm({ui::kClassFormMain, "FormMain", "", kClientWidth, kClientHeight, ui::FormKind::Borderless,
              application_.hwnd()});
  SetBackgroundColor(ui::kBlack);
  SetQuitOnDestroy(true);
  CreateControls();
  CenterOnScreen();

  on_close_query = [this] { return FormCloseQuery(); };
  on_destroyed = [this] { FormDestroy(); };

  passes_ = std::make_unique<UpdatePasses>(hwnd());
  ListenToUpdatePasses();
  OnMessage(WM_COPYDATA, [this](WPARAM wp, LPARAM lp) { return OnCopyData(wp, lp); });
  OnMessage(WM_ACTIVATE_INSTANCE, [this](WPARAM, LPARAM) { return clients_.OnActivateInstance(); });
  OnMessage(WM_CLIENT_QUERY, [this](WPARAM wp, LPARAM lp) { return clients_.OnClientQuery(wp, lp); });
  OnMessage(WM_CLIENT_REGISTER, [this](WPARAM wp, LPARAM lp) { return clients_.OnClientRegister(wp, lp); });

  clients_.StartChecking();
}

TFormMain::~TFormMain() = default;

// The update passes' messages; every handler first makes sure the message
// comes from a pass of ours, and takes its data from that pass.
void TFormMain::ListenToUpdatePasses() {
  OnMessage(WM_LIST_READY, [this](WPARAM wp, LPARAM lp) {
    if (passes_->Sender(wp, lp) == nullptr) return LRESULT{0};
    list_.OnListReady();
    // Looked up again: the parse may have run the message loop.
    if (UpdateThread* pass = passes_->Sender(wp, lp)) pass->HandOverItems(list_.items().items());
    return LRESULT{0};
  });
  OnMessage(WM_UPDATE_ITEM_COUNT, [this](WPARAM wp, LPARAM lp) {
    if (passes_->Sender(wp, lp) == nullptr) return LRESULT{0};
    return static_cast<LRESULT>(list_.items().items().size());
  });
  OnMessage(WM_UPDATE_PROGRESS, [this](WPARAM wp, LPARAM lp) {
    if (passes_->Sender(wp, lp) == nullptr) return LRESULT{0};
    SetProgress(static_cast<int>((lp >> 16) & 0xFF), ((lp >> 24) & 0xFF) == 1 ? 1 : 0);
    return LRESULT{0};
  });
  OnMessage(WM_SELF_UPDATE, [this](WPARAM wp, LPARAM lp) {
    const UpdateThread* pass = passes_->Sender(wp, lp);
    const Path new_file = pass != nullptr ? pass->NewLauncherFile() : Path();
    if (!new_file.empty()) hand_over_.OnSelfUpdate(new_file);
    return LRESULT{0};
  });
  OnMessage(WM_UPDATE_DONE, [this](WPARAM wp, LPARAM lp) {
    if (passes_->FinishFullPass(wp, lp)) list_.OnUpdateDone();
    return LRESULT{0};
  });
}

void TFormMain::CreateControls() {
  TreeViewServer.Create(*this, "TreeViewServer", {70, 71, 246, 340});
  TreeViewServer.SetColors(ui::kBlack, ui::kYellow);
  TreeViewServer.SetIndent(19);
  TreeViewServer.SetInnerBorder(6);
  TreeViewServer.AddItem(nullptr, "正在获取列表...");
  TreeViewServer.on_selection_changing = [this](HTREEITEM item) { return probe_.TreeViewServerChanging(item); };
  TreeViewServer.on_selection_changed = [this](HTREEITEM item) { probe_.TreeViewServerChange(item); };
  // Group nodes in lime; servers keep the tree's yellow.
  TreeViewServer.item_color = [](HTREEITEM, int level) -> std::optional<COLORREF> {
    if (level == 0) return ui::kLime;
    return std::nullopt;
  };

  WebBrowser.Create(*this, "WebBrowser", {340, 71, 418, 371});

  struct ButtonDef {
    ui::PictureButton& button;
    const char* name;
    ui::Rect rect;
    const char* caption;
    bool enabled;
  };
  const ButtonDef buttons[] = {
      {BtnPlay, "BtnPlay", {328, 456, 104, 26}, "开始游戏", false},
      {BtnUpdating, "BtnUpdating", {440, 456, 104, 26}, "注册账号", false},
      {EzRgnBtn1, "EzRgnBtn1", {552, 456, 104, 26}, "修改密码", false},
      {EzRgnBtn2, "EzRgnBtn2", {664, 456, 104, 26}, "找回密码", false},
      {BtnSetup, "BtnSetup", {328, 488, 104, 26}, "游戏设置", true},
      {EzRgnBtn3, "EzRgnBtn3", {440, 488, 104, 26}, "官方主页", true},
      {EzRgnBtn4, "EzRgnBtn4", {552, 488, 104, 26}, "在线充值", true},
      {BtnExit, "BtnExit", {664, 488, 104, 26}, "退出游戏", true},
  };
  for (const ButtonDef& entry : buttons) {
    entry.button.Create(*this, entry.name, entry.rect, entry.caption);
    entry.button.SetImages(DrawCaptionButton(entry.caption, entry.rect.w, entry.rect.h));
    entry.button.SetEnabled(entry.enabled);
  }
  BtnMin.Create(*this, "BtnMin", {782, 8, 16, 17}, "");
  BtnMin.SetImages(DrawGlyphButton(Glyph::Minimize, 16, 17));
  BtnClose.Create(*this, "BtnClose", {800, 8, 16, 17}, "");
  BtnClose.SetImages(DrawGlyphButton(Glyph::Close, 16, 17));

  BtnPlay.on_click = [this] { clients_.BtnPlayClick(); };
  BtnUpdating.on_click = [this] { OpenAccountDialog(AccountDialog::kRegister); };
  EzRgnBtn1.on_click = [this] { OpenAccountDialog(AccountDialog::kChangePass); };
  EzRgnBtn2.on_click = [this] { OpenAccountDialog(AccountDialog::kLostPass); };
  BtnSetup.on_click = [this] { BtnSetupClick(); };
  EzRgnBtn3.on_click = [this] { OpenWebAddress(Home); };
  EzRgnBtn4.on_click = [this] { OpenWebAddress(Payment2); };
  BtnExit.on_click = [this] { BtnCloseClick(); };
  BtnMin.on_click = [this] { BtnMinClick(); };
  BtnClose.on_click = [this] { BtnCloseClick(); };

  LabelLog.Create(*this, "LabelLog", {130, 465, 150, 12}, "正在获取服务器更新列表...");
  LabelLog.SetTextColor(ui::kYellow);

  ProgressNow.Create(*this, "ProgressNow", {130, 480, 156, 14});
  ProgressNow.SetColors(ui::kBlack, ui::kProgressGreen);
  LabelNow.Create(*this, "LabelNow", {286, 481, 30, 12}, "100%");
  LabelNow.SetAlign(ui::Label::Align::Center);
  LabelNow.SetTextColor(ui::kLightText);

  ProgressAll.Create(*this, "ProgressAll", {130, 496, 156, 16});
  ProgressAll.SetColors(ui::kBlack, ui::kRed);
  ProgressAll.SetSegments(14);
  LabelAll.Create(*this, "LabelAll", {286, 498, 30, 12}, "100%");
  LabelAll.SetAlign(ui::Label::Align::Center);
  LabelAll.SetTextColor(ui::kLightText);

  RzLabel1.Create(*this, "RzLabel1", {376, 547, 66, 12}, "Ver 1.0.0.0");
  RzLabel1.SetTextColor(ui::kLightText);

  ImageBg.Create(*this, "ImageBg", {0, 0, kClientWidth, kClientHeight});
  ImageBg.on_mouse_down = [this](int, int) { ImageBgMouseDown(); };
}

void TFormMain::PaintBackground(HDC dc, const RECT& rect) {
  const ui::SharedBitmap& background = ImageBg.bitmap();
  if (!background || !*background) {
    Form::PaintBackground(dc, rect);
    return;
  }
  ui::MemoryDC source(background->handle(), dc);
  BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source.get(), rect.left, rect.top,
         SRCCOPY);
}

void TFormMain::FormShow() {
  ImageBg.SetBitmap(DrawMainBackground(kClientWidth, kClientHeight, ArtworkFrames(), config_.Title));
  TreeViewServer.Move(kTreeShown);
  WebBrowser.Move(kBrowserShown);
  application_.SetMainForm(hwnd());
  ShowWindow(application_.hwnd(), SW_SHOWNOACTIVATE);
  Show();
  MarkReady();
}

// ---------------------------------------------------------------------------
// Status line and progress
// ---------------------------------------------------------------------------

void TFormMain::SetStatusText(const std::string& text) { LabelLog.SetText(text); }

void TFormMain::SetProgress(int percent, int bar) {
  ui::ProgressBar& progress = bar == 1 ? ProgressAll : ProgressNow;
  ui::Label& label = bar == 1 ? LabelAll : LabelNow;
  progress.SetPosition(percent);
  label.SetText(std::to_string(percent) + "%");
}

LRESULT TFormMain::OnCopyData(WPARAM wp, LPARAM lp) {
  if (wp != CD_STATUS_TEXT || lp == 0) return 0;
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
  // Status texts come from our update passes only.
  if (static_cast<std::uintptr_t>(data->dwData) != InternalMessageToken()) return 0;
  // The text ends at its NUL byte, and never beyond the block.
  const char* bytes = static_cast<const char*>(data->lpData);
  std::size_t len = 0;
  while (bytes != nullptr && len < data->cbData && bytes[len] != '\0') ++len;
  SetStatusText(std::string(bytes != nullptr ? bytes : "", len));
  return 1;
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------

void TFormMain::OpenAccountDialog(AccountDialog kind) {
  const std::shared_ptr<TLServerInfo>& chosen = probe_.Selected();
  if (chosen && chosen->Open) {
    // The dialog may outlive a rebuild of the tree: it gets copies.
    const std::string address = chosen->GateAddress;
    const std::uint16_t port = chosen->GatePort;
    switch (kind) {
      case AccountDialog::kRegister: OpenRegisterDialog(application_.hwnd(), address, port); break;
      case AccountDialog::kChangePass: OpenChangePassDialog(application_.hwnd(), address, port); break;
      case AccountDialog::kLostPass: OpenLostPassDialog(application_.hwnd(), address, port); break;
    }
    return;
  }
  const char* refusal = chosen ? "服务器维护中！" : "请先选择服务器！";
  ui::ShowMessageBox(hwnd(), refusal, ui::kMessageCaption, ui::MessageIcon::Information);
}

void TFormMain::OpenWebAddress(WebKey key) {
  const std::string address = list_.web()[key];
  // Only web addresses go to the shell: the list must not start programs.
  if (!IsWebAddress(address)) return;
  application_.Minimize();
  shell::ShellOpen(hwnd(), PathFromGbk(address), Path());
}

void TFormMain::BtnSetupClick() { ShowGameSettings(hwnd()); }

void TFormMain::BtnMinClick() { application_.Minimize(); }

void TFormMain::BtnCloseClick() { Close(); }

void TFormMain::ImageBgMouseDown() {
  ReleaseCapture();
  // The caption-drag form of the system move command.
  SendMessageW(hwnd(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

bool TFormMain::FormCloseQuery() {
  // Game clients still run: hide instead, and end once they are gone.
  return !clients_.HideWhileClientsRun();
}

// ---------------------------------------------------------------------------
// The list refresh's view
// ---------------------------------------------------------------------------

void TFormMain::EnableListButtons() {
  for (ui::PictureButton* button : {&BtnUpdating, &EzRgnBtn1, &EzRgnBtn2}) {
    button->SetEnabled(true);
    button->Repaint();
  }
}

void TFormMain::ClearServerTree() { TreeViewServer.Clear(); }

HTREEITEM TFormMain::AddServerNode(HTREEITEM parent, const std::string& name, LPARAM data) {
  return TreeViewServer.AddItem(parent, name, data);
}

void TFormMain::ExpandServerNode(HTREEITEM node) { TreeViewServer.Expand(node); }

void TFormMain::ShowPage(const std::string& address) { WebBrowser.Navigate(address); }

bool TFormMain::StartUpdatePass(bool full, const UpdateContext& context) { return passes_->Start(full, context); }

// ---------------------------------------------------------------------------
// The server probe's view
// ---------------------------------------------------------------------------

bool TFormMain::ServerChoiceOpen() const { return list_.ChoiceOpen(); }

std::shared_ptr<TLServerInfo> TFormMain::ServerOfNode(HTREEITEM item) const {
  return list_.RecordOf(TreeViewServer.ItemData(item));
}

void TFormMain::SetStatusColor(COLORREF color) { LabelLog.SetTextColor(color); }

void TFormMain::SetPlayEnabled(bool enabled) {
  BtnPlay.SetEnabled(enabled);
  BtnPlay.Repaint();
}

// ---------------------------------------------------------------------------
// The client host's view
// ---------------------------------------------------------------------------

HWND TFormMain::ClientPeerWindow() const { return hwnd(); }

const TLServerInfo* TFormMain::ChosenServer() const { return probe_.Selected().get(); }

const WebAddresses& TFormMain::ListWebAddresses() const { return list_.web(); }

void TFormMain::HideForGame() { Hide(); }

void TFormMain::RequestClose() { Close(); }

void TFormMain::ComeForward() {
  ShowWindow(hwnd(), SW_SHOW);
  application_.Restore();
  SetForegroundWindow(hwnd());
}

void TFormMain::FormDestroy() {
  instance_.Release();
  // The passes end at their next report; a send they wait in is taken
  // (and ignored) while the window waits for them. One that waits in the
  // network longer than that is left to the end of the process.
  threads_ended_ = passes_->StopAll(kPassStopWaitMs);
}

}  // namespace qg
