// Message boxes: a registered presenter, or standard error with the default button.
#include "winuser.h"
#include "win32text.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<Win32Ui::MessageBoxPresenter> g_presenter{nullptr};

// The buttons of a box type, in order, and the one chosen by default.
int DefaultButton(UINT type)
{
    static const int buttons[][3] = {{IDOK, 0, 0}, {IDOK, IDCANCEL, 0}, {3, 4, 5}, {IDYES, IDNO, IDCANCEL},
                                     {IDYES, IDNO, 0}, {4, IDCANCEL, 0}};
    const UINT set = type & 0xF;
    const UINT index = (type >> 8) & 0xF;
    // Rows past the table must be turned away here, before the array is indexed.
    if (set > 5)
        return IDOK;
    const int chosen = index < 3 ? buttons[set][index] : 0;
    return chosen != 0 ? chosen : buttons[set][0];
}

const char* ButtonName(int button)
{
    switch (button) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "default";
    }
}

} // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    // A presenter that returns 0 declines the box, which then goes to standard error as if none
    // were registered.
    if (auto presenter = g_presenter.load()) {
        if (const int answer = presenter(owner, text ? text : L"", caption ? caption : L"", type))
            return answer;
    }
    const int answer = DefaultButton(type);
    std::fprintf(stderr, "[%s] %s\n[answered %s: no display]\n", Win32Text::ToUtf8(caption ? caption : L"").c_str(),
                 Win32Text::ToUtf8(text ? text : L"").c_str(),
                 ButtonName(answer));
    std::fflush(stderr);
    return answer;
}

namespace Win32Ui {

// Returns the previous presenter so that a caller can put it back; nullptr restores the standard
// error output.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    return g_presenter.exchange(presenter);
}

} // namespace Win32Ui
