// The launcher's entry point: the application window, the main window and
// its start-up, then the message loop.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <winsock2.h>

#include "app/leftover.hpp"
#include "app/main_window_win.hpp"
#include "core/settings.hpp"
#include "platform/log.hpp"
#include "platform/name_lookup_win.hpp"
#include "platform/shell_win.hpp"
#include "platform/ui_form_win.hpp"
#include "platform/ui_window_win.hpp"

namespace {

// How long the end of the process waits for name lookups still running.
constexpr DWORD kLookupEndWaitMs = 1000;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  OleInitialize(nullptr);  // the web page, the desktop shortcut
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES |
                                                                  ICC_TAB_CLASSES | ICC_BAR_CLASSES |
                                                                  ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  WSADATA winsock;
  WSAStartup(MAKEWORD(2, 2), &winsock);  // the gate probe and the account dialogs
  const qg::Path launcher_folder = qg::FolderOf(qg::shell::OwnModulePath());
  qg::SetCurrentSettings(qg::LoadSettings(launcher_folder + u"questgate.ini"));
  qg::OpenLog(launcher_folder + u"questgate.log", qg::CurrentSettings().log_detail);
  qg::LogInfo("start", "launcher started");

  int exit_code = 0;
  {
    qg::ui::ApplicationWindow application;
    application.Create("Questgate");
    qg::TFormMain form(application);
    if (form.FormCreate() == qg::StartOutcome::Run) {
      form.FormShow();
      exit_code = qg::ui::RunMessageLoop();
    }
    // The window joined its update threads when it went. One that still
    // waits in a network call (a list or patch server that does not answer),
    // like a name lookup still waiting for the resolver, has nothing half
    // done that the next start does not resume: end the process around it
    // rather than wait for its time limit.
    const bool threads_ended = form.ThreadsEnded() && qg::JoinNameLookups(kLookupEndWaitMs);
    if (!threads_ended) ExitProcess(static_cast<UINT>(exit_code));
  }
  WSACleanup();
  OleUninitialize();
  return exit_code;
}
