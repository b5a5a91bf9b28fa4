#pragma once
// The test configuration "Prismo.test.config.xml" beside the host executable: per tuning task a
// numbered set of stored test images, each with its file name and the pixel size and acceleration
// voltage a simulated acquisition reports for it. Read and checked strictly in the constructor.
//
// Internal to Gantry; exported for Gantry's tests.

#include "Gantry/GantryExport.h"

#include "PrismoConfiguration/ConfigurationReaderBase.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Prismo::Infra::Utilities {

struct TestImage {
    std::wstring FileName;
    std::optional<double> PixelSize;
    std::optional<double> AccelerationVoltage;
};

using TestImages = std::map<int, TestImage>;

class GANTRY_EXPORT TestConfigurationReader : public ConfigurationReaderBase {
public:
    // Reads "Prismo.test.config.xml".
    TestConfigurationReader();
    // Reads the named file (relative to the host executable's folder, or absolute). Every failure
    // is std::runtime_error "An error occurred while parsing <file name>. Details: <failure>".
    explicit TestConfigurationReader(const std::wstring& fileName);
    ~TestConfigurationReader() override;

    // First "DefocusAstigmatismCorrection", then "MeasureDefocusAstigmatism".
    const std::pair<TestImages, TestImages>& GetAstigmatismTaskImages() const { return m_astigmatismImages; }
    const TestImages& GetDefaultTaskImages() const { return m_defaultImages; }

protected:
    virtual void ReadConfiguration(const boost::property_tree::ptree& document);
    virtual void ValidateConfiguration();

private:
    // The base's hooks run the reader's own steps.
    void ReadSections(const boost::property_tree::ptree& document) override;
    void Validate() override;

    std::pair<TestImages, TestImages> m_astigmatismImages;
    TestImages m_defaultImages;
    std::vector<std::wstring> m_taskNames;
};

} // namespace Qyr::Prismo::Infra::Utilities
