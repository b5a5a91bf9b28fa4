#pragma once
// Setting items of one tag type: the typed parameters an operation or filter keeps in its
// OperationSettings record and shows in a settings panel.
//
// A tag is an empty struct that names one setting:
//
//   struct SigmaTag {
//       using ValueType = double;                                   // required
//       static SettingDescription Description();                    // optional: how it is shown
//       static std::optional<ValueType> Accept(const std::any& v);  // optional: other accepted types
//       static constexpr bool IsChoice = true;                      // optional: one of a list
//   };
//
// An item always stores its tag's ValueType; a value of another type is taken only when the tag's
// Accept converts it. Header only: views that link only the bindings read items as well.

#include "presenters/OperationSettings.h"

#include <any>
#include <cmath>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Qyr::Oskel::Types {

// What every SettingItem<Tag> adds to ISettingItem, readable without knowing the tag.
class SettingItemBase : public ISettingItem
{
public:
    // The held value (of the tag's value type).
    virtual std::any GetValue() const = 0;
    // The value as a number when the value type is arithmetic or an enumeration.
    virtual std::optional<double> NumericValue() const = 0;
    // The item's description, or the default description when it has none.
    SettingDescription GetDescription() const { return m_description.value_or(SettingDescription()); }
    bool HasDescription() const { return m_description.has_value(); }
    void SetDescription(std::optional<SettingDescription> description) { m_description = std::move(description); }

protected:
    explicit SettingItemBase(std::optional<SettingDescription> description)
        : m_description(std::move(description))
    {
    }

private:
    std::optional<SettingDescription> m_description;
};

namespace SettingItemDetail {

template <class Tag>
concept HasAccept = requires(const std::any& value) {
    { Tag::Accept(value) } -> std::same_as<std::optional<typename Tag::ValueType>>;
};

template <class Tag>
concept HasDescription = requires {
    { Tag::Description() } -> std::convertible_to<SettingDescription>;
};

template <class Tag>
concept HasChoiceFlag = requires {
    { Tag::IsChoice } -> std::convertible_to<bool>;
};

} // namespace SettingItemDetail

// The tag's own description, or none when the tag declares none.
template <class Tag>
std::optional<SettingDescription> TagDescription()
{
    if constexpr (SettingItemDetail::HasDescription<Tag>)
        return SettingDescription(Tag::Description());
    else
        return std::nullopt;
}

template <class Tag>
class SettingItem final : public SettingItemBase
{
public:
    using Value = typename Tag::ValueType;

    explicit SettingItem(Value value, std::optional<SettingDescription> description = TagDescription<Tag>())
        : SettingItemBase(std::move(description))
        , m_value(std::move(value))
    {
    }

    // The value in the tag's type when the tag accepts the held type, else none.
    static std::optional<Value> Convert(const std::any& value)
    {
        if (const auto* exact = std::any_cast<Value>(&value))
            return *exact;
        if constexpr (SettingItemDetail::HasAccept<Tag>)
            return Tag::Accept(value);
        else
            return std::nullopt;
    }

    const Value& Get() const { return m_value; }

    const std::type_info& ValueType() const override { return typeid(typename Tag::ValueType); }
    const std::type_info& TagType() const override { return typeid(Tag); }

    std::unique_ptr<ISettingItem> Clone() const override
    {
        return std::make_unique<SettingItem>(m_value, GetDescription());
    }

    void SetValue(const std::any& value) override
    {
        if (auto converted = Convert(value))
            m_value = std::move(*converted);
    }

    void SetValue(const ISettingItem& other) override
    {
        if (const auto* item = dynamic_cast<const SettingItemBase*>(&other))
            SetValue(item->GetValue());
    }

    bool IsWindowingMode() const override
    {
        if constexpr (SettingItemDetail::HasChoiceFlag<Tag>)
            return Tag::IsChoice;
        else
            return false;
    }

    bool ValueEquals(const std::any& value) const override
    {
        const auto converted = Convert(value);
        return converted && *converted == m_value;
    }

    bool Equals(const ISettingItem& other) const override
    {
        return other.TagType() == TagType() && other.ValueEquals(std::any(m_value));
    }

    std::any GetValue() const override { return std::any(m_value); }

    std::optional<double> NumericValue() const override
    {
        if constexpr (std::is_enum_v<Value>)
            return static_cast<double>(static_cast<std::underlying_type_t<Value>>(m_value));
        else if constexpr (std::is_arithmetic_v<Value>)
            return static_cast<double>(m_value);
        else
            return std::nullopt;
    }

private:
    Value m_value;
};

} // namespace Qyr::Oskel::Types
