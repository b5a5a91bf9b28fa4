// Instrument values as the desktop application shows them beside an image, typed values read
// back into base units, and the version record this executable reports.
#include "DemoSection.h"

#include "Metadata/Metadata.h"
#include "Strings/StringConversion.h"
#include "SystemInfo/SystemInfo.h"
#include "Units/Formatters.h"
#include "Units/Units.h"
#include "Units/ValueParsing.h"
#include "Version/ApplicationVersion.h"

#include <numbers>
#include <optional>
#include <sstream>
#include <string>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionUnits {

using Qyr::Oskel::Conversion::String;
using Qyr::Oskel::Formatting::Formatters;

void Show(const std::string& label, const std::wstring& text)
{
    QyrHost::Line(label + ": " + String::ToUtf8(text));
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Instrument values");
    Show("Acceleration voltage (300000 V)", Formatters::AccelerationVoltage(300000.0));
    Show("Beam current (1.234e-9 A)", Formatters::BeamCurrent(1.234e-9));
    Show("Camera length (0.2345 m)", Formatters::CameraLength(0.2345));
    Show("Dwell time (2e-6 s)", Formatters::DwellTime(2e-6));
    Show("Stage tilt (0.5236 rad)", Formatters::StageTiltAxis(std::numbers::pi / 6));
    Show("Specimen dose (1.5e21 e/m2)", Formatters::SpecimenDose(1.5e21));
    Show("Vacuum pressure (2.5e-5 Pa)", Formatters::VacuumPressure(2.5e-5));
    Show("Collection angle (10 to 50 mrad)", Formatters::CollectionAngle(0.01, 0.05));
    Show("Acquisition time (3725 s)", Formatters::Time(3725));
    Show("Unknown emission current", Formatters::EmissionCurrent(std::nullopt));

    Qyr::MetadataLib::Metadata stem;
    stem.Optics.OperatingMode = Qyr::MetadataLib::OpticsOperatingMode::STEM;
    stem.Optics.ObjectiveLensMode = "HM";
    stem.Optics.FullScanFieldOfView = Qyr::MetadataLib::Vector2<double>{2e-6, 2e-6};
    const auto [label, mode, value] = Formatters::MagnificationFormatting(stem);
    Show("STEM image, 2 um field of view", label + L" (" + mode + L") " + value);

    QyrHost::Heading("Typed values");
    for (const auto& [text, unit] : {std::pair<std::wstring, std::wstring>{L"1,5 mm", L"m"}, {L"2 kV", L"V"},
                                     {L"3 mm^2", L"m^2"}, {L"5 Pa", L"V"}}) {
        double value = 0;
        if (Qyr::Oskel::Formatting::TryParse(text, unit, value))
        {
            std::ostringstream out;
            out << value;
            QyrHost::Line(String::ToUtf8(text) + " in " + String::ToUtf8(unit) + " = " + out.str());
        }
        else
            QyrHost::Line(String::ToUtf8(text) + " in " + String::ToUtf8(unit) + " is refused");
    }

    QyrHost::Heading("Application");
    const auto& version = Qyr::Oskel::Version::GetApplicationVersion();
    QyrHost::Line("Version: " + version.VersionText + " (" + version.Description + ")");
    QyrHost::Line("Processor: " + Qyr::Oskel::SystemInfo::GetCpuName());
    QyrHost::Line("Operating system: " + Qyr::Oskel::SystemInfo::GetOsNameAndVersion());
    return 0;
}

// Before the logging section, which points the registry at a scratch folder of its own.
const QyrHost::RegisterSection reg(15, "units", Run);

} // namespace SectionUnits
