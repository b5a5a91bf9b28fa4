// Late-bound COM on the COM stand-in: a library registers its type library, a dual-interface
// object made through Qyr::CComObjectEx answers IDispatch calls by name, and the same method is
// called by its DISPID through DispCallFunc with the parameter types read from the type library.
#include "DemoSection.h"

#include "ComEvents/CComObjectEx.h"
#include "ComErrors/ComHelpers.h"
#include "ComErrors/ExceptionTranslator.h"

#include <atlcom.h>
#include <comtypelib.h>
#include <win32text.h>

#include <sstream>
#include <string>
#include <vector>

namespace HostComDispatch {

// The host's own ATL module: objects made through CComObjectEx lock it while they live.
class CHostAtlModule : public ATL::CAtlDllModuleT<CHostAtlModule> {};
// Run compares the lock count with the value it read before creating the stage, so locks held
// elsewhere do not disturb the checks as long as their number stays the same meanwhile.
CHostAtlModule _AtlModule;

// The library id, together with version 1.0, is repeated in the library description, in the
// IDispatchImpl base and in the LoadRegTypeLib call; the three must agree for the lookup to find
// this library.
inline constexpr GUID LIBID_QyrDemoStageLib = QyrCom::GuidFromLiteral("5B7E2C90-4A1D-4E3F-9C21-6D8A0B1C2D01");

// The order of the methods fixes their vtable slots after those of IDispatch. DemoStageLib lists
// the members in the same order, and DispCallFunc relies on that match, so reorder both together.
struct IDemoDispatchStage : IDispatch {
    QYR_COM_UUID(IDemoDispatchStage, "5B7E2C90-4A1D-4E3F-9C21-6D8A0B1C2D10");
    virtual HRESULT MoveTo(double x, double y) = 0;
    virtual HRESULT get_Position(BSTR* text) = 0;
    virtual HRESULT get_State(LONG* state) = 0;
};

enum DemoStageState : LONG { DemoStageIdle = 0, DemoStageMoved = 1 };

// The description is a function-local static: it is built on the first call and every caller gets
// a reference to the same object, which lives until the program ends.
const ComStandIn::TypeLibDescription& DemoStageLib()
{
    using namespace ComStandIn;
    static const TypeLibDescription lib{
        LIBID_QyrDemoStageLib, 1, 0, L"QyrDemoStageLib",
        {
            Alias(L"Millimetres", VT_R8),
            Enumeration(L"DemoStageState", {{L"Idle", DemoStageIdle}, {L"Moved", DemoStageMoved}}),
            DualInterface(__uuidof(IDemoDispatchStage), L"IDemoDispatchStage",
                          {
                              Method(1, L"MoveTo", {In(L"x", L"Millimetres"), In(L"y", L"Millimetres")}),
                              PropGet(2, L"Position", VT_BSTR),
                              PropGet(3, L"State", L"DemoStageState"),
                          }),
        }};
    return lib;
}

TYPELIB_ENTRY_AUTO(DemoStageLib())

class CDemoDispatchStage : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                           public ATL::IDispatchImpl<IDemoDispatchStage, &__uuidof(IDemoDispatchStage), &LIBID_QyrDemoStageLib, 1, 0> {
public:
    BEGIN_COM_MAP(CDemoDispatchStage)
        COM_INTERFACE_ENTRY(IDemoDispatchStage)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT MoveTo(double x, double y) override
    {
        // Both coordinates are tested before either is stored, so a refused move leaves position
        // and state as they were. The bounds themselves are allowed: (-0.75, 1) passes, (3, 0) is
        // refused because of x.
        if (x < -1.0 || x > 1.0 || y < -1.0 || y > 1.0) {
            // The error object has to be set before the failed HRESULT is returned. For a
            // late-bound caller, the HRESULT arrives as the scode of an EXCEPINFO, while Invoke
            // itself returns DISP_E_EXCEPTION.
            Qyr::SetComErrorInfo(__uuidof(IDemoDispatchStage), L"Qyr.DemoDispatchStage",
                                 L"The position is outside the travel range -1 to 1 mm", L"", 0);
            return E_INVALIDARG;
        }
        m_x = x;
        m_y = y;
        m_state = DemoStageMoved;
        return S_OK;
    }
    HRESULT get_Position(BSTR* text) override
    {
        // Default stream formatting drops trailing zeros, so -0.75 and 1.0 give "(-0.75, 1) mm",
        // the exact text Run compares with. The caller owns the returned BSTR.
        std::wostringstream s;
        s << L"(" << m_x << L", " << m_y << L") mm";
        *text = SysAllocString(s.str().c_str());
        return S_OK;
    }
    HRESULT get_State(LONG* state) override
    {
        *state = m_state;
        return S_OK;
    }

private:
    double m_x = 0;
    double m_y = 0;
    LONG m_state = DemoStageIdle;
};

// The cast to an unsigned 32-bit value keeps failure codes at eight digits: E_INVALIDARG prints as
// 0x80070057, while S_OK prints as 0x0 without padding.
std::string Hex(HRESULT hr)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << static_cast<std::uint32_t>(hr);
    return s.str();
}

// Converts into a local variant, so the caller's value keeps its type and the temporary string is
// freed on return. A value that cannot become a string, or a null string, gives "?".
std::string Text(const VARIANT& value)
{
    ATL::CComVariant text;
    if (FAILED(text.ChangeType(VT_BSTR, &value)) || !text.bstrVal)
        return "?";
    return Win32Text::ToUtf8(text.bstrVal);
}

// Invokes a member by name, the arguments given in declaration order.
HRESULT CallByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<ATL::CComVariant> args,
                   VARIANT* result, EXCEPINFO* excep)
{
    // GetIDsOfNames takes non-const strings, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr))
        return hr;
    // DISPPARAMS expects the last argument first: for MoveTo("0.25", -0.5) element 0 is -0.5 and
    // element 1 is "0.25". The copies must stay alive until Invoke returns, since params only
    // points to them.
    std::vector<ATL::CComVariant> reversed(args.rbegin(), args.rend());
    // No named arguments are passed, which suits methods and property reads; a property put would
    // need DISPID_PROPERTYPUT as a named argument.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    UINT argErr = 0;
    return object->Invoke(id, IID_NULL, 0, flags, &params, result, excep, &argErr);
}

// What an event sink reads of one member: its vtable offset and the VARTYPE of each parameter
// (aliases followed, enumerations as VT_I4).
struct MemberCall {
    ULONG_PTR offset = 0;
    CALLCONV callconv = CC_STDCALL;
    std::vector<VARTYPE> types;
};

// Resolves a user-defined type through its type info, calling itself for aliases: Millimetres
// leads to VT_R8. A reference that cannot be read, or a type that is neither alias nor
// enumeration, comes back as VT_USERDEFINED.
VARTYPE ParameterType(ITypeInfo* info, const TYPEDESC& desc)
{
    if (desc.vt != VT_USERDEFINED)
        return desc.vt;
    ATL::CComPtr<ITypeInfo> ref;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetRefTypeInfo(desc.hreftype, &ref)) || FAILED(ref->GetTypeAttr(&attr)))
        return VT_USERDEFINED;
    // The recursion passes ref, not info, because a type handle inside the alias is only
    // meaningful to the type info that holds it. attr is still read here, so it is released
    // afterwards.
    const VARTYPE vt = attr->typekind == TKIND_ALIAS ? ParameterType(ref, attr->tdescAlias)
                       : attr->typekind == TKIND_ENUM ? static_cast<VARTYPE>(VT_I4)
                                                      : static_cast<VARTYPE>(VT_USERDEFINED);
    ref->ReleaseTypeAttr(attr);
    return vt;
}

// Returns false, with call unchanged, when no method has this DISPID. Parameter types are
// appended, so the caller should pass a fresh MemberCall.
bool ReadMember(ITypeInfo* vtableView, DISPID id, MemberCall& call)
{
    TYPEATTR* attr = nullptr;
    if (FAILED(vtableView->GetTypeAttr(&attr)))
        return false;
    bool found = false;
    for (UINT i = 0; i < attr->cFuncs && !found; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(vtableView->GetFuncDesc(i, &f)))
            continue;
        // The invkind test matters because property accessors can share one DISPID; only a plain
        // method is accepted.
        if (f->memid == id && f->invkind == INVOKE_FUNC) {
            call.offset = static_cast<ULONG_PTR>(f->oVft);
            call.callconv = f->callconv;
            for (SHORT p = 0; p < f->cParams; ++p)
                call.types.push_back(ParameterType(vtableView, f->lprgelemdescParam[p].tdesc));
            found = true;
        }
        // Each FUNCDESC obtained is given back, matching or not, and only after its parameter list
        // has been read.
        vtableView->ReleaseFuncDesc(f);
    }
    vtableView->ReleaseTypeAttr(attr);
    return found;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Late-bound COM: type library, IDispatch and DispCallFunc");
    Qyr::ComInitializer apartment(COINIT_MULTITHREADED);
    QyrHost::Checks check;

    // 1. The registered type library, as LoadRegTypeLib finds it.
    ATL::CComPtr<ITypeLib> lib;
    Qyr::HResultCheck(LoadRegTypeLib(LIBID_QyrDemoStageLib, 1, 0, 0, &lib), "LoadRegTypeLib");
    std::string types;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ATL::CComBSTR name;
        TYPEKIND kind = TKIND_MAX;
        lib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
        lib->GetTypeInfoType(i, &kind);
        // Indexed by TYPEKIND, so the order must follow that enumeration. A dual interface is
        // reported as TKIND_DISPATCH, value 4, hence "dispatch".
        static const char* const kinds[] = {"enum", "record", "module", "interface", "dispatch", "coclass", "alias", "union"};
        QyrHost::Line("type " + std::to_string(i) + ": " + Win32Text::ToUtf8(name.m_str) + " (" + kinds[kind] + ")");
        types += (types.empty() ? "" : ", ") + Win32Text::ToUtf8(name.m_str) + " (" + kinds[kind] + ")";
    }
    // The library the host registered: the unit alias, the state enumeration, the dual interface.
    check.Equal("types of the library", std::string("Millimetres (alias), DemoStageState (enum), IDemoDispatchStage (dispatch)"),
                types);

    // 2. The object, made through CComObjectEx: the host's module is locked while it lives.
    const LONG locksBefore = _AtlModule.GetLockCount();
    {
        ATL::CComPtr<Qyr::CComObjectEx<CDemoDispatchStage>> stage = Qyr::CreateComObjectEx<CDemoDispatchStage>();
        // A borrowed pointer without its own reference; it is valid only while stage lives, that
        // is, inside this block.
        IDispatch* object = static_cast<IDemoDispatchStage*>(stage);
        QyrHost::Line("module lock count while the stage lives: " + std::to_string(_AtlModule.GetLockCount()));
        check.Equal("module lock count while the stage lives", locksBefore + 1, _AtlModule.GetLockCount());

        // 3. By name through IDispatch; the text "0.25" becomes the declared Millimetres (double).
        ATL::CComVariant result;
        HRESULT hr = CallByName(object, L"MoveTo", DISPATCH_METHOD, {ATL::CComVariant(L"0.25"), ATL::CComVariant(-0.5)}, nullptr, nullptr);
        QyrHost::Line("IDispatch MoveTo(\"0.25\", -0.5) -> " + Hex(hr));
        check.Equal("IDispatch MoveTo(\"0.25\", -0.5)", static_cast<long>(S_OK), static_cast<long>(hr));
        hr = CallByName(object, L"Position", DISPATCH_PROPERTYGET, {}, &result, nullptr);
        QyrHost::Line("IDispatch Position -> " + Hex(hr) + " \"" + Text(result) + "\"");
        check.Equal("IDispatch Position", static_cast<long>(S_OK), static_cast<long>(hr));
        check.Equal("position after MoveTo", std::string("(0.25, -0.5) mm"), Text(result));
        // Frees the position string before the variant is reused as an output.
        result.Clear();
        hr = CallByName(object, L"State", DISPATCH_PROPERTYGET, {}, &result, nullptr);
        QyrHost::Line("IDispatch State -> " + Hex(hr) + " " + Text(result) + " (an enumeration, as VT_I4)");
        check.Equal("IDispatch State", static_cast<long>(S_OK), static_cast<long>(hr));
        check.Equal("State's variant type", static_cast<int>(VT_I4), static_cast<int>(result.vt));
        check.Equal("State after a move (DemoStageMoved)", std::to_string(DemoStageMoved), Text(result));

        EXCEPINFO excep{};
        hr = CallByName(object, L"MoveTo", DISPATCH_METHOD, {ATL::CComVariant(3.0), ATL::CComVariant(0.0)}, nullptr, &excep);
        QyrHost::Line("IDispatch MoveTo(3, 0) -> " + Hex(hr) + ", EXCEPINFO scode " + Hex(excep.scode) + " \"" +
                      Win32Text::ToUtf8(excep.bstrDescription ? excep.bstrDescription : L"") + "\"");
        check.Equal("IDispatch MoveTo(3, 0)", static_cast<long>(DISP_E_EXCEPTION), static_cast<long>(hr));
        check.Equal("EXCEPINFO scode", static_cast<long>(E_INVALIDARG), static_cast<long>(excep.scode));
        // The caller owns the strings of a filled EXCEPINFO. SysFreeString accepts null, so fields
        // left empty need no test.
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);

        // 4. By DISPID through DispCallFunc: the member's vtable offset and parameter types come
        //    from the type library's vtable view of the dual interface.
        ATL::CComPtr<ITypeInfo> dispatchView, vtableView;
        Qyr::HResultCheck(lib->GetTypeInfoOfGuid(__uuidof(IDemoDispatchStage), &dispatchView), "GetTypeInfoOfGuid");
        HREFTYPE ref = 0;
        // Index -1 asks a dual interface's dispatch view for its vtable counterpart, whose
        // function descriptions carry the offsets DispCallFunc needs.
        Qyr::HResultCheck(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), "GetRefTypeOfImplType");
        Qyr::HResultCheck(dispatchView->GetRefTypeInfo(ref, &vtableView), "GetRefTypeInfo");
        MemberCall call;
        if (!check.That("DISPID 1 is a method of the vtable view", ReadMember(vtableView, 1, call)))
            return check.Result();
        // DispCallFunc takes arguments in declaration order, unlike DISPPARAMS, and does not
        // convert them, so both variants must already hold doubles.
        ATL::CComVariant x(-0.75), y(1.0);
        VARIANTARG* args[] = {&x, &y};
        ATL::CComVariant returned;
        // The offset counts from the vtable of IDemoDispatchStage, so the pointer must be cast to
        // that interface. hr only says whether the call could be made; the method's own HRESULT
        // arrives in returned.scode.
        hr = DispCallFunc(static_cast<IDemoDispatchStage*>(stage), call.offset, call.callconv, VT_ERROR,
                          static_cast<UINT>(call.types.size()), call.types.data(), args, &returned);
        QyrHost::Line("DispCallFunc DISPID 1 at vtable offset " + std::to_string(call.offset) + " with " +
                      std::to_string(call.types.size()) + " VT_R8 arguments -> " + Hex(hr) + ", method returned " +
                      Hex(returned.scode));
        result.Clear();
        CallByName(object, L"Position", DISPATCH_PROPERTYGET, {}, &result, nullptr);
        QyrHost::Line("IDispatch Position -> \"" + Text(result) + "\"");
        check.Equal("DispCallFunc", static_cast<long>(S_OK), static_cast<long>(hr));
        check.Equal("the method DispCallFunc called", static_cast<long>(S_OK), static_cast<long>(returned.scode));
        check.Equal("position after DispCallFunc", std::string("(-0.75, 1) mm"), Text(result));
    }
    QyrHost::Line("module lock count after the stage went: " + std::to_string(_AtlModule.GetLockCount()) +
                  " (before: " + std::to_string(locksBefore) + ")");
    // The block above has released the stage, so its lock must be gone by now.
    check.Equal("module lock count after the stage went", locksBefore, _AtlModule.GetLockCount());
    return check.Result();
}

const QyrHost::RegisterSection reg(11, "com-dispatch", Run);

} // namespace HostComDispatch
