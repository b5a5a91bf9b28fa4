// An acquisition record with three detectors and custom properties; a copy of it; its custom
// properties, a date and two optional values carried through COM values and read back and
// compared with the record, each on its own; detector names resolved through the detector-type
// registry to the kind their names say (DF4 and DFS segments are STEM detectors, "VD-<n>" a
// virtual one).
#include "DemoSection.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/Conversion.h"
#include "MetadataCom/OptionalValue.h"
#include "MetadataKeys.h"
#include "Types/DetectorType.h"

#include <objbase.h>
#include <oleauto.h>

#include <sstream>
#include <utility>
#include <variant>
#include <string>

namespace SectionMetadataLocal {

namespace {

using namespace Qyr::MetadataLib;
namespace Conversion = Qyr::MetadataLib::Com::Conversion;

// Builds the one record that Run copies and converts. Run's checks repeat these values as literals
// (3 detectors, 4 properties, the file name, 300000 V, the date, 16 frames), so a change here
// needs the same change there.
Metadata MakeRecord()
{
    Metadata record;
    // The identifier differs on each run, so no check compares it.
    record.Core.Guid = NewRandomUuid();
    record.Core.FileName = "grain-boundary.emd";
    // Noon on 2020-01-01 is 43831.5 as an OLE automation date, which a double holds exactly, so
    // the date can pass through that form without a rounding error upsetting the equality check.
    record.Acquisition.AcquisitionDatetime = TimePoint(std::chrono::seconds(1577880000));
    record.Optics.AccelerationVoltage = 300000.0;
    // Must equal the DetectorName of a detector added below: Run expects GetBinaryResultDetector
    // to lead from this name to the scanning detector.
    record.BinaryResult.Detector = "HAADF";

    auto haadf = std::make_unique<ScanningDetector>();
    haadf->DetectorName = "HAADF";
    haadf->CollectionAngleRange = Range<double>{0.05, 0.2};
    auto camera = std::make_unique<ImagingDetector>();
    camera->DetectorName = "Vemra";
    camera->ExposureTime = 0.5;
    auto eds = std::make_unique<AnalyticalDetector>();
    eds->DetectorName = "Ardel";
    eds->BeginEnergy = 120;
    eds->ShutterState = AnalyticalDetectorShutterState::Opened;
    // The moves leave the three local pointers null, so fields of the derived types have to be set
    // before this point.
    record.Detectors.push_back(std::move(haadf));
    record.Detectors.push_back(std::move(camera));
    record.Detectors.push_back(std::move(eds));

    namespace Keys = Qyr::Oskel::MetadataKeys;
    // The four values have four different types, so the round trip covers text, unsigned integer,
    // floating point and boolean. The explicit std::wstring matters: under older std::variant
    // rules a bare wide literal, being a pointer, could select the bool alternative.
    record.CustomProperties[Keys::g_plotLabelKey] = std::wstring(L"Area #1");
    record.CustomProperties[Keys::g_integratedFrameCountKey] = ULong32(16u);
    record.CustomProperties[Keys::g_detectorRotationKey] = 0.25;
    record.CustomProperties[Keys::g_focusSeriesKey] = true;
    return record;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Checks check;
    QyrHost::Heading("Metadata");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const Metadata record = MakeRecord();
    const Metadata copy = record;

    std::ostringstream fields;
    fields << "File " << *copy.Core.FileName << ", " << *copy.Optics.AccelerationVoltage / 1000 << " kV, "
           << copy.Detectors.size() << " detectors, " << copy.CustomProperties.size() << " custom properties";
    QyrHost::Line(fields.str());
    const Detector* producer = copy.GetBinaryResultDetector();
    QyrHost::Line("Image from: " + (producer ? producer->DetectorName : std::string("(none)")) +
                  (dynamic_cast<const ScanningDetector*>(producer) ? " (scanning detector)" : ""));
    check.Equal("detectors in the copy", std::size_t{3}, copy.Detectors.size());
    check.Equal("custom properties in the copy", std::size_t{4}, copy.CustomProperties.size());
    check.Equal("the copy's file name", std::string("grain-boundary.emd"), copy.Core.FileName.value_or(""));
    // The cast succeeds only if copying the record kept the detector's derived type and did not
    // reduce it to a plain Detector.
    check.That("the image's detector is the scanning detector HAADF",
               producer && producer->DetectorName == "HAADF" && dynamic_cast<const ScanningDetector*>(producer),
               producer ? producer->DetectorName : "none");

    // Through COM values and back.
    Metadata back;
    for (const auto& [name, value] : copy.CustomProperties) {
        VARIANT variant;
        VariantInit(&variant);
        Conversion::ToVariant(&variant, value);
        back.CustomProperties[name] = Conversion::CustomPropertyValueFromVariant(variant);
        // Clearing comes after the value is read back, because it frees the string that a text
        // property leaves in the VARIANT.
        VariantClear(&variant);
    }
    back.Acquisition.AcquisitionDatetime =
        Conversion::VariantTimeToFileTime(Conversion::FileTimeToVariantTime(copy.Acquisition.AcquisitionDatetime));
    BSTR fileName = Conversion::MultiByteToWide(copy.Core.FileName->data(), copy.Core.FileName->size());
    auto optionalName = Conversion::CreateOptionalString(fileName);
    // Freed before get_Value runs, so the file name check also depends on optionalName holding a
    // string of its own.
    SysFreeString(fileName);
    BSTR stored = nullptr;
    optionalName->get_Value(&stored);
    // SysStringLen gives the length without the terminator, so the name comes back with no
    // trailing null character.
    back.Core.FileName = Conversion::ToMultiByte(stored, SysStringLen(stored));
    SysFreeString(stored);
    auto optionalVoltage = Conversion::CreateOptionalFloat(*copy.Optics.AccelerationVoltage);
    // Starts at 0 so that a get_Value that stores nothing shows up as a mismatch with 300000.
    double voltage = 0;
    optionalVoltage->get_Value(&voltage);
    back.Optics.AccelerationVoltage = voltage;

    // Variants are equal only when they hold the same alternative, so 16 returning as a double
    // would fail even though the number is right.
    check.That("custom properties through COM values equal the record's",
               back.CustomProperties == copy.CustomProperties);
    check.That("the acquisition date through COM equals the record's (2020-01-01 12:00:00)",
               back.Acquisition.AcquisitionDatetime == TimePoint(std::chrono::seconds(1577880000)));
    check.Equal("the file name through COM", std::string("grain-boundary.emd"), back.Core.FileName.value_or(""));
    check.Equal("the voltage through COM (V)", 300000.0, back.Optics.AccelerationVoltage.value_or(0.0));
    // Feeds only the printed line; the section's outcome comes from the separate checks above.
    const bool equal = back.CustomProperties == copy.CustomProperties &&
                       back.Acquisition.AcquisitionDatetime == copy.Acquisition.AcquisitionDatetime &&
                       back.Core.FileName == copy.Core.FileName &&
                       back.Optics.AccelerationVoltage == copy.Optics.AccelerationVoltage;
    QyrHost::Line("Custom properties, date, file name and voltage through COM values: " +
                  std::string(equal ? "equal" : "DIFFERENT"));
    const auto& frames = back.CustomProperties.at(Qyr::Oskel::MetadataKeys::g_integratedFrameCountKey);
    QyrHost::Line("IntegratedFrameCount comes back as alternative " + std::to_string(frames.index()) +
                  " (unsigned long)");
    // The type is tested first because std::get throws when another alternative is held.
    check.That("IntegratedFrameCount comes back as an unsigned long of 16",
               std::holds_alternative<ULong32>(frames) && std::get<ULong32>(frames) == ULong32(16u));

    using Qyr::Oskel::Types::DetectorKind;
    using Qyr::Oskel::Types::DetectorType;
    // A name added here must resolve to a registered type, since the loop dereferences what
    // FromName returns. The segment number is printed but not checked.
    const std::pair<const char*, DetectorKind> names[] = {
        {"DF4-A", DetectorKind::Stem}, {"DFS B - D", DetectorKind::Stem}, {"VD-3", DetectorKind::Virtual}};
    for (const auto& [name, kind] : names) {
        const DetectorType* type = DetectorType::FromName(name);
        QyrHost::Line(std::string("Detector \"") + name + "\": kind " + std::to_string(int(type->GetKind())) +
                      ", segment number " + std::to_string(DetectorType::ToId(*type)));
        check.Equal(std::string("kind of detector ") + name, kind, type->GetKind());
    }
    CoUninitialize();
    return check.Result();
}

// Constructing this object at static initialisation registers Run, so nothing here calls it
// directly.
const QyrHost::RegisterSection reg(50, "metadata", Run);

} // namespace

} // namespace SectionMetadataLocal
