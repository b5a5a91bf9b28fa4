#pragma once
// A std::unique_ptr that can be copied: a copy holds a clone of the object (T::Clone returns a
// std::unique_ptr<T>), so a value that owns its object can travel through copied calls.

#include <memory>
#include <utility>

namespace Qyr::Oskel::Utility {

template <class T>
class UniqueWrapper
{
public:
    UniqueWrapper() = default;
    explicit UniqueWrapper(std::unique_ptr<T> value)
        : m_value(std::move(value))
    {
    }
    UniqueWrapper(const UniqueWrapper& other)
        : m_value(other.m_value ? other.m_value->Clone() : nullptr)
    {
    }
    UniqueWrapper(UniqueWrapper&&) noexcept = default;
    UniqueWrapper& operator=(const UniqueWrapper& other)
    {
        if (this != &other)
            m_value = other.m_value ? other.m_value->Clone() : nullptr;
        return *this;
    }
    UniqueWrapper& operator=(UniqueWrapper&&) noexcept = default;

    T* get() const { return m_value.get(); }
    T* operator->() const { return m_value.get(); }
    T& operator*() const { return *m_value; }
    explicit operator bool() const { return static_cast<bool>(m_value); }
    // A clone of the held object (null when empty).
    std::unique_ptr<T> Clone() const { return m_value ? m_value->Clone() : nullptr; }
    std::unique_ptr<T> Release() { return std::move(m_value); }

private:
    std::unique_ptr<T> m_value;
};

} // namespace Qyr::Oskel::Utility
