#pragma once
// The section writers and readers of the metadata document, internal to Common. The document
// routine (Record) calls them in the order of its section table.

#include "CommonExport.h"
#include "Metadata/Metadata.h"
#include "MetadataSerializer/MetadataSerializer.h"
#include "MetadataSerializer/ValueEncodings.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::MetadataSerializer {

// Core, Acquisition and BinaryResult.
Tree WriteCoreSection(const MetadataLib::CoreSection& core);
void ReadCoreSection(MetadataLib::CoreSection& core, const Tree& coreNode);
Tree WriteAcquisitionSection(const MetadataLib::AcquisitionSection& acquisition);
void ReadAcquisitionSection(MetadataLib::AcquisitionSection& acquisition, const Tree& acquisitionNode);
void WriteBinaryResultSection(Tree& root, const MetadataLib::BinaryResultSection& binaryResult, SerializeType serializeType);
void ReadBinaryResultSection(MetadataLib::BinaryResultSection& binaryResult, const Tree& root, SerializeType serializeType);
void WritePixelSize(Tree& node, const std::optional<std::pair<double, double>>& pixelSize,
                    const std::optional<std::string>& unitX, const std::optional<std::string>& unitY,
                    const std::optional<std::int32_t>& prefixX, const std::optional<std::int32_t>& prefixY,
                    SerializeType serializeType);
void ReadPixelSize(std::optional<std::pair<double, double>>& pixelSize, std::optional<std::string>& unitX,
                   std::optional<std::string>& unitY, std::optional<std::int32_t>& prefixX,
                   std::optional<std::int32_t>& prefixY, const Tree& node, SerializeType serializeType);
std::optional<Tree> BuildQuantityTree(const std::optional<double>& value, const std::optional<std::string>& unit,
                                      const std::optional<std::int32_t>& prefixPower, SerializeType serializeType);
void ReadIntensityScale(std::optional<double>& value, std::optional<std::string>& unit,
                        std::optional<std::int32_t>& prefixPower, const Tree& node, SerializeType serializeType);

// Instrument and Optics with the apertures.
void WriteInstrumentSection(Tree& root, const MetadataLib::InstrumentSection& instrument);
void ReadInstrumentSection(const Tree& root, MetadataLib::InstrumentSection& instrument);
void WriteOpticsSection(Tree& root, const MetadataLib::OpticsSection& optics);
void ReadOpticsSection(const Tree& root, MetadataLib::OpticsSection& optics);
Tree WriteApertures(const std::vector<MetadataLib::Aperture>& apertures);
void ReadApertures(const Tree& aperturesNode, std::vector<MetadataLib::Aperture>& apertures);
Tree WriteAperture(const MetadataLib::Aperture& aperture);
void ReadAperture(const Tree& apertureNode, MetadataLib::Aperture& aperture);

// Energy filter, stage, scan, vacuum and sample.
void WriteEnergyFilterSettingsSection(Tree& root, const MetadataLib::EnergyFilterSection& energyFilter);
void ReadEnergyFilterSettingsSection(const Tree& root, MetadataLib::EnergyFilterSection& energyFilter);
Tree WriteStageSettingsSection(const MetadataLib::StageSection& stage);
void ReadStageSettingsSection(const Tree& stageNode, MetadataLib::StageSection& stage);
void WriteStageTilt(Tree& stagePositionNode, const std::optional<double>& alpha, const std::optional<double>& beta);
void ReadStageTilt(const Tree& stagePositionNode, std::optional<double>& alpha, std::optional<double>& beta);
Tree WriteScanSettingsSection(const MetadataLib::ScanSection& scan);
void ReadScanSettingsSection(const Tree& scanNode, MetadataLib::ScanSection& scan);
void WriteVacuumPropertiesSection(Tree& root, const MetadataLib::VacuumSection& vacuum);
void ReadVacuumPropertiesSection(const Tree& root, MetadataLib::VacuumSection& vacuum);
void WriteSampleSection(Tree& root, const MetadataLib::SampleSection& sample);
void ReadSampleSection(const Tree& root, MetadataLib::SampleSection& sample);

// Detectors, shutters, gas injection systems and custom properties. Null detector entries are
// skipped when writing; a detector without DetectorType throws "Bad optional access".
void WriteDetectorsSection(Tree& root, const std::vector<std::unique_ptr<MetadataLib::Detector>>& detectors,
                           SerializeType serializeType);
void ReadDetectorsSection(std::vector<std::unique_ptr<MetadataLib::Detector>>& detectors, const Tree& root,
                          SerializeType serializeType);
Tree WriteDetectorBase(const MetadataLib::Detector& detector);
void ReadDetectorBase(MetadataLib::Detector& detector, const Tree& node);
Tree WriteAnalyticalDetector(const MetadataLib::AnalyticalDetector& detector);
void ReadAnalyticalDetector(MetadataLib::AnalyticalDetector& detector, const Tree& node);
Tree WriteImagingDetector(const MetadataLib::ImagingDetector& detector, SerializeType serializeType);
void ReadImagingDetector(MetadataLib::ImagingDetector& detector, const Tree& node, SerializeType serializeType);
Tree WriteScanningDetector(const MetadataLib::ScanningDetector& detector);
void ReadScanningDetector(MetadataLib::ScanningDetector& detector, const Tree& node);
void WriteShutters(Tree& node, const std::vector<MetadataLib::ImagingDetectorShutter>& shutters,
                   SerializeType serializeType);
void ReadShutters(std::vector<MetadataLib::ImagingDetectorShutter>& shutters, const Tree& node,
                  SerializeType serializeType);
Tree WriteShutter(const MetadataLib::ImagingDetectorShutter& shutter, SerializeType serializeType);
void ReadShutter(MetadataLib::ImagingDetectorShutter& shutter, const Tree& node, SerializeType serializeType);

void WriteGasInjectionSystemsSection(Tree& root, const std::vector<MetadataLib::GasInjectionSystem>& systems);
void ReadGasInjectionSystemsSection(const Tree& root, std::vector<MetadataLib::GasInjectionSystem>& systems);
Tree WriteGasInjectionSystem(const MetadataLib::GasInjectionSystem& system);
void ReadGasInjectionSystem(const Tree& systemNode, MetadataLib::GasInjectionSystem& system);
Tree WriteGas(const MetadataLib::Gas& gas);
void ReadGas(const Tree& gasNode, MetadataLib::Gas& gas);

// Reading replaces the map's content when the document has the section; an entry's
// "rawdatatype" is not read.
void WriteCustomPropertiesSection(Tree& root, const MetadataLib::CustomPropertyMap& customProperties,
                                  SerializeType serializeType);
void ReadCustomPropertiesSection(MetadataLib::CustomPropertyMap& customProperties, const Tree& root,
                                 SerializeType serializeType);

namespace detail {
// The element name under which a detector is written: its DetectorType when that is an XML name
// that holds no "." or ":" and does not begin with "xml" (any case); otherwise "Detector". The
// reader takes a detector's kind from its "DetectorType" element, never from the element name.
COMMON_EXPORT std::string DetectorElementName(const std::string& detectorType);
} // namespace detail

} // namespace Qyr::Oskel::MetadataSerializer
