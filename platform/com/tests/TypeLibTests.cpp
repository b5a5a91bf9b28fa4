// Type libraries: registration and LoadRegTypeLib, the type information walked by event sinks,
// and IDispatchImpl's late-bound calls of a dual interface.
#include "TestObjects.h"

#include <comtypelib.h>
#include <win32text.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TypeLibTests {

inline constexpr GUID LIBID_StageTest = QyrCom::GuidFromLiteral("9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B001");
// Registered only inside single tests, through TypeLibRegistration objects that end with the test,
// so the versions of one test do not show up in another.
inline constexpr GUID LIBID_Versions = QyrCom::GuidFromLiteral("9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B002");
// Must stay unregistered: COrphan and several checks expect TYPE_E_LIBNOTREGISTERED for it, and
// the malformed descriptions use it because their registration is refused.
inline constexpr GUID LIBID_Unregistered = QyrCom::GuidFromLiteral("9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B003");

// The order of these functions has to match the member list in StageTestLib, because calls by id
// go through vtable slots counted from that list. IDispatch takes slots 0 to 6, so MoveTo is slot
// 7, Describe slot 13 and Total slot 16.
struct IStageTest : IDispatch {
    QYR_COM_UUID(IStageTest, "9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B010");
    virtual HRESULT MoveTo(double x, double y) = 0;
    virtual HRESULT get_Position(double* value) = 0;
    virtual HRESULT get_Label(BSTR* value) = 0;
    virtual HRESULT put_Label(BSTR value) = 0;
    virtual HRESULT get_State(LONG* value) = 0;
    virtual HRESULT put_State(LONG value) = 0;
    virtual HRESULT Describe(BSTR prefix, VARIANT extra, LONG count, BSTR* text) = 0;
    virtual HRESULT Fail(LONG code) = 0;
    virtual HRESULT Swap(LONG* number, VARIANT* any) = 0;
    virtual HRESULT Total(SAFEARRAY* values, double* sum) = 0;
};

// Declares no functions of its own. The events Moved and Stopped exist only in the type library,
// where a sink finds them by member id.
struct IStageEventsTest : IDispatch {
    QYR_COM_UUID(IStageEventsTest, "9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B011");
};

// An IID without a C++ interface: the tests look at its description and do not call through it.
inline constexpr IID IID_IStageExtendedTest = QyrCom::GuidFromLiteral("9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B012");

// Fault is the third constant but has the value 7, so a mix-up of position and value shows in the
// tests.
enum StageState : LONG { StageIdle = 0, StageMoving = 1, StageFault = 7 };

// Builds the description on the first call and returns the same object afterwards. A type may name
// only types listed before it, so the aliases and the enumeration come ahead of the interfaces
// that use them, and IStageTest ahead of IStageExtended.
const ComStandIn::TypeLibDescription& StageTestLib()
{
    using namespace ComStandIn;
    // Tests fetch types by position in this list: 0 is Millimetres, 1 is Length, 2 is StageState.
    // Inserting a type before these shifts the numbers used with GetTypeInfo.
    static const TypeLibDescription lib{
        LIBID_StageTest, 1, 0, L"StageTestLib",
        {
            Alias(L"Millimetres", VT_R8),
            Alias(L"Length", L"Millimetres"),
            Enumeration(L"StageState", {{L"Idle", StageIdle}, {L"Moving", StageMoving}, {L"Fault", StageFault}}),
            DualInterface(__uuidof(IStageTest), L"IStageTest",
                          {
                              Method(1, L"MoveTo", {In(L"x", L"Length"), In(L"y", L"Millimetres")}),
                              PropGet(2, L"Position", VT_R8),
                              PropGet(3, L"Label", VT_BSTR),
                              PropPut(3, L"Label", VT_BSTR),
                              PropGet(4, L"State", L"StageState"),
                              PropPut(4, L"State", L"StageState"),
                              Method(5, L"Describe",
                                     {In(L"prefix", VT_BSTR), In(L"extra", VT_VARIANT), In(L"count", VT_I4),
                                      RetVal(L"text", VT_BSTR)}),
                              Method(6, L"Fail", {In(L"code", VT_I4)}),
                              Method(7, L"Swap", {Out(L"number", VT_I4), Out(L"any", VT_VARIANT)}),
                              Method(8, L"Total", {In(L"values", SafeArrayOf(VT_R8)), RetVal(L"sum", VT_R8)}),
                          }),
            DispInterface(__uuidof(IStageEventsTest), L"_IStageEvents",
                          {
                              Event(1, L"Moved", {In(L"x", L"Length"), In(L"state", L"StageState")}),
                              Event(2, L"Stopped"),
                          }),
            Interface(IID_IStageExtendedTest, L"IStageExtended", {Method(20, L"Home")}, L"IStageTest"),
        }};
    return lib;
}

// No test registers this library itself; lookups of LIBID_StageTest and the late-bound calls on
// CStage rely on this entry.
TYPELIB_ENTRY_AUTO(StageTestLib())

int StageCalls = 0;

// Implements the plain C++ functions; IDispatchImpl supplies the IDispatch side and finds the
// members through the type information of library version 1.0. These template arguments must agree
// with StageTestLib, or the calls fail as they do for COrphan.
class CStage : public CComObjectRootEx<CComMultiThreadModel>,
               public IDispatchImpl<IStageTest, &__uuidof(IStageTest), &LIBID_StageTest, 1, 0>,
               public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CStage)
        COM_INTERFACE_ENTRY(IStageTest)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT MoveTo(double x, double y) override
    {
        // Each IStageTest function counts its entry before doing anything else, so a test can tell
        // a call that was refused from one that reached the object.
        ++StageCalls;
        m_x = x;
        m_y = y;
        return S_OK;
    }
    // Returns the sum of both coordinates, so one number proves that both MoveTo arguments
    // arrived: 2.5 and 3 give 5.5.
    HRESULT get_Position(double* value) override
    {
        ++StageCalls;
        *value = m_x + m_y;
        return S_OK;
    }
    HRESULT get_Label(BSTR* value) override
    {
        ++StageCalls;
        // Hands out a copy that the caller has to free; m_label keeps its own string.
        return m_label.CopyTo(value);
    }
    HRESULT put_Label(BSTR value) override
    {
        ++StageCalls;
        // The assignment copies the text, so the caller still owns the BSTR it passed.
        m_label = value;
        return S_OK;
    }
    HRESULT get_State(LONG* value) override
    {
        ++StageCalls;
        *value = m_state;
        return S_OK;
    }
    HRESULT put_State(LONG value) override
    {
        ++StageCalls;
        // Stores any LONG, without checking that it is one of the StageState values.
        m_state = value;
        return S_OK;
    }
    // Joins the three inputs with bars so that one string shows how each was converted. For "p",
    // 2.25 and true the result is "p|2.25|-1", because a VARIANT true converts to the integer -1.
    HRESULT Describe(BSTR prefix, VARIANT extra, LONG count, BSTR* text) override
    {
        ++StageCalls;
        CComVariant shown;
        // Converts into a separate variant, which leaves the caller's extra as it was.
        shown.ChangeType(VT_BSTR, &extra);
        // A null BSTR is a valid empty string in COM, but std::wstring cannot be built from null,
        // hence the test.
        std::wstring result = std::wstring(prefix) + L"|" + (shown.bstrVal ? shown.bstrVal : L"") + L"|" + std::to_wstring(count);
        *text = SysAllocString(result.c_str());
        return S_OK;
    }
    // Leaves a filled error object for the thread and then returns a failure code. Invoke turns
    // the pair into an EXCEPINFO; the code argument comes back in both the description and the
    // help context.
    HRESULT Fail(LONG code) override
    {
        ++StageCalls;
        CComPtr<ICreateErrorInfo> create;
        CreateErrorInfo(&create);
        create->SetSource(const_cast<LPOLESTR>(L"Stage.Test"));
        std::wstring text = L"stage fault " + std::to_wstring(code);
        create->SetDescription(text.data());
        create->SetHelpContext(static_cast<DWORD>(code));
        // The object was created through ICreateErrorInfo, but SetErrorInfo takes an IErrorInfo,
        // so the other interface has to be queried.
        CComQIPtr<IErrorInfo> info(static_cast<IUnknown*>(create));
        SetErrorInfo(0, info);
        return E_ACCESSDENIED;
    }
    // Both parameters are read or written in the caller's storage. Starting with number at 5, the
    // call leaves 1005 in number and the integer 5 in any.
    HRESULT Swap(LONG* number, VARIANT* any) override
    {
        ++StageCalls;
        // Saved before number is overwritten, because the old value goes into any below.
        const LONG old = *number;
        *number = 1000 + old;
        // Releases what the caller's variant held, such as a string, before its type is
        // overwritten; without this the string would leak.
        VariantClear(any);
        any->vt = VT_I4;
        any->lVal = old;
        return S_OK;
    }
    HRESULT Total(SAFEARRAY* values, double* sum) override
    {
        ++StageCalls;
        // The wrapper works on its own copy of the array, so its destructor leaves the caller's
        // array alone. The loop expects a lower bound of 0.
        CComSafeArray<double> array(values);
        *sum = 0;
        for (ULONG i = 0; i < array.GetCount(); ++i)
            *sum += array[static_cast<LONG>(i)];
        return S_OK;
    }
    // Callers ask this before they use the thread's error object. Any interface but IStageTest
    // gets S_FALSE, meaning that no rich error belongs to it.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == __uuidof(IStageTest) ? S_OK : S_FALSE; }

private:
    double m_x = 0;
    double m_y = 0;
    CComBSTR m_label{L"stage"};
    LONG m_state = StageIdle;
};

// The VARTYPE an event sink passes for one parameter type: aliases followed to their type,
// enumerations as VT_I4, pointers and arrays as VT_BYREF / VT_ARRAY of their element.
VARTYPE SinkType(ITypeInfo* info, const TYPEDESC& desc)
{
    // A pointer's own type is not enough for a sink, so the pointed-to type is resolved and marked
    // as a reference: a pointer to VT_I4 gives VT_BYREF | VT_I4.
    if (desc.vt == VT_PTR)
        return static_cast<VARTYPE>(VT_BYREF | SinkType(info, *desc.lptdesc));
    if (desc.vt == VT_SAFEARRAY)
        return static_cast<VARTYPE>(VT_ARRAY | SinkType(info, *desc.lptdesc));
    // The recursion ends here for plain types such as VT_R8 or VT_BSTR.
    if (desc.vt != VT_USERDEFINED)
        return desc.vt;
    CComPtr<ITypeInfo> ref;
    TYPEATTR* attr = nullptr;
    // The first failure skips the second call, so ref is not used while null. No attributes are
    // held on this path, so there is nothing to release.
    if (FAILED(info->GetRefTypeInfo(desc.hreftype, &ref)) || FAILED(ref->GetTypeAttr(&attr)))
        return VT_USERDEFINED;
    VARTYPE vt = VT_USERDEFINED;
    // The alias may refer to another alias, whose handle has meaning only within ref, so the
    // recursion continues with ref and not with info. Length leads to Millimetres and from there
    // to VT_R8.
    if (attr->typekind == TKIND_ALIAS)
        vt = SinkType(ref, attr->tdescAlias);
    else if (attr->typekind == TKIND_ENUM)
        vt = VT_I4;
    // Released after the recursion, because tdescAlias lies inside the attributes.
    ref->ReleaseTypeAttr(attr);
    return vt;
}

// Looks up a type in version 1.0 of a library. Returns null after a failed lookup, which is
// recorded without ending the test, so callers check the pointer before they use it.
CComPtr<ITypeInfo> TypeInfoOf(const GUID& libid, const GUID& iid)
{
    CComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(libid, 1, 0, 0, &lib), S_OK);
    CComPtr<ITypeInfo> info;
    if (lib) {
        EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, &info), S_OK);
    }
    return info;
}

// Everything one Invoke call gives back. The strings in excep are plain BSTRs that this struct
// does not free; a test that provokes an exception has to do so.
struct Invocation {
    HRESULT hr;
    CComVariant result;
    UINT argErr;
    EXCEPINFO excep;
};

// Invokes with the arguments in declaration order (reversed into rgvarg as callers do).
Invocation InvokeDispatch(IDispatch* object, DISPID id, WORD flags, std::vector<CComVariant> args,
                          std::vector<DISPID> named = {})
{
    // In rgvarg the last argument comes first, so MoveTo(2.5, 3) is passed as {3, 2.5}. Named
    // arguments occupy the front of rgvarg, which means they stand last in args: with {"x", "q",
    // 4} and named {2}, the 4 goes to parameter 2.
    std::vector<CComVariant> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), named.empty() ? nullptr : named.data(),
                      static_cast<UINT>(reversed.size()), static_cast<UINT>(named.size())};
    // Zeroes excep, so its string pointers are null unless the call fills them.
    Invocation r{};
    // A marker no argument index here reaches; finding it afterwards shows that Invoke did not
    // write argErr.
    r.argErr = 12345;
    // The interface id is a reserved parameter of Invoke and has to be IID_NULL.
    r.hr = object->Invoke(id, IID_NULL, 0, flags, &params, &r.result, &r.excep, &r.argErr);
    return r;
}

// A name that is not found records a failure but does not stop the test, so the call that follows
// still runs with whatever id was left.
DISPID IdOf(IDispatch* object, const wchar_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << Win32Text::ToUtf8(name);
    return id;
}



TEST(TypeLib, LoadRegTypeLibFindsTheVersionAsked)
{
    using namespace ComStandIn;
    // Held by pointer so that each registration can be ended at a chosen point further down.
    auto older = std::make_unique<TypeLibRegistration>(TypeLibDescription{LIBID_Versions, 2, 0, L"Old", {Alias(L"Old", VT_I4)}});
    auto newer = std::make_unique<TypeLibRegistration>(TypeLibDescription{LIBID_Versions, 2, 3, L"New", {Alias(L"New", VT_I4)}});
    struct Row {
        const char* name;
        GUID libid;
        WORD major, minor;
        HRESULT expected;
        const wchar_t* found;
    };
    // The rule these rows follow: the major version must match, the minor version must be at least
    // the one asked for, and the highest such version wins. With 2.0 and 2.3 registered, asking
    // for 2.0 gives 2.3, and asking for 2.4 gives nothing.
    const Row rows[] = {
        {"a lower minor version: the highest registered", LIBID_Versions, 2, 0, S_OK, L"New"},
        {"the exact version", LIBID_Versions, 2, 3, S_OK, L"New"},
        {"a higher minor version", LIBID_Versions, 2, 4, TYPE_E_LIBNOTREGISTERED, nullptr},
        {"another major version below", LIBID_Versions, 1, 0, TYPE_E_LIBNOTREGISTERED, nullptr},
        {"another major version above", LIBID_Versions, 3, 0, TYPE_E_LIBNOTREGISTERED, nullptr},
        {"a library nobody registered", LIBID_Unregistered, 1, 0, TYPE_E_LIBNOTREGISTERED, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(row.libid, row.major, row.minor, 0, &lib), row.expected);
        if (!row.found) {
            EXPECT_EQ(lib, nullptr);
            continue;
        }
        ASSERT_NE(lib, nullptr);
        CComBSTR name;
        // Index -1 asks for the name of the library itself and not of one of its types.
        lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
        EXPECT_STREQ(name, row.found);
    }
    // Type information handed out stays valid after its library goes; the older version remains.
    CComPtr<ITypeLib> held;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Versions, 2, 0, 0, &held), S_OK);
    // Ends the registration of 2.3 while held still refers to that library.
    newer.reset();
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(held->GetTypeInfo(0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // A type carries its library's version, so 3 confirms that held is still the newer library.
    EXPECT_EQ(attr->wMinorVerNum, 3);
    info->ReleaseTypeAttr(attr);
    CComPtr<ITypeLib> remaining;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Versions, 2, 0, 0, &remaining), S_OK);
    TLIBATTR* libAttr = nullptr;
    remaining->GetLibAttr(&libAttr);
    // The same request now finds 2.0, since it is the only match left.
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
    remaining->ReleaseTLibAttr(libAttr);
    older.reset();
    CComPtr<ITypeLib> none;
    EXPECT_EQ(LoadRegTypeLib(LIBID_Versions, 2, 0, 0, &none), TYPE_E_LIBNOTREGISTERED);
}

TEST(TypeLib, EventParameterTypesResolveThroughAliasesAndEnumerations)
{
    CComPtr<ITypeInfo> events = TypeInfoOf(LIBID_StageTest, __uuidof(IStageEventsTest));
    ASSERT_NE(events, nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    ASSERT_EQ(attr->cFuncs, 2);
    std::vector<VARTYPE> moved;
    // Starts with a value that no described function returns, so a missing Stopped event fails the
    // check at the end.
    VARTYPE stoppedResult = VT_ILLEGAL;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        // Each description obtained here has to go back through ReleaseFuncDesc on the same type
        // information.
        ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f->funckind, FUNC_DISPATCH);
        EXPECT_EQ(f->callconv, CC_STDCALL);
        if (f->memid == 1)
            for (SHORT p = 0; p < f->cParams; ++p)
                moved.push_back(SinkType(events, f->lprgelemdescParam[p].tdesc));
        if (f->memid == 2)
            stoppedResult = f->elemdescFunc.tdesc.vt;
        events->ReleaseFuncDesc(f);
    }
    events->ReleaseTypeAttr(attr);
    EXPECT_EQ(moved, (std::vector<VARTYPE>{VT_R8, VT_I4}));   // Length -> Millimetres -> double; StageState
    EXPECT_EQ(stoppedResult, VT_VOID);

    // The alias of an alias, one step at a time, and the enumeration's constants.
    CComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_StageTest, 1, 0, 0, &lib), S_OK);
    CComPtr<ITypeInfo> length;
    // Position 1 in StageTestLib is Length, whose target is the alias at position 0.
    ASSERT_EQ(lib->GetTypeInfo(1, &length), S_OK);
    ASSERT_EQ(length->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ALIAS);
    // Type information resolves one step at a time: Length reports a user-defined type with a
    // handle, not the VT_R8 at the end of the chain.
    ASSERT_EQ(attr->tdescAlias.vt, VT_USERDEFINED);
    CComPtr<ITypeInfo> millimetres;
    // The handle is read from attr, so the lookup comes before the attributes are released.
    ASSERT_EQ(length->GetRefTypeInfo(attr->tdescAlias.hreftype, &millimetres), S_OK);
    length->ReleaseTypeAttr(attr);
    CComBSTR name;
    millimetres->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, L"Millimetres");
    ASSERT_EQ(millimetres->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->tdescAlias.vt, VT_R8);
    millimetres->ReleaseTypeAttr(attr);

    CComPtr<ITypeInfo> state;
    ASSERT_EQ(lib->GetTypeInfo(2, &state), S_OK);
    ASSERT_EQ(state->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    ASSERT_EQ(attr->cVars, 3);
    std::wstring constants;
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(state->GetVarDesc(i, &v), S_OK);
        BSTR constant = nullptr;
        UINT count = 0;
        // A constant's description holds its member id and value but not its name, which has to be
        // fetched separately as a BSTR the caller frees.
        state->GetNames(v->memid, &constant, 1, &count);
        constants += std::wstring(constant) + L"=" + std::to_wstring(v->lpvarValue->lVal) + L";";
        SysFreeString(constant);
        state->ReleaseVarDesc(v);
    }
    state->ReleaseTypeAttr(attr);
    EXPECT_EQ(constants, L"Idle=0;Moving=1;Fault=7;");
    // A reference outside the library.
    CComPtr<ITypeInfo> nothing;
    // 1000 is not a handle this library gave out.
    EXPECT_EQ(state->GetRefTypeInfo(1000, &nothing), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLib, DualInterfaceHasADispatchViewAndAVtableView)
{
    // Looking up a dual interface by its IID gives the dispatch view first; the vtable view is
    // reached from it below.
    CComPtr<ITypeInfo> dispatch = TypeInfoOf(LIBID_StageTest, __uuidof(IStageTest));
    ASSERT_NE(dispatch, nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    // Reading and writing a property are separate functions, so eight member ids make ten
    // functions: Label and State count twice.
    EXPECT_EQ(attr->cFuncs, 10);
    dispatch->ReleaseTypeAttr(attr);

    HREFTYPE ref = 0;
    // The special index -1 asks a dual interface for a handle to its other view.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    CComPtr<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(ref, &vtable), S_OK);
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->cbSizeVft, 17 * sizeof(void*));   // IDispatch's 7 slots, then 10
    vtable->ReleaseTypeAttr(attr);

    // Describe: slot 13; three parameters and a BSTR result in the dispatch view, four with the
    // [retval] pointer and an HRESULT result in the vtable view.
    struct Row {
        ITypeInfo* info;
        FUNCKIND kind;
        SHORT params;
        VARTYPE result;
    };
    for (const Row& row : {Row{dispatch, FUNC_DISPATCH, 3, VT_BSTR}, Row{vtable, FUNC_PUREVIRTUAL, 4, VT_HRESULT}}) {
        FUNCDESC* f = nullptr;
        // Functions are counted from 0 in declaration order, with each property accessor on its
        // own, so Describe is number 6. Adding IDispatch's 7 slots gives slot 13, and oVft is that
        // slot as a byte offset: 104 with 8-byte pointers.
        ASSERT_EQ(row.info->GetFuncDesc(6, &f), S_OK);
        EXPECT_EQ(f->memid, 5);
        EXPECT_EQ(f->funckind, row.kind);
        EXPECT_EQ(f->oVft, 13 * static_cast<SHORT>(sizeof(void*)));
        EXPECT_EQ(f->cParams, row.params);
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, row.result);
        // Parameter 1 is extra in both views, because the one parameter that differs, text, comes
        // last.
        EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, VT_VARIANT);
        row.info->ReleaseFuncDesc(f);
    }
    FUNCDESC* missing = nullptr;
    // The ten functions have indexes 0 to 9, so 10 is the first one out of range.
    EXPECT_EQ(vtable->GetFuncDesc(10, &missing), TYPE_E_ELEMENTNOTFOUND);

    // An interface derived from the dual one: slots follow, members of the base are found.
    CComPtr<ITypeInfo> extended = TypeInfoOf(LIBID_StageTest, IID_IStageExtendedTest);
    ASSERT_NE(extended, nullptr);
    FUNCDESC* home = nullptr;
    // Index 0 is Home, the first function the derived interface adds; the inherited ones are not
    // counted here.
    ASSERT_EQ(extended->GetFuncDesc(0, &home), S_OK);
    // The base fills slots 0 to 16, so the first added function gets slot 17.
    EXPECT_EQ(home->oVft, 17 * static_cast<SHORT>(sizeof(void*)));
    extended->ReleaseFuncDesc(home);
    LPOLESTR baseMember[] = {const_cast<LPOLESTR>(L"Total")};
    MEMBERID id = 0;
    EXPECT_EQ(extended->GetIDsOfNames(baseMember, 1, &id), S_OK);
    EXPECT_EQ(id, 8);
    EXPECT_EQ(extended->GetRefTypeOfImplType(0, &ref), S_OK);
}

TEST(TypeLib, NamesAndMemberIdsBothWays)
{
    CComPtr<ITypeInfo> info = TypeInfoOf(LIBID_StageTest, __uuidof(IStageTest));
    ASSERT_NE(info, nullptr);
    struct Row {
        std::vector<const wchar_t*> names;
        HRESULT expected;
        std::vector<MEMBERID> ids;
    };
    // The first name yields a member id and the names after it yield parameter positions:
    // "moveto", "Y", "x" give 1, 1, 0. An unknown name becomes MEMBERID_NIL and the call fails,
    // but names that were found keep their ids, as count does with 2.
    const Row rows[] = {
        {{L"MoveTo"}, S_OK, {1}},
        {{L"moveto", L"Y", L"x"}, S_OK, {1, 1, 0}},   // without regard to case; parameters by position
        {{L"Describe", L"count", L"nothing"}, DISP_E_UNKNOWNNAME, {5, 2, MEMBERID_NIL}},
        {{L"NoSuchMember"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Win32Text::ToUtf8(row.names[0]));
        std::vector<LPOLESTR> names;
        for (auto* n : row.names)
            names.push_back(const_cast<LPOLESTR>(n));
        // Filled with 77 so that an element the call leaves unwritten shows up in the comparison.
        std::vector<MEMBERID> ids(names.size(), 77);
        EXPECT_EQ(info->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), row.expected);
        EXPECT_EQ(ids, row.ids);
    }
    // Describe has four declared parameters, so five places would be enough for text as well.
    // Getting four names therefore shows that text was left out and not cut off.
    BSTR names[5] = {};
    UINT count = 0;
    ASSERT_EQ(info->GetNames(5, names, 5, &count), S_OK);
    std::wstring joined;
    for (UINT i = 0; i < count; ++i) {
        joined += std::wstring(names[i]) + L";";
        SysFreeString(names[i]);
    }
    EXPECT_EQ(joined, L"Describe;prefix;extra;count;");   // the dispatch view has no [retval] parameter
    EXPECT_EQ(info->GetNames(99, names, 5, &count), TYPE_E_ELEMENTNOTFOUND);
}

// Takes the description by value and returns the changed copy, so that it can be used inside a
// braced member list.
ComStandIn::FuncSpec WithSlot(ComStandIn::FuncSpec f, int slot)
{
    f.vtableSlot = slot;
    return f;
}

TEST(TypeLib, FunctionsMayNameTheirVtableSlot)
{
    using namespace ComStandIn;
    const GUID iid = QyrCom::GuidFromLiteral("9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B0F2");
    // Registers the library for the length of this test; its destructor removes it again.
    TypeLibRegistration registration(TypeLibDescription{
        LIBID_Versions, 7, 0, L"Slots",
        {Interface(iid, L"ISlots", {Method(1, L"First"), WithSlot(Method(2, L"Skipped"), 6), Method(3, L"Next")})}});
    CComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Versions, 7, 0, 0, &lib), S_OK);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(iid, &info), S_OK);
    std::vector<SHORT> slots;
    for (UINT i = 0; i < 3; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        // oVft is a byte offset, so dividing by the pointer size gives the slot number.
        slots.push_back(static_cast<SHORT>(f->oVft / sizeof(void*)));
        info->ReleaseFuncDesc(f);
    }
    // IUnknown takes slots 0 to 2, so First gets 3. Skipped asks for 6, and Next continues after
    // it with 7 instead of filling the gap.
    EXPECT_EQ(slots, (std::vector<SHORT>{3, 6, 7}));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // The size covers everything up to the highest slot, 7, including the unused slots 4 and 5.
    EXPECT_EQ(attr->cbSizeVft, 8 * sizeof(void*));
    info->ReleaseTypeAttr(attr);
}

TEST(TypeLib, MalformedDescriptionsAreRefused)
{
    using namespace ComStandIn;
    const GUID iid = QyrCom::GuidFromLiteral("9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B0F0");
    struct Row {
        const char* name;
        std::vector<TypeDescription> types;
        GUID libid = LIBID_Unregistered;
    };
    // Each row breaks the rule its name states. A slot of 2, for example, lies within IUnknown's
    // slots 0 to 2, and a base type has to be listed before the type that names it.
    const std::vector<Row> rows = {
        {"an unknown type name", {Interface(iid, L"IBad", {Method(1, L"Do", {In(L"x", L"Nowhere")})})}},
        {"a base described later",
         {Interface(iid, L"IBad", {}, L"ILater"), Interface(QyrCom::GuidFromLiteral("9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B0F1"), L"ILater", {})}},
        {"two members with one id and kind", {Interface(iid, L"IBad", {Method(1, L"A"), Method(1, L"B")})}},
        {"a [retval] before the last parameter",
         {Interface(iid, L"IBad", {Method(1, L"A", {RetVal(L"r", VT_I4), In(L"x", VT_I4)})})}},
        {"two types of one name", {Alias(L"Twice", VT_I4), Alias(L"Twice", VT_R8)}},
        {"a dual interface function without HRESULT", {DualInterface(iid, L"IBad", {Method(1, L"A", {}, VT_I4)})}},
        {"an interface without IID", {Interface(GUID_NULL, L"IBad", {})}},
        {"a vtable slot inside the base's", {Interface(iid, L"IBad", {WithSlot(Method(1, L"A"), 2)})}},
        {"two functions in one vtable slot", {Interface(iid, L"IBad", {WithSlot(Method(1, L"A"), 5), WithSlot(Method(2, L"B"), 5)})}},
        {"a library without LIBID", {Alias(L"Fine", VT_I4)}, GUID_NULL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(RegisterTypeLibrary(TypeLibDescription{row.libid, 1, 0, L"Bad", row.types}), std::invalid_argument);
    }
    CComPtr<ITypeLib> lib;
    // A refused description must leave nothing behind that could be loaded.
    EXPECT_EQ(LoadRegTypeLib(LIBID_Unregistered, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
    // 0 does not identify a registration, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(UnregisterTypeLibrary(0));
}

TEST(DispatchImpl, CallsMethodsAndPropertiesByName)
{
    auto stage = QyrCom::CreateObject<CStage>();
    IDispatch* object = static_cast<IStageTest*>(stage);
    CComSafeArray<double> values(3);
    values[0] = 1.5;
    values[1] = 2.5;
    values[2] = 4;
    LONG number = 5;
    CComVariant any(L"before");

    struct Row {
        const char* name;
        const wchar_t* member;
        WORD flags;
        std::vector<CComVariant> args;
        std::vector<DISPID> named;
        CComVariant expected;
    };
    // The rows run in order on one object and build on each other: MoveTo stores 2.5 and 3, which
    // Position then returns as 5.5, and the reads of Label and State return what the rows before
    // them wrote.
    const std::vector<Row> rows = {
        {"a method, its arguments converted to the declared types", L"MoveTo", DISPATCH_METHOD,
         {CComVariant(L"2.5"), CComVariant(static_cast<short>(3))}, {}, CComVariant()},
        {"a property read, called the way script clients do", L"Position", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, CComVariant(5.5)},
        {"a property written with the named argument", L"Label", DISPATCH_PROPERTYPUT, {CComVariant(L"renamed")},
         {DISPID_PROPERTYPUT}, CComVariant()},
        {"a property read back", L"Label", DISPATCH_PROPERTYGET, {}, {}, CComVariant(L"renamed")},
        {"an enumeration property written from text", L"State", DISPATCH_PROPERTYPUT, {CComVariant(L"7")}, {DISPID_PROPERTYPUT},
         CComVariant()},
        {"an enumeration property read as its integer", L"State", DISPATCH_PROPERTYGET, {}, {}, CComVariant(7, VT_I4)},
        {"a VARIANT by value and a [retval] result", L"Describe", DISPATCH_METHOD,
         {CComVariant(L"p"), CComVariant(2.25), CComVariant(true)}, {}, CComVariant(L"p|2.25|-1")},
        {"a named argument by position", L"Describe", DISPATCH_METHOD,
         {CComVariant(L"x"), CComVariant(L"q"), CComVariant(4)}, {2}, CComVariant(L"x|q|4")},
        {"a SAFEARRAY argument", L"Total", DISPATCH_METHOD, {CComVariant(static_cast<const SAFEARRAY*>(values.m_psa))}, {},
         CComVariant(8.0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Goes from name to id to call, the path a late-bound client takes.
        const Invocation r = InvokeDispatch(object, IdOf(object, row.member), row.flags, row.args, row.named);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_TRUE(r.result == row.expected) << "vt " << r.result.vt;
    }

    // References: the callee writes through them into the caller's storage.
    CComVariant refs[2];
    refs[1].vt = VT_BYREF | VT_I4;   // rgvarg is reversed: number is the last element
    refs[1].plVal = &number;
    // Refers to a whole VARIANT, so the callee may change its type as well as its value; any goes
    // from a string to an integer.
    refs[0].vt = VT_BYREF | VT_VARIANT;
    refs[0].pvarVal = &any;
    DISPPARAMS params{refs, nullptr, 2, 0};
    // Id 7 is Swap. The result, exception and argument error pointers are optional, and null is
    // passed for all three.
    ASSERT_EQ(object->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(number, 1005);
    EXPECT_EQ(any.vt, VT_I4);
    EXPECT_EQ(any.lVal, 5);
    // The variants only borrow number and any. Emptying them leaves their destructors nothing to
    // deal with.
    refs[0].vt = refs[1].vt = VT_EMPTY;

    // A value-returning member with no room for the result.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Id 3 is Label. A null result pointer must not turn the read into an error.
    EXPECT_EQ(object->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr), S_OK);
}

TEST(DispatchImpl, RefusedCallsNameTheArgumentAndCallNothing)
{
    auto stage = QyrCom::CreateObject<CStage>();
    IDispatch* object = static_cast<IStageTest*>(stage);
    double real = 1;
    CComVariant wrongRef;
    // A reference to a double, passed where Swap declares a reference to a LONG. References are
    // not converted, since the callee writes straight into the storage.
    wrongRef.vt = VT_BYREF | VT_R8;
    wrongRef.pdblVal = &real;
    struct Row {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<CComVariant> args;
        std::vector<DISPID> named;
        HRESULT expected;
        UINT argErr;   // 12345: left alone
    };
    // argErr is an index into the reversed rgvarg. In MoveTo("abc", 2.0) the text is the first
    // argument but stands at index 1; in the overflow row, 2 to the power 40 does not fit the LONG
    // count, which is last and so has index 0.
    const std::vector<Row> rows = {
        {"too few arguments", 1, DISPATCH_METHOD, {CComVariant(1.0)}, {}, DISP_E_BADPARAMCOUNT, 12345},
        {"too many arguments: the first extra one", 1, DISPATCH_METHOD, {CComVariant(1.0), CComVariant(2.0), CComVariant(3.0)}, {},
         DISP_E_BADPARAMCOUNT, 0},
        {"text that is no number", 1, DISPATCH_METHOD, {CComVariant(L"abc"), CComVariant(2.0)}, {}, DISP_E_TYPEMISMATCH, 1},
        {"a value too large for the parameter", 5, DISPATCH_METHOD,
         {CComVariant(L"p"), CComVariant(), CComVariant(static_cast<LONGLONG>(1) << 40)}, {}, DISP_E_OVERFLOW, 0},
        {"an interface where a number is declared", 6, DISPATCH_METHOD, {CComVariant(static_cast<IUnknown*>(object))}, {},
         DISP_E_TYPEMISMATCH, 0},
        {"a value where a reference is declared", 7, DISPATCH_METHOD, {CComVariant(3), CComVariant(4)}, {}, DISP_E_TYPEMISMATCH, 1},
        {"a reference of another type", 7, DISPATCH_METHOD, {wrongRef, CComVariant(4)}, {}, DISP_E_TYPEMISMATCH, 1},
        {"a member id that does not exist", 99, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 12345},
        {"a method written as a property", 1, DISPATCH_PROPERTYPUT, {CComVariant(1.0)}, {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND, 12345},
        {"a read-only property written", 2, DISPATCH_PROPERTYPUT, {CComVariant(1.0)}, {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND, 12345},
        {"a named argument that does not exist", 5, DISPATCH_METHOD, {CComVariant(1), CComVariant(L"p"), CComVariant(L"x")},
         {9}, DISP_E_PARAMNOTFOUND, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row, so a nonzero count belongs to the call just made.
        StageCalls = 0;
        const Invocation r = InvokeDispatch(object, row.id, row.flags, row.args, row.named);
        EXPECT_EQ(r.hr, row.expected);
        EXPECT_EQ(r.argErr, row.argErr);
        // Arguments are checked and converted before the object is entered, so even one bad
        // argument among good ones leaves the object untouched.
        EXPECT_EQ(StageCalls, 0);
    }
    wrongRef.vt = VT_EMPTY;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Id 2 is a readable property, so the refusal comes from the interface id, which is not
    // IID_NULL.
    EXPECT_EQ(object->Invoke(2, __uuidof(IStageTest), 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST(DispatchImpl, ErrorInformationReachesExcepInfo)
{
    auto stage = QyrCom::CreateObject<CStage>();
    IDispatch* object = static_cast<IStageTest*>(stage);
    Invocation r = InvokeDispatch(object, IdOf(object, L"Fail"), DISPATCH_METHOD, {CComVariant(42)});
    // Invoke reports that the member failed; the member's own code, E_ACCESSDENIED, moves to
    // scode.
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.excep.scode, E_ACCESSDENIED);
    EXPECT_STREQ(r.excep.bstrSource, L"Stage.Test");
    EXPECT_STREQ(r.excep.bstrDescription, L"stage fault 42");
    EXPECT_EQ(r.excep.dwHelpContext, 42u);
    // The strings in EXCEPINFO belong to the caller. Fail sets no help file, and SysFreeString
    // accepts null.
    SysFreeString(r.excep.bstrSource);
    SysFreeString(r.excep.bstrDescription);
    SysFreeString(r.excep.bstrHelpFile);
    // The error object was taken over.
    CComPtr<IErrorInfo> left;
    // S_FALSE means that no error object is pending, so a later failure on this thread cannot pick
    // up this one's text.
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
}

struct IOrphan : IDispatch {
    QYR_COM_UUID(IOrphan, "9A51C3E0-2F6B-4D7A-8C11-3E5F70A2B020");
};

// Names a library that is not registered. The object can still be created; the failure appears
// when its type information is needed.
class COrphan : public CComObjectRootEx<CComMultiThreadModel>,
                public IDispatchImpl<IOrphan, &__uuidof(IOrphan), &LIBID_Unregistered, 1, 0> {
public:
    BEGIN_COM_MAP(COrphan)
        COM_INTERFACE_ENTRY(IOrphan)
    END_COM_MAP()
};

// IDispatchImpl over a dispinterface: nothing implements its members.
class CEventsOnly : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDispatchImpl<IStageEventsTest, &__uuidof(IStageEventsTest), &LIBID_StageTest, 1, 0> {
public:
    BEGIN_COM_MAP(CEventsOnly)
        COM_INTERFACE_ENTRY(IStageEventsTest)
    END_COM_MAP()
};

TEST(DispatchImpl, DispinterfaceMembersWithoutImplementationAreNotFound)
{
    auto events = QyrCom::CreateObject<CEventsOnly>();
    // The name resolves, because the library describes Moved, but IStageEventsTest has no function
    // that Invoke could call for it.
    const Invocation r = InvokeDispatch(events, IdOf(events, L"Moved"), DISPATCH_METHOD, {CComVariant(1.0), CComVariant(1)});
    EXPECT_EQ(r.hr, DISP_E_MEMBERNOTFOUND);
}

TEST(DispatchImpl, TypeInformationIsLoadedOnceForEveryObject)
{
    auto first = QyrCom::CreateObject<CStage>();
    auto second = QyrCom::CreateObject<CStage>();
    UINT count = 0;
    EXPECT_EQ(first->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    CComPtr<ITypeInfo> a, b, c;
    ASSERT_EQ(first->GetTypeInfo(0, 0, &a), S_OK);
    ASSERT_EQ(second->GetTypeInfo(0, 0, &b), S_OK);
    // Compares the raw pointers: both objects hand out the same type information, not two equal
    // copies.
    EXPECT_EQ(a.p, b.p);
    // GetTypeInfoCount reported one entry, so index 0 is the only valid one.
    EXPECT_EQ(first->GetTypeInfo(1, 0, &c), DISP_E_BADINDEX);
    EXPECT_EQ(first->GetTypeInfo(0, 0, nullptr), E_POINTER);

    // Without its type library the object answers with the load's failure.
    auto orphan = QyrCom::CreateObject<COrphan>();
    EXPECT_EQ(orphan->GetTypeInfo(0, 0, &c), TYPE_E_LIBNOTREGISTERED);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The type information is needed before a member id can be looked up, so the load error is
    // returned and not DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(orphan->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), TYPE_E_LIBNOTREGISTERED);
}

} // namespace TypeLibTests
