#pragma once
// Reads the Python environment of the algorithm server from "Prismo.config.xml" beside the host
// executable: its type (only "PythonEDMEnvironment" is usable), home folder and scripts folder.

#include "PrismoConfiguration/ConfigurationReaderBase.h"

#include <map>
#include <string>

namespace Qyr::Prismo::Infra::Utilities {

class ConfigurationReader : public ConfigurationReaderBase {
public:
    // Every failure is one std::runtime_error "An error occurred while parsing <folder>/<file>.
    // Details: <cause>". Afterwards the current folder is the executable's.
    ConfigurationReader();
    explicit ConfigurationReader(const std::wstring& fileName);
    ~ConfigurationReader() override;

    std::wstring GetPythonEnvironmentType() const { return type_; }
    std::wstring GetPythonEnvironmentHomePath() const { return homePath_; }
    std::wstring GetPythonEnvironmentScriptsPath() const { return scriptsPath_; }

protected:
    // Reads nothing: "Prismo.config.xml" has no sections beyond the environment.
    void ReadSections(const boost::property_tree::ptree& document) override;
    void Validate() override;

private:
    std::wstring type_;
    std::wstring homePath_;
    std::wstring scriptsPath_;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> taskContainers_;
};

} // namespace Qyr::Prismo::Infra::Utilities
