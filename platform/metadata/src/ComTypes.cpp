// QyrComTypesLib: its type library description and the value objects (vectors, sizes, ranges,
// rectangles, matrices, positions). Each object holds its components as plain numbers.

#include "MetadataLib/ComTypes.h"
#include "StandInControls.h"

#include <atlcom.h>
#include <comtypelib.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace QyrComTypesLib {

namespace {

// Raised and lowered by the value objects' constructor and destructor and through CountObject. It
// is atomic because objects may come and go on several threads at once.
std::atomic<long> g_liveObjects{0};

// One armed outcome for a method: either a failing hr with an optional description, or nullObject
// with hr left at S_OK.
struct Failure {
    HRESULT hr = S_OK;
    std::wstring description;
    bool nullObject = false;
};

// Guards g_failures and keeps the published count in step with it.
std::mutex g_failureMutex;
// Keyed by "Interface.method", one entry a method, so arming a method again replaces what was
// armed. The transparent comparison lets a lookup use a string view without building a string.
std::map<std::wstring, Failure, std::less<>> g_failures;
// Call it with g_failureMutex held, after each change to the map; otherwise the count could
// describe an older state.
void CountPendingFailures()
{
    Detail::g_pendingFailures.store(g_failures.size(), std::memory_order_release);
}

} // namespace

// Kept equal to g_failures.size() under the mutex: a call with none pending takes neither the
// lock nor a key.
std::atomic<std::size_t> Detail::g_pendingFailures{0};

// Takes the outcome armed for the method, if there is one, and uses it up: the first call gets it
// and the next gets S_OK. A null-object outcome also returns S_OK and is reported through
// nullObject alone.
HRESULT Detail::TakeArmedFailure(const wchar_t* method, bool* nullObject)
{
    // A copy taken out of the map, so that the COM calls below run without the lock.
    Failure failure;
    {
        // Finding and erasing under one lock keeps two threads from both taking the same one-shot
        // failure.
        std::lock_guard lock(g_failureMutex);
        const auto it = g_failures.find(std::wstring_view(method));
        if (it == g_failures.end())
            return S_OK;
        failure = it->second;
        g_failures.erase(it);
        CountPendingFailures();
    }
    if (failure.nullObject) {
        if (nullObject)
            *nullObject = true;
        return S_OK;
    }
    // Without a description the thread's error information stays as it was. If the error object
    // can't be made, the armed hr is still returned.
    if (!failure.description.empty()) {
        ATL::CComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetDescription(const_cast<LPOLESTR>(failure.description.c_str()));
            create->SetSource(const_cast<LPOLESTR>(L"QyrComTypesLib"));
            // SetErrorInfo takes an IErrorInfo, which the object offers beside the
            // ICreateErrorInfo used to fill it.
            ATL::CComPtr<IErrorInfo> info;
            if (SUCCEEDED(create->QueryInterface(&info)))
                SetErrorInfo(0, info);
        }
    }
    return failure.hr;
}

namespace {

// Blocks are kept by size class, found by arithmetic: 16-byte steps up to 1 KiB (up to 32 blocks
// a class), 256-byte steps up to 8 KiB (up to 8 a class: a record holds few objects of each
// such size). A block is as large as its class, so it serves any object of the class.
constexpr std::size_t SmallStep = 16;
constexpr std::size_t SmallLimit = 1024;
constexpr std::size_t LargeStep = 256;
constexpr std::size_t LargeLimit = 8192;
// 1024 / 16 gives 64 small classes, and (8192 - 1024) / 256 gives 28 large ones.
constexpr std::size_t SmallClasses = SmallLimit / SmallStep;
constexpr std::size_t LargeClasses = (LargeLimit - SmallLimit) / LargeStep;

// A stack of free blocks of one class: the first count entries are in use, and the block put back
// last is handed out first.
template <std::size_t Kept>
struct BlockShelf {
    std::size_t count = 0;
    void* blocks[Kept];
};

// Each thread has its own shelves, so no lock is needed, and a block freed on another thread joins
// that thread's shelves. The limits bound what a thread can hold: with all shelves full, about 1
// MiB in small blocks and about 1 MiB in large ones.
struct ThreadBlocks {
    std::array<BlockShelf<32>, SmallClasses> small{};
    std::array<BlockShelf<8>, LargeClasses> large{};
    ~ThreadBlocks();
};

// Set once the thread's blocks are gone: objects freed later go straight to the heap.
thread_local bool t_blocksClosed = false;
// The flag is kept outside this object because it must stay readable after the object's destructor
// has run.
thread_local ThreadBlocks t_blocks;

// Runs as the thread ends. The flag is set first, so an object freed on this thread from then on
// bypasses the shelves.
ThreadBlocks::~ThreadBlocks()
{
    t_blocksClosed = true;
    for (auto& shelf : small)
        for (std::size_t i = 0; i < shelf.count; ++i)
            ::operator delete(shelf.blocks[i]);
    for (auto& shelf : large)
        for (std::size_t i = 0; i < shelf.count; ++i)
            ::operator delete(shelf.blocks[i]);
}

// The size class of an object of `size` bytes (1 to LargeLimit) and its blocks' size.
std::size_t SmallClassOf(std::size_t size) { return (size - 1) / SmallStep; }
// Subtracting one makes a class's upper bound inclusive: 1025 to 1280 fall in class 0, 1281 in
// class 1 and 8192 in class 27. In the same way 16 is small class 0 and 17 is class 1. The size
// must exceed SmallLimit, or the unsigned subtraction wraps.
std::size_t LargeClassOf(std::size_t size) { return (size - SmallLimit - 1) / LargeStep; }

} // namespace

// Serves an object from the thread's shelf for its size class and goes to the heap when that shelf
// is empty.
void* Detail::CachedAllocation::operator new(std::size_t size)
{
    // Size 0 would wrap in the class arithmetic, and sizes above LargeLimit have no class. The
    // closed flag is tested before t_blocks is touched.
    if (size == 0 || size > LargeLimit || t_blocksClosed)
        return ::operator new(size);
    if (size <= SmallLimit) {
        const std::size_t c = SmallClassOf(size);
        auto& shelf = t_blocks.small[c];
        // A new block gets the full class size, not the requested one, because a larger object of
        // the class may use it next: 40 bytes fall in class 2 and get 48.
        return shelf.count > 0 ? shelf.blocks[--shelf.count] : ::operator new((c + 1) * SmallStep);
    }
    const std::size_t c = LargeClassOf(size);
    auto& shelf = t_blocks.large[c];
    // For example, 1100 bytes fall in class 0 and get a block of 1024 + 256 = 1280.
    return shelf.count > 0 ? shelf.blocks[--shelf.count] : ::operator new(SmallLimit + (c + 1) * LargeStep);
}

// A class's own operator new hides the global forms, so the nothrow form has to be declared as
// well. It shares the shelves and turns an exception into null.
void* Detail::CachedAllocation::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

// The class is worked out again from size, so size must be the one the block was requested with. A
// block that finds its shelf full goes back to the heap.
void Detail::CachedAllocation::operator delete(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    // These are the limits operator new uses, so a block above LargeLimit, which was allocated at
    // its exact size, can't land on a shelf.
    if (size > 0 && size <= LargeLimit && !t_blocksClosed) {
        if (size <= SmallLimit) {
            auto& shelf = t_blocks.small[SmallClassOf(size)];
            if (shelf.count < std::size(shelf.blocks)) {
                shelf.blocks[shelf.count++] = block;
                return;
            }
        } else {
            auto& shelf = t_blocks.large[LargeClassOf(size)];
            if (shelf.count < std::size(shelf.blocks)) {
                shelf.blocks[shelf.count++] = block;
                return;
            }
        }
    }
    ::operator delete(block);
}

// Adds a signed amount, so one function can count objects both in and out.
void Detail::CountObject(int delta)
{
    g_liveObjects += delta;
}

namespace {

using namespace ComStandIn;

// Describes a getter and a setter for each name. Both carry the same member id, as Automation
// expects of a property's accessors: X and Y give get X (1), put X (1), get Y (2), put Y (2). The
// names must follow the component order of the interface in ComTypes.h.
std::vector<FuncSpec> Components(std::initializer_list<const wchar_t*> names, VARTYPE type)
{
    std::vector<FuncSpec> functions;
    MEMBERID id = 1;
    for (const wchar_t* name : names) {
        functions.push_back(PropGet(id, name, type));
        functions.push_back(PropPut(id, name, type));
        ++id;
    }
    return functions;
}

// HasValue has a getter only, matching the optional interfaces: presence can't be written
// directly.
std::vector<FuncSpec> OptionalMembers(TypeSpec value)
{
    return {PropGet(1, L"HasValue", VT_BOOL), PropGet(2, L"Value", value), PropPut(2, L"Value", value)};
}

// Built on the first call, which the language makes thread-safe for a local static, and then
// shared by reference. A new interface in ComTypes.h needs an entry here, with the same member
// names, to be described.
const TypeLibDescription& ComTypesLibDescription()
{
    static const TypeLibDescription lib{
        LIBID_QyrComTypesLib, 1, 0, L"QyrComTypesLib",
        {
            DualInterface(__uuidof(IFloatVector2D), L"IFloatVector2D", Components({L"X", L"Y"}, VT_R8)),
            DualInterface(__uuidof(ISize2DFloat), L"ISize2DFloat", Components({L"Width", L"Height"}, VT_R8)),
            DualInterface(__uuidof(ISize2DInt), L"ISize2DInt", Components({L"Width", L"Height"}, VT_I4)),
            DualInterface(__uuidof(IImageSize2DInt), L"IImageSize2DInt", Components({L"Width", L"Height"}, VT_I4)),
            DualInterface(__uuidof(IRangeFloat), L"IRangeFloat", Components({L"Begin", L"End"}, VT_R8)),
            DualInterface(__uuidof(IRangeInt), L"IRangeInt", Components({L"Begin", L"End"}, VT_I4)),
            DualInterface(__uuidof(IRectangleFloat), L"IRectangleFloat",
                          Components({L"Left", L"Top", L"Right", L"Bottom"}, VT_R8)),
            DualInterface(__uuidof(IRectangleInt), L"IRectangleInt",
                          Components({L"Left", L"Top", L"Right", L"Bottom"}, VT_I4)),
            DualInterface(__uuidof(ITransformationMatrix2D), L"ITransformationMatrix2D",
                          Components({L"A11", L"A12", L"A13", L"A21", L"A22", L"A23"}, VT_R8)),
            DualInterface(__uuidof(IPosition3D), L"IPosition3D", Components({L"X", L"Y", L"Z"}, VT_R8)),
            DualInterface(__uuidof(IPoint2DFloat), L"IPoint2DFloat", Components({L"X", L"Y"}, VT_R8)),
            DualInterface(__uuidof(IOptionalString), L"IOptionalString", OptionalMembers(VT_BSTR)),
            DualInterface(__uuidof(IOptionalBool), L"IOptionalBool", OptionalMembers(VT_BOOL)),
            DualInterface(__uuidof(IOptionalFloat), L"IOptionalFloat", OptionalMembers(VT_R8)),
            DualInterface(__uuidof(IOptionalInt), L"IOptionalInt", OptionalMembers(VT_I4)),
            // GUID values are records, which the stand-in's type libraries do not describe: only the
            // presence is reachable late-bound.
            DualInterface(__uuidof(IOptionalGuid), L"IOptionalGuid", {PropGet(1, L"HasValue", VT_BOOL)}),
            DualInterface(__uuidof(IOptionalDate), L"IOptionalDate", OptionalMembers(VT_DATE)),
            DualInterface(__uuidof(IOptionalFloatVector2D), L"IOptionalFloatVector2D", OptionalMembers(L"IFloatVector2D")),
            DualInterface(__uuidof(IOptionalSize2DFloat), L"IOptionalSize2DFloat", OptionalMembers(L"ISize2DFloat")),
            DualInterface(__uuidof(IOptionalRangeFloat), L"IOptionalRangeFloat", OptionalMembers(L"IRangeFloat")),
            DualInterface(__uuidof(IOptionalRectangleFloat), L"IOptionalRectangleFloat", OptionalMembers(L"IRectangleFloat")),
            DualInterface(__uuidof(IOptionalTransformationMatrix2D), L"IOptionalTransformationMatrix2D",
                          OptionalMembers(L"ITransformationMatrix2D")),
        }};
    return lib;
}

TYPELIB_ENTRY_AUTO(ComTypesLibDescription())

// A value object of interface I with N components of type T.
template <typename I, typename T, std::size_t N>
class CValueObject : public Detail::CachedAllocation,
                     public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                     public ATL::IDispatchImpl<I, &__uuidof(I), &LIBID_QyrComTypesLib, 1, 0> {
public:
    // Counting in the constructor and destructor covers an object however it was created.
    CValueObject() { ++g_liveObjects; }
    ~CValueObject() { --g_liveObjects; }

    // Reads exactly N values, so the array must hold that many. It bypasses the armed failures, so
    // filling a new object doesn't use one up.
    void SetAll(const T* values)
    {
        for (std::size_t i = 0; i < N; ++i)
            m_values[i] = values[i];
    }

    BEGIN_COM_MAP(CValueObject)
        COM_INTERFACE_ENTRY(I)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

protected:
    // The armed failure comes first: it wins over E_POINTER and is used up even when value is
    // null. The index isn't range-checked; the component macro passes constants below N.
    HRESULT Get(const wchar_t* method, std::size_t index, T* value)
    {
        if (const HRESULT hr = Detail::TakeFailure(method); hr != S_OK)
            return hr;
        if (!value)
            return E_POINTER;
        *value = m_values[index];
        return S_OK;
    }
    HRESULT Put(const wchar_t* method, std::size_t index, T value)
    {
        // Checked before the store, so a failing setter leaves the component unchanged.
        if (const HRESULT hr = Detail::TakeFailure(method); hr != S_OK)
            return hr;
        m_values[index] = value;
        return S_OK;
    }

private:
    // Zeroed at construction, so an object created by class id reads 0 in each component until
    // something is put.
    std::array<T, N> m_values{};
};

// Defines the accessor pair of one component. The literals join at compile time into the name that
// FailNext expects, such as L"IFloatVector2D.get_X"; the leading L"" makes the whole literal wide.
#define QYR_VALUE_COMPONENT(Iface, Name, Type, Index)                                               \
    HRESULT get_##Name(Type* value) override { return this->Get(L"" #Iface ".get_" #Name, Index, value); } \
    HRESULT put_##Name(Type value) override { return this->Put(L"" #Iface ".put_" #Name, Index, value); }

// The index given to each component is also its place in the array that SetAll copies.
class CFloatVector2D : public CValueObject<IFloatVector2D, double, 2> {
public:
    QYR_VALUE_COMPONENT(IFloatVector2D, X, double, 0)
    QYR_VALUE_COMPONENT(IFloatVector2D, Y, double, 1)
};
class CSize2DFloat : public CValueObject<ISize2DFloat, double, 2> {
public:
    QYR_VALUE_COMPONENT(ISize2DFloat, Width, double, 0)
    QYR_VALUE_COMPONENT(ISize2DFloat, Height, double, 1)
};
class CSize2DInt : public CValueObject<ISize2DInt, LONG, 2> {
public:
    QYR_VALUE_COMPONENT(ISize2DInt, Width, LONG, 0)
    QYR_VALUE_COMPONENT(ISize2DInt, Height, LONG, 1)
};
// Stores the same components as CSize2DInt but answers to its own interface name, so a failure
// armed for "ISize2DInt.get_Width" doesn't affect it.
class CImageSize2DInt : public CValueObject<IImageSize2DInt, LONG, 2> {
public:
    QYR_VALUE_COMPONENT(IImageSize2DInt, Width, LONG, 0)
    QYR_VALUE_COMPONENT(IImageSize2DInt, Height, LONG, 1)
};
class CRangeFloat : public CValueObject<IRangeFloat, double, 2> {
public:
    QYR_VALUE_COMPONENT(IRangeFloat, Begin, double, 0)
    QYR_VALUE_COMPONENT(IRangeFloat, End, double, 1)
};
class CRangeInt : public CValueObject<IRangeInt, LONG, 2> {
public:
    QYR_VALUE_COMPONENT(IRangeInt, Begin, LONG, 0)
    QYR_VALUE_COMPONENT(IRangeInt, End, LONG, 1)
};
// The last two components are edges, not extents: {10, 20, 40, 60} spans 30 by 40. Nothing orders
// the edges, so a right below the left is stored as given.
class CRectangleFloat : public CValueObject<IRectangleFloat, double, 4> {
public:
    QYR_VALUE_COMPONENT(IRectangleFloat, Left, double, 0)
    QYR_VALUE_COMPONENT(IRectangleFloat, Top, double, 1)
    QYR_VALUE_COMPONENT(IRectangleFloat, Right, double, 2)
    QYR_VALUE_COMPONENT(IRectangleFloat, Bottom, double, 3)
};
class CRectangleInt : public CValueObject<IRectangleInt, LONG, 4> {
public:
    QYR_VALUE_COMPONENT(IRectangleInt, Left, LONG, 0)
    QYR_VALUE_COMPONENT(IRectangleInt, Top, LONG, 1)
    QYR_VALUE_COMPONENT(IRectangleInt, Right, LONG, 2)
    QYR_VALUE_COMPONENT(IRectangleInt, Bottom, LONG, 3)
};
// Stored row by row: A11 to A13 take indices 0 to 2 and A21 to A23 take 3 to 5.
class CTransformationMatrix2D : public CValueObject<ITransformationMatrix2D, double, 6> {
public:
    QYR_VALUE_COMPONENT(ITransformationMatrix2D, A11, double, 0)
    QYR_VALUE_COMPONENT(ITransformationMatrix2D, A12, double, 1)
    QYR_VALUE_COMPONENT(ITransformationMatrix2D, A13, double, 2)
    QYR_VALUE_COMPONENT(ITransformationMatrix2D, A21, double, 3)
    QYR_VALUE_COMPONENT(ITransformationMatrix2D, A22, double, 4)
    QYR_VALUE_COMPONENT(ITransformationMatrix2D, A23, double, 5)
};
class CPoint2DFloat : public CValueObject<IPoint2DFloat, double, 2> {
public:
    QYR_VALUE_COMPONENT(IPoint2DFloat, X, double, 0)
    QYR_VALUE_COMPONENT(IPoint2DFloat, Y, double, 1)
};
class CPosition3D : public CValueObject<IPosition3D, double, 3> {
public:
    QYR_VALUE_COMPONENT(IPosition3D, X, double, 0)
    QYR_VALUE_COMPONENT(IPosition3D, Y, double, 1)
    QYR_VALUE_COMPONENT(IPosition3D, Z, double, 2)
};

#undef QYR_VALUE_COMPONENT

// The ATL object map, through which a class id leads to its class. Objects made this way start
// with zeros and are filled through their setters.
OBJECT_ENTRY_AUTO(CLSID_FloatVector2D, CFloatVector2D)
OBJECT_ENTRY_AUTO(CLSID_Size2DFloat, CSize2DFloat)
OBJECT_ENTRY_AUTO(CLSID_Size2DInt, CSize2DInt)
OBJECT_ENTRY_AUTO(CLSID_ImageSize2DInt, CImageSize2DInt)
OBJECT_ENTRY_AUTO(CLSID_RangeFloat, CRangeFloat)
OBJECT_ENTRY_AUTO(CLSID_RangeInt, CRangeInt)
OBJECT_ENTRY_AUTO(CLSID_RectangleFloat, CRectangleFloat)
OBJECT_ENTRY_AUTO(CLSID_RectangleInt, CRectangleInt)
OBJECT_ENTRY_AUTO(CLSID_TransformationMatrix2D, CTransformationMatrix2D)
OBJECT_ENTRY_AUTO(CLSID_Position3D, CPosition3D)
OBJECT_ENTRY_AUTO(CLSID_Point2DFloat, CPoint2DFloat)

template <typename C, typename I, typename T>
ATL::CComPtr<I> NewValue(const T* values)
{
    ATL::CComObject<C>* raw = nullptr;
    ATL::CComObject<C>::CreateInstance(&raw);
    // CreateInstance hands out an object with no references yet. This pointer takes the first,
    // which then passes to the caller.
    ATL::CComPtr<I> result(raw);
    raw->SetAll(values);
    return result;
}

} // namespace

// These functions build a filled object from a plain array, which must hold one number for each
// component, in index order.
ATL::CComPtr<IFloatVector2D> Detail::NewFloatVector2D(const double* v) { return NewValue<CFloatVector2D, IFloatVector2D>(v); }
ATL::CComPtr<ISize2DFloat> Detail::NewSize2DFloat(const double* v) { return NewValue<CSize2DFloat, ISize2DFloat>(v); }
ATL::CComPtr<IRangeFloat> Detail::NewRangeFloat(const double* v) { return NewValue<CRangeFloat, IRangeFloat>(v); }
ATL::CComPtr<IRectangleFloat> Detail::NewRectangleFloat(const double* v) { return NewValue<CRectangleFloat, IRectangleFloat>(v); }
// Expects six numbers, the first row and then the second.
ATL::CComPtr<ITransformationMatrix2D> Detail::NewTransformationMatrix2D(const double* v)
{
    return NewValue<CTransformationMatrix2D, ITransformationMatrix2D>(v);
}
ATL::CComPtr<ISize2DInt> Detail::NewSize2DInt(const LONG* v) { return NewValue<CSize2DInt, ISize2DInt>(v); }
ATL::CComPtr<IRectangleInt> Detail::NewRectangleInt(const LONG* v) { return NewValue<CRectangleInt, IRectangleInt>(v); }
ATL::CComPtr<IPosition3D> Detail::NewPosition3D(const double* v) { return NewValue<CPosition3D, IPosition3D>(v); }

} // namespace QyrComTypesLib

namespace MetadataComTest {

// A snapshot that other threads may change at once; comparing it before and after a piece of work
// shows objects that are still held.
long LiveObjectCount()
{
    return QyrComTypesLib::g_liveObjects.load();
}

// Arms or clears the outcome of one method. The name isn't checked, so a misspelt one stays
// pending and keeps the count above zero. S_OK also clears an armed null object, and a null
// description counts as empty.
void FailNext(const wchar_t* method, HRESULT hr, const wchar_t* description)
{
    std::lock_guard lock(QyrComTypesLib::g_failureMutex);
    if (hr == S_OK)
        QyrComTypesLib::g_failures.erase(std::wstring(method));
    else
        QyrComTypesLib::g_failures[method] = {hr, description ? description : L"", false};
    // Still under the lock, so the count matches the map just changed.
    QyrComTypesLib::CountPendingFailures();
}

void NullObjectNext(const wchar_t* method)
{
    std::lock_guard lock(QyrComTypesLib::g_failureMutex);
    // Takes the place of a failure armed for the same method, as FailNext does the other way
    // round: the two can't be queued.
    QyrComTypesLib::g_failures[method] = {S_OK, L"", true};
    QyrComTypesLib::CountPendingFailures();
}

} // namespace MetadataComTest
