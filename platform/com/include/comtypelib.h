#pragma once
// Describing and registering type libraries: what a type library file and its registry entries do
// on Windows. A library describes its types with one table per type and registers the description
// while it is loaded; LoadRegTypeLib then finds it and hands out ITypeLib / ITypeInfo over it.
//
//     const ComStandIn::TypeLibDescription& DemoLib()
//     {
//         using namespace ComStandIn;
//         static const TypeLibDescription lib{LIBID_Demo, 1, 0, L"DemoLib", {
//             Alias(L"Millimetres", VT_R8),
//             Enumeration(L"StageState", {{L"Idle", 0}, {L"Moving", 1}}),
//             DualInterface(__uuidof(IStage), L"IStage", {
//                 Method(1, L"MoveTo", {In(L"x", L"Millimetres"), In(L"y", L"Millimetres")}),
//                 PropGet(2, L"State", L"StageState"),
//                 PropPut(3, L"Speed", VT_R8),
//             }),
//             DispInterface(__uuidof(_IStageEvents), L"_IStageEvents", {
//                 Event(1, L"Moved", {In(L"x", VT_R8), In(L"y", VT_R8)}),
//             }),
//         }};
//         return lib;
//     }
//     TYPELIB_ENTRY_AUTO(DemoLib())
//
// Functions of an interface are listed in vtable order: the first follows the base interface's
// last slot (IUnknown 3 slots, IDispatch 7, or an interface described earlier in the same
// library); a function may name its slot (`vtableSlot`), the next ones follow it. A dual interface is described as its vtable interface (HRESULT results, the value of
// a property getter as an [out, retval] parameter); the library makes its dispatch view from that.

#include "oaidl.h"

#include <memory>
#include <string>
#include <vector>

namespace ComStandIn {

// A type as a description names it: a VARTYPE; VT_PTR and VT_SAFEARRAY wrap `inner`;
// VT_USERDEFINED names another type of the same library (an alias, enumeration or interface).
struct TypeSpec {
    VARTYPE vt = VT_EMPTY;
    std::wstring name;
    std::shared_ptr<const TypeSpec> inner;

    TypeSpec() = default;
    TypeSpec(VARTYPE type) : vt(type) {}
    TypeSpec(VARENUM type) : vt(static_cast<VARTYPE>(type)) {}
    TypeSpec(const wchar_t* userDefined) : vt(VT_USERDEFINED), name(userDefined) {}
};

TypeSpec PtrTo(TypeSpec type);
TypeSpec SafeArrayOf(TypeSpec type);

struct ParamSpec {
    std::wstring name;
    TypeSpec type;
    USHORT flags = PARAMFLAG_FIN;
};

ParamSpec In(std::wstring name, TypeSpec type);
ParamSpec OptionalIn(std::wstring name, TypeSpec type);   // [in, optional]; only VARIANT parameters
ParamSpec Out(std::wstring name, TypeSpec pointee);       // [out] pointee*
ParamSpec RetVal(std::wstring name, TypeSpec pointee);    // [out, retval] pointee*

struct FuncSpec {
    MEMBERID memid = MEMBERID_NIL;
    std::wstring name;
    INVOKEKIND invkind = INVOKE_FUNC;
    std::vector<ParamSpec> params;
    TypeSpec result = VT_HRESULT;
    CALLCONV callconv = CC_STDCALL;
    int vtableSlot = -1;   // -1: the slot after the previous function's
};

// HRESULT name(params); in a dispinterface the result is what the event returns (VT_VOID, ...).
FuncSpec Method(MEMBERID memid, std::wstring name, std::vector<ParamSpec> params = {}, TypeSpec result = VT_HRESULT);
// A dispinterface member without result: void name(params).
FuncSpec Event(MEMBERID memid, std::wstring name, std::vector<ParamSpec> params = {});
// HRESULT get_name([out, retval] type*) / HRESULT put_name([in] type).
FuncSpec PropGet(MEMBERID memid, std::wstring name, TypeSpec type);
FuncSpec PropPut(MEMBERID memid, std::wstring name, TypeSpec type);

struct EnumConstant {
    std::wstring name;
    LONG value;
};

struct TypeDescription {
    TYPEKIND kind = TKIND_INTERFACE;
    std::wstring name;
    GUID guid = GUID_NULL;
    WORD flags = 0;                        // TYPEFLAG_*
    std::wstring base;                     // interfaces: L"IUnknown", L"IDispatch" or an interface of the library
    std::vector<FuncSpec> functions;       // interfaces and dispinterfaces, in vtable order
    TypeSpec aliasOf;                      // aliases
    std::vector<EnumConstant> constants;   // enumerations
};

// A vtable interface (TKIND_INTERFACE) derived from `base`.
TypeDescription Interface(const GUID& iid, std::wstring name, std::vector<FuncSpec> functions,
                          std::wstring base = L"IUnknown");
// A dual interface: GetTypeInfoOfGuid gives its dispatch view (TKIND_DISPATCH, TYPEFLAG_FDUAL);
// GetRefTypeOfImplType(-1) of that view leads to the vtable view.
TypeDescription DualInterface(const GUID& iid, std::wstring name, std::vector<FuncSpec> functions,
                              std::wstring base = L"IDispatch");
// A dispinterface (events): members reached through IDispatch::Invoke only.
TypeDescription DispInterface(const GUID& iid, std::wstring name, std::vector<FuncSpec> functions);
TypeDescription Alias(std::wstring name, TypeSpec aliased);
TypeDescription Enumeration(std::wstring name, std::vector<EnumConstant> constants);

struct TypeLibDescription {
    GUID libid = GUID_NULL;
    WORD majorVersion = 1;
    WORD minorVersion = 0;
    std::wstring name;
    std::vector<TypeDescription> types;
};

// Adds a type library; a later registration of the same LIBID and version takes precedence until
// it is removed. Throws std::invalid_argument naming the fault for a malformed description (an
// unknown type name, a base that is not an earlier interface, a duplicate member, ...).
// Returns a cookie for UnregisterTypeLibrary (never 0).
DWORD RegisterTypeLibrary(const TypeLibDescription& description);
// Removes one registration (type information already handed out stays valid); false for an
// unknown cookie.
bool UnregisterTypeLibrary(DWORD cookie);

// Registers a type library for the lifetime of the object (a static in the describing library).
class TypeLibRegistration {
public:
    explicit TypeLibRegistration(const TypeLibDescription& description) : m_cookie(RegisterTypeLibrary(description)) {}
    ~TypeLibRegistration() { UnregisterTypeLibrary(m_cookie); }
    TypeLibRegistration(const TypeLibRegistration&) = delete;
    TypeLibRegistration& operator=(const TypeLibRegistration&) = delete;

private:
    DWORD m_cookie;
};

} // namespace ComStandIn

#define QYR_TYPELIB_CONCAT_(a, b) a##b
#define QYR_TYPELIB_CONCAT(a, b) QYR_TYPELIB_CONCAT_(a, b)

// Registers the type library `description` (a TypeLibDescription) while the library holding this
// line is loaded, beside its OBJECT_ENTRY_AUTO classes.
#define TYPELIB_ENTRY_AUTO(description)                                                                    \
    static ::ComStandIn::TypeLibRegistration QYR_TYPELIB_CONCAT(qyrComTypeLibEntry_, __COUNTER__)(description);
