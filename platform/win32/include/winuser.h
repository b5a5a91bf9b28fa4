#pragma once
// Message boxes. A desktop library can register a presenter that shows the box with its own
// toolkit (Common registers a Qt one for the thread of the Qt application); without one, or when
// the presenter declines, the box is written to standard error and answered with its default
// button, as a machine without a display would have to.

#include "windef.h"

#include <string>

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace Win32Ui {
// Shows the box and returns the button chosen (IDYES, ...), or 0 to decline (then the box goes to
// standard error and is answered with its default button).
using MessageBoxPresenter = int (*)(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
// Installs the presenter; returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
} // namespace Win32Ui

// System parameters: the keyboard-cues setting only (underlined access keys shown at all times).
// It is a per-user value in the registry stand-in, off until set.
#define SPI_GETKEYBOARDCUES 0x100Au
#define SPI_SETKEYBOARDCUES 0x100Bu
#define SPIF_UPDATEINIFILE 0x0001u
#define SPIF_SENDCHANGE 0x0002u

// SPI_GETKEYBOARDCUES: param points to a BOOL that receives the setting.
// SPI_SETKEYBOARDCUES: param itself is the new value (a BOOL cast to a pointer, as on Windows).
// Other actions fail with ERROR_INVALID_PARAMETER, as does a null param for the get action.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID param, UINT winIni);
