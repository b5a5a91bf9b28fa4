#pragma once

// Type-erased storage of one slot callable: a proxy object that is kept inline in a 48-byte
// buffer when it is small and cheap to move, on the heap otherwise.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace fastsignals::detail {

// Holder of one callable. `clone` and `move` return the proxy that now holds the callable:
// either the given buffer (inline proxies) or a heap object (heap proxies).
class base_function_proxy
{
public:
    virtual ~base_function_proxy() = default;
    virtual base_function_proxy* clone(void* buffer) const = 0;
    virtual base_function_proxy* move(void* buffer) noexcept = 0;
};

template <class Signature>
class function_proxy;

template <class R, class... Args>
class function_proxy<R(Args...)> : public base_function_proxy
{
public:
    virtual R operator()(Args&... args) = 0;
};

inline constexpr std::size_t inline_buffer_size = 48;
inline constexpr std::size_t inline_buffer_align = alignof(void*);

template <class Proxy>
inline constexpr bool can_use_inline_buffer = sizeof(Proxy) <= inline_buffer_size
    && alignof(Proxy) <= inline_buffer_align && std::is_nothrow_move_constructible_v<Proxy>;

template <class Callable, class R, class... Args>
class function_proxy_impl final : public function_proxy<R(Args...)>
{
public:
    template <class F>
    explicit function_proxy_impl(F&& callable)
        : m_callable(std::forward<F>(callable))
    {
    }

    function_proxy_impl(const function_proxy_impl&) = default;
    function_proxy_impl(function_proxy_impl&&) noexcept(std::is_nothrow_move_constructible_v<Callable>) = default;

    R operator()(Args&... args) final
    {
        return m_callable(args...);
    }

    base_function_proxy* clone(void* buffer) const final
    {
        if constexpr (can_use_inline_buffer<function_proxy_impl>)
            return new (buffer) function_proxy_impl(*this);
        else
            return new function_proxy_impl(*this);
    }

    base_function_proxy* move(void* buffer) noexcept final
    {
        if constexpr (can_use_inline_buffer<function_proxy_impl>)
        {
            auto* moved = new (buffer) function_proxy_impl(std::move(*this));
            this->~function_proxy_impl();
            return moved;
        }
        else
        {
            return this;
        }
    }

private:
    Callable m_callable;
};

// The storage of one callable. Invariant: m_proxy is null, points at m_buffer (the proxy lives
// there) or at a heap proxy that this object owns.
class packed_function final
{
public:
    packed_function() noexcept = default;
    packed_function(packed_function&& other) noexcept;
    packed_function(const packed_function& other) { copy_into_empty(other); }
    packed_function& operator=(packed_function&& other) noexcept;
    packed_function& operator=(const packed_function& other);
    ~packed_function() { reset(); }

    // Builds the proxy for one callable type; the storage rule is decided by the proxy type.
    template <class Callable, class R, class... Args>
    void init(Callable&& callable)
    {
        using callable_t = std::decay_t<Callable>;
        using proxy_t = function_proxy_impl<callable_t, R, Args...>;
        reset();
        if constexpr (can_use_inline_buffer<proxy_t>)
        {
            m_proxy = new (m_buffer) proxy_t(std::forward<Callable>(callable));
            m_trivialDestroy = std::is_trivially_destructible_v<callable_t>;
        }
        else
        {
            m_proxy = new proxy_t(std::forward<Callable>(callable));
        }
    }

    // Copy into this packed function, which must be empty (the emitter's per-slot copy).
    void copy_into_empty(const packed_function& other)
    {
        if (other.m_proxy)
        {
            m_proxy = other.m_proxy->clone(m_buffer);
            m_trivialDestroy = other.m_trivialDestroy;
        }
    }

    template <class Signature>
    function_proxy<Signature>& get() const
    {
        if (!m_proxy)
            throw std::bad_function_call();
        return static_cast<function_proxy<Signature>&>(*m_proxy);
    }

    void reset() noexcept
    {
        if (!m_proxy)
            return;
        base_function_proxy* proxy = m_proxy;
        m_proxy = nullptr;
        if (m_trivialDestroy)   // an inline callable without destructor: nothing to run
            m_trivialDestroy = false;
        else if (proxy == reinterpret_cast<base_function_proxy*>(m_buffer))
            proxy->~base_function_proxy();
        else
            delete proxy;
    }
    bool empty() const noexcept { return m_proxy == nullptr; }
    // True when the callable lives in the inline buffer (no heap object).
    bool is_inline() const noexcept;

private:
    alignas(inline_buffer_align) unsigned char m_buffer[inline_buffer_size];
    base_function_proxy* m_proxy = nullptr;
    bool m_trivialDestroy = false;   // the proxy is inline and its callable trivially destructible
};

} // namespace fastsignals::detail
