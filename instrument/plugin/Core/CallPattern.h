#pragma once
// The frame every facade operation follows: trace, body on the COM worker apartment, every
// failure as a KelvoException; the server-call helpers; the once-only child cache.

#include "Kelvo/KelvoExceptions.h"

#include <ComErrors/ComCallHelpers.h>
#include <ComErrors/HResultException.h>
#include <Keelson/MtaComPtr.h>
#include <Keelson/MultiThreadedApartment.h>
#include <Keelson/ScopedLog.h>

#include <atlbase.h>

#include <memory>
#include <mutex>
#include <type_traits>

namespace Qyr::Tem::Kelvo {

// CallComMethod (every out-value form) comes from the COM error support's call helpers.

namespace Base {

// The object's interface I, or null when it does not answer it (or is null itself).
template <typename I>
ATL::CComPtr<I> QueryAs(IUnknown* object)
{
    ATL::CComPtr<I> typed;
    if (object)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    return typed;
}

// The object's interface I; a missing one is "Not Supported".
template <typename I>
ATL::CComPtr<I> RequireAs(IUnknown* object, const char* message = "Not Supported")
{
    auto typed = QueryAs<I>(object);
    if (!typed)
        throw KelvoNotSupportedException(message);
    return typed;
}

// The body of a boolean query: interface I of the held object ("Not Supported" when missing),
// then the server's VARIANT_BOOL; any non-zero value is true.
template <typename I, typename Method>
bool ReadBoolProperty(IUnknown* held, Method method)
{
    auto typed = RequireAs<I>(held);
    VARIANT_BOOL value = VARIANT_FALSE;
    CallComMethod(typed.p, method, &value);
    return value != 0;
}

// Calls an interface getter of a server object and holds what it hands out.
template <typename I, typename Method>
MtaComPtr<IUnknown> GetObject(I* object, Method method)
{
    ATL::CComPtr<IUnknown> raw;
    CallComMethod(object, method, &raw);
    return MtaComPtr<IUnknown>(raw.p);
}

// The frame of a facade operation: `name` traced, `body` run on the worker apartment, any
// failure handed to HandleException, which throws it on as a KelvoException.
template <typename Body>
auto RunFacade(const wchar_t* name, Body&& body) -> std::invoke_result_t<Body&>
{
    try {
        ScopedLog log(name);
        return MultiThreadedApartment::GetInstance()->Invoke(std::forward<Body>(body));
    } catch (...) {
        HandleException(name, true);
        throw;   // not reached: HandleException with rethrow always throws
    }
}

// The frame of an operation that runs on the calling thread (registry work, operations made of
// other facades' calls): `name` traced, any failure handed to HandleException.
template <typename Body>
auto RunTraced(const wchar_t* name, Body&& body) -> std::invoke_result_t<Body&>
{
    try {
        ScopedLog log(name);
        return body();
    } catch (...) {
        HandleException(name, true);
        throw;   // not reached: HandleException with rethrow always throws
    }
}

// A child object made once. The first requests that race make one object between them (the
// losers wait); a reference handed out is never replaced; a failed fill leaves it empty for the
// next request. Re-entrant fills on the same thread (a child whose construction asks for the
// same child) are allowed: the outer fill then keeps the object the inner one stored.
template <typename T>
class OnceCache {
public:
    template <typename Make>
    T& Get(Make&& make)
    {
        std::lock_guard lock(m_mutex);
        if (!m_value) {
            std::shared_ptr<T> made = make();
            if (!m_value)
                m_value = std::move(made);
        }
        return *m_value;
    }
    // The same, as a shared pointer to the kept object.
    template <typename Make>
    std::shared_ptr<T> GetShared(Make&& make)
    {
        std::lock_guard lock(m_mutex);
        Get(std::forward<Make>(make));
        return m_value;
    }
    // Whether it is filled (read under the lock).
    bool Filled() const
    {
        std::lock_guard lock(m_mutex);
        return m_value != nullptr;
    }
    // Fills it when empty, with what `make` returns (null leaves it empty); true when filled.
    template <typename Make>
    bool TryFill(Make&& make)
    {
        std::lock_guard lock(m_mutex);
        if (!m_value) {
            std::shared_ptr<T> made = make();
            if (!m_value)
                m_value = std::move(made);
        }
        return m_value != nullptr;
    }
    T& Value() const { return *m_value; }
    // The kept object (null while empty), read under the lock.
    std::shared_ptr<T> Shared() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void Reset() { m_value.reset(); }

private:
    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<T> m_value;
};

} // namespace Base
} // namespace Qyr::Tem::Kelvo
