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

#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>

// Named, not anonymous: the sections are compiled together in unity batches.
namespace SectionUnits {

using Qyr::Oskel::Conversion::String;
using Qyr::Oskel::Formatting::Formatters;

// Prints a formatted value and checks it against the text a user must read: the value worked out
// by hand in the unit the formatter picks.
void Show(QyrHost::Checks& check, const std::string& label, const std::wstring& expected, const std::wstring& text)
{
    QyrHost::Line(label + ": " + String::ToUtf8(text));
    check.Equal(label, expected, text);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Checks check;
    QyrHost::Heading("Instrument values");
    Show(check, "Acceleration voltage (300000 V)", L"300 kV", Formatters::AccelerationVoltage(300000.0));
    Show(check, "Beam current (1.234e-9 A)", L"1.23 nA", Formatters::BeamCurrent(1.234e-9));
    Show(check, "Camera length (0.2346 m)", L"235 mm", Formatters::CameraLength(0.2346));
    Show(check, "Dwell time (2e-6 s)", L"2.00 \u00b5s", Formatters::DwellTime(2e-6));
    Show(check, "Stage tilt (0.5236 rad)", L"30.00\u00b0", Formatters::StageTiltAxis(std::numbers::pi / 6));
    // 1 m2 is 1e20 square angstroms.
    Show(check, "Specimen dose (1.5e21 e/m2)", L"15 e/\u00c5\u00b2", Formatters::SpecimenDose(1.5e21));
    Show(check, "Vacuum pressure (2.5e-5 Pa)", L"2.50e-05 Pa", Formatters::VacuumPressure(2.5e-5));
    Show(check, "Collection angle (10 to 50 mrad)", L"10 - 50 mrad", Formatters::CollectionAngle(0.01, 0.05));
    Show(check, "Acquisition time (3725 s)", L"1h 2m 5s", Formatters::Time(3725));
    Show(check, "Unknown emission current", L"- A", Formatters::EmissionCurrent(std::nullopt));

    Qyr::MetadataLib::Metadata stem;
    stem.Optics.OperatingMode = Qyr::MetadataLib::OpticsOperatingMode::STEM;
    stem.Optics.ObjectiveLensMode = "HM";
    stem.Optics.FullScanFieldOfView = Qyr::MetadataLib::Vector2<double>{2e-6, 2e-6};
    const auto [label, mode, value] = Formatters::MagnificationFormatting(stem);
    // A STEM magnification is a 100 mm wide view over the scanned field: 0.1 m / 2 um = 50000.
    Show(check, "STEM image, 2 um field of view", L"Magnification (STEM) 50.0 kx", label + L" (" + mode + L") " + value);

    QyrHost::Heading("Typed values");
    struct Typed {
        std::wstring text;
        std::wstring unit;
        std::optional<double> expected;   // none: the text must be refused
    };
    const Typed typed[] = {
        {L"1,5 mm", L"m", 1.5e-3}, {L"2 kV", L"V", 2000.0}, {L"3 mm^2", L"m^2", 3e-6}, {L"5 Pa", L"V", std::nullopt}};
    for (const auto& [text, unit, expected] : typed) {
        const std::string what = String::ToUtf8(text) + " in " + String::ToUtf8(unit);
        double value = 0;
        const bool read = Qyr::Oskel::Formatting::TryParse(text, unit, value);
        if (read)
        {
            std::ostringstream out;
            out << value;
            QyrHost::Line(what + " = " + out.str());
        }
        else
            QyrHost::Line(what + " is refused");
        check.Equal(what + " is read", expected.has_value(), read);
        if (read && expected)
            check.Near(what, *expected, value, std::abs(*expected) * 1e-12);
    }

    QyrHost::Heading("Application");
    const auto& version = Qyr::Oskel::Version::GetApplicationVersion();
    QyrHost::Line("Version: " + version.VersionText + " (" + version.Description + ")");
    QyrHost::Line("Processor: " + Qyr::Oskel::SystemInfo::GetCpuName());
    QyrHost::Line("Operating system: " + Qyr::Oskel::SystemInfo::GetOsNameAndVersion());
    // The machine's own names cannot be known here; the version record is the build's, and each
    // must at least say something.
    check.That("the version has a text", !version.VersionText.empty());
    check.That("the processor has a name", !Qyr::Oskel::SystemInfo::GetCpuName().empty());
    check.That("the operating system has a name", !Qyr::Oskel::SystemInfo::GetOsNameAndVersion().empty());
    return check.Result();
}

// Before the logging section, which points the registry at a scratch folder of its own.
const QyrHost::RegisterSection reg(15, "units", Run);

} // namespace SectionUnits
