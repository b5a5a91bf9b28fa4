/*
 * Gives the metadata record its copy, move and destruction rules, together with two helpers that
 * work on detectors and identifiers. The sections are copied or moved member by member, while the
 * detector list needs care because it owns polymorphic objects through unique pointers. Both copy
 * operations therefore send every entry through CloneDetector, and the move operations hand the
 * pointers over. Looking up the result's detector ties the BinaryResult section to that list by
 * name.
 */
#include "Metadata/Metadata.h"

#include "Guid/Guid.h"

#include <cstring>

namespace Qyr::MetadataLib {

Detector::~Detector() = default;
ImagingDetector::~ImagingDetector() = default;
AnalyticalDetector::~AnalyticalDetector() = default;
ScanningDetector::~ScanningDetector() = default;

Uuid NewRandomUuid()
{
    // Common's GUID generator fills all 16 bytes from the system's random source and sets the
    // version 4 nibble (byte 6) and the RFC 4122 variant bits (byte 8).
    const GUID guid = Oskel::Types::Guid::Generate().ConvertToMicrosoftGUID();
    Uuid uuid;
    // Copies the GUID's memory as it lies, with no reordering of its integer fields; the count
    // comes from the target array, 16 bytes.
    std::memcpy(uuid.bytes.data(), &guid, sizeof(uuid.bytes));
    return uuid;
}

// The three derived classes are siblings, so the order of the casts does not matter. A new
// detector class needs its own branch here: without one it reaches the last line and loses its
// derived fields.
std::unique_ptr<Detector> CloneDetector(const Detector* source)
{
    if (source == nullptr)
        return nullptr;
    if (const auto* imaging = dynamic_cast<const ImagingDetector*>(source))
        return std::make_unique<ImagingDetector>(*imaging);
    if (const auto* analytical = dynamic_cast<const AnalyticalDetector*>(source))
        return std::make_unique<AnalyticalDetector>(*analytical);
    if (const auto* scanning = dynamic_cast<const ScanningDetector*>(source))
        return std::make_unique<ScanningDetector>(*scanning);
    return std::make_unique<Detector>(*source);
}

Metadata::Metadata() = default;

// The detector list starts empty because unique pointers cannot be copied. Null entries stay null,
// so positions match the source. A new section has to be added here and in both assignment
// operators.
Metadata::Metadata(const Metadata& other)
    : Core(other.Core),
      Instrument(other.Instrument),
      Acquisition(other.Acquisition),
      Optics(other.Optics),
      EnergyFilter(other.EnergyFilter),
      Stage(other.Stage),
      Scan(other.Scan),
      Vacuum(other.Vacuum),
      BinaryResult(other.BinaryResult),
      Detectors(),
      Sample(other.Sample),
      GasInjectionSystems(other.GasInjectionSystems),
      CustomProperties(other.CustomProperties)
{
    Detectors.reserve(other.Detectors.size());
    for (const auto& detector : other.Detectors)
        Detectors.push_back(CloneDetector(detector.get()));
}

Metadata::Metadata(Metadata&& other) noexcept = default;

Metadata& Metadata::operator=(const Metadata& other)
{
    // Without this test a self-assignment would clear the detectors before cloning them from the
    // same list.
    if (this == &other)
        return *this;
    Core = other.Core;
    Instrument = other.Instrument;
    Acquisition = other.Acquisition;
    Optics = other.Optics;
    EnergyFilter = other.EnergyFilter;
    Stage = other.Stage;
    Scan = other.Scan;
    Vacuum = other.Vacuum;
    BinaryResult = other.BinaryResult;
    Sample = other.Sample;
    GasInjectionSystems = other.GasInjectionSystems;
    CustomProperties = other.CustomProperties;
    // Resetting one by one fixes the order of deletion, which clear() alone does not promise.
    for (auto& detector : Detectors)
        detector.reset();
    Detectors.clear();
    Detectors.reserve(other.Detectors.size());
    for (const auto& detector : other.Detectors)
        Detectors.push_back(CloneDetector(detector.get()));
    return *this;
}

Metadata& Metadata::operator=(Metadata&& other) noexcept
{
    if (this == &other)
        return *this;
    Core = std::move(other.Core);
    Instrument = std::move(other.Instrument);
    Acquisition = std::move(other.Acquisition);
    Optics = std::move(other.Optics);
    EnergyFilter = std::move(other.EnergyFilter);
    Stage = std::move(other.Stage);
    Scan = std::move(other.Scan);
    Vacuum = std::move(other.Vacuum);
    BinaryResult = std::move(other.BinaryResult);
    Detectors = std::move(other.Detectors);
    // A moved-from vector is only guaranteed to be valid, so the source list is emptied
    // explicitly.
    other.Detectors.clear();
    Sample = std::move(other.Sample);
    GasInjectionSystems = std::move(other.GasInjectionSystems);
    CustomProperties = std::move(other.CustomProperties);
    return *this;
}

Metadata::~Metadata()
{
    // Detectors are deleted front to back, as the list promises.
    for (auto& detector : Detectors)
        detector.reset();
}

Detector* Metadata::GetBinaryResultDetector() const
{
    // One branch is a temporary, so the conditional yields a new string whose life the reference
    // extends; it does not refer into the record.
    const std::string& key = BinaryResult.Detector ? *BinaryResult.Detector : std::string();
    for (const auto& detector : Detectors) {
        if (detector && detector->DetectorName == key)
            return detector.get();
    }
    return nullptr;
}

} // namespace Qyr::MetadataLib
