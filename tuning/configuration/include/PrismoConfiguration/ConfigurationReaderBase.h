#pragma once
// The base of the tuning product's XML configuration readers: it finds the file beside the host
// executable, parses it into a property tree and runs the reader's two steps. Built into each
// deliverable that reads configuration, each with its own copy.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <string>

namespace Qyr::Prismo::Infra::Utilities {

class ConfigurationReaderBase {
public:
    // Bounds on the files read: larger or deeper ones are refused with an XML parser error.
    static constexpr std::size_t MaxFileBytes = 4u * 1024u * 1024u;
    static constexpr std::size_t MaxNesting = 256;

    virtual ~ConfigurationReaderBase();
    ConfigurationReaderBase(const ConfigurationReaderBase&) = delete;
    ConfigurationReaderBase& operator=(const ConfigurationReaderBase&) = delete;

    // Makes the folder of the host executable the process's current folder (a failure raises
    // boost::filesystem::filesystem_error "boost::filesystem::current_path") and parses the file
    // of that name there (UTF-8 XML, no parser flags); parse failures, and files over the bounds
    // below, leave as boost::property_tree::xml_parser_error.
    static boost::property_tree::ptree ParseFile(const std::wstring& fileName);
    // Throws std::runtime_error(message) when `text` is empty.
    static void ThrowIfEmpty(const std::wstring& text, const std::string& message);

protected:
    ConfigurationReaderBase() = default;

    // The reading of ParseFile, under the name the readers use.
    static boost::property_tree::ptree LoadConfigurationFile(const std::wstring& fileName);
    void RunReadConfiguration(const boost::property_tree::ptree& document);
    void RunValidateConfiguration();
    // "An error occurred while parsing <current folder>/<file name>. Details: <details>".
    static std::string ParsingErrorText(const std::wstring& fileName, const std::string& details);

    virtual void ReadSections(const boost::property_tree::ptree& document) = 0;
    virtual void Validate() = 0;
};

} // namespace Qyr::Prismo::Infra::Utilities
