#pragma once
// Qyr::Oskel::CheckComCall: a failed COM call raises Qyr::HResultException whose description is
// the call, then what the called object said in its COM error information ("<call>: <text>", the
// call alone when it said nothing), with the object's source and help. ThrowIfFailed with a
// context text would put the context in the place of the object's own text.

#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <oleauto.h>

#include <string>

namespace Qyr::Oskel {

inline void CheckComCall(HRESULT hr, const std::wstring& call)
{
    if (SUCCEEDED(hr))
        return;
    ATL::CComPtr<IErrorInfo> info;
    if (::GetErrorInfo(0, &info) != S_OK)
        info.Release();
    const std::wstring said = ErrorInfoDescription(info);
    throw HResultException(hr, ErrorInfoSource(info), said.empty() ? call : call + L": " + said, ErrorInfoHelpFile(info),
                           ErrorInfoHelpContext(info));
}

inline void CheckComCall(HRESULT hr, const std::string& call)
{
    if (FAILED(hr))
        CheckComCall(hr, ComErrorsDetail::WidenBytes(call));
}

} // namespace Qyr::Oskel
