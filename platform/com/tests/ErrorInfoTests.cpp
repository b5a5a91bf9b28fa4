// The per-thread error object and _com_error's view of it.
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <future>

namespace {

CComPtr<IErrorInfo> MakeErrorInfo(const wchar_t* source, const wchar_t* description)
{
    CComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetHelpFile(const_cast<LPOLESTR>(L"help.chm"));
    create->SetHelpContext(42);
    create->SetGUID(__uuidof(ICounter));
    CComQIPtr<IErrorInfo> info(static_cast<IUnknown*>(create));
    return CComPtr<IErrorInfo>(info);
}

std::wstring Text(HRESULT (IErrorInfo::*get)(BSTR*), IErrorInfo* info)
{
    CComBSTR text;
    (info->*get)(&text);
    return text.m_str ? std::wstring(text.m_str, text.Length()) : std::wstring();
}

} // namespace

TEST(ErrorInfo, CreatedObjectKeepsWhatWasSet)
{
    CComPtr<IErrorInfo> info = MakeErrorInfo(L"Source", L"Description");
    EXPECT_EQ(Text(&IErrorInfo::GetSource, info), L"Source");
    EXPECT_EQ(Text(&IErrorInfo::GetDescription, info), L"Description");
    EXPECT_EQ(Text(&IErrorInfo::GetHelpFile, info), L"help.chm");
    DWORD context = 0;
    info->GetHelpContext(&context);
    EXPECT_EQ(context, 42u);
    GUID guid;
    info->GetGUID(&guid);
    EXPECT_EQ(guid, __uuidof(ICounter));

    CComPtr<ICreateErrorInfo> fresh;
    CreateErrorInfo(&fresh);
    CComQIPtr<IErrorInfo> empty(static_cast<IUnknown*>(fresh));
    BSTR none = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(empty->GetDescription(&none), S_OK);
    EXPECT_EQ(none, nullptr);   // never set: a null BSTR
}

TEST(ErrorInfo, GetErrorInfoHandsTheThreadsObjectOver)
{
    IErrorInfo* taken = reinterpret_cast<IErrorInfo*>(0x1);
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
    EXPECT_EQ(taken, nullptr);

    CComPtr<IErrorInfo> info = MakeErrorInfo(L"S", L"D");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    // Another thread has its own (empty) slot.
    const HRESULT other = std::async(std::launch::async, [] {
        IErrorInfo* p = nullptr;
        return GetErrorInfo(0, &p);
    }).get();
    EXPECT_EQ(other, S_FALSE);

    CComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(got.p, info.p);
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);   // taken: the thread has none now

    SetErrorInfo(0, info);
    SetErrorInfo(0, nullptr);                      // null clears
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
}

TEST(ErrorInfo, SetErrorInfoReplacesAndReleasesTheOldObject)
{
    CComPtr<IErrorInfo> first = MakeErrorInfo(L"1", L"first");
    CComPtr<IErrorInfo> second = MakeErrorInfo(L"2", L"second");
    SetErrorInfo(0, first);
    EXPECT_EQ(first->AddRef(), 3u);
    first->Release();
    SetErrorInfo(0, second);
    EXPECT_EQ(first->AddRef(), 2u);   // the thread dropped its reference to the first
    first->Release();
    SetErrorInfo(0, nullptr);
}

TEST(ErrorInfo, InjectedFailures)
{
    ComTest::FailNextCreateErrorInfo(E_OUTOFMEMORY);
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), E_OUTOFMEMORY);
    EXPECT_EQ(create, nullptr);
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);   // only the next call fails
    create->Release();

    CComPtr<IErrorInfo> info = MakeErrorInfo(L"S", L"D");
    ComTest::FailNextSetErrorInfo(E_FAIL);
    EXPECT_EQ(SetErrorInfo(0, info), E_FAIL);
    IErrorInfo* none = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
}

TEST(ComError, ReadsItsErrorObjectAndFormatsMessages)
{
    CComPtr<IErrorInfo> info = MakeErrorInfo(L"Thing", L"It broke");
    const _com_error withInfo(E_FAIL, info, true);
    EXPECT_EQ(withInfo.Error(), E_FAIL);
    EXPECT_STREQ(static_cast<const wchar_t*>(withInfo.Description()), L"It broke");
    EXPECT_STREQ(static_cast<const wchar_t*>(withInfo.Source()), L"Thing");
    EXPECT_STREQ(static_cast<const wchar_t*>(withInfo.HelpFile()), L"help.chm");
    EXPECT_EQ(withInfo.HelpContext(), 42u);
    EXPECT_EQ(withInfo.GUID(), __uuidof(ICounter));
    _com_error copy = withInfo;
    EXPECT_STREQ(static_cast<const wchar_t*>(copy.Description()), L"It broke");

    struct Case {
        HRESULT hr;
        const wchar_t* message;
    } cases[] = {
        {E_FAIL, L"Unspecified error"},
        {E_ACCESSDENIED, L"Access is denied."},
        {CONNECT_E_NOCONNECTION, L"Unknown error 0x80040200"},   // dispatch code 0 counts as none
        {static_cast<HRESULT>(0x8004020A), L"IDispatch error #10"},
        {static_cast<HRESULT>(0x80AB0001), L"Unknown error 0x80AB0001"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(_com_error(c.hr).ErrorMessage(), c.message) << std::hex << c.hr;

    const _com_error bare(E_FAIL);
    EXPECT_EQ(static_cast<const wchar_t*>(bare.Description()), nullptr);
    EXPECT_EQ(bare.ErrorInfo(), nullptr);
}

TEST(ComError, IssueErrorExTakesTheErrorObjectOnlyWhenSupported)
{
    struct Supporting : CComObjectRootEx<CComMultiThreadModel>, ICounter, ISupportErrorInfo {
        BEGIN_COM_MAP(Supporting)
            COM_INTERFACE_ENTRY(ICounter)
            COM_INTERFACE_ENTRY(ISupportErrorInfo)
        END_COM_MAP()
        HRESULT Increment(LONG*) override { return E_NOTIMPL; }
        HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == __uuidof(ICounter) ? S_OK : S_FALSE; }
    };
    auto object = QyrCom::CreateObject<Supporting>();
    SetErrorInfo(0, MakeErrorInfo(L"S", L"from the object"));
    try {
        _com_issue_errorex(E_NOTIMPL, static_cast<ICounter*>(object), __uuidof(ICounter));
    } catch (const _com_error& e) {
        EXPECT_STREQ(static_cast<const wchar_t*>(e.Description()), L"from the object");
    }
    SetErrorInfo(0, MakeErrorInfo(L"S", L"stale"));
    try {
        _com_issue_errorex(E_NOTIMPL, static_cast<ICounter*>(object), __uuidof(INamed));
    } catch (const _com_error& e) {
        EXPECT_EQ(e.ErrorInfo(), nullptr);
    }
    SetErrorInfo(0, nullptr);
}
