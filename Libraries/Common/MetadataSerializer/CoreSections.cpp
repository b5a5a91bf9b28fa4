// The Core, Acquisition and BinaryResult sections of the metadata document.
#include "MetadataSerializer/SectionFields.h"
#include "MetadataSerializer/Sections.h"

#include "StartupTables/StartupTables.h"

namespace Qyr::Oskel::MetadataSerializer {

namespace detail {
namespace {

using MetadataLib::AcquisitionSection;
using MetadataLib::BinaryResultSection;
using MetadataLib::CoreSection;

// "ApplicationSoftware" and "ApplicationSoftwareVersion" fall back to the application's own
// name and version when the record leaves them unset (not when it sets an empty text).
Field<CoreSection> CoreTextWithDefault(const char* name, std::optional<std::string> CoreSection::*member,
                                       const std::string& fallback)
{
    Field<CoreSection> field = OptionalStringField(name, member);
    field.write = [name, member, &fallback](Tree& tree, const CoreSection& core, SerializeType) {
        AddOptionalStdString(tree, name, core.*member ? core.*member : std::optional<std::string>(fallback));
    };
    return field;
}

const SectionTable<CoreSection>& CoreTable()
{
    static const SectionTable<CoreSection> table{{
        GuidField("Guid", &CoreSection::Guid),
        OptionalGuidField("ParentGuid", &CoreSection::ParentGuid),
        OptionalStringField("Md5Checksum", &CoreSection::Md5Checksum),
        OptionalStringField("PrivateChecksum", &CoreSection::PrivateChecksum),
        OptionalStringField("FileName", &CoreSection::FileName),
        OptionalTimeField("FileDatetime", &CoreSection::FileDatetime),
        OptionalStringField("UserID", &CoreSection::UserID),
        OptionalStringField("Comment", &CoreSection::Comment),
        CoreTextWithDefault("ApplicationSoftware", &CoreSection::ApplicationSoftware, StartupTables::ApplicationName),
        CoreTextWithDefault("ApplicationSoftwareVersion", &CoreSection::ApplicationSoftwareVersion,
                            StartupTables::ApplicationFullVersion),
        OptionalStringField("ApplicationComputerName", &CoreSection::ApplicationComputerName),
    }, {}, {}};
    return table;
}

const SectionTable<AcquisitionSection>& AcquisitionTable()
{
    static const SectionTable<AcquisitionSection> table{{
        OptionalTimeField("AcquisitionStartDatetime", &AcquisitionSection::AcquisitionStartDatetime),
        TimeField("AcquisitionDatetime", &AcquisitionSection::AcquisitionDatetime),
        OptionalGuidField("AcquisitionID", &AcquisitionSection::AcquisitionID),
        NonEmptyStringField("BeamType", &AcquisitionSection::BeamType),
        OptionalStringField("ColumnType", &AcquisitionSection::ColumnType),
        NonEmptyStringField("SourceType", &AcquisitionSection::SourceType),
    }, {}, {}};
    return table;
}

// "PixelSize": the value pair with the units and prefix powers of its two axes.
Field<BinaryResultSection> PixelSizeField()
{
    Field<BinaryResultSection> field;
    field.name = "PixelSize";
    field.write = [](Tree& node, const BinaryResultSection& r, SerializeType type) {
        WritePixelSize(node, r.PixelSize, r.PixelSizeXUnit, r.PixelSizeYUnit, r.PixelSizeXUnitPrefixPower,
                       r.PixelSizeYUnitPrefixPower, type);
    };
    field.read = [](const Tree& node, BinaryResultSection& r, SerializeType type) {
        ReadPixelSize(r.PixelSize, r.PixelSizeXUnit, r.PixelSizeYUnit, r.PixelSizeXUnitPrefixPower,
                      r.PixelSizeYUnitPrefixPower, node, type);
    };
    field.hasContent = [](const BinaryResultSection& r) {
        return r.PixelSize || r.PixelSizeXUnit || r.PixelSizeYUnit || r.PixelSizeXUnitPrefixPower ||
               r.PixelSizeYUnitPrefixPower;
    };
    return field;
}

// "IntensityScale": a quantity of value, unit and prefix power, each of them optional.
Field<BinaryResultSection> IntensityScaleField()
{
    Field<BinaryResultSection> field;
    field.name = "IntensityScale";
    field.write = [](Tree& node, const BinaryResultSection& r, SerializeType type) {
        if (auto quantity = BuildQuantityTree(r.IntensityScale, r.IntensityScaleUnit, r.IntensityScaleUnitPrefixPower, type))
            node.add_child("IntensityScale", *quantity);
    };
    field.read = [](const Tree& node, BinaryResultSection& r, SerializeType type) {
        ReadIntensityScale(r.IntensityScale, r.IntensityScaleUnit, r.IntensityScaleUnitPrefixPower, node, type);
    };
    field.hasContent = [](const BinaryResultSection& r) {
        return r.IntensityScale || r.IntensityScaleUnit || r.IntensityScaleUnitPrefixPower;
    };
    return field;
}

const SectionTable<BinaryResultSection>& BinaryResultTable()
{
    using R = BinaryResultSection;
    static const SectionTable<R> table{{
        NonEmptyStringField("AcquisitionUnit", &R::AcquisitionUnit),
        NonEmptyStringField("CompositionType", &R::CompositionType),
        OptionalXYField("ImageSize", &R::ImageSize),
        OptionalIntField("DetectorIndex", &R::DetectorIndex),
        OptionalStringField("Detector", &R::Detector),
        OptionalStringField("FilterType", &R::FilterType),
        OptionalDoubleField("RecursiveFilterCoefficient", &R::RecursiveFilterCoefficient),
        OptionalIntField("FilterFrameCount", &R::FilterFrameCount),
        PixelSizeField(),
        OptionalVector2Field("Offset", &R::Offset),
        IntensityScaleField(),
        OptionalDoubleField("IntensityOffset", &R::IntensityOffset),
        OptionalDoubleField("BlackLevel", &R::BlackLevel),
        OptionalDoubleField("WhiteLevel", &R::WhiteLevel),
        OptionalDoubleField("Gamma", &R::Gamma),
        OptionalDoubleField("Sigma", &R::Sigma),
        NonEmptyStringField("Encoding", &R::Encoding),
        OptionalIntField("BitsPerPixel", &R::BitsPerPixel),
        OptionalDoubleField("PixelValueMaximum", &R::PixelValueMaximum),
        OptionalDoubleField("PixelValueMinimum", &R::PixelValueMinimum),
        OptionalDoubleField("PixelValueMean", &R::PixelValueMean),
        OptionalDoubleField("PixelValueStandardDeviation", &R::PixelValueStandardDeviation),
        OptionalDoubleField("Sharpness", &R::Sharpness),
        OptionalStringField("SharpnessAlgorithm", &R::SharpnessAlgorithm),
        OptionalDoubleField("DigitalContrast", &R::DigitalContrast),
        OptionalDoubleField("DigitalBrightness", &R::DigitalBrightness),
        OptionalMatrixField("ReferenceTransformation", &R::ReferenceTransformation),
        OptionalRectangleField("AcquisitionArea", &R::AcquisitionArea),
    }, {}, {}};
    return table;
}

// XML keeps the parts of a quantity in attributes, JSON in child elements.
std::string QuantityPartPath(const std::string& prefix, const char* part, SerializeType type)
{
    return type == Xml ? prefix + "<xmlattr>." + part : prefix + part;
}

} // namespace
} // namespace detail

Tree WriteCoreSection(const MetadataLib::CoreSection& core)
{
    Tree node;
    detail::CoreTable().Write(node, core, Xml);
    return node;
}

void ReadCoreSection(MetadataLib::CoreSection& core, const Tree& coreNode)
{
    detail::CoreTable().Read(coreNode, core, Xml);
}

Tree WriteAcquisitionSection(const MetadataLib::AcquisitionSection& acquisition)
{
    Tree node;
    detail::AcquisitionTable().Write(node, acquisition, Xml);
    return node;
}

void ReadAcquisitionSection(MetadataLib::AcquisitionSection& acquisition, const Tree& acquisitionNode)
{
    detail::AcquisitionTable().Read(acquisitionNode, acquisition, Xml);
}

void WriteBinaryResultSection(Tree& root, const MetadataLib::BinaryResultSection& binaryResult, SerializeType serializeType)
{
    detail::WriteOptionalSection(root, "BinaryResult", detail::BinaryResultTable(), binaryResult, serializeType);
}

void ReadBinaryResultSection(MetadataLib::BinaryResultSection& binaryResult, const Tree& root, SerializeType serializeType)
{
    detail::ReadOptionalSection(root, "BinaryResult", detail::BinaryResultTable(), binaryResult, serializeType);
}

void WritePixelSize(Tree& node, const std::optional<std::pair<double, double>>& pixelSize,
                    const std::optional<std::string>& unitX, const std::optional<std::string>& unitY,
                    const std::optional<std::int32_t>& prefixX, const std::optional<std::int32_t>& prefixY,
                    SerializeType serializeType)
{
    if (!pixelSize)
        return;
    Tree quantity;
    const auto writeAxis = [&](const std::string& axis, double value, const std::optional<std::string>& unit,
                               const std::optional<std::int32_t>& prefix) {
        AddOptionalStdString(quantity, detail::QuantityPartPath(axis + ".", "unit", serializeType), unit);
        AddOptionalInt(quantity, detail::QuantityPartPath(axis + ".", "unitPrefixPower", serializeType), prefix);
        AddDouble(quantity, serializeType == Xml ? axis : axis + ".value", value);
    };
    writeAxis("X", pixelSize->first, unitX, prefixX);
    writeAxis("Y", pixelSize->second, unitY, prefixY);
    node.add_child("PixelSize", quantity);
}

void ReadPixelSize(std::optional<std::pair<double, double>>& pixelSize, std::optional<std::string>& unitX,
                   std::optional<std::string>& unitY, std::optional<std::int32_t>& prefixX,
                   std::optional<std::int32_t>& prefixY, const Tree& node, SerializeType serializeType)
{
    const auto quantity = node.get_child_optional("PixelSize");
    if (!quantity)
        return;
    const auto readAxis = [&](const std::string& axis, std::optional<std::string>& unit, std::optional<std::int32_t>& prefix) {
        const double value = GetDouble(*quantity, serializeType == Xml ? axis : axis + ".value");
        unit = GetOptionalStdString(*quantity, detail::QuantityPartPath(axis + ".", "unit", serializeType));
        prefix = GetOptionalInt(*quantity, detail::QuantityPartPath(axis + ".", "unitPrefixPower", serializeType));
        return value;
    };
    const double x = readAxis("X", unitX, prefixX);
    const double y = readAxis("Y", unitY, prefixY);
    pixelSize = std::make_pair(x, y);
}

std::optional<Tree> BuildQuantityTree(const std::optional<double>& value, const std::optional<std::string>& unit,
                                      const std::optional<std::int32_t>& prefixPower, SerializeType serializeType)
{
    if (!value && !unit && !prefixPower)
        return std::nullopt;
    Tree quantity;
    AddOptionalStdString(quantity, detail::QuantityPartPath("", "unit", serializeType), unit);
    AddOptionalInt(quantity, detail::QuantityPartPath("", "unitPrefixPower", serializeType), prefixPower);
    AddOptionalDouble(quantity, serializeType == Xml ? "" : "value", value);
    return quantity;
}

// Each part is optional, so that a quantity with only some parts set reads back as written: the
// value is unset when the element has no text (XML) or no "value" child (JSON). A part that is
// present must convert.
void ReadIntensityScale(std::optional<double>& value, std::optional<std::string>& unit,
                        std::optional<std::int32_t>& prefixPower, const Tree& node, SerializeType serializeType)
{
    const auto quantity = node.get_child_optional("IntensityScale");
    if (!quantity)
        return;
    const std::string unitPath = detail::QuantityPartPath("", "unit", serializeType);
    const std::string prefixPath = detail::QuantityPartPath("", "unitPrefixPower", serializeType);
    unit = GetOptionalStdString(*quantity, unitPath);
    prefixPower = quantity->get_child_optional(prefixPath) ? std::optional<std::int32_t>(GetInt(*quantity, prefixPath))
                                                            : std::nullopt;
    if (serializeType == Xml) {
        if (detail::TrimBlanks(quantity->data()).empty())
            value.reset();
        else
            value = GetDouble(*quantity, "");
    }
    else {
        value = quantity->get_child_optional("value") ? std::optional<double>(GetDouble(*quantity, "value")) : std::nullopt;
    }
}

} // namespace Qyr::Oskel::MetadataSerializer
