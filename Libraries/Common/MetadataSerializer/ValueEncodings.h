#pragma once
// How single values of the metadata record look in the document. Writers (Add...) put a value at
// a name, readers (Get...) find it; a name is a path ("A.B" is the child B of the child A).
//
// - Text values (numbers, bools, strings) are put at the path: the first element of each level is
//   used or created, and the text of the last one is replaced. GUIDs, time points and compound
//   values are appended as a new element (writing the same name twice gives two elements).
// - Optional writers write nothing for an empty optional; AddOptionalStdString also writes nothing
//   for an empty string.
// - Required readers throw boost's ptree_bad_path "No such node (<path>)" for a missing element
//   and ptree_bad_data "conversion of data to type "double" failed" (or "int", "long") for text
//   that does not convert. Optional readers give an empty optional for a missing element; a text
//   that does not convert gives an empty optional (int, long, bool) or NaN (double).
// - Numbers are written and read in the classic locale: doubles as %.17g, integers in decimal.

#include "CommonExport.h"
#include "Metadata/Metadata.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Qyr::Oskel::MetadataSerializer {

using Tree = boost::property_tree::ptree;
using MetadataLib::TimePoint;

COMMON_EXPORT void AddDouble(Tree& tree, const std::string& name, double value);
COMMON_EXPORT void AddOptionalDouble(Tree& tree, const std::string& name, const std::optional<double>& value);
COMMON_EXPORT double GetDouble(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<double> GetOptionalDouble(const Tree& tree, const std::string& name);

COMMON_EXPORT void AddInt(Tree& tree, const std::string& name, std::int32_t value);
COMMON_EXPORT void AddOptionalInt(Tree& tree, const std::string& name, const std::optional<std::int32_t>& value);
COMMON_EXPORT std::int32_t GetInt(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<std::int32_t> GetOptionalInt(const Tree& tree, const std::string& name);

// "long" is the 32-bit integer of the platform the documents come from.
COMMON_EXPORT void AddOptionalLong(Tree& tree, const std::string& name, const std::optional<std::int32_t>& value);
COMMON_EXPORT std::optional<std::int32_t> GetOptionalLong(const Tree& tree, const std::string& name);

// "true" / "false"; 1 and 0 are read too.
COMMON_EXPORT void AddOptionalBool(Tree& tree, const std::string& name, const std::optional<bool>& value);
COMMON_EXPORT std::optional<bool> GetOptionalBool(const Tree& tree, const std::string& name);

COMMON_EXPORT void AddStdString(Tree& tree, const std::string& name, const std::string& value);
COMMON_EXPORT void AddOptionalStdString(Tree& tree, const std::string& name, const std::optional<std::string>& value);
COMMON_EXPORT std::string GetStdString(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<std::string> GetOptionalStdString(const Tree& tree, const std::string& name);

// Wide text as UTF-8; an empty optional wide string still writes an (empty) element.
COMMON_EXPORT void AddStdWstring(Tree& tree, const std::string& name, const std::wstring& value);
COMMON_EXPORT void AddOptionalStdWstring(Tree& tree, const std::string& name, const std::optional<std::wstring>& value);
COMMON_EXPORT std::wstring GetStdWstring(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<std::wstring> GetOptionalStdWstring(const Tree& tree, const std::string& name);

// 8-4-4-4-12 lower-case hex; read with or without dashes and braces.
COMMON_EXPORT void AddGuid(Tree& tree, const std::string& name, const MetadataLib::Uuid& value);
COMMON_EXPORT void AddOptionalGuid(Tree& tree, const std::string& name, const std::optional<MetadataLib::Uuid>& value);
COMMON_EXPORT MetadataLib::Uuid GetGuid(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<MetadataLib::Uuid> GetOptionalGuid(const Tree& tree, const std::string& name);

// ISO 8601 in UTC to the millisecond (2013-07-15T10:20:30.123Z); a text without a zone is local
// time, and a text that is not ISO 8601 reads as the epoch (1970-01-01T00:00:00Z).
COMMON_EXPORT void AddStdTimepoint(Tree& tree, const std::string& name, const TimePoint& value);
COMMON_EXPORT void AddOptionalStdTimepoint(Tree& tree, const std::string& name, const std::optional<TimePoint>& value);
COMMON_EXPORT TimePoint GetStdTimepoint(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<TimePoint> GetOptionalStdTimepoint(const Tree& tree, const std::string& name);

// Compound values. Their optional readers look for a direct child of the whole name first (a
// name with "." is never found) and then need every child of the element.
// "Begin", "End".
COMMON_EXPORT void AddOptionalRangeDouble(Tree& tree, const std::string& name, const std::optional<MetadataLib::Range<double>>& value);
COMMON_EXPORT std::optional<MetadataLib::Range<double>> GetOptionalRangeDouble(const Tree& tree, const std::string& name);
// "X" = left, "Y" = top, "Width" = right - left, "Height" = bottom - top.
COMMON_EXPORT void AddOptionalRectangleDouble(Tree& tree, const std::string& name, const std::optional<MetadataLib::Rectangle<double>>& value);
COMMON_EXPORT std::optional<MetadataLib::Rectangle<double>> GetOptionalRectangleDouble(const Tree& tree, const std::string& name);
COMMON_EXPORT void AddRectangleInt(Tree& tree, const std::string& name, const MetadataLib::Rectangle<int>& value);
COMMON_EXPORT void AddOptionalRectangleInt(Tree& tree, const std::string& name, const std::optional<MetadataLib::Rectangle<int>>& value);
COMMON_EXPORT MetadataLib::Rectangle<int> GetRectangleInt(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<MetadataLib::Rectangle<int>> GetOptionalRectangleInt(const Tree& tree, const std::string& name);
// "Width", "Height"; the integer form reads its children as "long".
COMMON_EXPORT void AddSize2dDouble(Tree& tree, const std::string& name, const MetadataLib::Size2D<double>& value);
COMMON_EXPORT void AddOptionalSize2dDouble(Tree& tree, const std::string& name, const std::optional<MetadataLib::Size2D<double>>& value);
COMMON_EXPORT MetadataLib::Size2D<double> GetSize2dDouble(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<MetadataLib::Size2D<double>> GetOptionalSize2dDouble(const Tree& tree, const std::string& name);
COMMON_EXPORT void AddSize2dInt(Tree& tree, const std::string& name, const MetadataLib::Size2D<int>& value);
COMMON_EXPORT void AddOptionalSize2dInt(Tree& tree, const std::string& name, const std::optional<MetadataLib::Size2D<int>>& value);
COMMON_EXPORT MetadataLib::Size2D<int> GetSize2dInt(const Tree& tree, const std::string& name);
COMMON_EXPORT std::optional<MetadataLib::Size2D<int>> GetOptionalSize2dInt(const Tree& tree, const std::string& name);
// "X", "Y" and "X", "Y", "Z".
COMMON_EXPORT void AddOptionalVector2d(Tree& tree, const std::string& name, const std::optional<MetadataLib::Vector2<double>>& value);
COMMON_EXPORT std::optional<MetadataLib::Vector2<double>> GetOptionalVector2d(const Tree& tree, const std::string& name);
COMMON_EXPORT void AddVector3d(Tree& tree, const std::string& name, const MetadataLib::Vector3<double>& value);
COMMON_EXPORT MetadataLib::Vector3<double> GetVector3d(const Tree& tree, const std::string& name);
// "a11", "a12", "a13", "a21", "a22", "a23".
COMMON_EXPORT void AddOptionalTransformMatrix(Tree& tree, const std::string& name, const std::optional<MetadataLib::TransformMatrix>& value);
COMMON_EXPORT std::optional<MetadataLib::TransformMatrix> GetOptionalTransformMatrix(const Tree& tree, const std::string& name);

namespace detail {
// An integer pair "X", "Y" (an imaging detector's binning); required when read.
COMMON_EXPORT void AddXYInt(Tree& tree, const std::string& name, const std::pair<std::int32_t, std::int32_t>& value);
COMMON_EXPORT std::pair<std::int32_t, std::int32_t> GetXYInt(const Tree& tree, const std::string& name);
// An optional pair of doubles "X", "Y" (the binary result's image size); found at the path.
COMMON_EXPORT void AddOptionalXYDouble(Tree& tree, const std::string& name, const std::optional<std::pair<double, double>>& value);
COMMON_EXPORT std::optional<std::pair<double, double>> GetOptionalXYDouble(const Tree& tree, const std::string& name);
} // namespace detail

} // namespace Qyr::Oskel::MetadataSerializer
