#pragma once
// Shared value types of the plug-in and the indexed container interface its collections use.

#include <cstddef>
#include <iterator>

namespace Qyr::Tem::Kelvo {

namespace Types {
template <typename T>
struct Vector2 {
    T x{};
    T y{};
    friend bool operator==(const Vector2&, const Vector2&) = default;
};

// Fields in the order xx, yx, xy, yy.
struct Matrix2x2 {
    double xx = 0, yx = 0, xy = 0, yy = 0;
    friend bool operator==(const Matrix2x2&, const Matrix2x2&) = default;
};

// Row 1 then row 2.
struct Matrix2x3 {
    double a11 = 0, a12 = 0, a13 = 0, a21 = 0, a22 = 0, a23 = 0;
    friend bool operator==(const Matrix2x3&, const Matrix2x3&) = default;
};
} // namespace Types

// A collection read by index; its iterator steps over the indices 0 to Count() and reads each
// element through operator[].
template <typename Container, typename Element>
class PtrContainer {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Element;

        iterator() = default;
        iterator(const Container* container, std::size_t index) : m_container(container), m_index(index) {}
        Element operator*() const { return (*m_container)[m_index]; }
        iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++m_index;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_container == b.m_container && a.m_index == b.m_index; }
        std::size_t Index() const { return m_index; }

    private:
        const Container* m_container = nullptr;
        std::size_t m_index = 0;
    };

    virtual ~PtrContainer() = default;
    virtual iterator begin() const = 0;
    virtual iterator end() const = 0;
    virtual Element operator[](std::size_t index) const = 0;
    virtual std::size_t Count() const = 0;
};

class IVectorCollection : public PtrContainer<IVectorCollection, Types::Vector2<double>> {};

// A read-only collection whose operator[] hands out a reference to the item, which the
// collection owns; its iterator steps over the indices 0 to Count() as PtrContainer's does.
template <typename Collection, typename Item>
class Container {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        iterator() = default;
        iterator(const Collection* collection, std::size_t index) : m_collection(collection), m_index(index) {}
        Item& operator*() const { return (*m_collection)[m_index]; }
        iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++m_index;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_collection == b.m_collection && a.m_index == b.m_index; }
        std::size_t Index() const { return m_index; }

    private:
        const Collection* m_collection = nullptr;
        std::size_t m_index = 0;
    };

    virtual ~Container() = default;
    virtual iterator begin() const = 0;
    virtual iterator end() const = 0;
    virtual Item& operator[](std::size_t index) const = 0;
    virtual std::size_t Count() const = 0;
};

// A Container the client can change (Item const for a list of values taken by constant reference): it empties it, adds an item at the end, or removes one.
template <typename Collection, typename Item>
class DynamicContainer : public Container<Collection, Item> {
public:
    virtual void Clear() = 0;
    virtual void Add(Item& item) = 0;
    virtual void Remove(Item& item) = 0;
};

} // namespace Qyr::Tem::Kelvo
