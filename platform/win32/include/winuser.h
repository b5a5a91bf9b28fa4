#pragma once
// Windows, window classes and messages (see "Windows and messages" in the README), one system
// parameter, and message boxes.
//
// Message boxes. A desktop library can register a presenter that shows the box with its own
// toolkit (Common registers a Qt one for the thread of the Qt application); without one, or when
// the presenter declines, the box is written to standard error and answered with its default
// button, as a machine without a display would have to.

#include "windef.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// ---- windows, window classes and messages ----------------------------------------------------

using ATOM = std::uint16_t;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u

#define WS_OVERLAPPED 0x00000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_VISIBLE 0x10000000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_LEFT 0x00000000u
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// Resource identifiers of the system's icons and cursors (MAKEINTRESOURCE values).
#define IDI_APPLICATION (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(32512)))
#define IDI_WINLOGO (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(32517)))
#define IDC_ARROW (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(32512)))

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_CLOSE 0x0010u
#define WM_COPYDATA 0x004Au
#define WM_POWERBROADCAST 0x0218u
#define WM_USER 0x0400u

#define PBT_APMSUSPEND 0x0004u
#define PBT_APMRESUMESUSPEND 0x0007u
#define PBT_APMRESUMEAUTOMATIC 0x0012u

// Registers a class for this process (names compare without case, ASCII); 0 with
// ERROR_CLASS_ALREADY_EXISTS when the name is taken, ERROR_INVALID_PARAMETER without a name or
// procedure.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// Makes a window of a registered class, owned by the calling thread; the procedure gets
// WM_CREATE before the call returns (-1 from it destroys the window and fails the call). The
// window is never shown on a screen; ShowWindow only records the state.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
// Sends WM_DESTROY to the procedure and forgets the window. Only the owning thread may do so
// (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The module handle of the executable (null name) or of a loaded library (UTF-8 name).
HMODULE GetModuleHandleA(LPCSTR name);
// The system's icons and cursors (null instance); other resources are not offered.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// Runs the window's procedure and returns its answer. On the owning thread the call is direct;
// from another thread the message goes through the owning thread's message poster (its event
// loop) and the caller waits for the answer. WM_COPYDATA to a window of another process goes to
// that window's endpoint (see the README); an unknown window answers 0.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace Win32Windows {
// Runs a job on the thread that installed the poster, later, from its event loop; false when
// the job cannot be queued any more.
using MessagePoster = std::function<bool(std::function<void()>)>;
// Installs the calling thread's poster (an empty one removes it).
void SetThreadMessagePoster(MessagePoster poster);
// Called once per thread that owns a window and has no poster yet, on that thread; it returns
// the poster (or an empty one). The Qt layer installs it when it loads.
void SetPosterFactory(std::function<MessagePoster()> factory);

// A window made elsewhere (a toolkit's native window) that takes messages through `procedure`
// on the calling thread; replaces an earlier registration of the same handle.
using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
void RegisterForeignWindow(HWND window, WindowProcedure procedure);
void UnregisterForeignWindow(HWND window);

// Every window of the process (classes and foreign ones), in creation order.
std::vector<HWND> Windows();
// Sends WM_POWERBROADCAST with `event` to every window of the process and waits for each.
void BroadcastPowerEvent(WPARAM event);

// Largest copy-data payload (cbData) one message may carry between processes: 1 MiB.
inline constexpr DWORD MaxCopyDataBytes = 1u << 20;
// How long a sender waits for another process's answer: $QYR_COPYDATA_TIMEOUT_MS, else 5000 ms.
int CopyDataTimeoutMilliseconds();
// The socket path of a window's copy-data endpoint in the per-user runtime folder (empty when
// there is no such folder).
std::string CopyDataEndpointPath(HWND window);
} // namespace Win32Windows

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
