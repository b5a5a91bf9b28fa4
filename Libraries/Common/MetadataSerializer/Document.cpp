// The document level of the metadata document: root element, namespace attributes, section
// order, size and depth limits, and the XML and JSON writers and readers.
#include "MetadataSerializer/MetadataSerializer.h"

#include "Metadata/Metadata.h"
#include "MetadataSerializer/DocumentText.h"
#include "MetadataSerializer/Sections.h"
#include "XmlLimits/XmlLimits.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <optional>
#include <sstream>
#include <stdexcept>

#ifndef QYR_METADATA_SCHEMA_HOST
#define QYR_METADATA_SCHEMA_HOST "schemas.qyr.com"
#endif

namespace Qyr::Oskel::MetadataSerializer {

namespace detail {
namespace {

// Replaces, in the tree about to be written, every text that XML cannot hold. Element names are
// the sections' own (detectors are written under safe names), so only texts are repaired.
void RepairTexts(Tree& tree)
{
    if (HoldsCharactersXmlCannotHold(tree.data()))
        tree.data() = ReplaceCharactersXmlCannotHold(tree.data());
    for (auto& child : tree)
        RepairTexts(child.second);
}

void CheckDocumentLimits(const std::string& text, SerializeType type)
{
    if (text.size() > MaxDocumentBytes) {
        throw std::runtime_error("Metadata document of " + std::to_string(text.size()) +
                                 " bytes is larger than the limit of " + std::to_string(MaxDocumentBytes) + " bytes.");
    }
    XmlLimits::Limits limits;
    limits.maxDepth = MaxDocumentDepth;
    XmlLimits::Extent extent;
    if (type == Xml)
        extent = XmlLimits::Measure(text, limits);
    else {
        const JsonExtent json = MeasureJson(text, MaxDocumentDepth, limits.maxNodes);
        extent.depth = json.depth;
        extent.nodes = json.nodes;
    }
    if (extent.depth > MaxDocumentDepth) {
        throw std::runtime_error("Metadata document is nested deeper than the limit of " +
                                 std::to_string(MaxDocumentDepth) + " levels.");
    }
    if (extent.attributes > limits.maxAttributes) {
        throw std::runtime_error("Metadata document has an element with more than the limit of " +
                                 std::to_string(limits.maxAttributes) + " attributes.");
    }
    if (extent.nodes > limits.maxNodes) {
        throw std::runtime_error("Metadata document has more than the limit of " + std::to_string(limits.maxNodes) +
                                 (type == Xml ? " nodes (elements, attributes, comments and other markup)."
                                              : " nodes (objects, arrays and their members)."));
    }
}

bool IsNameStartCharacter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNameCharacter(unsigned char c)
{
    return IsNameStartCharacter(c) || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

std::string DetectorElementName(const std::string& detectorType)
{
    static const std::string SafeName = "Detector";
    if (detectorType.empty() || !IsNameStartCharacter(static_cast<unsigned char>(detectorType.front())))
        return SafeName;
    for (const char c : detectorType) {
        if (!IsNameCharacter(static_cast<unsigned char>(c)))
            return SafeName;
    }
    // Non-ASCII letters are allowed only as well-formed UTF-8 that XML can hold.
    if (HoldsCharactersXmlCannotHold(detectorType))
        return SafeName;
    if (detectorType.size() >= 3) {
        const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        if (lower(detectorType[0]) == 'x' && lower(detectorType[1]) == 'm' && lower(detectorType[2]) == 'l')
            return SafeName;
    }
    return detectorType;
}

} // namespace detail

std::string SchemaNamespaceUri()
{
    return std::string("http://") + QYR_METADATA_SCHEMA_HOST + "/Metadata/v1/2013/07";
}

std::string SchemaInstanceNamespaceUri()
{
    return "http://www.w3.org/2001/XMLSchema-instance";
}

Serializable::~Serializable() = default;

std::string Serializable::SerializeToString(SerializeType type)
{
    Tree document;
    Tree& root = document.add_child("Metadata", Serialize(type));
    root.put("<xmlattr>.xmlns:nil", SchemaNamespaceUri());
    root.put("<xmlattr>.xmlns:xsi", SchemaInstanceNamespaceUri());
    detail::RepairTexts(document);

    std::ostringstream stream;
    if (type == Xml) {
        boost::property_tree::write_xml(stream, document,
                                        boost::property_tree::xml_writer_make_settings<std::string>(' ', 4, "utf-8"));
    }
    else {
        boost::property_tree::write_json(stream, document, true);
    }
    return stream.str();
}

void Serializable::DeserializeFromString(const std::string& text, SerializeType type)
{
    detail::CheckDocumentLimits(text, type);
    Tree document;
    std::istringstream stream(text);
    if (type == Xml)
        boost::property_tree::read_xml(stream, document, 0);
    else
        boost::property_tree::read_json(stream, document);
    try {
        Deserialize(document.get_child("Metadata"), type);
    } catch (const std::logic_error& e) {
        // Value readers that raise logic_error and its kin (a GUID text that does not read, a
        // custom property of no known type or out of its kind's range) and a detector without
        // its type: in a document these are bad data like any other value, not faults of the
        // caller, and the text of the cause is kept.
        throw boost::property_tree::ptree_bad_data(std::string("Unreadable metadata document value: ") + e.what(),
                                                   std::string());
    } catch (const std::bad_optional_access& e) {
        throw boost::property_tree::ptree_bad_data(std::string("Unreadable metadata document value: ") + e.what(),
                                                   std::string());
    }
}

Record::Record(MetadataLib::Metadata& metadata) : m_metadata(metadata) {}
Record::Record(const Record& other) = default;
Record::Record(Record&& other) noexcept : Serializable(other), m_metadata(other.m_metadata) {}
Record::~Record() = default;

// The thirteen sections in document order. Core, Acquisition, StageSettings and ScanSettings are
// always written and required when read; the others write themselves only when they have content
// and leave the record alone when their element is absent. Read detectors and gas injection
// systems are appended to the record's lists; read custom properties replace its map.
Tree Record::Serialize(SerializeType type)
{
    const MetadataLib::Metadata& metadata = m_metadata;
    Tree root;
    root.add_child("Core", WriteCoreSection(metadata.Core));
    WriteInstrumentSection(root, metadata.Instrument);
    root.add_child("Acquisition", WriteAcquisitionSection(metadata.Acquisition));
    WriteOpticsSection(root, metadata.Optics);
    WriteEnergyFilterSettingsSection(root, metadata.EnergyFilter);
    root.add_child("StageSettings", WriteStageSettingsSection(metadata.Stage));
    root.add_child("ScanSettings", WriteScanSettingsSection(metadata.Scan));
    WriteVacuumPropertiesSection(root, metadata.Vacuum);
    WriteGasInjectionSystemsSection(root, metadata.GasInjectionSystems);
    WriteDetectorsSection(root, metadata.Detectors, type);
    WriteBinaryResultSection(root, metadata.BinaryResult, type);
    WriteSampleSection(root, metadata.Sample);
    WriteCustomPropertiesSection(root, metadata.CustomProperties, type);
    return root;
}

void Record::Deserialize(const Tree& node, SerializeType type)
{
    MetadataLib::Metadata& metadata = m_metadata;
    ReadCoreSection(metadata.Core, node.get_child("Core"));
    ReadInstrumentSection(node, metadata.Instrument);
    ReadAcquisitionSection(metadata.Acquisition, node.get_child("Acquisition"));
    ReadOpticsSection(node, metadata.Optics);
    ReadEnergyFilterSettingsSection(node, metadata.EnergyFilter);
    ReadStageSettingsSection(node.get_child("StageSettings"), metadata.Stage);
    ReadScanSettingsSection(node.get_child("ScanSettings"), metadata.Scan);
    ReadVacuumPropertiesSection(node, metadata.Vacuum);
    ReadGasInjectionSystemsSection(node, metadata.GasInjectionSystems);
    ReadDetectorsSection(metadata.Detectors, node, type);
    ReadBinaryResultSection(metadata.BinaryResult, node, type);
    ReadSampleSection(node, metadata.Sample);
    ReadCustomPropertiesSection(metadata.CustomProperties, node, type);
}

} // namespace Qyr::Oskel::MetadataSerializer
