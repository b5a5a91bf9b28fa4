#pragma once
// The server's value objects and arrays as the optics and source facades read and write them:
// point objects (vectors), matrix objects, arrays of section names and of point objects. Every
// function runs on an apartment thread, inside a facade body.

#include "Core/CallPattern.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/Types.h"
#include <Keelson/TypeNames.h>
#include <ImagingTypes/ImagingTypes.h>

#include <MetadataLib/ComTypes.h>
#include <oaidl.h>

#include <functional>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

using ServerPoint = QyrComTypesLib::IPoint2DFloat;
using ServerMatrix = QyrComTypesLib::ITransformationMatrix2D;

// The point interface of a vector object the server handed out; a null object or one of another
// kind raises KelvoException.
ATL::CComPtr<ServerPoint> AsServerPoint(IUnknown* object);
// X then Y.
Types::Vector2<double> ReadServerPoint(IUnknown* object);
void WriteServerPoint(IUnknown* object, const Types::Vector2<double>& value);

// A vector property of interface I: the present server vector object read through `getter`,
// X then Y.
template <typename I>
Types::Vector2<double> ReadVectorProperty(I* server, HRESULT (I::*getter)(IUnknown**))
{
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(server, getter, &vector);
    return ReadServerPoint(vector);
}

// Read-modify-write of a vector property: the present vector object read through `getter`, X then
// Y written into it, (component, operation) recorded when `component` is given, the object
// assigned back through `setter`. A failure before the assignment leaves the property as it was
// and records nothing.
template <typename I>
void WriteVectorProperty(I* server, HRESULT (I::*getter)(IUnknown**), HRESULT (I::*setter)(IUnknown*), const Types::Vector2<double>& value,
                         const std::shared_ptr<LatencyLib::ITimeManager>& latency, const char* component, const char* operation);

// A new matrix object (class context 23); a failure names the class identifier.
MtaComPtr<ServerMatrix> NewServerMatrix();
ATL::CComPtr<ServerMatrix> AsServerMatrix(IUnknown* object);
// All six elements, M11 to M23 in order.
Types::Matrix2x3 ReadServerMatrix2x3(IUnknown* object);
// M11, M12, M13, M21, M22 and M23, in order.
void WriteServerMatrix2x3(ServerMatrix* matrix, const Types::Matrix2x3& value);
// The alignments' order: M11 xx, M12 xy, M21 yx, M22 yy (M13 and M23 untouched).
Types::Matrix2x2 ReadServerMatrix2x2(IUnknown* object);
void WriteServerMatrix2x2(ServerMatrix* matrix, const Types::Matrix2x2& value);

// Destroys a SAFEARRAY when it goes (unless released).
class SafeArrayHolder {
public:
    explicit SafeArrayHolder(SAFEARRAY* array = nullptr) : m_array(array) {}
    ~SafeArrayHolder();
    SafeArrayHolder(const SafeArrayHolder&) = delete;
    SafeArrayHolder& operator=(const SafeArrayHolder&) = delete;
    SAFEARRAY* Get() const { return m_array; }
    SAFEARRAY** Out() { return &m_array; }

private:
    SAFEARRAY* m_array;
};

// The strings of a server array of section names, in index order, each converted by `convert`
// (a null element gives the conversion of null). The array is destroyed on every path; a null
// array is an empty list; one not one-dimensional raises std::invalid_argument "SafeArray
// dimension mismatch"; one whose elements are not BSTRs raises KelvoException.
std::vector<BSTR> ReadBstrArray(SAFEARRAY* array, const char* what);
// A new one-dimensional VT_BSTR array, lower bound 0, one element per text; a null text leaves
// its element null. ATL's CAtlException(E_OUTOFMEMORY) when it cannot be made.
SAFEARRAY* MakeBstrArray(const std::vector<BSTR>& texts);

// A safe array returned by the server, held for reading: a null array gives nothing to read; one
// of other than one dimension raises std::invalid_argument "SafeArray dimension mismatch", one
// whose elements are not of `vartype` a KelvoException naming `what`. A valid array is locked
// (HRESULT checked). The destructor unlocks and destroys the array; Unlock only unlocks it.
class SafeArrayLock {
public:
    SafeArrayLock(SAFEARRAY* array, VARTYPE vartype, const char* what);
    ~SafeArrayLock();
    SafeArrayLock(const SafeArrayLock&) = delete;
    SafeArrayLock& operator=(const SafeArrayLock&) = delete;
    void Unlock();
    // The number of elements and the first one (of the locked element type).
    std::size_t Count() const { return m_count; }
    const void* Data() const { return m_array ? m_array->pvData : nullptr; }

private:
    SAFEARRAY* m_array;
    bool m_locked = false;
    std::size_t m_count = 0;
};

// The 32-bit integers of a server array, in index order: a null array gives none; one of other than
// one dimension raises std::invalid_argument "SafeArray dimension mismatch", one whose elements
// are not VT_I4 std::invalid_argument "SafeArray element type mismatch" (never read past its
// elements). The lock's HRESULT is checked; the array is destroyed on every path.
std::vector<std::int32_t> ReadInt32Array(SAFEARRAY* array);
// The doubles of a server array (VT_R8), under the same rules: none for a null array, "SafeArray
// dimension mismatch" for other than one dimension, "SafeArray element type mismatch" for other
// elements; copied from the first stored element whatever the lower bound.
std::vector<double> ReadDoubleArray(SAFEARRAY* array);

// A server value collection (count at its 3rd member, item at its 2nd), read into a vector by
// `read(list, index)`: room for the count is reserved first, so a negative count raises
// std::length_error "vector<T> too long".
template <typename List, typename T, typename Read>
std::vector<T> ReadServerCollection(List* list, Read read)
{
    LONG count = 0;
    CallComMethod(list, &List::GetCount, &count);
    if (count < 0)
        Porting::ThrowVectorTooLong();
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(count));
    for (LONG index = 0; index < count; ++index)
        values.push_back(read(list, index));
    return values;
}

// A server size object's two values (its 5th and 7th members), width then height; a null object
// raises std::runtime_error "COM pointer is null".
Imaging::size_2d<int> ToKelvoType(QyrComTypesLib::ISize2DInt* size);
Imaging::size_2d<double> ToKelvoType(QyrComTypesLib::ISize2DFloat* size);

// The binning collection conversion: a server collection of size objects (count, then each item
// by zero-based index, as ReadServerCollection reads it) as sizes in the server's order.
template <typename SizeCollection>
std::vector<Imaging::size_2d<int>> ToKelvoIntVector(SizeCollection* list)
{
    return ReadServerCollection<SizeCollection, Imaging::size_2d<int>>(list, [](SizeCollection* l, LONG index) {
        ATL::CComPtr<IUnknown> size;
        CallComMethod(l, &SizeCollection::GetItem, index, &size);
        return ToKelvoType(QueryAs<QyrComTypesLib::ISize2DInt>(size.p).p);
    });
}
// A server rectangle object's four fields (5th, 7th, 9th, 11th members); null: "COM pointer is null".
Imaging::rectangle<int> ToKelvoRectangle(QyrComTypesLib::IRectangleInt* rectangle);
// A new server rectangle object (made through MtaComPtr::CoCreateInstance) holding `rect`, its
// fields written bottom, top, left, right; each write HRESULT checked.
MtaComPtr<QyrComTypesLib::IRectangleInt> ToComRectangle(const Imaging::rectangle<int>& rect);

// The server's range object: its minimum (virtual-table slot 7) and maximum (slot 9), each
// HRESULT checked; a null object raises std::runtime_error "COM pointer is null".
Qyr::Imaging::range<double> ToKelvoRange(IUnknown* range);

// Frees BSTRs when it goes.
struct BstrList {
    std::vector<BSTR> texts;
    ~BstrList();
};

// The settling-time manager of a facade: `given` (tests hand in their own), else the instrument's,
// taken under the constructor's trace and catch-all `constructor`.
std::shared_ptr<LatencyLib::ITimeManager> TakeLatencyManager(const wchar_t* constructor,
                                                             std::shared_ptr<LatencyLib::ITimeManager> given);
// Records (component, operation) with the manager.
void RecordOperation(const std::shared_ptr<LatencyLib::ITimeManager>& manager, const char* component, const char* operation);

template <typename I>
void WriteVectorProperty(I* server, HRESULT (I::*getter)(IUnknown**), HRESULT (I::*setter)(IUnknown*), const Types::Vector2<double>& value,
                         const std::shared_ptr<LatencyLib::ITimeManager>& latency, const char* component, const char* operation)
{
    ATL::CComPtr<IUnknown> vector;
    CallComMethod(server, getter, &vector);
    WriteServerPoint(vector, value);
    if (component)
        RecordOperation(latency, component, operation);
    CallComMethod(server, setter, vector.p);
}

} // namespace Qyr::Tem::Kelvo::Base

namespace Qyr::Tem::Kelvo {
// A BSTR up to its first NUL, converted to the ANSI code page (null: empty text). Failures raise
// ATL's CAtlException.
std::string BstrToAnsiString(BSTR text);
// The BSTR's UTF-16 code units, each cut to its low eight bits (one byte per unit; null: empty).
std::string BstrToNarrowString(BSTR text);
// Converts text in the thread's ANSI code page to a new BSTR owned by the caller; empty text
// gives null. Failures raise ATL's CAtlException (E_OUTOFMEMORY; E_INVALIDARG for a length
// beyond an int).
BSTR StringToBstr(const std::string& text);
} // namespace Qyr::Tem::Kelvo
