#pragma once
// A value that may be absent, whose storage always exists: `value` is constructed with T's
// defaults whether or not `initialized` is set, so an archive can load into it in place. Moving
// an optional leaves the source not initialized, with its value moved from.

#include <stdexcept>
#include <utility>

namespace Qyr::Imaging {

template <class T>
class Optional {
public:
    bool initialized = false;
    T value{};

    Optional() = default;
    Optional(const T& held) : initialized(true), value(held) {}
    Optional(const Optional&) = default;
    Optional& operator=(const Optional&) = default;
    Optional(Optional&& other) noexcept : initialized(other.initialized), value(std::move(other.value))
    {
        other.initialized = false;
    }
    Optional& operator=(Optional&& other) noexcept
    {
        if (this != &other) {
            initialized = other.initialized;
            value = std::move(other.value);
            other.initialized = false;
        }
        return *this;
    }

    explicit operator bool() const { return initialized; }

    T& operator*() { return Checked(); }
    const T& operator*() const { return const_cast<Optional*>(this)->Checked(); }
    T* operator->() { return &Checked(); }
    const T* operator->() const { return &const_cast<Optional*>(this)->Checked(); }

    // Engages the optional with a default value when it was not, and returns the value.
    T& Engage()
    {
        if (!initialized) {
            value = T{};
            initialized = true;
        }
        return value;
    }

    // Not initialized afterwards; an engaged value gives up what it owns (it is moved from).
    void Reset()
    {
        if (initialized) {
            T released(std::move(value));
            initialized = false;
        }
    }

    friend bool operator==(const Optional& a, const Optional& b)
    {
        return a.initialized == b.initialized && (!a.initialized || a.value == b.value);
    }

private:
    T& Checked()
    {
        if (!initialized)
            throw std::runtime_error("Dereferenced empty optional value");
        return value;
    }
};

} // namespace Qyr::Imaging
