// FormatSystemMessage, the readers of a COM error object and BstrToWString.
#include "ComErrors/HResultException.h"

#include <oleauto.h>
#include <sysmessage.h>

#include <cctype>

namespace Qyr {

std::string FormatSystemMessage(DWORD code)
{
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                                   nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (n == 0)
        return {};
    std::size_t length = n;
    while (length > 0 && std::isspace(static_cast<unsigned char>(buffer[length - 1])))
        --length;
    std::string text(buffer, length);
    LocalFree(buffer);
    return text;
}

std::wstring BstrToWString(const BSTR& text)
{
    return text ? std::wstring(text) : std::wstring();
}

namespace {
std::wstring ReadText(IErrorInfo* info, HRESULT (IErrorInfo::*get)(BSTR*))
{
    if (!info)
        return {};
    BSTR text = nullptr;
    (info->*get)(&text);   // the call's HRESULT is not looked at: a failure leaves the BSTR null
    std::wstring result = BstrToWString(text);
    SysFreeString(text);
    return result;
}
} // namespace

std::wstring ErrorInfoSource(IErrorInfo* info)
{
    return ReadText(info, &IErrorInfo::GetSource);
}

std::wstring ErrorInfoDescription(IErrorInfo* info)
{
    return ReadText(info, &IErrorInfo::GetDescription);
}

std::wstring ErrorInfoHelpFile(IErrorInfo* info)
{
    return ReadText(info, &IErrorInfo::GetHelpFile);
}

DWORD ErrorInfoHelpContext(IErrorInfo* info)
{
    DWORD context = 0;
    if (info)
        info->GetHelpContext(&context);
    return context;
}

} // namespace Qyr
