// The vector collection.
#include "Base/VectorCollection.h"

#include <Keelson/Exceptions.h>
#include <Keelson/MultiThreadedApartment.h>
#include <Keelson/ScopedLog.h>
#include <Keelson/TypeNames.h>
#include <oleauto.h>

#include <cstring>

namespace Qyr::Tem::Kelvo::Base {

// Copies a server array of x, y pairs into a vector once, on the multithreaded apartment, and
// afterwards answers iteration, indexing and counting from that copy. A local guard, set up before
// the checks, destroys the array when the copying lambda ends, whether by return or by exception.
VectorCollection::VectorCollection(SAFEARRAY* array)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::VectorCollection::VectorCollection";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            struct Destroyer {
                SAFEARRAY* array;
                ~Destroyer()
                {
                    if (array)
                        SafeArrayDestroy(array);
                }
            } destroyer{array};
            // A null array is not an error; it gives an empty collection.
            if (!array)
                return;
            if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 2 * sizeof(double))
                throw KelvoException("VectorCollection: the array is not one-dimensional with 16-byte elements");
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(array, &data)))
                return;   // the data cannot be locked: the collection stays empty
            // These starting values describe an empty array: if neither bound can be read, the
            // loop does not run.
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(array, 1, &lower);
            SafeArrayGetUBound(array, 1, &upper);
            const auto* bytes = static_cast<const unsigned char*>(data);
            // Both bounds are inclusive and the lower one need not be 0. Bounds 1 to 3 give i = 0,
            // 1, 2 and the byte offsets 0, 16 and 32.
            for (LONG i = 0; i <= upper - lower; ++i) {
                Types::Vector2<double> v;
                // Each component is copied on its own, x from byte 0 and y from byte 8, so nothing
                // depends on the member layout of Vector2.
                std::memcpy(&v.x, bytes + i * 16, sizeof(double));
                std::memcpy(&v.y, bytes + i * 16 + 8, sizeof(double));
                m_vectors.push_back(v);
            }
            SafeArrayUnaccessData(array);
        });
    } catch (...) {
        HandleException(name, true);
    }
}

IVectorCollection::iterator VectorCollection::begin() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::VectorCollection::begin");
    return iterator(this, 0);
}

IVectorCollection::iterator VectorCollection::end() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::VectorCollection::end");
    // Iterators refer to this collection by pointer, so it must outlive them.
    return iterator(this, m_vectors.size());
}

Types::Vector2<double> VectorCollection::operator[](std::size_t index) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::VectorCollection::operator []";
    try {
        ScopedLog log(name);
        // An index equal to the count is refused too: with 3 vectors the last valid index is 2.
        if (index >= m_vectors.size())
            Porting::ThrowInvalidVectorSubscript();
        return m_vectors[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t VectorCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::VectorCollection::Count");
    return m_vectors.size();
}

} // namespace Qyr::Tem::Kelvo::Base
