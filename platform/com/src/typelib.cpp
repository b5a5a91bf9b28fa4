// Type libraries: the descriptions libraries register, the records built from them once at
// registration, LoadRegTypeLib, and ITypeLib / ITypeInfo over those records.
#include "comtypelib.h"
#include "internal.h"
#include "win32text.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ComStandIn {

// Turns descriptions of COM types into records that are served as ITypeLib and ITypeInfo and used
// to call methods by member id. The helpers here make the descriptions; RegisterTypeLibrary has
// Builder check them and fill a LibData, then adds it to a locked table from which LoadRegTypeLib
// picks by LIBID and version. Type objects share that LibData, so it outlives its unregistration
// while they exist. Invoke finds a function, matches the arguments to its parameters by plans made
// at build time, and calls through the vtable.
TypeSpec PtrTo(TypeSpec type)
{
    TypeSpec t(static_cast<VARTYPE>(VT_PTR));
    t.inner = std::make_shared<const TypeSpec>(std::move(type));
    return t;
}

// The element type sits behind a shared pointer to const, so copies of the TypeSpec share it.
// MakeType refuses a SAFEARRAY type that has none.
TypeSpec SafeArrayOf(TypeSpec type)
{
    TypeSpec t(static_cast<VARTYPE>(VT_SAFEARRAY));
    t.inner = std::make_shared<const TypeSpec>(std::move(type));
    return t;
}

ParamSpec In(std::wstring name, TypeSpec type)
{
    return {std::move(name), std::move(type), PARAMFLAG_FIN};
}

// Builder accepts the optional flag on VT_VARIANT parameters alone, since an omitted argument is
// passed as a VARIANT that says so.
ParamSpec OptionalIn(std::wstring name, TypeSpec type)
{
    return {std::move(name), std::move(type), PARAMFLAG_FIN | PARAMFLAG_FOPT};
}

// Takes the type pointed at and adds the pointer itself: Out(L"n", VT_I4) is a pointer to VT_I4,
// for which Invoke expects a VT_BYREF | VT_I4 argument.
ParamSpec Out(std::wstring name, TypeSpec pointee)
{
    return {std::move(name), PtrTo(std::move(pointee)), PARAMFLAG_FOUT};
}

// Builder requires this parameter to be the last. Invoke does not take an argument for it but
// supplies the storage and returns what the callee wrote there.
ParamSpec RetVal(std::wstring name, TypeSpec pointee)
{
    return {std::move(name), PtrTo(std::move(pointee)), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL};
}

FuncSpec Method(MEMBERID memid, std::wstring name, std::vector<ParamSpec> params, TypeSpec result)
{
    return {memid, std::move(name), INVOKE_FUNC, std::move(params), std::move(result), CC_STDCALL};
}

// The result is VT_VOID, so such a function is refused in a dual interface, whose functions must
// return HRESULT.
FuncSpec Event(MEMBERID memid, std::wstring name, std::vector<ParamSpec> params)
{
    return Method(memid, std::move(name), std::move(params), VT_VOID);
}

// A property's getter and setter may share one memid; the invoke kind tells them apart, both in
// CheckMembers and in FindMember.
FuncSpec PropGet(MEMBERID memid, std::wstring name, TypeSpec type)
{
    return {memid, std::move(name), INVOKE_PROPERTYGET, {RetVal(L"value", std::move(type))}, VT_HRESULT, CC_STDCALL};
}

FuncSpec PropPut(MEMBERID memid, std::wstring name, TypeSpec type)
{
    return {memid, std::move(name), INVOKE_PROPERTYPUT, {In(L"value", std::move(type))}, VT_HRESULT, CC_STDCALL};
}

// The base is kept by name and resolved by Builder. Apart from IUnknown, IDispatch or an empty
// name, it must be an interface listed earlier in the same library.
TypeDescription Interface(const GUID& iid, std::wstring name, std::vector<FuncSpec> functions, std::wstring base)
{
    TypeDescription t;
    t.kind = TKIND_INTERFACE;
    t.name = std::move(name);
    t.guid = iid;
    t.base = std::move(base);
    t.functions = std::move(functions);
    return t;
}

// TYPEFLAG_FDUAL is what makes Builder produce two records, a dispatch view and a vtable view,
// from this one description.
TypeDescription DualInterface(const GUID& iid, std::wstring name, std::vector<FuncSpec> functions, std::wstring base)
{
    TypeDescription t = Interface(iid, std::move(name), std::move(functions), std::move(base));
    t.flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    return t;
}

TypeDescription DispInterface(const GUID& iid, std::wstring name, std::vector<FuncSpec> functions)
{
    TypeDescription t;
    t.kind = TKIND_DISPATCH;
    t.name = std::move(name);
    t.guid = iid;
    t.base = L"IDispatch";
    t.flags = TYPEFLAG_FDISPATCHABLE;
    t.functions = std::move(functions);
    return t;
}

TypeDescription Alias(std::wstring name, TypeSpec aliased)
{
    TypeDescription t;
    t.kind = TKIND_ALIAS;
    t.name = std::move(name);
    t.aliasOf = std::move(aliased);
    return t;
}

// Constants carry no ids of their own: Builder numbers them by position, so inserting one in the
// middle shifts the ids of those after it.
TypeDescription Enumeration(std::wstring name, std::vector<EnumConstant> constants)
{
    TypeDescription t;
    t.kind = TKIND_ENUM;
    t.name = std::move(name);
    t.constants = std::move(constants);
    return t;
}

} // namespace ComStandIn

// Internal linkage (inlined, not exported), inside a name of this file's own.
namespace ComTypeLibDetail {
namespace {

using ComStandIn::TypeDescription;
using ComStandIn::TypeSpec;

// Enumeration constants get member ids from here on, as MIDL numbers them.
constexpr MEMBERID kFirstConstantId = 0x40000000;

// How Invoke passes one parameter, worked out once at registration: the resolved type, for
// VT_PTR the type pointed at (VT_ARRAY | element for a SAFEARRAY), for VT_SAFEARRAY the element,
// for interfaces the IID to query.
struct ParamPlan {
    // The type the callee expects, with aliases and enumerations already replaced; VT_PTR and
    // VT_SAFEARRAY have their details in `element`.
    VARTYPE vt = VT_EMPTY;
    VARTYPE element = VT_EMPTY;
    // GUID_NULL means that no QueryInterface is needed for the argument.
    GUID iid = GUID_NULL;
};

// One function of a type. The FUNCDESCs handed out point into `params`, so that vector must not
// change once the library is built.
struct BuiltFunc {
    FUNCDESC desc{};
    std::vector<ELEMDESC> params;
    std::vector<std::wstring> names;   // the function, then its parameters
    // For Invoke, worked out once the library is built.
    std::vector<ParamPlan> plans;
    bool hasRetVal = false;
    VARTYPE retvalVt = VT_EMPTY;   // the type the [retval] parameter points at
    VARTYPE returnVt = VT_EMPTY;   // the function's own result (VT_HRESULT kept)
};

// One type as Builder leaves it: functions for interfaces, constants for enumerations, a target
// for aliases. `funcs` holds the type's own members; inherited ones are found through `base`.
struct BuiltType {
    TYPEKIND kind = TKIND_INTERFACE;
    std::wstring name;
    GUID guid = GUID_NULL;
    WORD flags = 0;
    std::vector<BuiltFunc> funcs;
    std::vector<VARDESC> vars;
    std::vector<std::wstring> varNames;
    TYPEDESC alias{};
    int base = -1;          // HREFTYPE of the base interface in this library, -1 for none
    int otherView = -1;     // dual interfaces: the vtable view of the dispatch view and back
    WORD vftSlots = 0;      // vtable slots including the base's
};

// One registered library, immutable once built. Type information handed out holds it.
struct LibData {
    TLIBATTR attr{};
    std::wstring name;
    // A deque, because adding at its end does not move the existing nodes and descriptors keep raw
    // pointers to them; a vector would leave those pointers dangling.
    std::deque<TYPEDESC> nodes;     // targets of TYPEDESC::lptdesc, at stable addresses
    std::deque<VARIANT> values;     // the values of enumeration constants
    std::vector<BuiltType> types;   // index = HREFTYPE; the first `visible` are the library's types
    // Records from this index on are the vtable views of dual interfaces. GetTypeInfo does not
    // list them, while GetRefTypeInfo reaches them.
    size_t visible = 0;
};

// A parameter type with aliases resolved and enumerations as VT_I4; interface types as VT_UNKNOWN
// or VT_DISPATCH with their IID.
struct ResolvedType {
    VARTYPE vt = VT_EMPTY;
    const TYPEDESC* pointee = nullptr;   // VT_PTR / VT_SAFEARRAY
    GUID iid = GUID_NULL;                // interfaces
};

// Follows aliases to the type that is really passed. An alias of an enumeration gives VT_I4; a
// pointer to a described plain interface gives VT_UNKNOWN with that interface's IID; a pointer to
// VT_I4 stays VT_PTR with `pointee` set.
ResolvedType Resolve(const LibData& lib, const TYPEDESC& desc)
{
    ResolvedType r;
    const TYPEDESC* d = &desc;
    // Bounds the walk from alias to alias. A chain that does not end within 64 steps leaves
    // VT_USERDEFINED, which PrepareArgument refuses for a parameter as DISP_E_BADVARTYPE.
    for (int depth = 0; depth < 64; ++depth) {
        if (d->vt != VT_USERDEFINED)
            break;
        const BuiltType& t = lib.types[d->hreftype];
        if (t.kind == TKIND_ALIAS) {
            d = &t.alias;
            continue;
        }
        if (t.kind == TKIND_ENUM) {
            r.vt = VT_I4;
            return r;
        }
        // The IID goes along with the general type, so that a call can query for the exact
        // interface.
        r.vt = t.kind == TKIND_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
        r.iid = t.guid;
        return r;
    }
    r.vt = d->vt;
    if (d->vt == VT_PTR || d->vt == VT_SAFEARRAY) {
        r.pointee = d->lptdesc;
        // An interface parameter is a pointer to the interface type: it passes as the interface.
        if (d->vt == VT_PTR && d->lptdesc->vt == VT_USERDEFINED) {
            // Resolved again because the named type may be an alias. If it turns out not to be an
            // interface, such as an enumeration, the parameter remains a pointer.
            const ResolvedType inner = Resolve(lib, *d->lptdesc);
            if (inner.vt == VT_UNKNOWN || inner.vt == VT_DISPATCH)
                return inner;
        }
    }
    // As an argument or a pointee, an HRESULT travels as VT_ERROR, the type a VARIANT can hold.
    // PlanCall tests a function's own result before it gets here, to keep VT_HRESULT apart.
    if (r.vt == VT_HRESULT)
        r.vt = VT_ERROR;
    return r;
}


// A pointer to a BSTR gives {VT_PTR, VT_BSTR}, a SAFEARRAY of BSTR gives {VT_SAFEARRAY, VT_BSTR},
// and a pointer to an interface pointer gives {VT_PTR, VT_UNKNOWN} or {VT_PTR, VT_DISPATCH}.
ParamPlan PlanOf(const LibData& lib, const TYPEDESC& desc)
{
    const ResolvedType r = Resolve(lib, desc);
    ParamPlan plan{r.vt, VT_EMPTY, r.iid};
    if (r.vt == VT_PTR || r.vt == VT_SAFEARRAY) {
        const ResolvedType inner = Resolve(lib, *r.pointee);
        plan.element = inner.vt;
        // A pointer to a SAFEARRAY of BSTR gets the element VT_ARRAY | VT_BSTR, so that adding
        // VT_BYREF yields the type the caller's argument must have.
        if (r.vt == VT_PTR && inner.vt == VT_SAFEARRAY)
            plan.element = static_cast<VARTYPE>(VT_ARRAY | Resolve(lib, *inner.pointee).vt);
    }
    return plan;
}

// Fills the fields Invoke uses. It must run after Build has made the library's types, since
// Resolve reads the kinds and alias targets of types that may come later in the list.
void PlanCall(const LibData& lib, BuiltFunc& f)
{
    f.plans.clear();
    for (const auto& p : f.params)
        f.plans.push_back(PlanOf(lib, p.tdesc));
    // MakeFunc has refused a [retval] in another position, so looking at the last parameter is
    // enough.
    f.hasRetVal = !f.params.empty() && (f.params.back().paramdesc.wParamFlags & PARAMFLAG_FRETVAL);
    f.retvalVt = f.hasRetVal ? f.plans.back().element : static_cast<VARTYPE>(VT_EMPTY);
    // VT_HRESULT is kept because InvokeVtable branches on it: such a result is a status to test,
    // another one is the value to return.
    f.returnVt = f.desc.elemdescFunc.tdesc.vt == VT_HRESULT ? static_cast<VARTYPE>(VT_HRESULT)
                                                            : Resolve(lib, f.desc.elemdescFunc.tdesc).vt;
}

// Raises the fault of a description: the library's name, then the pieces of the text.
[[noreturn]] void Malformed(const std::wstring& library, std::initializer_list<std::wstring_view> what)
{
    // The pieces are views, some of them into temporary strings of the caller's expression, so
    // they are joined into an owned string before the throw.
    std::wstring text;
    for (const auto piece : what)
        text += piece;
    throw std::invalid_argument("type library " + Win32Text::ToUtf8(library) + ": " + Win32Text::ToUtf8(text));
}

// Fills a LibData from a description in three passes: names, then types, then call plans. A fault
// is thrown as std::invalid_argument, and the LibData is then left half built and must be
// discarded.
class Builder {
public:
    Builder(const ComStandIn::TypeLibDescription& d, LibData& lib) : m_d(d), m_lib(lib) {}

    void Build()
    {
        m_lib.attr.guid = m_d.libid;
        m_lib.attr.lcid = 0;
        m_lib.attr.syskind = SYS_WIN64;
        m_lib.attr.wMajorVerNum = m_d.majorVersion;
        m_lib.attr.wMinorVerNum = m_d.minorVersion;
        m_lib.name = m_d.name;
        if (m_d.libid == GUID_NULL)
            Malformed(m_d.name, {L"no LIBID"});
        const size_t n = m_d.types.size();
        m_lib.types.resize(n);
        m_lib.visible = n;
        // Names are collected before a type is built, so parameters and aliases may refer to types
        // further down the list. The index of a description is also the HREFTYPE of its record.
        for (size_t i = 0; i < n; ++i) {
            const TypeDescription& t = m_d.types[i];
            if (t.name.empty())
                Malformed(m_d.name, {L"a type without a name"});
            if (!m_names.emplace(t.name, static_cast<int>(i)).second)
                Malformed(m_d.name, {L"two types named ", t.name});
        }
        for (size_t i = 0; i < n; ++i)
            BuildType(i);
        // This covers the vtable views added during the second pass too, and those are the records
        // Invoke calls through.
        for (auto& t : m_lib.types)
            for (auto& f : t.funcs)
                PlanCall(m_lib, f);
    }

private:
    void BuildType(size_t index)
    {
        const TypeDescription& t = m_d.types[index];
        // This reference is good until m_lib.types grows, which happens at the end of the dual
        // branch; after that the record must be found by index again.
        BuiltType& b = m_lib.types[index];
        b.kind = t.kind;
        b.name = t.name;
        b.guid = t.guid;
        b.flags = t.flags;
        switch (t.kind) {
        case TKIND_ALIAS:
            b.alias = MakeType(t.aliasOf, t.name);
            return;
        case TKIND_ENUM:
            for (size_t c = 0; c < t.constants.size(); ++c) {
                // The VARDESC keeps a pointer to this value; `values` is a deque so that later
                // constants do not move it.
                VARIANT& value = m_lib.values.emplace_back();
                value.vt = VT_I4;
                value.lVal = t.constants[c].value;
                VARDESC v{};
                // The first constant gets 0x40000000 and the third 0x40000002, in the order
                // described.
                v.memid = kFirstConstantId + static_cast<MEMBERID>(c);
                v.lpvarValue = &value;
                v.elemdescVar.tdesc.vt = VT_I4;
                v.varkind = VAR_CONST;
                b.vars.push_back(v);
                b.varNames.push_back(t.constants[c].name);
            }
            return;
        case TKIND_INTERFACE:
        case TKIND_DISPATCH:
            break;
        default:
            Malformed(m_d.name,
                      {t.name, L": only interfaces, dispinterfaces, aliases and enumerations are described"});
        }
        // Aliases and enumerations have returned by now and may go without a GUID. An interface
        // needs one, both for queries and because GUID_NULL in a plan means no query.
        if (t.guid == GUID_NULL)
            Malformed(m_d.name, {t.name, L": no IID"});
        // This branch returns before t.base is looked at: a dispinterface is called through the
        // object's IDispatch, so its functions have no slots and their oVft is 0. The 7 slots are
        // IDispatch's own.
        if (t.kind == TKIND_DISPATCH) {
            // A dispinterface: members only.
            b.vftSlots = 7;
            for (const auto& f : t.functions)
                b.funcs.push_back(MakeFunc(f, t.name, FUNC_DISPATCH, 0, false));
            CheckMembers(b);
            return;
        }
        // A vtable interface; its slots follow the base's.
        WORD slot = 0;
        if (t.base == L"IUnknown" || t.base.empty()) {
            // IUnknown takes slots 0 to 2, so the first member goes to 3; the four methods of
            // IDispatch after it move that to 7.
            slot = 3;
        } else if (t.base == L"IDispatch") {
            slot = 7;
        } else {
            const auto it = m_names.find(t.base);
            // The base must already be built because its slot count decides where this interface
            // begins. Requiring a smaller index also rules out a cycle of bases.
            if (it == m_names.end() || it->second >= static_cast<int>(index) || m_d.types[it->second].kind != TKIND_INTERFACE)
                Malformed(m_d.name, {t.name, L": the base ", t.base, L" is not an interface described before it"});
            const BuiltType& base = m_lib.types[it->second];
            // FindMember and the slot count need functions with real vtable positions, so for a
            // dual base the link goes to its vtable view and not to the dispatch view its name
            // stands for.
            b.base = base.otherView >= 0 ? base.otherView : it->second;   // a dual base: its vtable view
            slot = m_lib.types[b.base].vftSlots;
        }
        // Built as a separate record even for an interface that is not dual; there it simply
        // replaces `b` below. It copies b.base, so the base must be settled by now.
        BuiltType vtableView;
        vtableView.kind = TKIND_INTERFACE;
        vtableView.name = t.name;
        vtableView.guid = t.guid;
        vtableView.flags = t.flags & ~TYPEFLAG_FDISPATCHABLE;
        vtableView.base = b.base;
        const WORD firstSlot = slot;
        WORD end = slot;
        std::vector<bool> taken;
        for (const auto& f : t.functions) {
            if (f.vtableSlot >= 0) {
                // The upper limit keeps the byte offset within the SHORT of oVft: with 8-byte
                // pointers 0x7fff / 8 is 4095, and 4095 * 8 = 32760.
                if (f.vtableSlot < firstSlot || f.vtableSlot > 0x7fff / static_cast<int>(sizeof(void*)))
                    Malformed(m_d.name, {t.name, L"::", f.name, L": vtable slot ", std::to_wstring(f.vtableSlot),
                                         L" is not after the base's slots"});
                // An explicit slot also moves the ones that follow. After IUnknown, functions with
                // slots -1, 6 and -1 land in 3, 6 and 7.
                slot = static_cast<WORD>(f.vtableSlot);
            }
            if (taken.size() <= slot)
                taken.resize(slot + 1u, false);
            // Explicit slots may be given out of order, so a function that simply continues the
            // count can run into one already used.
            if (taken[slot])
                Malformed(m_d.name, {t.name, L"::", f.name, L": vtable slot ", std::to_wstring(slot), L" is taken"});
            taken[slot] = true;
            vtableView.funcs.push_back(MakeFunc(f, t.name, FUNC_PUREVIRTUAL, slot, false));
            ++slot;
            // The table's size is the highest slot used plus one, not where the last function
            // landed: slots 3, 6 and then 4 give 7.
            end = std::max(end, slot);
        }
        slot = end;
        vtableView.vftSlots = slot;
        CheckMembers(vtableView);
        if (!(t.flags & TYPEFLAG_FDUAL)) {
            b = std::move(vtableView);
            return;
        }
        // A dual interface: the visible type is its dispatch view; the vtable view follows the
        // library's types, reached through GetRefTypeOfImplType(-1).
        b.kind = TKIND_DISPATCH;
        b.vftSlots = slot;
        // The vtable view was made first from the same functions, so a malformed type has already
        // been refused before the [retval] pointer is followed here.
        for (const auto& f : t.functions)
            b.funcs.push_back(MakeFunc(f, t.name, FUNC_DISPATCH, 0, true));
        // Both lists follow the order of t.functions, so equal indices are the same function. The
        // dispatch view thereby reports the slot its function has in the vtable.
        for (size_t i = 0; i < b.funcs.size(); ++i)
            b.funcs[i].desc.oVft = vtableView.funcs[i].desc.oVft;
        // The new record's index is taken before it is appended. The two views then point at each
        // other through otherView.
        const int vtableIndex = static_cast<int>(m_lib.types.size());
        b.otherView = vtableIndex;
        vtableView.otherView = static_cast<int>(index);
        m_lib.types.push_back(std::move(vtableView));   // may move `b`: not used after this
    }

    // Compares each pair within one type, by id and invoke kind, because FindMember returns the
    // first match and a second one could not be reached. A getter and a setter with the same id
    // pass, and so does an id that a base uses.
    void CheckMembers(const BuiltType& b)
    {
        for (size_t i = 0; i < b.funcs.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (b.funcs[i].desc.memid == b.funcs[j].desc.memid && b.funcs[i].desc.invkind == b.funcs[j].desc.invkind)
                    Malformed(m_d.name, {b.name, L": two members with the id ", std::to_wstring(b.funcs[i].desc.memid)});
    }

    // dispatchView: the function as a dual interface's dispatch view shows it, the HRESULT
    // dropped and an [out, retval] parameter made the result.
    BuiltFunc MakeFunc(const ComStandIn::FuncSpec& f, const std::wstring& owner, FUNCKIND kind, WORD slot, bool dispatchView)
    {
        BuiltFunc b;
        const std::wstring where = owner + L"::" + f.name;
        if (f.name.empty())
            Malformed(m_d.name, {owner, L": a member without a name"});
        if (f.callconv != CC_STDCALL && f.callconv != CC_CDECL)
            Malformed(m_d.name, {where, L": unsupported calling convention"});
        b.names.push_back(f.name);
        TypeSpec result = f.result;
        size_t count = f.params.size();
        for (size_t i = 0; i < f.params.size(); ++i) {
            const auto& p = f.params[i];
            // PlanCall and InvokeVtable look for the [retval] at the end alone; elsewhere it would
            // be treated as an ordinary argument.
            if ((p.flags & PARAMFLAG_FRETVAL) && i + 1 != f.params.size())
                Malformed(m_d.name, {where, L": the [retval] parameter must be the last"});
            if ((p.flags & PARAMFLAG_FRETVAL) && p.type.vt != VT_PTR)
                Malformed(m_d.name, {where, L": the [retval] parameter must be a pointer"});
            // InvokeVtable passes a VARIANT by value for an omitted argument, which would not
            // match the callee's parameter if that were declared as another type.
            if ((p.flags & PARAMFLAG_FOPT) && p.type.vt != VT_VARIANT)
                Malformed(m_d.name, {where, L": only VARIANT parameters can be optional"});
        }
        if (dispatchView) {
            if (f.result.vt != VT_HRESULT)
                Malformed(m_d.name, {where, L": a dual interface's functions return HRESULT"});
            // Without a [retval], the dispatch view shows the function as returning nothing:
            // HRESULT Close() appears as void Close().
            result = TypeSpec(static_cast<VARTYPE>(VT_VOID));
            if (!f.params.empty() && (f.params.back().flags & PARAMFLAG_FRETVAL)) {
                // HRESULT Get([in] long i, [out, retval] BSTR* p) is shown as BSTR Get(long i):
                // the result is the pointee, and `count` drops the last parameter.
                result = *f.params.back().type.inner;
                --count;
            }
        }
        // Just the first `count` parameters get a record and a name, so in a dispatch view the
        // folded [retval] shows up in neither cParams nor GetNames.
        for (size_t i = 0; i < count; ++i) {
            ELEMDESC e{};
            e.tdesc = MakeType(f.params[i].type, where);
            e.paramdesc.wParamFlags = f.params[i].flags;
            b.params.push_back(e);
            b.names.push_back(f.params[i].name);
        }
        b.desc.memid = f.memid;
        b.desc.funckind = kind;
        b.desc.invkind = f.invkind;
        b.desc.callconv = CC_STDCALL;
        b.desc.cParams = static_cast<SHORT>(b.params.size());
        b.desc.cParamsOpt = 0;
        // Held in bytes, as DispCallFunc takes it: slot 7 is offset 56 with 8-byte pointers.
        b.desc.oVft = static_cast<SHORT>(slot * sizeof(void*));
        b.desc.elemdescFunc.tdesc = MakeType(result, where);
        b.desc.lprgelemdescParam = nullptr;   // set when the record is handed out
        return b;
    }

    // Turns a TypeSpec into a TYPEDESC, nested types first. `where` just names the place in the
    // error text.
    TYPEDESC MakeType(const TypeSpec& spec, const std::wstring& where)
    {
        TYPEDESC d{};
        d.vt = spec.vt;
        if (spec.vt == VT_PTR || spec.vt == VT_SAFEARRAY) {
            if (!spec.inner)
                Malformed(m_d.name, {where, L": a pointer or SAFEARRAY type without its element type"});
            // The inner call may add nodes of its own; it finishes before this push_back, so
            // back() below is the node just added for this level.
            m_lib.nodes.push_back(MakeType(*spec.inner, where));
            d.lptdesc = &m_lib.nodes.back();
        } else if (spec.vt == VT_USERDEFINED) {
            const auto it = m_names.find(spec.name);
            if (it == m_names.end())
                Malformed(m_d.name, {where, L": unknown type ", spec.name});
            // For a dual interface this index is the dispatch view; the vtable view is reached
            // from there.
            d.hreftype = static_cast<HREFTYPE>(it->second);
        } else if (spec.vt == VT_CARRAY || (spec.vt & ~VT_TYPEMASK) != 0) {
            // A plain type has no bits outside VT_TYPEMASK. VT_ARRAY or VT_BYREF is therefore
            // refused here: arrays and pointers are described with VT_SAFEARRAY and VT_PTR.
            Malformed(m_d.name, {where, L": unsupported type ", std::to_wstring(spec.vt)});
        }
        return d;
    }

    const ComStandIn::TypeLibDescription& m_d;
    LibData& m_lib;
    std::map<std::wstring, int> m_names;
};

// ---- ITypeInfo / ITypeLib over the built records ------------------------------------------------

class TypeLibObject;

// One type of a library, identified by its index in the shared LibData. It holds no other state,
// so objects for the same type are interchangeable, and GetRefTypeInfo makes a new one on each
// successful call.
class TypeInfoObject final : public ComInternal::UnknownImpl<ITypeInfo> {
public:
    TypeInfoObject(std::shared_ptr<const LibData> lib, size_t index) : m_lib(std::move(lib)), m_index(index) {}

    HRESULT GetTypeAttr(TYPEATTR** out) override
    {
        if (!out)
            return E_INVALIDARG;
        const BuiltType& t = Type();
        auto* a = new TYPEATTR{};
        a->guid = t.guid;
        a->lcid = 0;
        a->memidConstructor = MEMBERID_NIL;
        a->memidDestructor = MEMBERID_NIL;
        a->cbSizeInstance = t.kind == TKIND_ENUM ? sizeof(LONG) : sizeof(void*);
        a->typekind = t.kind;
        // Counts the type's own functions. Inherited ones must be read from the base, through
        // GetRefTypeOfImplType and GetRefTypeInfo.
        a->cFuncs = static_cast<WORD>(t.funcs.size());
        a->cVars = static_cast<WORD>(t.vars.size());
        a->cImplTypes = static_cast<WORD>(t.base >= 0 ? 1 : 0);
        // The size is in bytes and includes the base's slots: an interface with two methods after
        // IUnknown's three has 5 slots, 40 bytes with 8-byte pointers.
        a->cbSizeVft = static_cast<WORD>(t.kind == TKIND_INTERFACE || t.kind == TKIND_DISPATCH ? t.vftSlots * sizeof(void*) : 0);
        a->cbAlignment = alignof(void*);
        a->wTypeFlags = t.flags;
        a->wMajorVerNum = m_lib->attr.wMajorVerNum;
        a->wMinorVerNum = m_lib->attr.wMinorVerNum;
        if (t.kind == TKIND_ALIAS)
            a->tdescAlias = t.alias;
        *out = a;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

    HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        const BuiltType& t = Type();
        if (index >= t.funcs.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = HandOut(t.funcs[index]);
        return S_OK;
    }
    void ReleaseFuncDesc(FUNCDESC* desc) override { delete desc; }

    // The caller gets a copy of the VARDESC to return through ReleaseVarDesc, but its lpvarValue
    // still points at the value inside the library.
    HRESULT GetVarDesc(UINT index, VARDESC** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        const BuiltType& t = Type();
        if (index >= t.vars.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = new VARDESC(t.vars[index]);
        return S_OK;
    }
    void ReleaseVarDesc(VARDESC* desc) override { delete desc; }

    // Gives the function's name followed by its parameters' names, cut off at maxNames; for an
    // enumeration's constant just the one name. The caller frees the strings. Functions are
    // searched through the bases, constants in this type alone.
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override
    {
        if (!names || !count)
            return E_INVALIDARG;
        *count = 0;
        const BuiltType* owner = nullptr;
        // Kind 0 takes the first function with the id, so for a property described as getter and
        // then setter the getter's names are given.
        if (const BuiltFunc* f = FindMember(memid, 0, &owner)) {
            const UINT n = std::min<UINT>(maxNames, static_cast<UINT>(f->names.size()));
            for (UINT i = 0; i < n; ++i)
                names[i] = SysAllocString(f->names[i].c_str());
            *count = n;
            return S_OK;
        }
        const BuiltType& t = Type();
        for (size_t v = 0; v < t.vars.size(); ++v) {
            if (t.vars[v].memid == memid) {
                if (maxNames > 0) {
                    names[0] = SysAllocString(t.varNames[v].c_str());
                    *count = 1;
                }
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* out) override
    {
        if (!out)
            return E_INVALIDARG;
        const BuiltType& t = Type();
        // -1 of a dual interface's dispatch view: its vtable view.
        if (index == static_cast<UINT>(-1) && t.kind == TKIND_DISPATCH && t.otherView >= 0) {
            *out = static_cast<HREFTYPE>(t.otherView);
            return S_OK;
        }
        // Index 0 is the one base a type can have here. The reference may lead to a hidden vtable
        // view when the base is dual. A base of IUnknown or IDispatch has no record, so it counts
        // as none.
        if (index == 0 && t.base >= 0) {
            *out = static_cast<HREFTYPE>(t.base);
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetImplTypeFlags(UINT index, INT* flags) override
    {
        if (!flags)
            return E_INVALIDARG;
        if (index != 0 || Type().base < 0)
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = 0;
        return S_OK;
    }

    // Names compare without regard to case, as on Windows: the first is a member, the others its
    // parameters (their ids are their positions).
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override
    {
        if (!names || !ids || count == 0)
            return E_INVALIDARG;
        // Set before the search, so that on failure the ids still at MEMBERID_NIL tell the caller
        // which names were not found.
        for (UINT i = 0; i < count; ++i)
            ids[i] = MEMBERID_NIL;
        const BuiltFunc* f = FindByName(names[0] ? names[0] : L"");
        if (!f) {
            const BuiltType& t = Type();
            // Constants have no parameters, so they are tried just when a single name is asked
            // for.
            for (size_t v = 0; v < t.vars.size() && count == 1; ++v)
                if (ComInternal::EqualNoCase(t.varNames[v], names[0] ? names[0] : L"")) {
                    ids[0] = t.vars[v].memid;
                    return S_OK;
                }
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = f->desc.memid;
        HRESULT hr = S_OK;
        for (UINT i = 1; i < count; ++i) {
            // names[0] is the function itself, so a parameter's id is its place in the list less
            // one. For Find(text, start), "start" is at 2 and gets id 1, which InvokeVtable reads
            // as a position.
            for (size_t p = 1; p < f->names.size(); ++p)
                if (ComInternal::EqualNoCase(f->names[p], names[i] ? names[i] : L""))
                    ids[i] = static_cast<MEMBERID>(p - 1);
            // The loop goes on after a miss, so the other names still get their ids along with the
            // error.
            if (ids[i] == MEMBERID_NIL)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override
    {
        std::wstring text;
        if (memid == MEMBERID_NIL) {
            text = Type().name;
        } else {
            BSTR names[1] = {nullptr};
            UINT n = 0;
            // Room for one name makes GetNames return the member's own name and leave out the
            // parameters.
            const HRESULT hr = GetNames(memid, names, 1, &n);
            if (FAILED(hr))
                return hr;
            text = names[0] ? names[0] : L"";
            SysFreeString(names[0]);
        }
        if (name)
            *name = SysAllocString(text.c_str());
        if (docString)
            *docString = nullptr;
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }

    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return TYPE_E_ELEMENTNOTFOUND; }

    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        // Tested against the whole list and not `visible`, because references to vtable views must
        // work here.
        if (ref >= m_lib->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *out = new TypeInfoObject(m_lib, ref);
        return S_OK;
    }

    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT CreateInstance(IUnknown*, REFIID, PVOID*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetMops(MEMBERID, BSTR* mops) override
    {
        if (mops)
            *mops = nullptr;
        return S_OK;
    }
    HRESULT GetTypeComp(ITypeComp** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;

private:
    const BuiltType& Type() const { return m_lib->types[m_index]; }

    FUNCDESC* HandOut(const BuiltFunc& f) const
    {
        // The caller owns this copy and gives it back through ReleaseFuncDesc, which deletes the
        // descriptor and leaves the parameter array alone.
        auto* d = new FUNCDESC(f.desc);
        // The parameter records stay with the library (valid while this type information lives).
        d->lprgelemdescParam = f.params.empty() ? nullptr : const_cast<ELEMDESC*>(f.params.data());
        return d;
    }

    // The function with the id whose kind matches one of `kinds` (0: any), searched in this type
    // and its bases.
    const BuiltFunc* FindMember(MEMBERID memid, int kinds, const BuiltType** owner) const
    {
        // Walks from the type to its base until the link is -1; Builder lets a base link lead just
        // to earlier described types or their vtable views, so the walk ends. A derived member is
        // found before an inherited one with the same id.
        for (int i = static_cast<int>(m_index); i >= 0; i = m_lib->types[i].base) {
            for (const auto& f : m_lib->types[i].funcs)
                if (f.desc.memid == memid && (kinds == 0 || (f.desc.invkind & kinds))) {
                    *owner = &m_lib->types[i];
                    return &f;
                }
        }
        return nullptr;
    }

    const BuiltFunc* FindByName(const wchar_t* name) const
    {
        for (int i = static_cast<int>(m_index); i >= 0; i = m_lib->types[i].base)
            for (const auto& f : m_lib->types[i].funcs)
                if (ComInternal::EqualNoCase(f.names[0], name))
                    return &f;
        return nullptr;
    }

    HRESULT InvokeVtable(PVOID instance, const BuiltFunc& f, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr);

    std::shared_ptr<const LibData> m_lib;
    size_t m_index;
};

class TypeLibObject final : public ComInternal::UnknownImpl<ITypeLib> {
public:
    explicit TypeLibObject(std::shared_ptr<const LibData> lib) : m_lib(std::move(lib)) {}

    // Hidden vtable views are left out of the count, so indices from 0 to count - 1 are the
    // described types in their order.
    UINT GetTypeInfoCount() override { return static_cast<UINT>(m_lib->visible); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (index >= m_lib->visible)
            return TYPE_E_ELEMENTNOTFOUND;
        *out = new TypeInfoObject(m_lib, index);
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override
    {
        if (!kind)
            return E_INVALIDARG;
        if (index >= m_lib->visible)
            return TYPE_E_ELEMENTNOTFOUND;
        *kind = m_lib->types[index].kind;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        // Aliases and enumerations may have no GUID, so GUID_NULL must not match them. For a dual
        // interface the search ends at the dispatch view, as the vtable view with the same GUID
        // lies past `visible`.
        for (size_t i = 0; i < m_lib->visible; ++i)
            if (m_lib->types[i].guid == guid && guid != GUID_NULL) {
                *out = new TypeInfoObject(m_lib, i);
                return S_OK;
            }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = new TLIBATTR(m_lib->attr);
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }
    HRESULT GetTypeComp(ITypeComp** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override
    {
        // Index -1 asks for the library itself; the other valid values are indices of visible
        // types.
        if (index < -1 || index >= static_cast<INT>(m_lib->visible))
            return TYPE_E_ELEMENTNOTFOUND;
        const std::wstring& text = index == -1 ? m_lib->name : m_lib->types[index].name;
        if (name)
            *name = SysAllocString(text.c_str());
        if (docString)
            *docString = nullptr;
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }
    HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override
    {
        if (!name || !found)
            return E_INVALIDARG;
        *found = FALSE;
        for (size_t i = 0; i < m_lib->visible && !*found; ++i) {
            const BuiltType& t = m_lib->types[i];
            if (ComInternal::EqualNoCase(t.name, name))
                *found = TRUE;
            // Parameter names count here as well, since f.names holds them after the function's
            // own name; FindName looks at names[0] and leaves parameters out.
            for (const auto& f : t.funcs)
                for (const auto& n : f.names)
                    if (ComInternal::EqualNoCase(n, name))
                        *found = TRUE;
            for (const auto& n : t.varNames)
                if (ComInternal::EqualNoCase(n, name))
                    *found = TRUE;
        }
        return S_OK;
    }
    HRESULT FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override
    {
        if (!name || !infos || !ids || !found)
            return E_INVALIDARG;
        // On entry *found is the room in both arrays, on return the number of entries filled.
        const USHORT room = *found;
        USHORT n = 0;
        for (size_t i = 0; i < m_lib->visible && n < room; ++i) {
            const BuiltType& t = m_lib->types[i];
            // MEMBERID_NIL is returned when the type's own name matched, a member's id otherwise.
            // A type yields one entry at most: after the first match the other tests are skipped.
            MEMBERID id = MEMBERID_NIL;
            bool match = ComInternal::EqualNoCase(t.name, name);
            for (const auto& f : t.funcs)
                if (!match && ComInternal::EqualNoCase(f.names[0], name)) {
                    match = true;
                    id = f.desc.memid;
                }
            for (size_t v = 0; v < t.vars.size(); ++v)
                if (!match && ComInternal::EqualNoCase(t.varNames[v], name)) {
                    match = true;
                    id = t.vars[v].memid;
                }
            if (match) {
                infos[n] = new TypeInfoObject(m_lib, i);
                ids[n] = id;
                ++n;
            }
        }
        *found = n;
        return S_OK;
    }

private:
    std::shared_ptr<const LibData> m_lib;
};

HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** lib, UINT* index)
{
    if (!lib)
        return E_INVALIDARG;
    *lib = new TypeLibObject(m_lib);
    // A vtable view has no index the library would accept, so it reports its dispatch view's. In a
    // library of 3 types with type 1 dual, the view at index 3 reports 1.
    if (index)
        *index = static_cast<UINT>(Type().otherView >= 0 && m_index >= m_lib->visible ? Type().otherView : m_index);
    return S_OK;
}

// ---- Invoke ----------------------------------------------------------------------------------------

// What the call is given for one parameter, and what must be freed after it.
struct PreparedArg {
    // Owned by this object: the destructor clears it on every way out of the call, early error
    // returns included. `borrowed` is never cleared, as its contents belong to the caller.
    VARIANT value;        // converted values and out storage, cleared afterwards
    VARIANT borrowed{};   // a value the caller owns, passed as is
    // May point at this object's own `value` or `borrowed`, so a copied PreparedArg would refer to
    // the old one; hence the deleted copy operations.
    VARIANTARG* pass = nullptr;
    VARTYPE vt = VT_EMPTY;
    PreparedArg() { VariantInit(&value); }
    ~PreparedArg() { VariantClear(&value); }
    PreparedArg(const PreparedArg&) = delete;
    PreparedArg& operator=(const PreparedArg&) = delete;
};

// Puts the callee's failure code in scode and adds the text of the thread's error object if one
// was set. The strings then belong to the caller of Invoke.
void FillExcepInfo(EXCEPINFO* info, HRESULT hr)
{
    if (!info)
        return;
    *info = EXCEPINFO{};
    info->scode = hr;
    IErrorInfo* error = nullptr;
    // GetErrorInfo returns S_FALSE, a success code, when there is no error object, so the test is
    // for S_OK itself.
    if (GetErrorInfo(0, &error) == S_OK && error) {
        error->GetSource(&info->bstrSource);
        error->GetDescription(&info->bstrDescription);
        error->GetHelpFile(&info->bstrHelpFile);
        error->GetHelpContext(&info->dwHelpContext);
        error->Release();
    }
}

// The types a VARIANT holds directly and that can be passed by value. Others, such as an alias
// chain that was not resolved, are refused before a conversion is tried.
bool PlainArgumentType(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL:
    case VT_ERROR: case VT_DISPATCH: case VT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

// Makes the value the call passes for one parameter from the caller's argument.
HRESULT PrepareArgument(const ParamPlan& plan, VARIANTARG* arg, PreparedArg& out)
{
    if (plan.vt == VT_VARIANT) {
        out.vt = VT_VARIANT;
        out.pass = arg;   // by value: the caller's VARIANT itself
        return S_OK;
    }
    if (plan.vt == VT_PTR) {
        if (plan.element == VT_VARIANT) {
            // VARIANT*: any variant, or the one a VT_BYREF | VT_VARIANT argument points at. The
            // storage belongs to the caller: nothing to clear.
            out.vt = static_cast<VARTYPE>(VT_BYREF | VT_VARIANT);
            out.borrowed.vt = out.vt;
            // A VT_I4 argument is passed as the address of the caller's own VARIANT; a VT_BYREF |
            // VT_VARIANT argument has its target passed, so the callee's writes reach the variable
            // behind it.
            out.borrowed.pvarVal = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
            out.pass = &out.borrowed;
            return S_OK;
        }
        // No conversion for pointers: the callee writes into the caller's storage, so its type
        // must match exactly. A pointer to VT_I4 takes VT_BYREF | VT_I4 and refuses VT_BYREF |
        // VT_I2.
        if (arg->vt != (VT_BYREF | plan.element))
            return DISP_E_TYPEMISMATCH;
        out.vt = arg->vt;
        out.pass = arg;
        return S_OK;
    }
    if (plan.vt == VT_SAFEARRAY) {
        const VARTYPE wanted = static_cast<VARTYPE>(VT_ARRAY | plan.element);
        // Looks through one reference to a VARIANT, then at the array itself. For a SAFEARRAY of
        // BSTR the accepted forms are VT_ARRAY | VT_BSTR and the same with VT_BYREF.
        VARIANTARG* source = arg->vt == (VT_BYREF | VT_VARIANT) ? arg->pvarVal : arg;
        if (source->vt == (VT_BYREF | wanted)) {
            // Borrow the array the reference points at; the caller keeps it.
            out.borrowed.vt = wanted;
            out.borrowed.parray = *source->pparray;
            source = &out.borrowed;
        }
        if (source->vt != wanted)
            return DISP_E_TYPEMISMATCH;
        out.vt = wanted;
        out.pass = source;
        return S_OK;
    }
    if (!PlainArgumentType(plan.vt))
        return DISP_E_BADVARTYPE;
    out.vt = plan.vt;
    // An argument for an interface parameter with an IID does not take this shortcut even when the
    // type matches: the pointer may be to another interface of the object, with a different
    // vtable.
    if (arg->vt == plan.vt && plan.iid == GUID_NULL) {
        out.pass = arg;   // already the declared type: passed without a copy
        return S_OK;
    }
    // Conversions go through the standard ones; VT_INT and VT_UINT as their 32-bit twins.
    const VARTYPE target = plan.vt == VT_INT    ? static_cast<VARTYPE>(VT_I4)
                         : plan.vt == VT_UINT ? static_cast<VARTYPE>(VT_UI4)
                                              : plan.vt;
    // The result goes to out.value, which owns it: a converted BSTR is freed and an interface
    // reference released when the PreparedArg is destroyed.
    HRESULT hr = VariantChangeType(&out.value, arg, 0, target);
    // Overflow is reported as such, for instance 70000 given for a VT_I2; other conversion
    // failures become a type mismatch.
    if (FAILED(hr))
        return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    if (plan.iid != GUID_NULL && out.value.punkVal) {
        // An interface parameter gets the interface it declares.
        IUnknown* typed = nullptr;
        hr = out.value.punkVal->QueryInterface(plan.iid, reinterpret_cast<void**>(&typed));
        if (FAILED(hr) || !typed)
            return DISP_E_TYPEMISMATCH;
        // The old reference is dropped after the query has succeeded. On failure out.value still
        // holds it and the destructor releases it once; on success `typed` takes its place and is
        // released instead.
        out.value.punkVal->Release();
        out.value.punkVal = typed;
    }
    out.pass = &out.value;
    return S_OK;
}

// Storage for `count` items, on the stack for the usual few.
template <typename T, size_t Inline = 8>
class CallStorage {
public:
    explicit CallStorage(size_t count)
    {
        // Items are default-initialized, so plain types such as int hold no defined value until
        // written. Up to `Inline` items use the array in the object and avoid the heap.
        if (count > Inline) {
            m_heap.reset(new T[count]);
            m_items = m_heap.get();
        }
    }
    T& operator[](size_t i) { return m_items[i]; }
    T* data() { return m_items; }

private:
    T m_inline[Inline];
    std::unique_ptr<T[]> m_heap;
    // Points into the object itself while the inline array is in use, so a CallStorage must stay
    // where it was built.
    T* m_items = m_inline;
};

// The object whose IDispatch::Invoke a dispinterface's Invoke is calling on this thread.
thread_local PVOID DispatchingInstance = nullptr;

HRESULT TypeInfoObject::Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excepInfo, UINT* argErr)
{
    if (!instance)
        return E_INVALIDARG;
    const BuiltType& t = Type();
    if (t.kind == TKIND_DISPATCH && t.otherView < 0) {
        // A dispinterface has no vtable to call: the object's own IDispatch does the work. When
        // that IDispatch is this type information again (IDispatchImpl over a dispinterface), no
        // one implements the member: refused instead of recursing without end.
        if (DispatchingInstance == instance)
            return DISP_E_MEMBERNOTFOUND;
        // Saved and put back, so that an object which invokes a second one during its call is
        // still marked when the inner call returns.
        const PVOID outer = DispatchingInstance;
        DispatchingInstance = instance;
        // Here `instance` must be the object's IDispatch pointer, whereas the path below needs a
        // pointer to the described vtable interface.
        const HRESULT hr = static_cast<IDispatch*>(instance)->Invoke(memid, IID_NULL, 0, flags, params, result, excepInfo, argErr);
        DispatchingInstance = outer;
        return hr;
    }
    if (t.kind != TKIND_INTERFACE && t.kind != TKIND_DISPATCH)
        return TYPE_E_TYPEMISMATCH;
    // The dispatch view of a dual interface calls through its vtable view.
    const size_t vtableIndex = t.otherView >= 0 && t.kind == TKIND_DISPATCH ? static_cast<size_t>(t.otherView) : m_index;
    // A temporary on the stack that shares the library. Its reference count is not used, and a
    // Release on it would delete memory that is not on the heap.
    TypeInfoObject vtableView(m_lib, vtableIndex);

    // The flags may be combined: a caller that cannot tell a method call from a property read sets
    // both, and the first function with the id and either kind is taken.
    int kinds = 0;
    if (flags & DISPATCH_METHOD)
        kinds |= INVOKE_FUNC;
    if (flags & DISPATCH_PROPERTYGET)
        kinds |= INVOKE_PROPERTYGET;
    if (flags & DISPATCH_PROPERTYPUT)
        kinds |= INVOKE_PROPERTYPUT;
    if (flags & DISPATCH_PROPERTYPUTREF)
        kinds |= INVOKE_PROPERTYPUTREF;
    if (kinds == 0)
        return E_INVALIDARG;
    const BuiltType* owner = nullptr;
    const BuiltFunc* f = vtableView.FindMember(memid, kinds, &owner);
    // A by-reference assignment falls back to the plain setter when the type and its bases
    // describe no separate one.
    if (!f && (kinds & INVOKE_PROPERTYPUTREF))
        f = vtableView.FindMember(memid, INVOKE_PROPERTYPUT, &owner);
    if (!f)
        return DISP_E_MEMBERNOTFOUND;
    return vtableView.InvokeVtable(instance, *f, params, result, excepInfo, argErr);
}

HRESULT TypeInfoObject::InvokeVtable(PVOID instance, const BuiltFunc& f, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excepInfo, UINT* argErr)
{
    if (!params)
        return E_INVALIDARG;
    // cNamedArgs is part of cArgs. If it were larger, the unsigned subtraction for the positional
    // count below would wrap to a huge number.
    if ((params->cArgs > 0 && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    const size_t total = f.params.size();
    // The [retval] has no argument in DISPPARAMS, so the matching covers just the parameters
    // before it.
    const size_t inputs = f.hasRetVal ? total - 1 : total;

    // Which argument of rgvarg each parameter gets (named ones first, then positional ones from
    // the back of the array).
    CallStorage<int> source(total);
    // -1 marks a parameter without an argument. Both the duplicate tests and the search for
    // omitted arguments depend on it.
    for (size_t p = 0; p < total; ++p)
        source[p] = -1;
    for (UINT i = 0; i < params->cNamedArgs; ++i) {
        const DISPID id = params->rgdispidNamedArgs[i];
        size_t position = 0;
        // In a property assignment DISPID_PROPERTYPUT names the new value, which is the last
        // input. For Item(index, value), value goes to position 1 and index arrives as a
        // positional argument.
        if (id == DISPID_PROPERTYPUT && inputs > 0 && (f.desc.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)))
            position = inputs - 1;
        else if (id >= 0 && static_cast<size_t>(id) < inputs)
            position = static_cast<size_t>(id);
        else {
            if (argErr)
                *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
        // Two named arguments for one parameter are refused; argErr points at the second of them.
        if (source[position] >= 0) {
            if (argErr)
                *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
        source[position] = static_cast<int>(i);
    }
    const UINT positional = params->cArgs - params->cNamedArgs;
    if (positional > inputs) {
        // With 4 arguments for 2 inputs, rgvarg[3] and rgvarg[2] are used and index 4 - 1 - 2 = 1
        // is the first too many.
        if (argErr)
            *argErr = params->cArgs - 1 - static_cast<UINT>(inputs);   // the first argument too many
        return DISP_E_BADPARAMCOUNT;
    }
    for (UINT j = 0; j < positional; ++j) {
        // A positional argument has met a parameter that was already given by name.
        if (source[j] >= 0)
            return DISP_E_BADPARAMCOUNT;
        // rgvarg holds the named arguments first and the positional ones in reverse. With 3
        // arguments, 1 of them named, parameter 0 gets rgvarg[2] and parameter 1 gets rgvarg[1].
        source[j] = static_cast<int>(params->cArgs - 1 - j);
    }

    // Must live until after the call, since `args` points into these objects. Their destructors
    // free converted values on each return below.
    CallStorage<PreparedArg> prepared(total);
    // Shared by the omitted optional parameters: VT_ERROR with DISP_E_PARAMNOTFOUND is how COM
    // tells a callee that an optional argument was not given.
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    for (size_t p = 0; p < inputs; ++p) {
        if (source[p] < 0) {
            // An omitted argument is accepted just for a parameter marked optional, which MakeFunc
            // has made sure is a VARIANT.
            if (!(f.params[p].paramdesc.wParamFlags & PARAMFLAG_FOPT))
                return DISP_E_BADPARAMCOUNT;
            prepared[p].vt = VT_VARIANT;
            prepared[p].pass = &missing;
            continue;
        }
        const HRESULT hr = PrepareArgument(f.plans[p], &params->rgvarg[source[p]], prepared[p]);
        if (FAILED(hr)) {
            if (argErr)
                *argErr = static_cast<UINT>(source[p]);
            return hr;
        }
    }

    // The [out, retval] parameter points at storage of the value's type; it becomes the result.
    VARIANT retval;
    VariantInit(&retval);
    if (f.hasRetVal) {
        PreparedArg& r = prepared[total - 1];
        r.vt = static_cast<VARTYPE>(VT_BYREF | f.retvalVt);
        r.borrowed.vt = r.vt;
        // A VARIANT result is written over the whole of `retval`. Another type goes to the value
        // field shared by the union's members, and the type tag is set after the call.
        r.borrowed.byref = f.retvalVt == VT_VARIANT ? static_cast<void*>(&retval) : static_cast<void*>(&retval.llVal);
        r.pass = &r.borrowed;
    }

    CallStorage<VARTYPE> types(total);
    CallStorage<VARIANTARG*> args(total);
    for (size_t p = 0; p < total; ++p) {
        // DispCallFunc wants types and arguments as two parallel arrays. The [retval] entry is
        // among them, as the callee has that parameter too.
        types[p] = prepared[p].vt;
        args[p] = prepared[p].pass;
    }
    VARIANT returned;
    VariantInit(&returned);
    // `instance` must point to the interface whose vtable was described: the offset is applied to
    // it without a query. The value returned here tells whether the call could be made; the
    // callee's own result is in `returned`.
    const HRESULT hr = DispCallFunc(instance, static_cast<ULONG_PTR>(f.desc.oVft), f.desc.callconv, f.returnVt,
                                    static_cast<UINT>(total), types.data(), args.data(), &returned);
    if (FAILED(hr))
        return hr;

    if (f.returnVt == VT_HRESULT) {
        // The callee's failure is reported as DISP_E_EXCEPTION, with its actual code in
        // excepInfo->scode; a caller that passes no excepInfo does not see that code.
        if (FAILED(returned.scode)) {
            FillExcepInfo(excepInfo, returned.scode);
            return DISP_E_EXCEPTION;
        }
        if (f.hasRetVal) {
            // Until now `retval` was tagged VT_EMPTY although its value field was written. A
            // VARIANT result already carries the tag the callee gave it.
            if (f.retvalVt != VT_VARIANT)
                retval.vt = f.retvalVt;
            if (result)
                *result = retval;   // hands the value over
            else
                VariantClear(&retval);
        } else if (result) {
            // A function without a [retval] gives VT_EMPTY, so the caller does not read a stale
            // value. VariantInit does not free what was there: the result passed in must own
            // nothing.
            VariantInit(result);
        }
        return S_OK;
    }
    // A function that returns its value directly.
    if (result)
        *result = returned;
    else
        VariantClear(&returned);
    return S_OK;
}

// ---- the registry ----------------------------------------------------------------------------------

struct TypeLibEntry {
    DWORD cookie;
    std::shared_ptr<const LibData> lib;
};

// The registered libraries, with their lock. `entries` stays in the order of registration, which
// LoadRegTypeLib uses to decide between equal versions.
struct TypeLibTable {
    std::mutex mutex;
    std::vector<TypeLibEntry> entries;   // later registrations last
    DWORD nextCookie = 1;
};

TypeLibTable& TheTypeLibTable()
{
    static TypeLibTable* registry = new TypeLibTable;   // outlives every library's static registration
    return *registry;
}

} // namespace
} // namespace ComTypeLibDetail

namespace ComStandIn {

DWORD RegisterTypeLibrary(const TypeLibDescription& description)
{
    using namespace ComTypeLibDetail;
    auto lib = std::make_shared<LibData>();
    // Building comes before the lock is taken: a malformed description throws with the table
    // unchanged, and other threads do not wait for the work.
    Builder(description, *lib).Build();
    TypeLibTable& r = TheTypeLibTable();
    std::lock_guard lock(r.mutex);
    // Cookies start at 1. The same LIBID may be registered several times; each registration has
    // its own cookie and is removed on its own.
    const DWORD cookie = r.nextCookie++;
    r.entries.push_back({cookie, std::move(lib)});
    return cookie;
}

bool UnregisterTypeLibrary(DWORD cookie)
{
    using namespace ComTypeLibDetail;
    TypeLibTable& r = TheTypeLibTable();
    std::shared_ptr<const LibData> released;   // freed outside the lock
    // Declared after `released`, so it is destroyed first: the mutex is free by the time the
    // library's records may be deleted.
    std::lock_guard lock(r.mutex);
    const auto it = std::find_if(r.entries.begin(), r.entries.end(), [cookie](const TypeLibEntry& e) { return e.cookie == cookie; });
    if (it == r.entries.end())
        return false;
    // Objects handed out earlier hold their own share, so the records go away here just when none
    // of them is left.
    released = std::move(it->lib);
    r.entries.erase(it);
    return true;
}

} // namespace ComStandIn

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID, ITypeLib** pptlib)
{
    using namespace ComTypeLibDetail;
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    std::shared_ptr<const LibData> best;
    {
        TypeLibTable& r = TheTypeLibTable();
        std::lock_guard lock(r.mutex);
        // The major version must be equal and the minor at least the one asked for; the highest
        // minor wins. Asking for 1.2 with 1.1, 1.3, 1.5 and 2.0 registered gives 1.5.
        for (const auto& e : r.entries) {
            const TLIBATTR& a = e.lib->attr;
            if (a.guid != rguid || a.wMajorVerNum != wVerMajor || a.wMinorVerNum < wVerMinor)
                continue;
            if (!best || a.wMinorVerNum >= best->attr.wMinorVerNum)
                best = e.lib;   // the later registration wins among equal versions
        }
    }
    // `best` is a share of its own, so the library stays valid after the lock is gone, even if it
    // is unregistered before the object below is made.
    if (!best)
        return TYPE_E_LIBNOTREGISTERED;
    *pptlib = new TypeLibObject(std::move(best));
    return S_OK;
}
