/*
 * Creates and destroys a hidden top-level window whose procedure reacts to suspend and resume
 * broadcasts on the thread that created it.
 */
#include "PowerTrackWindow.h"

#include <winuser.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace Qyr::Oskel::ShellLib {

namespace PowerTrackDetail {

LRESULT PowerTrackProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pending events run inside this call, so they are handled before the suspend message is
    // answered. Power messages still go on to the default procedure afterwards.
    if (message == WM_POWERBROADCAST) {
        if (wParam == PBT_APMSUSPEND)
            QCoreApplication::processEvents();
        else if (wParam == PBT_APMRESUMESUSPEND)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace PowerTrackDetail

void CreatePowerTrackWindow(HWND& window)
{
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &PowerTrackDetail::PowerTrackProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = "PowerTrackWindow";
    RegisterClassA(&windowClass);   // fails harmlessly when the class exists

    // No parent is given: broadcasts reach top-level windows only, so a child or message-only
    // window would miss them.
    window = CreateWindowExA(WS_EX_LEFT, "PowerTrackWindow", "PowerTracking", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, windowClass.hInstance,
                             nullptr);
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);
}

BOOL DestroyPowerTrackWindow(HWND& window)
{
    // Windows lets only the creating thread destroy a window. The caller's handle keeps its old
    // value and must not be used again.
    return DestroyWindow(window);
}

} // namespace Qyr::Oskel::ShellLib
