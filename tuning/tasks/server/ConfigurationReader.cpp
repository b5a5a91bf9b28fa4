/*
 * Loads the XML document, takes the environment type and paths from it and validates them, all
 * inside the constructor, so a failed read leaves no object behind.
 */
#include "server/ConfigurationReader.h"

#include <win32text.h>

#include <boost/property_tree/ptree.hpp>

#include <stdexcept>

namespace Qyr::Prismo::Infra::Utilities {

ConfigurationReader::ConfigurationReader() : ConfigurationReader(L"Prismo.config.xml") {}

ConfigurationReader::ConfigurationReader(const std::wstring& fileName)
{
    try {
        boost::property_tree::ptree document = LoadConfigurationFile(fileName);
        // Throws when the root is absent; the catch below turns that into the one error text.
        const boost::property_tree::ptree& prismo = document.get_child("Prismo");
        // Values are UTF-8 text, taken as written (surrounding blanks included).
        if (prismo.find("PythonEnvironmentType") != prismo.not_found())
            type_ = Win32Text::FromUtf8(document.get<std::string>("Prismo.PythonEnvironmentType"));
        // Another type, or none, leaves both paths empty for Validate to judge. Here a missing
        // path element throws at once, while an empty one gets as far as Validate.
        if (type_ == L"PythonEDMEnvironment") {
            homePath_ = Win32Text::FromUtf8(document.get<std::string>("Prismo.PythonEnvironment.HomePath"));
            scriptsPath_ = Win32Text::FromUtf8(document.get<std::string>("Prismo.PythonEnvironment.ScriptsPath"));
        }
        if (fileName.find(L"Prismo.test.config.xml") != std::wstring::npos)
            RunReadConfiguration(document);
        RunValidateConfiguration();
    } catch (const std::exception& e) {
        throw std::runtime_error(ParsingErrorText(fileName, e.what()));
    }
}

ConfigurationReader::~ConfigurationReader() = default;

void ConfigurationReader::ReadSections(const boost::property_tree::ptree&) {}

void ConfigurationReader::Validate()
{
    // The type comes first, so a file without one is reported for that and not for its paths.
    ThrowIfEmpty(type_, "'PythonEnvironmentType' is empty");
    ThrowIfEmpty(homePath_, "Python Environment Home Path is empty");
    ThrowIfEmpty(scriptsPath_, "Python Environment Script Path is empty");
}

} // namespace Qyr::Prismo::Infra::Utilities
