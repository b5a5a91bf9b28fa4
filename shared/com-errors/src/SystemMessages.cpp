// FormatSystemMessage, the readers of a COM error object and BstrToWString.
#include "ComErrors/HResultException.h"

#include <oleauto.h>
#include <sysmessage.h>

#include <cctype>

namespace Qyr {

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
