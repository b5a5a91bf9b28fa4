#pragma once
// The checked cast between two enumerations that share their numbers: a value inside the pair's
// range keeps its number, any other raises enum_cast_exception<From, To>, which carries the value.
// Header-only: each deliverable keeps its own copy.

#include <Qyr/Demangle.h>

#include <cstdint>
#include <string>
#include <typeinfo>

namespace Qyr {

class bad_enum_cast : public std::bad_cast {
public:
    const char* what() const noexcept override { return "bad cast"; }
};

template <typename From, typename To>
class enum_cast_exception : public bad_enum_cast {
public:
    explicit enum_cast_exception(std::int32_t value) : m_value(value) {}
    // "bad_enum_cast: enum_cast<enum To>(enum From(value))".
    const char* what() const noexcept override
    {
        try {
            m_text = "bad_enum_cast: enum_cast<" + TypeNames::DemangledWithClassKey(typeid(To)) + ">(" +
                     TypeNames::DemangledWithClassKey(typeid(From)) + "(" + std::to_string(m_value) + "))";
            return m_text.c_str();
        } catch (...) {
            return "bad cast";
        }
    }
    std::int32_t Value() const { return m_value; }

private:
    std::int32_t m_value;
    mutable std::string m_text;
};

// The numbers a pair converts, first to last; each pair that is cast specialises it beside the
// types.
template <typename To, typename From>
struct EnumCastRange;

// Declares the numbers first to last of the pair (To, From) (at namespace scope).
#define QYR_ENUM_CAST_RANGE(To, From, firstNumber, lastNumber)                                             \
    template <>                                                                                            \
    struct Qyr::EnumCastRange<To, From> {                                                                  \
        static constexpr std::int32_t first = firstNumber, last = lastNumber;                             \
    }

template <typename To, typename From>
To enum_cast(From value)
{
    const auto number = static_cast<std::int32_t>(value);
    if (number < EnumCastRange<To, From>::first || number > EnumCastRange<To, From>::last)
        throw enum_cast_exception<From, To>(number);
    return static_cast<To>(number);
}

} // namespace Qyr
