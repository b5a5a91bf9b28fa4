#pragma once
// The metadata record to and from the COM metadata object model (MetadataLib::IMetadata).

#include "Metadata/Metadata.h"
#include "MetadataLib/MetadataLib.h"

namespace Qyr::MetadataLib::Com::Conversion {

// Reads every section in the order Core, Instrument, Acquisition, Optics, EnergyFilter, Stage,
// Scan, Vacuum, BinaryResult, Detectors, Sample, GasInjectionSystems, CustomProperties. All or
// nothing: any failure (a failed call as Qyr::HResultException, an unconvertible text as
// std::range_error, an illegal enumeration, unknown detector kind or unsupported custom property
// as std::runtime_error) discards the record. A getter that succeeds without handing out an
// object counts as an absent value (a section, an optional value, a collection with no items).
Metadata FromComMetadata(::MetadataLib::IMetadata* metadata);

// Writes the record into a fresh object in the same section order. Optional fields that are
// empty are not touched; null entries of Detectors are skipped (the others keep their order).
void ToComMetadata(const Metadata& record, ::MetadataLib::IMetadata* metadata);

// The section readers and writers, in the order above.
void ReadCore(CoreSection& section, ::MetadataLib::IMetadata* metadata);
void ReadInstrument(InstrumentSection& section, ::MetadataLib::IMetadata* metadata);
void ReadAcquisition(AcquisitionSection& section, ::MetadataLib::IMetadata* metadata);
void ReadOptics(OpticsSection& section, ::MetadataLib::IMetadata* metadata);
void ReadEnergyFilter(EnergyFilterSection& section, ::MetadataLib::IMetadata* metadata);
void ReadStage(StageSection& section, ::MetadataLib::IMetadata* metadata);
void ReadScan(ScanSection& section, ::MetadataLib::IMetadata* metadata);
void ReadVacuum(VacuumSection& section, ::MetadataLib::IMetadata* metadata);
void ReadBinaryResult(BinaryResultSection& section, ::MetadataLib::IMetadata* metadata);
void ReadDetectors(std::vector<std::unique_ptr<Detector>>& detectors, ::MetadataLib::IMetadata* metadata);
void ReadSample(SampleSection& section, ::MetadataLib::IMetadata* metadata);
void ReadGasInjectionSystems(std::vector<GasInjectionSystem>& systems, ::MetadataLib::IMetadata* metadata);
void ReadCustomProperties(CustomPropertyMap& properties, ::MetadataLib::IMetadata* metadata);

void WriteCore(const CoreSection& section, ::MetadataLib::IMetadata* metadata);
void WriteInstrument(const InstrumentSection& section, ::MetadataLib::IMetadata* metadata);
void WriteAcquisition(const AcquisitionSection& section, ::MetadataLib::IMetadata* metadata);
void WriteOptics(const OpticsSection& section, ::MetadataLib::IMetadata* metadata);
void WriteEnergyFilter(const EnergyFilterSection& section, ::MetadataLib::IMetadata* metadata);
void WriteStage(const StageSection& section, ::MetadataLib::IMetadata* metadata);
void WriteScan(const ScanSection& section, ::MetadataLib::IMetadata* metadata);
void WriteVacuum(const VacuumSection& section, ::MetadataLib::IMetadata* metadata);
void WriteBinaryResult(const BinaryResultSection& section, ::MetadataLib::IMetadata* metadata);
void WriteDetectors(const std::vector<std::unique_ptr<Detector>>& detectors, ::MetadataLib::IMetadata* metadata);
void WriteSample(const SampleSection& section, ::MetadataLib::IMetadata* metadata);
void WriteGasInjectionSystems(const std::vector<GasInjectionSystem>& systems, ::MetadataLib::IMetadata* metadata);
// Adds every property, in ascending order of the names, to the metadata's custom properties.
void AddCustomProperties(const CustomPropertyMap& properties, ::MetadataLib::IMetadata* metadata);

} // namespace Qyr::MetadataLib::Com::Conversion
