#include "fastsignals/function_detail.h"

#include <utility>

namespace fastsignals::detail {

packed_function::packed_function(packed_function&& other) noexcept
{
    if (other.m_proxy)
    {
        m_proxy = other.m_proxy->move(m_buffer);
        m_trivialDestroy = std::exchange(other.m_trivialDestroy, false);
        other.m_proxy = nullptr;
    }
}

packed_function& packed_function::operator=(packed_function&& other) noexcept
{
    if (this != &other)
    {
        reset();
        if (other.m_proxy)
        {
            m_proxy = other.m_proxy->move(m_buffer);
            m_trivialDestroy = std::exchange(other.m_trivialDestroy, false);
            other.m_proxy = nullptr;
        }
    }
    return *this;
}

packed_function& packed_function::operator=(const packed_function& other)
{
    if (this == &other)
        return *this;
    if (!other.m_proxy)
    {
        reset();
        return *this;
    }
    // The new copy is always made before the old callable is destroyed.
    if (other.is_inline() && is_inline())
    {
        packed_function temp(other);   // both need our buffer: go through a temporary
        reset();
        *this = std::move(temp);
        return *this;
    }
    // Here the clone either goes to the heap or into our buffer, which is then free.
    base_function_proxy* clone = other.m_proxy->clone(m_buffer);
    base_function_proxy* old = m_proxy;
    const bool oldTrivial = m_trivialDestroy;
    m_proxy = clone;
    m_trivialDestroy = other.m_trivialDestroy;
    if (old && !oldTrivial)
    {
        if (old == reinterpret_cast<base_function_proxy*>(m_buffer))
            old->~base_function_proxy();
        else
            delete old;
    }
    return *this;
}

bool packed_function::is_inline() const noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(m_proxy);
    return p >= m_buffer && p < m_buffer + inline_buffer_size;
}

} // namespace fastsignals::detail
