#pragma once
// The conversion of the pipeline's COM metadata object into an image's metadata record: one
// reader per section and per item, the enumeration checks and the date conversion. Every COM call
// is checked (a failure raises Qyr::HResultException); nothing is logged and no state is kept.
//
// Getter positions count from 1 after IDispatch's methods. The getter of the k-th property of a
// section or item is method 2k - 1; after a read-only collection property (which has a getter
// only) every later getter sits one place earlier, at 2k - 2.

#include "Gantry/GantryExport.h"
#include "Qyr/Prismo/Unmanaged/ImageMetadata.h"

#include <cstdint>

struct IUnknown;

namespace MetadataLib {
struct IMetadata;
}

namespace Qyr::Prismo::Infra::KelvoAccess {

namespace Types = Qyr::Tem::Kelvo::Types;

// The getter method of property `property` (1-based) of an object whose property
// `collectionProperty` is a read-only collection (0: none).
constexpr int GetterMethod(int property, int collectionProperty)
{
    return (collectionProperty != 0 && property > collectionProperty) ? 2 * property - 2 : 2 * property - 1;
}

// The record of a metadata object (anything that answers IMetadata). A null object raises
// std::runtime_error "Metadata: the snapshot filter holds no metadata object." and touches nothing.
GANTRY_EXPORT Qyr::Prismo::Unmanaged::ImageMetadata ReadImageMetadata(IUnknown* metadataObject);

GANTRY_EXPORT void ReadCore(Types::Core& core, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadInstrument(Types::Instrument& instrument, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadAcquisition(Types::Acquisition& acquisition, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadOptics(Types::Optics& optics, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadEnergyFilter(Types::EnergyFilterSettings& energyFilter, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadStage(Types::StageSettings& stage, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadScan(Types::ScanSettings& scan, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadVacuum(Types::VacuumProperties& vacuum, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadBinaryResult(Types::BinaryResult& binaryResult, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadDetectors(std::vector<std::shared_ptr<Types::Detector>>& detectors, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadSample(Types::Sample& sample, MetadataLib::IMetadata* metadata);
GANTRY_EXPORT void ReadGasInjectionSystems(std::vector<Types::GasInjectionSystem>& systems, MetadataLib::IMetadata* metadata);

// Item readers: one item from its item object (for a detector kind, the kind's interface).
GANTRY_EXPORT void ReadAperture(Types::Aperture& aperture, IUnknown* item);
GANTRY_EXPORT void ReadDetector(Types::Detector& detector, IUnknown* item);
GANTRY_EXPORT void ReadImagingDetector(Types::ImagingDetector& detector, IUnknown* item);
GANTRY_EXPORT void ReadAnalyticalDetector(Types::AnalyticalDetector& detector, IUnknown* item);
GANTRY_EXPORT void ReadScanningDetector(Types::ScanningDetector& detector, IUnknown* item);
GANTRY_EXPORT void ReadGasInjectionSystem(Types::GasInjectionSystem& system, IUnknown* item);
GANTRY_EXPORT void ReadGas(Types::Gas& gas, IUnknown* item);

// Range checks: the number unchanged, or std::runtime_error "Illegal <Section>_<Field>".
GANTRY_EXPORT Types::OperatingMode ToOperatingMode(std::int32_t value);
GANTRY_EXPORT Types::ProjectorMode ToProjectorMode(std::int32_t value);
GANTRY_EXPORT Types::ProbeMode ToProbeMode(std::int32_t value);
GANTRY_EXPORT Types::DarkGainCorrectionType ToDarkGainCorrectionType(std::int32_t value);
GANTRY_EXPORT Types::ShutterState ToShutterState(std::int32_t value);
GANTRY_EXPORT Types::NeedleState ToNeedleState(std::int32_t value);

// A DATE (days since 1899-12-30, taken as UTC) in whole seconds; a date that does not convert or
// lies before 1970 gives tick 0.
GANTRY_EXPORT Types::TimePoint ToTimePoint(double date);

} // namespace Qyr::Prismo::Infra::KelvoAccess
