// The Instrument and Optics sections of the metadata document, with the Optics apertures.
#include "MetadataSerializer/SectionFields.h"
#include "MetadataSerializer/Sections.h"

namespace Qyr::Oskel::MetadataSerializer {

namespace detail {
namespace {

using MetadataLib::Aperture;
using MetadataLib::InstrumentSection;
using MetadataLib::OpticsSection;

const SectionTable<InstrumentSection>& InstrumentTable()
{
    using I = InstrumentSection;
    static const SectionTable<I> table{{
        OptionalStringField("AcquisitionServer", &I::AcquisitionServer),
        OptionalStringField("AcquisitionServerVersion", &I::AcquisitionServerVersion),
        OptionalStringField("ControlSoftware", &I::ControlSoftware),
        OptionalStringField("ControlSoftwareVersion", &I::ControlSoftwareVersion),
        StringField("Manufacturer", &I::Manufacturer),
        StringField("InstrumentID", &I::InstrumentID),
        OptionalStringField("InstrumentClass", &I::InstrumentClass),
        OptionalStringField("InstrumentModel", &I::InstrumentModel),
        StringField("ComputerName", &I::ComputerName),
    }, {}, {}};
    return table;
}

// "Apertures" is written last, after every other element, and is required when read.
Field<OpticsSection> AperturesField()
{
    Field<OpticsSection> field;
    field.name = "Apertures";
    field.write = [](Tree& node, const OpticsSection& optics, SerializeType) {
        node.add_child("Apertures", WriteApertures(optics.Apertures));
    };
    field.read = [](const Tree& node, OpticsSection& optics, SerializeType) {
        ReadApertures(node.get_child("Apertures"), optics.Apertures);
    };
    field.hasContent = [](const OpticsSection& optics) { return !optics.Apertures.empty(); };
    return field;
}

const SectionTable<OpticsSection>& OpticsTable()
{
    using O = OpticsSection;
    static const SectionTable<O> table{{
        OptionalDoubleField("GunLensSetting", &O::GunLensSetting),
        OptionalDoubleField("WehneltBias", &O::WehneltBias),
        OptionalDoubleField("ExtractorVoltage", &O::ExtractorVoltage),
        OptionalVector2Field("GunShiftRaw", &O::GunShiftRaw),
        OptionalVector2Field("GunTiltRaw", &O::GunTiltRaw),
        OptionalDoubleField("AccelerationVoltage", &O::AccelerationVoltage),
        OptionalDoubleField("DecelerationVoltage", &O::DecelerationVoltage),
        OptionalIntField("SpotIndex", &O::SpotIndex),
        OptionalDoubleField("SpotSize", &O::SpotSize),
        OptionalDoubleField("C1LensIntensity", &O::C1LensIntensity),
        OptionalDoubleField("C2LensIntensity", &O::C2LensIntensity),
        OptionalDoubleField("C3LensIntensity", &O::C3LensIntensity),
        OptionalDoubleField("ObjectiveLensIntensity", &O::ObjectiveLensIntensity),
        OptionalDoubleField("IntermediateLensIntensity", &O::IntermediateLensIntensity),
        OptionalDoubleField("DiffractionLensIntensity", &O::DiffractionLensIntensity),
        OptionalDoubleField("Projector1LensIntensity", &O::Projector1LensIntensity),
        OptionalDoubleField("Projector2LensIntensity", &O::Projector2LensIntensity),
        OptionalDoubleField("LorentzLensIntensity", &O::LorentzLensIntensity),
        OptionalDoubleField("MiniCondenserLensIntensity", &O::MiniCondenserLensIntensity),
        OptionalDoubleField("EmissionCurrent", &O::EmissionCurrent),
        OptionalDoubleField("BeamCurrent", &O::BeamCurrent),
        OptionalDoubleField("BeamCurrentSelected", &O::BeamCurrentSelected),
        OptionalDoubleField("BeamDiameter", &O::BeamDiameter),
        OptionalDoubleField("BeamConvergence", &O::BeamConvergence),
        OptionalDoubleField("ScreenCurrent", &O::ScreenCurrent),
        OptionalDoubleField("LastMeasuredScreenCurrent", &O::LastMeasuredScreenCurrent),
        OptionalBoolField("IlluminationOn", &O::IlluminationOn),
        OptionalStringField("IlluminationType", &O::IlluminationType),
        OptionalDoubleField("IlluminationIntensityNormalized", &O::IlluminationIntensityNormalized),
        OptionalVector2Field("FullScanFieldOfView", &O::FullScanFieldOfView),
        OptionalVector2Field("ScanFieldOfView", &O::ScanFieldOfView),
        OptionalDoubleField("WorkingDistance", &O::WorkingDistance),
        OptionalDoubleField("EucentricWorkingDistance", &O::EucentricWorkingDistance),
        OptionalVector2Field("BeamTilt", &O::BeamTilt),
        OptionalVector2Field("ImageShift", &O::ImageShift),
        OptionalVector2Field("BeamShift", &O::BeamShift),
        OptionalBoolField("SampleTiltCorrectionOn", &O::SampleTiltCorrectionOn),
        OptionalDoubleField("SamplePreTiltAngle", &O::SamplePreTiltAngle),
        OptionalVector2Field("StigmatorRaw", &O::StigmatorRaw),
        OptionalVector2Field("GunStigmatorRaw", &O::GunStigmatorRaw),
        OptionalVector2Field("CondenserStigmatorRaw", &O::CondenserStigmatorRaw),
        OptionalVector2Field("ObjectiveStigmatorRaw", &O::ObjectiveStigmatorRaw),
        OptionalVector2Field("DiffractionStigmatorRaw", &O::DiffractionStigmatorRaw),
        OptionalDoubleField("SphericalAberration", &O::SphericalAberration),
        OptionalDoubleField("Focus", &O::Focus),
        OptionalDoubleField("STEMFocus", &O::STEMFocus),
        OptionalDoubleField("Defocus", &O::Defocus),
        OptionalDoubleField("NominalMagnification", &O::NominalMagnification),
        StringField("HighMagnificationMode", &O::HighMagnificationMode),
        AperturesField(),
        EnumField("OperatingMode", &O::OperatingMode),
        StringField("TEMOperatingSubMode", &O::TEMOperatingSubMode),
        OptionalStringField("OpticalMode", &O::OpticalMode),
        EnumField("ProjectorMode", &O::ProjectorMode),
        OptionalBoolField("EFTEMOn", &O::EFTEMOn),
        StringField("ObjectiveLensMode", &O::ObjectiveLensMode),
        StringField("IlluminationMode", &O::IlluminationMode),
        EnumField("ProbeMode", &O::ProbeMode),
        OptionalDoubleField("CameraLength", &O::CameraLength),
        OptionalDoubleField("DiffractionFocus", &O::DiffractionFocus),
        OptionalBoolField("CrossOverOn", &O::CrossOverOn),
        OptionalDoubleField("FibL0Voltage", &O::FibL0Voltage),
        OptionalDoubleField("FibL1Voltage", &O::FibL1Voltage),
        OptionalDoubleField("FibL2Voltage", &O::FibL2Voltage),
        OptionalVector2Field("FibSteering", &O::FibSteering),
        OptionalDoubleField("GunFilamentSetting", &O::GunFilamentSetting),
    }, SectionTable<O>::OrderFromPositions({
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
        25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
        65, 66, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64}),
        // The apertures are looked up after every other element.
        SectionTable<O>::OrderWithLast(66, 49)};
    return table;
}

// The stored spelling of the aperture type "Circular" drops its third letter.
constexpr const char* CircularApertureType = "Circular";
constexpr const char* StoredCircularApertureType = "Cicular";

Field<Aperture> ApertureTypeField()
{
    Field<Aperture> field = StringField("Type", &Aperture::Type);
    field.write = [](Tree& node, const Aperture& aperture, SerializeType) {
        AddStdString(node, "Type", aperture.Type == CircularApertureType ? StoredCircularApertureType : aperture.Type);
    };
    field.read = [](const Tree& node, Aperture& aperture, SerializeType) {
        const std::string text = GetStdString(node, "Type");
        aperture.Type = text == StoredCircularApertureType ? CircularApertureType : text;
    };
    return field;
}

const SectionTable<Aperture>& ApertureTable()
{
    static const SectionTable<Aperture> table{{
        OptionalStringField("Name", &Aperture::Name),
        IntField("Number", &Aperture::Number),
        StringField("MechanismType", &Aperture::MechanismType),
        ApertureTypeField(),
        OptionalDoubleField("Diameter", &Aperture::Diameter),
        OptionalIntField("Index", &Aperture::Index),
        OptionalVector2Field("PositionOffset", &Aperture::PositionOffset),
    }, {}, {}};
    return table;
}

} // namespace
} // namespace detail

void WriteInstrumentSection(Tree& root, const MetadataLib::InstrumentSection& instrument)
{
    detail::WriteOptionalSection(root, "Instrument", detail::InstrumentTable(), instrument);
}

void ReadInstrumentSection(const Tree& root, MetadataLib::InstrumentSection& instrument)
{
    detail::ReadOptionalSection(root, "Instrument", detail::InstrumentTable(), instrument);
}

void WriteOpticsSection(Tree& root, const MetadataLib::OpticsSection& optics)
{
    detail::WriteOptionalSection(root, "Optics", detail::OpticsTable(), optics);
}

void ReadOpticsSection(const Tree& root, MetadataLib::OpticsSection& optics)
{
    detail::ReadOptionalSection(root, "Optics", detail::OpticsTable(), optics);
}

Tree WriteApertures(const std::vector<MetadataLib::Aperture>& apertures)
{
    Tree node;
    for (const auto& aperture : apertures)
        node.add_child("Aperture", WriteAperture(aperture));
    return node;
}

void ReadApertures(const Tree& aperturesNode, std::vector<MetadataLib::Aperture>& apertures)
{
    detail::ForEachListEntry(aperturesNode, [&](const Tree& entry) {
        MetadataLib::Aperture aperture;
        ReadAperture(entry, aperture);
        apertures.push_back(std::move(aperture));
    });
}

Tree WriteAperture(const MetadataLib::Aperture& aperture)
{
    Tree node;
    detail::ApertureTable().Write(node, aperture, Xml);
    return node;
}

void ReadAperture(const Tree& apertureNode, MetadataLib::Aperture& aperture)
{
    detail::ApertureTable().Read(apertureNode, aperture, Xml);
}

} // namespace Qyr::Oskel::MetadataSerializer
