#pragma once
// One field table per section drives both the section's writer and its reader: element name,
// kind (the pair of value functions), record member and write position. Sections list their
// fields in record order, which is also the reading order; a section whose written order differs
// gives its write order separately.

#include "Metadata/Metadata.h"
#include "MetadataSerializer/Enumerations.h"
#include "MetadataSerializer/MetadataSerializer.h"
#include "MetadataSerializer/TextNumbers.h"
#include "MetadataSerializer/ValueEncodings.h"

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace Qyr::Oskel::MetadataSerializer::detail {

template <class S>
struct Field {
    std::string name;
    std::function<void(Tree&, const S&, SerializeType)> write;
    std::function<void(const Tree&, S&, SerializeType)> read;
    // Whether the member holds content: a set optional (whatever its value), a non-empty string
    // or list, a non-zero enumeration. A section without content writes no element.
    std::function<bool(const S&)> hasContent;
};

template <class T>
bool HasContent(const std::optional<T>& value)
{
    return value.has_value();
}

inline bool HasContent(const std::string& value)
{
    return !value.empty();
}

template <class T>
bool HasContent(const std::vector<T>& value)
{
    return !value.empty();
}

template <class T>
bool HasContent(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<long long>(value) != 0;
    else
        return true;
}

// A field whose element is written by add(tree, name, member) and read by member = get(tree, name).
template <class S, class T, class Add, class Get>
Field<S> BoundField(const char* name, T S::*member, Add add, Get get)
{
    Field<S> field;
    field.name = name;
    field.write = [name, member, add](Tree& tree, const S& section, SerializeType) { add(tree, name, section.*member); };
    field.read = [name, member, get](const Tree& tree, S& section, SerializeType) { section.*member = get(tree, name); };
    field.hasContent = [member](const S& section) { return HasContent(section.*member); };
    return field;
}

// The kinds of field. D? I? L? B? S? G? T? V2? XY? M? Rd? R? are optional; S I D G T Ri Z are
// always written and required when read; S0 is a string written only when not empty and read
// as empty when absent; E an enumeration.
template <class S>
Field<S> OptionalDoubleField(const char* name, std::optional<double> S::*member)
{
    return BoundField(name, member, &AddOptionalDouble, &GetOptionalDouble);
}

template <class S>
Field<S> OptionalIntField(const char* name, std::optional<std::int32_t> S::*member)
{
    return BoundField(name, member, &AddOptionalInt, &GetOptionalInt);
}

template <class S>
Field<S> OptionalLongField(const char* name, std::optional<std::int32_t> S::*member)
{
    return BoundField(name, member, &AddOptionalLong, &GetOptionalLong);
}

template <class S>
Field<S> OptionalBoolField(const char* name, std::optional<bool> S::*member)
{
    return BoundField(name, member, &AddOptionalBool, &GetOptionalBool);
}

template <class S>
Field<S> OptionalStringField(const char* name, std::optional<std::string> S::*member)
{
    return BoundField(name, member, &AddOptionalStdString, &GetOptionalStdString);
}

template <class S>
Field<S> OptionalGuidField(const char* name, std::optional<MetadataLib::Uuid> S::*member)
{
    return BoundField(name, member, &AddOptionalGuid, &GetOptionalGuid);
}

template <class S>
Field<S> OptionalTimeField(const char* name, std::optional<TimePoint> S::*member)
{
    return BoundField(name, member, &AddOptionalStdTimepoint, &GetOptionalStdTimepoint);
}

template <class S>
Field<S> OptionalVector2Field(const char* name, std::optional<MetadataLib::Vector2<double>> S::*member)
{
    return BoundField(name, member, &AddOptionalVector2d, &GetOptionalVector2d);
}

template <class S>
Field<S> OptionalXYField(const char* name, std::optional<std::pair<double, double>> S::*member)
{
    return BoundField(name, member, &AddOptionalXYDouble, &GetOptionalXYDouble);
}

template <class S>
Field<S> OptionalMatrixField(const char* name, std::optional<MetadataLib::TransformMatrix> S::*member)
{
    return BoundField(name, member, &AddOptionalTransformMatrix, &GetOptionalTransformMatrix);
}

template <class S>
Field<S> OptionalRectangleField(const char* name, std::optional<MetadataLib::Rectangle<double>> S::*member)
{
    return BoundField(name, member, &AddOptionalRectangleDouble, &GetOptionalRectangleDouble);
}

template <class S>
Field<S> OptionalRangeField(const char* name, std::optional<MetadataLib::Range<double>> S::*member)
{
    return BoundField(name, member, &AddOptionalRangeDouble, &GetOptionalRangeDouble);
}

template <class S>
Field<S> StringField(const char* name, std::string S::*member)
{
    return BoundField(name, member, &AddStdString, &GetStdString);
}

template <class S>
Field<S> IntField(const char* name, std::int32_t S::*member)
{
    return BoundField(name, member, [](Tree& t, const std::string& n, std::int32_t v) { AddInt(t, n, v); }, &GetInt);
}

template <class S>
Field<S> DoubleField(const char* name, double S::*member)
{
    return BoundField(name, member, [](Tree& t, const std::string& n, double v) { AddDouble(t, n, v); }, &GetDouble);
}

template <class S>
Field<S> GuidField(const char* name, MetadataLib::Uuid S::*member)
{
    return BoundField(name, member, &AddGuid, &GetGuid);
}

template <class S>
Field<S> TimeField(const char* name, TimePoint S::*member)
{
    return BoundField(name, member, &AddStdTimepoint, &GetStdTimepoint);
}

template <class S>
Field<S> RectangleIntField(const char* name, MetadataLib::Rectangle<int> S::*member)
{
    return BoundField(name, member, &AddRectangleInt, &GetRectangleInt);
}

template <class S>
Field<S> Size2dIntField(const char* name, MetadataLib::Size2D<int> S::*member)
{
    return BoundField(name, member, &AddSize2dInt, &GetSize2dInt);
}

template <class S>
Field<S> NonEmptyStringField(const char* name, std::string S::*member)
{
    return BoundField(
        name, member, [](Tree& t, const std::string& n, const std::string& v) { AddOptionalStdString(t, n, v); },
        [](const Tree& t, const std::string& n) { return GetOptionalStdString(t, n).value_or(std::string()); });
}

template <class S, class E>
Field<S> EnumField(const char* name, E S::*member)
{
    return BoundField(
        name, member, [](Tree& t, const std::string& n, E v) { AddOptionalEnum(t, n, v); },
        [](const Tree& t, const std::string& n) { return GetOptionalEnum<E>(t, n); });
}

// A section's table: its fields in record order and the order in which they are written.
template <class S>
struct SectionTable {
    std::vector<Field<S>> fields;
    std::vector<std::size_t> writeOrder;   // indices into fields; empty means record order
    std::vector<std::size_t> readOrder;    // likewise for reading

    void Write(Tree& node, const S& section, SerializeType type) const
    {
        if (writeOrder.empty()) {
            for (const auto& field : fields)
                field.write(node, section, type);
        }
        else {
            for (const std::size_t index : writeOrder)
                fields[index].write(node, section, type);
        }
    }

    void Read(const Tree& node, S& section, SerializeType type) const
    {
        if (readOrder.empty()) {
            for (const auto& field : fields)
                field.read(node, section, type);
        }
        else {
            for (const std::size_t index : readOrder)
                fields[index].read(node, section, type);
        }
    }

    bool HasContent(const S& section) const
    {
        for (const auto& field : fields) {
            if (field.hasContent(section))
                return true;
        }
        return false;
    }

    // Record order with the field at `index` moved to the end.
    static std::vector<std::size_t> OrderWithLast(std::size_t count, std::size_t index)
    {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < count; ++i) {
            if (i != index)
                order.push_back(i);
        }
        order.push_back(index);
        return order;
    }

    // The written places of the fields: writePositions[i] is the 1-based place of field i.
    static std::vector<std::size_t> OrderFromPositions(const std::vector<std::size_t>& writePositions)
    {
        std::vector<std::size_t> order(writePositions.size());
        for (std::size_t i = 0; i < writePositions.size(); ++i)
            order[writePositions[i] - 1] = i;
        return order;
    }
};

// A section that the root holds only when it has content, and that is left alone when absent.
template <class S>
void WriteOptionalSection(Tree& root, const char* element, const SectionTable<S>& table, const S& section,
                          SerializeType type = Xml)
{
    if (!table.HasContent(section))
        return;
    Tree node;
    table.Write(node, section, type);
    root.add_child(element, node);
}

template <class S>
void ReadOptionalSection(const Tree& root, const char* element, const SectionTable<S>& table, S& section,
                         SerializeType type = Xml)
{
    if (const auto node = root.get_child_optional(element))
        table.Read(*node, section, type);
}

// Calls visit(child) for every entry of a list element, whatever its name, except the attributes
// ("<xmlattr>") and comments ("<xmlcomment>") that the XML reader keeps as children.
template <class Visit>
void ForEachListEntry(const Tree& list, Visit visit)
{
    for (const auto& [key, child] : list) {
        if (key == "<xmlattr>" || key == "<xmlcomment>")
            continue;
        visit(child);
    }
}

} // namespace Qyr::Oskel::MetadataSerializer::detail
