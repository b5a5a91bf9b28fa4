#pragma once
// Enumeration elements of the metadata document: a value of a closed set written as one of the
// names of its table, 0 meaning "not set" (no element). Each enumeration type has one table,
// an EnumNames specialisation; its rows are searched in table order.
//
// Settled here: a value that is neither 0 nor in the table writes no element, as 0 does, and an
// element whose text is none of the table's names (compared whole, case-sensitively, untrimmed)
// reads as 0. So "not set" and "not known" read back alike.

#include "Metadata/Metadata.h"
#include "MetadataSerializer/ValueEncodings.h"

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace Qyr::Oskel::MetadataSerializer::detail {

template <class E>
struct EnumNames;

template <class E>
struct EnumRow {
    std::string_view name;
    E value;
};

template <>
struct EnumNames<MetadataLib::OpticsOperatingMode> {
    using E = MetadataLib::OpticsOperatingMode;
    static constexpr EnumRow<E> rows[] = {{"ZIV", E::ZIV}, {"STEM", E::STEM}};
};

template <>
struct EnumNames<MetadataLib::OpticsProjectorMode> {
    using E = MetadataLib::OpticsProjectorMode;
    static constexpr EnumRow<E> rows[] = {{"Diffraction", E::Diffraction}, {"Imaging", E::Imaging}};
};

template <>
struct EnumNames<MetadataLib::OpticsProbeMode> {
    using E = MetadataLib::OpticsProbeMode;
    static constexpr EnumRow<E> rows[] = {{"Nanoprobe", E::Nanoprobe}, {"Microprobe", E::Microprobe}};
};

template <>
struct EnumNames<MetadataLib::ImagingDetectorDarkGainCorrectionType> {
    using E = MetadataLib::ImagingDetectorDarkGainCorrectionType;
    static constexpr EnumRow<E> rows[] = {{"Dark", E::Dark}, {"DarkGain", E::DarkGain}, {"None", E::None}};
};

template <class E>
void AddOptionalEnum(Tree& tree, const std::string& key, E value)
{
    for (const auto& row : EnumNames<E>::rows) {
        if (row.value == value && static_cast<long long>(value) != 0) {
            tree.put(key, std::string(row.name));
            return;
        }
    }
}

template <class E>
E GetOptionalEnum(const Tree& tree, const std::string& key)
{
    const auto child = tree.get_child_optional(key);
    if (!child)
        return E{};
    for (const auto& row : EnumNames<E>::rows) {
        if (child->data() == row.name)
            return row.value;
    }
    return E{};
}

} // namespace Qyr::Oskel::MetadataSerializer::detail
