#include "client/find_client_win.hpp"

#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include "client/client_search.hpp"
#include "platform/clock.hpp"
#include "platform/dir_list.hpp"
#include "platform/encoding.hpp"
#include "platform/ui_controls_win.hpp"
#include "platform/ui_form_win.hpp"
#include "platform/log.hpp"
#include "platform/ui_palette_win.hpp"

namespace qg {
namespace {

constexpr char kFindCaption[] = "自动查找(&F)";
constexpr char kStopCaption[] = "停止查找(&S)";
constexpr char kAllDrivesItem[] = "所有盘符";
constexpr char kBadFolderText[] = "客户端目录不正确！";

// Roots ("C:\") of the fixed local disks, in the order the system lists them.
std::vector<Path> FixedDriveRoots() {
  wchar_t buffer[512] = {};  // 1,024 bytes: far more than 26 drives need
  DWORD length = GetLogicalDriveStringsW(512, buffer);
  if (length > 512) length = 0;  // did not fit: nothing was written
  std::vector<Path> roots;
  for (DWORD entry = 0; entry < length / 4; ++entry) {
    const wchar_t* root = buffer + entry * 4;  // "C:\" and its terminator
    if (GetDriveTypeW(root) == DRIVE_FIXED) roots.push_back(Path(root, root + 3));
  }
  return roots;
}

// A path from the shell without characters of code 32 or less at either end
// (like Trim of a text).
Path TrimmedPath(const wchar_t* wide) {
  Path path(wide, wide + std::wcslen(wide));
  const auto blank = [](char16_t ch) { return ch <= 32; };
  while (!path.empty() && blank(path.back())) path.pop_back();
  std::size_t start = 0;
  while (start < path.size() && blank(path[start])) ++start;
  return path.substr(start);
}

class TFormFindClient : public ui::Form {
 public:
  explicit TFormFindClient(HWND owner) : search_(SystemDirectoryLister(), SearchHooks()) { FormCreate(owner); }

  // The folder OK accepted; empty until then.
  const Path& SelectedClientDir() const { return selected_client_dir_; }

 private:
  void FormCreate(HWND owner);
  void FillDrives();
  void btnFindClick();
  void btn1Click();
  void btnOkClick();
  bool FormCloseQuery();
  void EndWith(int result);
  std::vector<Path> ChosenRoots() const;
  ClientSearch::Hooks SearchHooks();

  ui::GroupBox grp1;
  ui::Label lbl1, lbl2, lbl3, lbl4;
  ui::ComboBox cbb1;
  ui::Button btnFind;
  ui::GroupBox grp2;
  ui::Label lbl5;
  ui::Edit edtClientDir;
  ui::Button btn1;
  ui::Button btnOk, btnCancel;

  ClientSearch search_;
  Path selected_client_dir_;
};

ClientSearch::Hooks TFormFindClient::SearchHooks() {
  ClientSearch::Hooks hooks;
  hooks.pump_messages = [this] {
    // The loop is ending: let the search unwind so the quit can proceed.
    if (!ui::ProcessPendingMessages()) search_.Stop();
  };
  hooks.set_status = [this](const std::u16string& text) { lbl4.SetText(text); };
  hooks.ask_user = [this](const Path& folder) {
    return ui::ShowMessageBox(hwnd(), ClientQuestionText(folder), ui::kMessageCaption, ui::MessageIcon::Question,
                              MB_OKCANCEL) == IDOK;
  };
  hooks.tick_count = [] { return TickCount(); };
  return hooks;
}

void TFormFindClient::FormCreate(HWND owner) {
  CreateForm({ui::kClassFormFindClient, "FormFindClient", "查找梦域客户端", 315, 271, ui::FormKind::Dialog, owner});

  grp1.Create(*this, "grp1", {8, 8, 297, 161}, "自动查找客户端");
  lbl1.Create(grp1, "lbl1", {13, 20, 276, 57},
              "如果您不知道梦域目录位置，可以让程序自动查找。\r\n"
              "请先选择驱动器如：D盘，然后点击查找。\r\n"
              "如果查找完毕也未找到，更换其它盘继续查找。\r\n"
              "直到找到客户端为止");
  lbl1.SetTextColor(ui::kGreen);
  lbl1.SetWordWrap(true);
  lbl2.Create(grp1, "lbl2", {13, 83, 0, 0}, "指定盘符:");
  lbl3.Create(grp1, "lbl3", {13, 101, 0, 0}, "当前位置:");
  lbl4.Create(grp1, "lbl4", {13, 117, 271, 38}, "");
  lbl4.SetTextColor(ui::kBlue);
  lbl4.SetWordWrap(true);
  // The drive list and the find button sit on the group box, as siblings of it.
  cbb1.Create(*this, "cbb1", {81, 88, 113, 20});
  btnFind.Create(*this, "btnFind", {203, 86, 89, 23}, kFindCaption);
  btnFind.on_click = [this] { btnFindClick(); };
  for (HWND control : {cbb1.hwnd(), btnFind.hwnd()}) {
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  grp2.Create(*this, "grp2", {8, 175, 299, 58}, "手动指定客户端");
  lbl5.Create(grp2, "lbl5", {13, 26, 0, 0}, "位置:");
  edtClientDir.Create(grp2, "edtClientDir", {45, 23, 248, 20});
  btn1.Create(grp2, "btn1", {266, 25, 25, 16}, "...");
  btn1.on_click = [this] { btn1Click(); };
  // "..." lies over the right end of the edit: keep it on top.
  SetWindowPos(btn1.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowLongW(edtClientDir.hwnd(), GWL_STYLE, GetWindowLongW(edtClientDir.hwnd(), GWL_STYLE) | WS_CLIPSIBLINGS);

  btnOk.Create(*this, "btnOk", {64, 239, 75, 25}, "确定(&O)");
  btnOk.on_click = [this] { btnOkClick(); };
  btnCancel.Create(*this, "btnCancel", {176, 239, 75, 25}, "取消(&X)");
  btnCancel.on_click = [this] { EndWith(IDCANCEL); };
  SetCancelButton(btnCancel);
  on_close_query = [this] { return FormCloseQuery(); };

  selected_client_dir_.clear();
  FillDrives();
  CenterOnScreen();
  MarkReady();
}

void TFormFindClient::FillDrives() {
  cbb1.Clear();
  cbb1.AddItem(kAllDrivesItem);
  cbb1.SetSelection(0);
  for (const Path& root : FixedDriveRoots()) cbb1.AddItem(enc::Utf16ToGbk(root));  // "C:\", plain ASCII
}

std::vector<Path> TFormFindClient::ChosenRoots() const {
  const int chosen = cbb1.Selection();
  if (chosen > 0) return {PathFromGbk(cbb1.ItemText(chosen))};
  std::vector<Path> roots;
  for (int item = 1; item < cbb1.Count(); ++item) roots.push_back(PathFromGbk(cbb1.ItemText(item)));
  return roots;
}

void TFormFindClient::btnFindClick() {
  cbb1.SetEnabled(false);
  if (btnFind.Text() != kFindCaption) {
    // A click while a search runs arrives here through the search's own
    // message pump: ask it to stop; it unwinds at its next entry.
    btnFind.SetText(kFindCaption);
    search_.Stop();
  } else {
    btnFind.SetText(kStopCaption);
    const std::vector<Path> roots = ChosenRoots();
    search_.Start();
    try {
      const Path found = search_.SearchDrives(roots);
      if (!found.empty()) edtClientDir.SetText(found);
    } catch (const std::exception& e) {
      LogError("finder", std::string("the search stopped: ") + e.what());
      search_.ShowStatus(enc::GbkToUtf16(kNoClientFoundText), false);
    }
  }
  search_.Stop();
  btnFind.SetText(kFindCaption);
  cbb1.SetEnabled(true);
}

void TFormFindClient::btn1Click() {
  const Path folder = BrowseForFolder(hwnd(), "请选择梦域客户端目录");
  if (!folder.empty()) edtClientDir.SetText(folder);
}

void TFormFindClient::btnOkClick() {
  const Path folder = AcceptTypedClientFolder(edtClientDir.WideText());
  if (folder.empty()) {
    ui::ShowMessageBox(hwnd(), kBadFolderText, ui::kMessageCaption, ui::MessageIcon::Error);
    return;
  }
  selected_client_dir_ = folder;
  EndWith(IDOK);
}

bool TFormFindClient::FormCloseQuery() {
  search_.Stop();
  return true;
}

// Every way out stops a running search first; the dialog goes once the
// search has unwound back into the modal loop.
void TFormFindClient::EndWith(int result) {
  search_.Stop();
  EndModal(result);
}

}  // namespace

Path BrowseForFolder(HWND owner, const std::string& title) {
  // The new dialog style needs COM in this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide_title = ui::Wide(title);
  wchar_t display_name[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display_name;
  info.lpszTitle = wide_title.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE;
  Path folder;
  if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(item, path)) folder = TrimmedPath(path);
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return folder;
}

Path ShowClientFinder(HWND owner) {
  TFormFindClient form(owner);
  form.ShowModal();
  return form.SelectedClientDir();
}

}  // namespace qg
