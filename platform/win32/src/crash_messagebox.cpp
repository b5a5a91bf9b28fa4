// Message boxes: a registered presenter, or standard error with the default button.
#include "winuser.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<Win32Ui::MessageBoxPresenter> g_presenter{nullptr};

std::string Utf8(const wchar_t* text)
{
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p) {
        auto c = static_cast<char32_t>(*p);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The buttons of a box type, in order, and the one chosen by default.
int DefaultButton(UINT type)
{
    static const int buttons[][3] = {{IDOK, 0, 0}, {IDOK, IDCANCEL, 0}, {3, 4, 5}, {IDYES, IDNO, IDCANCEL},
                                     {IDYES, IDNO, 0}, {4, IDCANCEL, 0}};
    const UINT set = type & 0xF;
    const UINT index = (type >> 8) & 0xF;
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
    if (auto presenter = g_presenter.load()) {
        if (const int answer = presenter(owner, text ? text : L"", caption ? caption : L"", type))
            return answer;
    }
    const int answer = DefaultButton(type);
    std::fprintf(stderr, "[%s] %s\n[answered %s: no display]\n", Utf8(caption).c_str(), Utf8(text).c_str(),
                 ButtonName(answer));
    std::fflush(stderr);
    return answer;
}

namespace Win32Ui {

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    return g_presenter.exchange(presenter);
}

} // namespace Win32Ui
