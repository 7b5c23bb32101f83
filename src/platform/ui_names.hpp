#pragma once
// How the launcher's windows make themselves findable by automation (the UI
// driver qgdrive and the Wine tests). Every top-level window and every named
// control carries window properties that another process can read:
//
//   QgName       a global atom whose name is the control's name
//                ("FormMain", "BtnPlay", "edt_EdNewId");
//                read with GetPropW + GlobalGetAtomNameW.
//   QgTextColor  0x01000000 | COLORREF of the control's text colour, present
//                only on controls that have one; kept up to date.
//   QgReady      1 on a top-level window once all its children exist and it
//                accepts input.
//
// Window classes of forms carry the form's class name ("TFormMain",
// "TFormReg", "TFormChangePass", "TFormLostPass", "TFormFindClient",
// "TFormSetup"). The invisible application window that owns the taskbar
// button is class "TApplication", named "Application"; its text is the
// application title.
//
// Check-list boxes are owner-drawn LISTBOX controls; LB_GETITEMDATA of an
// item holds kCheckListChecked and kCheckListDisabled bits.
//
// Header-only so tools (qgdrive) can include it without the UI layer.
#include <windows.h>

#include <string>

namespace qg::ui {

inline constexpr wchar_t kPropName[] = L"QgName";
inline constexpr wchar_t kPropTextColor[] = L"QgTextColor";
inline constexpr wchar_t kPropReady[] = L"QgReady";

// Marks QgTextColor as present even for black (COLORREF 0).
inline constexpr UINT_PTR kTextColorPresent = 0x01000000;

// Item data bits of a check-list box item.
inline constexpr LPARAM kCheckListChecked = 1;
inline constexpr LPARAM kCheckListDisabled = 2;

// Form class names.
inline constexpr wchar_t kClassFormMain[] = L"TFormMain";
inline constexpr wchar_t kClassFormReg[] = L"TFormReg";
inline constexpr wchar_t kClassFormChangePass[] = L"TFormChangePass";
inline constexpr wchar_t kClassFormLostPass[] = L"TFormLostPass";
inline constexpr wchar_t kClassFormFindClient[] = L"TFormFindClient";
inline constexpr wchar_t kClassFormSetup[] = L"TFormSetup";
inline constexpr wchar_t kClassApplication[] = L"TApplication";

// Names a window. Replaces (and releases) an earlier name. Names are ASCII.
inline void SetQgName(HWND hwnd, const wchar_t* name) {
  if (HANDLE old = RemovePropW(hwnd, kPropName)) GlobalDeleteAtom(static_cast<ATOM>(reinterpret_cast<UINT_PTR>(old)));
  ATOM atom = GlobalAddAtomW(name);
  if (atom != 0) SetPropW(hwnd, kPropName, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(atom)));
}

inline void SetQgName(HWND hwnd, const char* name) {
  std::wstring wide;
  for (const char* p = name; *p != '\0'; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  SetQgName(hwnd, wide.c_str());
}

// The name of a window, or an empty text.
inline std::wstring GetQgName(HWND hwnd) {
  HANDLE value = GetPropW(hwnd, kPropName);
  if (value == nullptr) return {};
  wchar_t buf[256];
  UINT len = GlobalGetAtomNameW(static_cast<ATOM>(reinterpret_cast<UINT_PTR>(value)), buf, 256);
  return std::wstring(buf, len);
}

// Removes the name and releases its atom; windows call this when destroyed.
inline void ClearQgName(HWND hwnd) {
  if (HANDLE old = RemovePropW(hwnd, kPropName)) GlobalDeleteAtom(static_cast<ATOM>(reinterpret_cast<UINT_PTR>(old)));
}

inline void SetQgTextColor(HWND hwnd, COLORREF color) {
  SetPropW(hwnd, kPropTextColor, reinterpret_cast<HANDLE>(kTextColorPresent | static_cast<UINT_PTR>(color & 0xFFFFFF)));
}

// True and the colour when the window publishes one.
inline bool GetQgTextColor(HWND hwnd, COLORREF* color) {
  UINT_PTR value = reinterpret_cast<UINT_PTR>(GetPropW(hwnd, kPropTextColor));
  if ((value & kTextColorPresent) == 0) return false;
  *color = static_cast<COLORREF>(value & 0xFFFFFF);
  return true;
}

inline void SetQgReady(HWND hwnd) { SetPropW(hwnd, kPropReady, reinterpret_cast<HANDLE>(1)); }
inline bool IsQgReady(HWND hwnd) { return GetPropW(hwnd, kPropReady) != nullptr; }

}  // namespace qg::ui
