#pragma once
// The metadata document: the acquisition metadata record as an XML document (or JSON on request)
// of thirteen section elements under the root "Metadata", and back. The TIFF writer embeds the
// XML form in exported images and the TIFF reader restores the record from it.

#include "CommonExport.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::MetadataSerializer {

// Every test of the type only asks whether it is Xml: any other value behaves as Json.
enum SerializeType : int { Xml = 0, Json = 1 };

// Documents longer than this are refused before they are parsed.
inline constexpr std::size_t MaxDocumentBytes = 20971520;
// Elements (XML) or objects and arrays (JSON) nested deeper than this are refused before parsing.
inline constexpr int MaxDocumentDepth = 64;

class COMMON_EXPORT Serializable {
public:
    Serializable() = default;
    Serializable(const Serializable&) = default;
    Serializable& operator=(const Serializable&) = default;
    virtual ~Serializable();

    // The content of the root element (its section elements, no root).
    virtual boost::property_tree::ptree Serialize(SerializeType type) = 0;
    // Fills the object from the root element's node.
    virtual void Deserialize(const boost::property_tree::ptree& node, SerializeType type) = 0;

    // The whole document: declaration (XML), root "Metadata" with its namespace attributes, the
    // content. Text that XML cannot hold is written as U+FFFD (the object is not changed).
    std::string SerializeToString(SerializeType type);
    // Parses the document and hands its "Metadata" node to Deserialize. A text over
    // MaxDocumentBytes or nested deeper than MaxDocumentDepth, or past the shared XML limits'
    // node count (XML and JSON) or attribute count (XML), throws std::runtime_error before
    // anything is read; parser errors are boost's xml_parser_error / json_parser_error, values that
    // do not read boost's ptree_bad_data (GUIDs, custom properties and detector types as
    // "Unreadable metadata document value: <cause>"), missing elements ptree_bad_path: all of them
    // std::runtime_error.
    void DeserializeFromString(const std::string& text, SerializeType type);
};

// Binds the document to one record, which must outlive it. Copies refer to the same record.
class COMMON_EXPORT Record : public Serializable {
public:
    explicit Record(MetadataLib::Metadata& metadata);
    Record(const Record& other);
    Record(Record&& other) noexcept;
    ~Record() override;

    boost::property_tree::ptree Serialize(SerializeType type) override;
    // Section by section in document order, without clearing the record first; a failure leaves
    // the sections read before it in the record.
    void Deserialize(const boost::property_tree::ptree& node, SerializeType type) override;

private:
    MetadataLib::Metadata& m_metadata;
};

// The "xmlns:nil" namespace of the root element: http://<schema host>/Metadata/v1/2013/07.
COMMON_EXPORT std::string SchemaNamespaceUri();
// The "xmlns:xsi" namespace: the W3C XML Schema instance URI.
COMMON_EXPORT std::string SchemaInstanceNamespaceUri();

} // namespace Qyr::Oskel::MetadataSerializer
