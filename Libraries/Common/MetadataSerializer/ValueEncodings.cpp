#include "MetadataSerializer/ValueEncodings.h"

#include "Diagnostics/TimeText.h"
#include "Metadata/UuidText.h"
#include "MetadataSerializer/TextNumbers.h"
#include "Strings/StringConversion.h"

#include <boost/property_tree/ptree.hpp>

#include <limits>

namespace Qyr::Oskel::MetadataSerializer {

using Conversion::String;

namespace detail {

namespace {

// Puts a text at the path, replacing the text of an existing element.
void PutText(Tree& tree, const std::string& name, const std::string& text)
{
    tree.put(name, text);
}

// Appends a new element at the path; missing levels above it are created.
void AppendNode(Tree& tree, const std::string& name, const Tree& node)
{
    tree.add_child(name, node);
}

Tree TextNode(const std::string& text)
{
    return Tree(text);
}

[[noreturn]] void ThrowBadData(const char* typeName, const std::string& text)
{
    throw boost::property_tree::ptree_bad_data(std::string("conversion of data to type \"") + typeName + "\" failed", text);
}

double ConvertDouble(const std::string& text)
{
    double value = 0;
    if (!ParseDoubleText(text, value))
        ThrowBadData("double", text);
    return value;
}

std::int32_t ConvertInt(const std::string& text, const char* typeName)
{
    std::int32_t value = 0;
    if (!ParseInt32Text(text, value))
        ThrowBadData(typeName, text);
    return value;
}

// The children of a found compound element are required.
double ChildDouble(const Tree& node, const char* child)
{
    return ConvertDouble(node.get_child(child).data());
}

std::int32_t ChildInt(const Tree& node, const char* child, const char* typeName)
{
    return ConvertInt(node.get_child(child).data(), typeName);
}

// The element of an optional compound value: only a direct child of the whole name counts.
const Tree* FindCompound(const Tree& tree, const std::string& name)
{
    if (tree.find(name) == tree.not_found())
        return nullptr;
    return &tree.get_child(name);
}

const Tree* FindText(const Tree& tree, const std::string& name)
{
    const auto found = tree.get_child_optional(name);
    return found ? &*found : nullptr;
}

Tree PairNode(const std::string& a, const std::string& aText, const std::string& b, const std::string& bText)
{
    Tree node;
    node.add_child(a, TextNode(aText));
    node.add_child(b, TextNode(bText));
    return node;
}

} // namespace

void AddXYInt(Tree& tree, const std::string& name, const std::pair<std::int32_t, std::int32_t>& value)
{
    AppendNode(tree, name, PairNode("X", IntegerText(value.first), "Y", IntegerText(value.second)));
}

std::pair<std::int32_t, std::int32_t> GetXYInt(const Tree& tree, const std::string& name)
{
    const Tree& node = tree.get_child(name);
    const std::int32_t x = ChildInt(node, "X", "int");
    return {x, ChildInt(node, "Y", "int")};
}

void AddOptionalXYDouble(Tree& tree, const std::string& name, const std::optional<std::pair<double, double>>& value)
{
    if (value)
        AppendNode(tree, name, PairNode("X", DoubleText(value->first), "Y", DoubleText(value->second)));
}

std::optional<std::pair<double, double>> GetOptionalXYDouble(const Tree& tree, const std::string& name)
{
    const Tree* node = FindText(tree, name);
    if (!node)
        return std::nullopt;
    const double x = ChildDouble(*node, "X");
    return std::make_pair(x, ChildDouble(*node, "Y"));
}

} // namespace detail


void AddDouble(Tree& tree, const std::string& name, double value)
{
    detail::PutText(tree, name, detail::DoubleText(value));
}

void AddOptionalDouble(Tree& tree, const std::string& name, const std::optional<double>& value)
{
    if (value)
        AddDouble(tree, name, *value);
}

double GetDouble(const Tree& tree, const std::string& name)
{
    return detail::ConvertDouble(tree.get_child(name).data());
}

std::optional<double> GetOptionalDouble(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindText(tree, name);
    if (!node)
        return std::nullopt;
    double value = 0;
    if (!detail::ParseDoubleText(node->data(), value))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

void AddInt(Tree& tree, const std::string& name, std::int32_t value)
{
    detail::PutText(tree, name, detail::IntegerText(value));
}

void AddOptionalInt(Tree& tree, const std::string& name, const std::optional<std::int32_t>& value)
{
    if (value)
        AddInt(tree, name, *value);
}

std::int32_t GetInt(const Tree& tree, const std::string& name)
{
    return detail::ConvertInt(tree.get_child(name).data(), "int");
}

std::optional<std::int32_t> GetOptionalInt(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindText(tree, name);
    std::int32_t value = 0;
    if (!node || !detail::ParseInt32Text(node->data(), value))
        return std::nullopt;
    return value;
}

void AddOptionalLong(Tree& tree, const std::string& name, const std::optional<std::int32_t>& value)
{
    AddOptionalInt(tree, name, value);
}

std::optional<std::int32_t> GetOptionalLong(const Tree& tree, const std::string& name)
{
    return GetOptionalInt(tree, name);
}

void AddOptionalBool(Tree& tree, const std::string& name, const std::optional<bool>& value)
{
    if (value)
        detail::PutText(tree, name, *value ? "true" : "false");
}

std::optional<bool> GetOptionalBool(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindText(tree, name);
    bool value = false;
    if (!node || !detail::ParseBoolText(node->data(), value))
        return std::nullopt;
    return value;
}

void AddStdString(Tree& tree, const std::string& name, const std::string& value)
{
    detail::PutText(tree, name, value);
}

void AddOptionalStdString(Tree& tree, const std::string& name, const std::optional<std::string>& value)
{
    if (value && !value->empty())
        detail::PutText(tree, name, *value);
}

std::string GetStdString(const Tree& tree, const std::string& name)
{
    return tree.get_child(name).data();
}

std::optional<std::string> GetOptionalStdString(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindText(tree, name);
    if (!node)
        return std::nullopt;
    return node->data();
}

void AddStdWstring(Tree& tree, const std::string& name, const std::wstring& value)
{
    detail::PutText(tree, name, String::ToUtf8(value));
}

void AddOptionalStdWstring(Tree& tree, const std::string& name, const std::optional<std::wstring>& value)
{
    if (value)
        AddStdWstring(tree, name, *value);
}

std::wstring GetStdWstring(const Tree& tree, const std::string& name)
{
    return String::FromUtf8(GetStdString(tree, name));
}

std::optional<std::wstring> GetOptionalStdWstring(const Tree& tree, const std::string& name)
{
    const auto text = GetOptionalStdString(tree, name);
    if (!text)
        return std::nullopt;
    return String::FromUtf8(*text);
}

void AddGuid(Tree& tree, const std::string& name, const MetadataLib::Uuid& value)
{
    detail::AppendNode(tree, name, detail::TextNode(MetadataLib::FormatUuidString(value)));
}

void AddOptionalGuid(Tree& tree, const std::string& name, const std::optional<MetadataLib::Uuid>& value)
{
    if (value)
        AddGuid(tree, name, *value);
}

MetadataLib::Uuid GetGuid(const Tree& tree, const std::string& name)
{
    return MetadataLib::ParseUuidString(tree.get_child(name).data());
}

std::optional<MetadataLib::Uuid> GetOptionalGuid(const Tree& tree, const std::string& name)
{
    if (!detail::FindCompound(tree, name))
        return std::nullopt;
    return GetGuid(tree, name);
}

void AddStdTimepoint(Tree& tree, const std::string& name, const TimePoint& value)
{
    detail::AppendNode(tree, name, detail::TextNode(Time::ToUtcTimeISOString(value)));
}

void AddOptionalStdTimepoint(Tree& tree, const std::string& name, const std::optional<TimePoint>& value)
{
    if (value)
        AddStdTimepoint(tree, name, *value);
}

TimePoint GetStdTimepoint(const Tree& tree, const std::string& name)
{
    return Time::FromLocalTimeISOString(tree.get_child(name).data());
}

std::optional<TimePoint> GetOptionalStdTimepoint(const Tree& tree, const std::string& name)
{
    if (!detail::FindCompound(tree, name))
        return std::nullopt;
    return GetStdTimepoint(tree, name);
}

void AddOptionalRangeDouble(Tree& tree, const std::string& name, const std::optional<MetadataLib::Range<double>>& value)
{
    if (value)
        detail::AppendNode(tree, name, detail::PairNode("Begin", detail::DoubleText(value->Begin), "End", detail::DoubleText(value->End)));
}

std::optional<MetadataLib::Range<double>> GetOptionalRangeDouble(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindCompound(tree, name);
    if (!node)
        return std::nullopt;
    MetadataLib::Range<double> range;
    range.Begin = detail::ChildDouble(*node, "Begin");
    range.End = detail::ChildDouble(*node, "End");
    return range;
}

namespace detail {
namespace {

template <class T>
std::string NumberText(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return DoubleText(value);
    else
        return IntegerText(value);
}

// Coordinates added or subtracted in 64 bits and wrapped to 32, as the 32-bit arithmetic of the
// platform the documents come from does, without overflowing here.
template <class T>
T WrappedSum(T a, T b, int sign)
{
    if constexpr (std::is_floating_point_v<T>)
        return a + sign * b;
    else
        return static_cast<T>(static_cast<std::uint32_t>(static_cast<std::int64_t>(a) + sign * static_cast<std::int64_t>(b)));
}

template <class T>
Tree RectangleNode(const MetadataLib::Rectangle<T>& value)
{
    Tree node;
    node.add_child("X", TextNode(NumberText<T>(value.Left)));
    node.add_child("Y", TextNode(NumberText<T>(value.Top)));
    node.add_child("Width", TextNode(NumberText<T>(WrappedSum(value.Right, value.Left, -1))));
    node.add_child("Height", TextNode(NumberText<T>(WrappedSum(value.Bottom, value.Top, -1))));
    return node;
}

template <class T>
T ChildNumber(const Tree& node, const char* child, const char* intTypeName)
{
    if constexpr (std::is_floating_point_v<T>)
        return ChildDouble(node, child);
    else
        return ChildInt(node, child, intTypeName);
}

template <class T>
MetadataLib::Rectangle<T> ReadRectangle(const Tree& node)
{
    const T x = ChildNumber<T>(node, "X", "int");
    const T y = ChildNumber<T>(node, "Y", "int");
    const T width = ChildNumber<T>(node, "Width", "int");
    const T height = ChildNumber<T>(node, "Height", "int");
    return {x, y, WrappedSum(x, width, 1), WrappedSum(y, height, 1)};
}

template <class T>
Tree SizeNode(const MetadataLib::Size2D<T>& value)
{
    return PairNode("Width", NumberText<T>(value.Width), "Height", NumberText<T>(value.Height));
}

template <class T>
MetadataLib::Size2D<T> ReadSize(const Tree& node)
{
    MetadataLib::Size2D<T> size;
    size.Width = ChildNumber<T>(node, "Width", "long");
    size.Height = ChildNumber<T>(node, "Height", "long");
    return size;
}

} // namespace
} // namespace detail

void AddOptionalRectangleDouble(Tree& tree, const std::string& name, const std::optional<MetadataLib::Rectangle<double>>& value)
{
    if (value)
        detail::AppendNode(tree, name, detail::RectangleNode(*value));
}

std::optional<MetadataLib::Rectangle<double>> GetOptionalRectangleDouble(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindCompound(tree, name);
    if (!node)
        return std::nullopt;
    return detail::ReadRectangle<double>(*node);
}

void AddRectangleInt(Tree& tree, const std::string& name, const MetadataLib::Rectangle<int>& value)
{
    detail::AppendNode(tree, name, detail::RectangleNode(value));
}

void AddOptionalRectangleInt(Tree& tree, const std::string& name, const std::optional<MetadataLib::Rectangle<int>>& value)
{
    if (value)
        AddRectangleInt(tree, name, *value);
}

MetadataLib::Rectangle<int> GetRectangleInt(const Tree& tree, const std::string& name)
{
    return detail::ReadRectangle<int>(tree.get_child(name));
}

std::optional<MetadataLib::Rectangle<int>> GetOptionalRectangleInt(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindCompound(tree, name);
    if (!node)
        return std::nullopt;
    return detail::ReadRectangle<int>(*node);
}

void AddSize2dDouble(Tree& tree, const std::string& name, const MetadataLib::Size2D<double>& value)
{
    detail::AppendNode(tree, name, detail::SizeNode(value));
}

void AddOptionalSize2dDouble(Tree& tree, const std::string& name, const std::optional<MetadataLib::Size2D<double>>& value)
{
    if (value)
        AddSize2dDouble(tree, name, *value);
}

MetadataLib::Size2D<double> GetSize2dDouble(const Tree& tree, const std::string& name)
{
    return detail::ReadSize<double>(tree.get_child(name));
}

std::optional<MetadataLib::Size2D<double>> GetOptionalSize2dDouble(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindCompound(tree, name);
    if (!node)
        return std::nullopt;
    return detail::ReadSize<double>(*node);
}

void AddSize2dInt(Tree& tree, const std::string& name, const MetadataLib::Size2D<int>& value)
{
    detail::AppendNode(tree, name, detail::SizeNode(value));
}

void AddOptionalSize2dInt(Tree& tree, const std::string& name, const std::optional<MetadataLib::Size2D<int>>& value)
{
    if (value)
        AddSize2dInt(tree, name, *value);
}

MetadataLib::Size2D<int> GetSize2dInt(const Tree& tree, const std::string& name)
{
    return detail::ReadSize<int>(tree.get_child(name));
}

std::optional<MetadataLib::Size2D<int>> GetOptionalSize2dInt(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindCompound(tree, name);
    if (!node)
        return std::nullopt;
    return detail::ReadSize<int>(*node);
}

void AddOptionalVector2d(Tree& tree, const std::string& name, const std::optional<MetadataLib::Vector2<double>>& value)
{
    if (value)
        detail::AppendNode(tree, name, detail::PairNode("X", detail::DoubleText(value->X), "Y", detail::DoubleText(value->Y)));
}

std::optional<MetadataLib::Vector2<double>> GetOptionalVector2d(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindCompound(tree, name);
    if (!node)
        return std::nullopt;
    MetadataLib::Vector2<double> vector;
    vector.X = detail::ChildDouble(*node, "X");
    vector.Y = detail::ChildDouble(*node, "Y");
    return vector;
}

void AddVector3d(Tree& tree, const std::string& name, const MetadataLib::Vector3<double>& value)
{
    Tree node;
    node.add_child("X", detail::TextNode(detail::DoubleText(value.X)));
    node.add_child("Y", detail::TextNode(detail::DoubleText(value.Y)));
    node.add_child("Z", detail::TextNode(detail::DoubleText(value.Z)));
    detail::AppendNode(tree, name, node);
}

MetadataLib::Vector3<double> GetVector3d(const Tree& tree, const std::string& name)
{
    const Tree& node = tree.get_child(name);
    MetadataLib::Vector3<double> vector;
    vector.X = detail::ChildDouble(node, "X");
    vector.Y = detail::ChildDouble(node, "Y");
    vector.Z = detail::ChildDouble(node, "Z");
    return vector;
}

namespace {
constexpr const char* TransformMatrixNames[6] = {"a11", "a12", "a13", "a21", "a22", "a23"};
}

void AddOptionalTransformMatrix(Tree& tree, const std::string& name, const std::optional<MetadataLib::TransformMatrix>& value)
{
    if (!value)
        return;
    Tree node;
    for (std::size_t i = 0; i < 6; ++i)
        node.add_child(TransformMatrixNames[i], detail::TextNode(detail::DoubleText(value->Values[i])));
    detail::AppendNode(tree, name, node);
}

std::optional<MetadataLib::TransformMatrix> GetOptionalTransformMatrix(const Tree& tree, const std::string& name)
{
    const Tree* node = detail::FindCompound(tree, name);
    if (!node)
        return std::nullopt;
    MetadataLib::TransformMatrix matrix;
    for (std::size_t i = 0; i < 6; ++i)
        matrix.Values[i] = detail::ChildDouble(*node, TransformMatrixNames[i]);
    return matrix;
}

} // namespace Qyr::Oskel::MetadataSerializer
