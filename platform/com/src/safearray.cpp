// SAFEARRAY: a descriptor with its bounds (last dimension first) and one block of elements with
// dimension 1 varying fastest. The element type is kept in front of the descriptor, as Windows
// does for arrays with FADF_HAVEVARTYPE. Arrays of BSTR, VARIANT and interfaces own their elements.
#include "internal.h"
#include "comstandin.h"
#include "safearrayrecords.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Creates, indexes, copies, resizes and destroys SAFEARRAYs, and counts the live ones here.
// Creation zeroes the cells, and the feature flags set then decide how FreeElements and
// CopyElement treat ownership later. Element access goes from indices to a cell number through
// CellOf. The lock count in the descriptor is changed atomically, and a non-zero count makes
// destroying and resizing fail. Descriptors start kTypeSlot bytes inside their heap block, so they
// must be freed from the block's start.
std::atomic<long> g_liveArrays{0};

// Keeps the element type 16 bytes in front of the descriptor, so the descriptor stays aligned.
constexpr std::size_t kTypeSlot = 16;

// The size in bytes of one cell. 0 marks a type these arrays do not support, which AllocateArray
// turns into a null result.
ULONG ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
    }
}

// The ownership flags set here are what FreeElements and CopyElement look at; a new owning type
// needs a flag here and a branch in both.
USHORT FeaturesOf(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
    }
}

// Valid for descriptors made by AllocateDescriptor, which reserves the slot; for another pointer
// this would read memory in front of it.
VARTYPE& TypeOf(SAFEARRAY* psa)
{
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - kTypeSlot);
}

// The product of the dimension sizes, so one empty dimension makes the whole count 0. Sizes 3 and
// 4 give 12.
std::size_t ElementCount(const SAFEARRAY* psa)
{
    std::size_t n = 1;
    for (USHORT i = 0; i < psa->cDims; ++i)
        n *= psa->rgsabound[i].cElements;
    return n;
}

// Frees what elements [first, first + count) own and zeroes them.
void FreeElements(SAFEARRAY* psa, std::size_t first, std::size_t count)
{
    char* data = static_cast<char*>(psa->pvData);
    // Elements of plain types own nothing: only zeroed.
    const bool owning = (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)) != 0;
    for (std::size_t i = first; owning && i < first + count; ++i) {
        void* cell = data + i * psa->cbElements;
        if (psa->fFeatures & FADF_BSTR)
            SysFreeString(*static_cast<BSTR*>(cell));
        else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            if (IUnknown* u = *static_cast<IUnknown**>(cell))
                u->Release();
        } else if (psa->fFeatures & FADF_VARIANT)
            VariantClear(static_cast<VARIANT*>(cell));
    }
    // Zeroed cells hold null pointers or VT_EMPTY, so a later free of the same cells releases
    // nothing twice.
    if (count)
        std::memset(data + first * psa->cbElements, 0, count * psa->cbElements);
}

// Copies one element from `source` into the zeroed or cleared cell `target`.
HRESULT CopyElement(const SAFEARRAY* psa, const void* source, void* target)
{
    if (psa->fFeatures & FADF_BSTR) {
        BSTR s = *static_cast<const BSTR*>(source);
        // By byte length: a BSTR may carry bytes, of any count.
        BSTR copy = s ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s)) : nullptr;
        if (s && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(target) = copy;
        return S_OK;
    }
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* u = *static_cast<IUnknown* const*>(source);
        if (u)
            u->AddRef();
        *static_cast<IUnknown**>(target) = u;
        return S_OK;
    }
    if (psa->fFeatures & FADF_VARIANT) {
        // VariantCopy clears its target first, so the target must be a valid VARIANT before the
        // call.
        VariantInit(static_cast<VARIANT*>(target));
        return VariantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(source));
    }
    std::memcpy(target, source, psa->cbElements);
    return S_OK;
}

// Offset of an element in elements; false when an index is out of its bounds.
bool CellOf(const SAFEARRAY* psa, const LONG* indices, std::size_t& cell)
{
    // With dimension 1 of 3 elements from 1 and dimension 2 of 4 elements from 0, indices {2, 3}
    // give 1 * 1 + 3 * 3 = cell 10.
    cell = 0;
    std::size_t stride = 1;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - k];   // dimension k + 1
        // Widened to 64 bits because the difference of two LONGs may not fit in one: index
        // 2147483647 with lower bound -1 gives 2147483648.
        const long long rel = static_cast<long long>(indices[k]) - b.lLbound;
        if (rel < 0 || rel >= static_cast<long long>(b.cElements))
            return false;
        cell += static_cast<std::size_t>(rel) * stride;
        stride *= b.cElements;
    }
    return true;
}

// A zeroed descriptor of cDims dimensions with the element type in front of it (not counted live).
SAFEARRAY* AllocateDescriptor(UINT cDims, VARTYPE vt)
{
    // The bounds sit at the end of the structure, so the block is sized by where they begin plus
    // one bound per dimension.
    const std::size_t descriptor = offsetof(SAFEARRAY, rgsabound) + cDims * sizeof(SAFEARRAYBOUND);
    char* block = static_cast<char*>(std::calloc(1, kTypeSlot + descriptor));
    if (!block)
        return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kTypeSlot);
    TypeOf(psa) = vt;
    psa->cDims = static_cast<USHORT>(cDims);
    return psa;
}

SAFEARRAY* AllocateArray(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* dimensionFirst)
{
    const ULONG size = ElementSize(vt);
    if (cDims == 0 || cDims > 0xFFFF || size == 0 || !dimensionFirst)
        return nullptr;
    unsigned __int128 total = 1;
    for (UINT i = 0; i < cDims; ++i)
        total *= dimensionFirst[i].cElements;
    // Refuses a product above 0x7FFFFFFF bytes: 0x10000000 elements of VT_R8 would take
    // 0x80000000.
    if (total * size > 0x7FFFFFFFu)
        return nullptr;
    SAFEARRAY* psa = AllocateDescriptor(cDims, vt);
    if (!psa)
        return nullptr;
    char* block = reinterpret_cast<char*>(psa) - kTypeSlot;
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = size;
    // The caller lists dimension 1 first, the descriptor stores it last; CellOf and the bound
    // getters rely on this reversal.
    for (UINT i = 0; i < cDims; ++i)
        psa->rgsabound[cDims - 1 - i] = dimensionFirst[i];
    // An empty array still gets room for one element, so a null pvData can mean that data was not
    // allocated. calloc makes the new cells null, zero or VT_EMPTY.
    psa->pvData = std::calloc(static_cast<std::size_t>(total) ? static_cast<std::size_t>(total) : 1, size);
    if (!psa->pvData) {
        // The heap block begins at the type slot, not at psa, so this is the pointer to free.
        std::free(block);
        return nullptr;
    }
    ++g_liveArrays;
    return psa;
}

} // namespace

namespace ComInternal {
std::atomic<long>& LiveSafeArrays()
{
    return g_liveArrays;
}
} // namespace ComInternal

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    return AllocateArray(vt, cDims, rgsabound);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    // SAFEARRAYBOUND holds the count before the lower bound, the reverse of this function's
    // parameters.
    SAFEARRAYBOUND bound{cElements, lLbound};
    return AllocateArray(vt, 1, &bound);
}

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut)
        return E_POINTER;
    *ppsaOut = nullptr;
    if (cDims == 0 || cDims > 0xFFFF)
        return E_INVALIDARG;
    // The element type is recorded as VT_EMPTY, with no size, flags or bounds. The caller fills in
    // the size and bounds before SafeArrayAllocData.
    SAFEARRAY* psa = AllocateDescriptor(cDims, VT_EMPTY);
    if (!psa)
        return E_OUTOFMEMORY;
    ++g_liveArrays;
    *ppsaOut = psa;
    return S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa)
{
    // Needs an element size, and refuses a descriptor that already has data, whose block would
    // otherwise be lost.
    if (!psa || psa->cbElements == 0 || psa->pvData)
        return E_INVALIDARG;
    unsigned __int128 total = ElementCount(psa);
    if (total * psa->cbElements > 0x7FFFFFFFu)
        return E_OUTOFMEMORY;
    psa->pvData = std::calloc(static_cast<std::size_t>(total) ? static_cast<std::size_t>(total) : 1, psa->cbElements);
    return psa->pvData ? S_OK : E_OUTOFMEMORY;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa)
        return S_OK;
    if (std::atomic_ref<ULONG>(psa->cLocks).load() > 0)
        return DISP_E_ARRAYISLOCKED;
    // The elements go first, while the bounds and data they are found by still exist; then the
    // data, and last the descriptor.
    FreeElements(psa, 0, ElementCount(psa));
    std::free(psa->pvData);
    std::free(reinterpret_cast<char*>(psa) - kTypeSlot);
    --g_liveArrays;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    // AllocateArray wants dimension 1 first, so the stored order is turned round again.
    std::vector<SAFEARRAYBOUND> bounds(psa->cDims);
    for (USHORT i = 0; i < psa->cDims; ++i)
        bounds[i] = psa->rgsabound[psa->cDims - 1 - i];
    // The copy gets its flags from the element type and starts with a lock count of 0, whatever
    // the source's count is.
    SAFEARRAY* copy = AllocateArray(TypeOf(psa), psa->cDims, bounds.data());
    if (!copy)
        return E_OUTOFMEMORY;
    const std::size_t n = ElementCount(psa);
    for (std::size_t i = 0; i < n; ++i) {
        const HRESULT hr = CopyElement(psa, static_cast<char*>(psa->pvData) + i * psa->cbElements,
                                       static_cast<char*>(copy->pvData) + i * copy->cbElements);
        if (FAILED(hr)) {
            // The cells not reached yet are still zero from allocation, so a half-filled copy can
            // be destroyed like a complete one.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

// The lock count is changed atomically: several threads may access one array's data at once.
HRESULT SafeArrayLock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG seen = locks.load();
    // The limit test and the increment must act on the same value: when another thread changes the
    // count in between, the exchange fails, reloads `seen` and the test runs again.
    do {
        if (seen >= 0xFFFF)
            return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(seen, seen + 1));
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG seen = locks.load();
    do {
        // An unlock without a matching lock is refused, as the unsigned count would wrap and the
        // array would look locked from then on.
        if (seen == 0)
            return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(seen, seen - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    // Each successful call holds one lock until SafeArrayUnaccessData; while it is held, Destroy
    // and Redim return DISP_E_ARRAYISLOCKED and the pointer stays good.
    const HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa)
{
    return SafeArrayUnlock(psa);
}

// Takes no lock itself: the pointer into the data holds until the array is resized or destroyed,
// so callers who need it to last lock the array first.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData)
{
    if (!psa || !rgIndices || !ppvData)
        return E_INVALIDARG;
    std::size_t cell;
    if (!CellOf(psa, rgIndices, cell))
        return DISP_E_BADINDEX;
    *ppvData = static_cast<char*>(psa->pvData) + cell * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    std::size_t cell;
    if (!CellOf(psa, rgIndices, cell))
        return DISP_E_BADINDEX;
    SafeArrayLock(psa);
    // The caller receives a copy of its own to free: a new BSTR, an added reference or a copied
    // VARIANT. What pv held before is overwritten, not released.
    const HRESULT hr = CopyElement(psa, static_cast<char*>(psa->pvData) + cell * psa->cbElements, pv);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    const bool byValue = (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) != 0;
    if (!pv && !byValue)
        return E_INVALIDARG;
    std::size_t cell;
    if (!CellOf(psa, rgIndices, cell))
        return DISP_E_BADINDEX;
    // BSTR and interface elements are given as the value itself, the others through a pointer.
    const void* source = byValue ? static_cast<const void*>(&pv) : pv;
    // The new value is copied before the old one is freed. A failed copy leaves the cell as it
    // was, and storing a cell's own value back into it works.
    alignas(VARIANT) char fresh[sizeof(VARIANT)] = {};
    HRESULT hr = CopyElement(psa, source, fresh);
    if (FAILED(hr))
        return hr;
    SafeArrayLock(psa);
    FreeElements(psa, cell, 1);
    // A plain byte move hands ownership from `fresh` to the cell, so `fresh` must not be cleared
    // afterwards.
    std::memcpy(static_cast<char*>(psa->pvData) + cell * psa->cbElements, fresh, psa->cbElements);
    SafeArrayUnlock(psa);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    // Dimensions are numbered from 1; dimension 1 is the last stored bound and dimension cDims the
    // first.
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    // Lower bound 1 with 3 elements gives 3. An empty dimension gives one less than its lower
    // bound.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa)
{
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa)
{
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = TypeOf(psa);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew)
{
    if (!psa || !psaboundNew)
        return E_INVALIDARG;
    if (std::atomic_ref<ULONG>(psa->cLocks).load() > 0)
        return DISP_E_ARRAYISLOCKED;
    const std::size_t old = ElementCount(psa);
    // Just the last dimension can change. It varies slowest, so the cells that remain keep their
    // offsets: going from 3 x 4 to 3 x 2 has a slice of 3, and cells 6 to 11 are dropped.
    std::size_t slice = 1;   // elements per step of the last dimension
    for (USHORT i = 1; i < psa->cDims; ++i)
        slice *= psa->rgsabound[i].cElements;
    const std::size_t fresh = slice * psaboundNew->cElements;
    // The dropped elements are freed before realloc, which may cut their cells off.
    if (fresh < old)
        FreeElements(psa, fresh, old - fresh);
    void* data = std::realloc(psa->pvData, (fresh ? fresh : 1) * psa->cbElements);
    if (!data)
        return E_OUTOFMEMORY;
    psa->pvData = data;
    // realloc leaves added memory undefined; zeroing it gives new cells the same empty state as in
    // a fresh array.
    if (fresh > old)
        std::memset(static_cast<char*>(data) + old * psa->cbElements, 0, (fresh - old) * psa->cbElements);
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}

namespace ComTest {
long LiveSafeArrayCount()
{
    return g_liveArrays.load();
}
} // namespace ComTest
