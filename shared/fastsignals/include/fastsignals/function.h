#pragma once

// fastsignals::function: the slot type of every connect method. A copyable callable with an
// inline buffer for small targets; calling an empty one throws std::bad_function_call.

#include "fastsignals/function_detail.h"

namespace fastsignals {

template <class Signature>
class function;

template <class R, class... Args>
class function<R(Args...)>
{
public:
    using signature_type = R(Args...);

    function() noexcept = default;
    function(const function&) = default;
    function(function&&) noexcept = default;
    function& operator=(const function&) = default;
    function& operator=(function&&) noexcept = default;

    template <class Callable,
              class = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, function>
                                       && std::is_invocable_r_v<R, Callable&, Args&...>>>
    function(Callable&& callable)
    {
        m_packed.template init<Callable, R, Args...>(std::forward<Callable>(callable));
    }

    template <class Callable,
              class = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, function>
                                       && std::is_invocable_r_v<R, Callable&, Args&...>>>
    function& operator=(Callable&& callable)
    {
        m_packed.template init<Callable, R, Args...>(std::forward<Callable>(callable));
        return *this;
    }

    R operator()(Args... args) const
    {
        return m_packed.template get<R(Args...)>()(args...);
    }

    explicit operator bool() const noexcept { return !m_packed.empty(); }
    void reset() noexcept { m_packed.reset(); }

    // The storage, for the signal that takes the slot over.
    detail::packed_function& packed() noexcept { return m_packed; }
    const detail::packed_function& packed() const noexcept { return m_packed; }

private:
    detail::packed_function m_packed;
};

} // namespace fastsignals
