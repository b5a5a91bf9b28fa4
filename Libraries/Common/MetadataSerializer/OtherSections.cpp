// The energy-filter, stage, scan, vacuum and sample sections of the metadata document.
#include "MetadataSerializer/SectionFields.h"
#include "MetadataSerializer/Sections.h"

namespace Qyr::Oskel::MetadataSerializer {

namespace detail {
namespace {

using MetadataLib::EnergyFilterSection;
using MetadataLib::SampleSection;
using MetadataLib::ScanSection;
using MetadataLib::StageSection;
using MetadataLib::VacuumSection;

const SectionTable<EnergyFilterSection>& EnergyFilterTable()
{
    using E = EnergyFilterSection;
    static const SectionTable<E> table{{
        OptionalDoubleField("AccelerationVoltageOffset", &E::AccelerationVoltageOffset),
        OptionalDoubleField("DriftTubeVoltage", &E::DriftTubeVoltage),
        OptionalDoubleField("EnergyShift", &E::EnergyShift),
        OptionalDoubleField("EnergySelectionSlitWidth", &E::EnergySelectionSlitWidth),
        OptionalBoolField("EnergySelectionSlitInserted", &E::EnergySelectionSlitInserted),
        OptionalDoubleField("EntranceApertureDiameter", &E::EntranceApertureDiameter),
        StringField("EntranceApertureType", &E::EntranceApertureType),
    }, {}, {}};
    return table;
}

// The elements of "StageSettings" beside "StagePosition".
const SectionTable<StageSection>& StageTable()
{
    using S = StageSection;
    static const SectionTable<S> table{{
        OptionalStringField("HolderType", &S::HolderType),
        OptionalDoubleField("HolderTemperature", &S::HolderTemperature),
        OptionalStringField("SampleLoader", &S::SampleLoader),
    }, {}, {}};
    return table;
}

const SectionTable<ScanSection>& ScanTable()
{
    using S = ScanSection;
    static const SectionTable<S> table{{
        OptionalDoubleField("DwellTime", &S::DwellTime),
        Size2dIntField("ScanSize", &S::ScanSize),
        OptionalRectangleField("ScanArea", &S::ScanArea),
        OptionalBoolField("MainsLockOn", &S::MainsLockOn),
        OptionalDoubleField("LineTime", &S::LineTime),
        OptionalIntField("LineIntegrationCount", &S::LineIntegrationCount),
        OptionalIntField("LineInterlacing", &S::LineInterlacing),
        OptionalDoubleField("FrameTime", &S::FrameTime),
        OptionalDoubleField("AcquisitionTime", &S::AcquisitionTime),
        OptionalDoubleField("ScanRotation", &S::ScanRotation),
    }, SectionTable<S>::OrderFromPositions({2, 1, 3, 4, 5, 6, 7, 8, 9, 10}), {}};
    return table;
}

const SectionTable<VacuumSection>& VacuumTable()
{
    using V = VacuumSection;
    static const SectionTable<V> table{{
        OptionalDoubleField("SamplePressure", &V::SamplePressure),
        StringField("VacuumMode", &V::VacuumMode),
        OptionalDoubleField("ElectronSourcePressure", &V::ElectronSourcePressure),
        OptionalDoubleField("IonSourcePressure", &V::IonSourcePressure),
        OptionalDoubleField("ElectronColumnPressure", &V::ElectronColumnPressure),
        OptionalDoubleField("IonColumnPressure", &V::IonColumnPressure),
        OptionalDoubleField("ProjectionChamberPressure", &V::ProjectionChamberPressure),
    }, {}, {}};
    return table;
}

const SectionTable<SampleSection>& SampleTable()
{
    using S = SampleSection;
    static const SectionTable<S> table{{
        OptionalGuidField("SampleGuid", &S::SampleGuid),
        OptionalStringField("SampleID", &S::SampleID),
        OptionalStringField("SampleDescription", &S::SampleDescription),
        OptionalStringField("SampleSessionID", &S::SampleSessionID),
        OptionalStringField("RegionOfInterestID", &S::RegionOfInterestID),
    }, {}, {}};
    return table;
}

} // namespace
} // namespace detail

void WriteEnergyFilterSettingsSection(Tree& root, const MetadataLib::EnergyFilterSection& energyFilter)
{
    detail::WriteOptionalSection(root, "EnergyFilterSettings", detail::EnergyFilterTable(), energyFilter);
}

void ReadEnergyFilterSettingsSection(const Tree& root, MetadataLib::EnergyFilterSection& energyFilter)
{
    detail::ReadOptionalSection(root, "EnergyFilterSettings", detail::EnergyFilterTable(), energyFilter);
}

Tree WriteStageSettingsSection(const MetadataLib::StageSection& stage)
{
    Tree node;
    AddVector3d(node, "StagePosition", stage.StagePosition);
    Tree& stagePosition = node.get_child("StagePosition");
    AddOptionalDouble(stagePosition, "Rotation", stage.Rotation);
    WriteStageTilt(stagePosition, stage.TiltAlpha, stage.TiltBeta);
    detail::StageTable().Write(node, stage, Xml);
    return node;
}

void ReadStageSettingsSection(const Tree& stageNode, MetadataLib::StageSection& stage)
{
    stage.StagePosition = GetVector3d(stageNode, "StagePosition");
    const Tree& stagePosition = stageNode.get_child("StagePosition");
    stage.Rotation = GetOptionalDouble(stagePosition, "Rotation");
    ReadStageTilt(stagePosition, stage.TiltAlpha, stage.TiltBeta);
    detail::StageTable().Read(stageNode, stage, Xml);
}

void WriteStageTilt(Tree& stagePositionNode, const std::optional<double>& alpha, const std::optional<double>& beta)
{
    if (!alpha && !beta)
        return;
    Tree tilt;
    AddOptionalDouble(tilt, "Alpha", alpha);
    AddOptionalDouble(tilt, "Beta", beta);
    stagePositionNode.add_child("Tilt", tilt);
}

// Alpha and beta keep their values when the document has no "Tilt".
void ReadStageTilt(const Tree& stagePositionNode, std::optional<double>& alpha, std::optional<double>& beta)
{
    const auto tilt = stagePositionNode.get_child_optional("Tilt");
    if (!tilt)
        return;
    alpha = GetOptionalDouble(*tilt, "Alpha");
    beta = GetOptionalDouble(*tilt, "Beta");
}

Tree WriteScanSettingsSection(const MetadataLib::ScanSection& scan)
{
    Tree node;
    detail::ScanTable().Write(node, scan, Xml);
    return node;
}

void ReadScanSettingsSection(const Tree& scanNode, MetadataLib::ScanSection& scan)
{
    detail::ScanTable().Read(scanNode, scan, Xml);
}

void WriteVacuumPropertiesSection(Tree& root, const MetadataLib::VacuumSection& vacuum)
{
    detail::WriteOptionalSection(root, "VacuumProperties", detail::VacuumTable(), vacuum);
}

void ReadVacuumPropertiesSection(const Tree& root, MetadataLib::VacuumSection& vacuum)
{
    detail::ReadOptionalSection(root, "VacuumProperties", detail::VacuumTable(), vacuum);
}

void WriteSampleSection(Tree& root, const MetadataLib::SampleSection& sample)
{
    detail::WriteOptionalSection(root, "Sample", detail::SampleTable(), sample);
}

void ReadSampleSection(const Tree& root, MetadataLib::SampleSection& sample)
{
    detail::ReadOptionalSection(root, "Sample", detail::SampleTable(), sample);
}

} // namespace Qyr::Oskel::MetadataSerializer
