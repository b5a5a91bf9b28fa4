/*
 * Lets a test plant a COM error object on the calling thread, ask whether one is there, and read
 * it out as plain values. GetErrorInfo hands the object over and leaves the thread without it, so
 * the reader consumes what was planted, while the query sets it again.
 */
#pragma once
// Helpers for tests that put an error object on the thread and read it back.

#include <atlbase.h>
#include <comstandin.h>
#include <oleauto.h>

#include <string>

inline void SetThreadErrorObject(const wchar_t* source, const wchar_t* description, const wchar_t* helpFile = L"",
                                 DWORD helpContext = 0)
{
    CComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(&create);
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetHelpFile(const_cast<LPOLESTR>(helpFile));
    create->SetHelpContext(helpContext);
    // The object is built through ICreateErrorInfo, but the thread's slot takes an IErrorInfo,
    // hence the query.
    CComQIPtr<IErrorInfo> info(static_cast<IUnknown*>(create));
    SetErrorInfo(0, info);
}

inline bool ThreadHasErrorObject()
{
    CComPtr<IErrorInfo> info;
    const HRESULT hr = GetErrorInfo(0, &info);
    if (info)
        SetErrorInfo(0, info);   // put it back
    return hr == S_OK;
}

struct ErrorObjectTexts {
    bool present = false;
    GUID guid{};
    std::wstring source, description, helpFile;
    DWORD helpContext = 0;
};

// Takes the thread's error object and returns what it holds.
inline ErrorObjectTexts TakeThreadErrorObject()
{
    ErrorObjectTexts t;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK)
        return t;
    t.present = true;
    info->GetGUID(&t.guid);
    CComBSTR s, d, f;
    info->GetSource(&s);
    info->GetDescription(&d);
    info->GetHelpFile(&f);
    // A null BSTR becomes an empty string, since assigning a null pointer to std::wstring is
    // undefined.
    t.source = s.m_str ? s.m_str : L"";
    t.description = d.m_str ? d.m_str : L"";
    t.helpFile = f.m_str ? f.m_str : L"";
    info->GetHelpContext(&t.helpContext);
    return t;
}
