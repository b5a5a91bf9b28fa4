#pragma once
// polymorphic_value<X>: a value-semantic holder of at most one object of X or of a class derived
// from X. Copying clones the held object by the dynamic type it was created with (no Clone
// operation is needed on X); an empty holder copies as empty; moving transfers the object and
// leaves the source empty.

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace Qyr::Oskel {

namespace PolymorphicDetail {

template <class X>
struct ControlBlock
{
    virtual ~ControlBlock() = default;
    virtual std::unique_ptr<ControlBlock> Clone() const = 0;
    virtual X* Get() noexcept = 0;
};

template <class X, class U>
struct DirectBlock final : ControlBlock<X>
{
    template <class... Args>
    explicit DirectBlock(std::in_place_t, Args&&... args)
        : value(std::forward<Args>(args)...)
    {
    }
    std::unique_ptr<ControlBlock<X>> Clone() const override
    {
        return std::make_unique<DirectBlock>(std::in_place, value);
    }
    X* Get() noexcept override { return &value; }

    U value;
};

} // namespace PolymorphicDetail

template <class X>
class polymorphic_value
{
public:
    using element_type = X;

    polymorphic_value() noexcept = default;

    // Holds a copy of u (of its own type U, which the copies keep).
    template <class U>
        requires(std::derived_from<std::remove_cvref_t<U>, X> && std::copy_constructible<std::remove_cvref_t<U>>
                 && !std::same_as<std::remove_cvref_t<U>, polymorphic_value>)
    explicit polymorphic_value(U&& u)
        : m_block(std::make_unique<PolymorphicDetail::DirectBlock<X, std::remove_cvref_t<U>>>(std::in_place,
                                                                                             std::forward<U>(u)))
    {
        m_ptr = m_block->Get();
    }

    polymorphic_value(const polymorphic_value& other)
        : m_block(other.m_block ? other.m_block->Clone() : nullptr)
        , m_ptr(m_block ? m_block->Get() : nullptr)
    {
    }

    polymorphic_value(polymorphic_value&& other) noexcept
        : m_block(std::move(other.m_block))
        , m_ptr(std::exchange(other.m_ptr, nullptr))
    {
    }

    // A holder of a derived class's holder: the object keeps its dynamic type.
    template <class Y>
        requires(std::derived_from<Y, X> && !std::same_as<Y, X>)
    polymorphic_value(const polymorphic_value<Y>& other)
    {
        if (other)
            *this = polymorphic_value(other.template CloneAs<X>());
    }

    polymorphic_value& operator=(const polymorphic_value& other)
    {
        if (this != &other)
        {
            polymorphic_value copy(other);
            swap(copy);
        }
        return *this;
    }

    polymorphic_value& operator=(polymorphic_value&& other) noexcept
    {
        if (this != &other)
        {
            m_block = std::move(other.m_block);
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }

    ~polymorphic_value() = default;

    void swap(polymorphic_value& other) noexcept
    {
        std::swap(m_block, other.m_block);
        std::swap(m_ptr, other.m_ptr);
    }
    void reset() noexcept
    {
        m_block.reset();
        m_ptr = nullptr;
    }

    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool has_value() const noexcept { return m_ptr != nullptr; }

    X* operator->() noexcept { return m_ptr; }
    const X* operator->() const noexcept { return m_ptr; }
    X& operator*() noexcept { return *m_ptr; }
    const X& operator*() const noexcept { return *m_ptr; }
    X* get() noexcept { return m_ptr; }
    const X* get() const noexcept { return m_ptr; }

    // Internal: a clone of the held object seen as a holder of base Z (held object unchanged).
    template <class Z>
    polymorphic_value<Z> CloneAs() const
    {
        polymorphic_value<Z> result;
        if (m_block)
            result.AdoptBlock(std::make_unique<Rebased<Z>>(m_block->Clone()));
        return result;
    }

private:
    template <class>
    friend class polymorphic_value;

    // A block of X's holder seen from a base Z.
    template <class Z>
    struct Rebased final : PolymorphicDetail::ControlBlock<Z>
    {
        explicit Rebased(std::unique_ptr<PolymorphicDetail::ControlBlock<X>> inner)
            : inner(std::move(inner))
        {
        }
        std::unique_ptr<PolymorphicDetail::ControlBlock<Z>> Clone() const override
        {
            return std::make_unique<Rebased>(inner->Clone());
        }
        Z* Get() noexcept override { return inner->Get(); }
        std::unique_ptr<PolymorphicDetail::ControlBlock<X>> inner;
    };

    void AdoptBlock(std::unique_ptr<PolymorphicDetail::ControlBlock<X>> block)
    {
        m_block = std::move(block);
        m_ptr = m_block ? m_block->Get() : nullptr;
    }

    std::unique_ptr<PolymorphicDetail::ControlBlock<X>> m_block;
    X* m_ptr = nullptr;
};

// Makes a holder of a new U built from the arguments.
template <class X, class U = X, class... Args>
polymorphic_value<X> make_polymorphic_value(Args&&... args)
{
    return polymorphic_value<X>(U(std::forward<Args>(args)...));
}

} // namespace Qyr::Oskel
