/*
 * Creates, moves and destroys the one SAFEARRAY an object owns, with null meaning that it holds
 * none.
 */
#include "Spectra/SafeArray.h"

#include <new>

namespace Qyr {

SafeArray::SafeArray(VARTYPE type, const std::vector<SAFEARRAYBOUND>& bounds)
{
    // SafeArrayCreate takes a non-const bounds pointer, so the const argument is copied first.
    auto copy = bounds;
    m_array = ::SafeArrayCreate(type, static_cast<UINT>(copy.size()), copy.data());
    if (!m_array)
        throw std::bad_alloc();
}

SafeArray& SafeArray::operator=(SafeArray&& other) noexcept
{
    if (this != &other) {
        if (m_array)
            ::SafeArrayDestroy(m_array);
        m_array = std::exchange(other.m_array, nullptr);
    }
    return *this;
}

SafeArray::~SafeArray()
{
    if (m_array)
        ::SafeArrayDestroy(m_array);
}

} // namespace Qyr
