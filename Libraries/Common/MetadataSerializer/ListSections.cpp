// The list sections of the metadata document: the detectors with their shutters, the gas injection
// systems with their gases, and the custom properties.
#include "Diagnostics/LibraryTexts.h"
#include "MetadataSerializer/CustomPropertyText.h"
#include "MetadataSerializer/SectionFields.h"
#include "MetadataSerializer/Sections.h"
#include "StartupTables/StartupTables.h"
#include "Strings/StringConversion.h"

#include <memory>

namespace Qyr::Oskel::MetadataSerializer {

namespace detail {

template <>
struct EnumNames<MetadataLib::AnalyticalDetectorShutterState> {
    using E = MetadataLib::AnalyticalDetectorShutterState;
    static constexpr EnumRow<E> rows[] = {
        {"Unknown", E::Unknown}, {"Opening", E::Opening}, {"Closing", E::Closing},
        {"Opened", E::Opened},   {"Closed", E::Closed}};
};

template <>
struct EnumNames<MetadataLib::GasInjectionSystemNeedleState> {
    using E = MetadataLib::GasInjectionSystemNeedleState;
    static constexpr EnumRow<E> rows[] = {
        {"Offline", E::Offline},       {"Inserted", E::Inserted}, {"Retracted", E::Retracted},
        {"Inserting", E::Inserting},   {"Retracting", E::Retracting}, {"Error", E::Error},
        {"MaskOnline", E::MaskOnline}, {"Venting", E::Venting},   {"Unknown", E::Unknown}};
};

namespace {

using MetadataLib::AnalyticalDetector;
using MetadataLib::Detector;
using MetadataLib::Gas;
using MetadataLib::GasInjectionSystem;
using MetadataLib::ImagingDetector;
using MetadataLib::ScanningDetector;

const SectionTable<Detector>& DetectorBaseTable()
{
    static const SectionTable<Detector> table{{
        StringField("DetectorName", &Detector::DetectorName),
        OptionalStringField("DetectorType", &Detector::DetectorType),
        OptionalBoolField("Inserted", &Detector::Inserted),
        OptionalBoolField("Enabled", &Detector::Enabled),
    }, {}, {}};
    return table;
}

const SectionTable<AnalyticalDetector>& AnalyticalDetectorTable()
{
    using A = AnalyticalDetector;
    static const SectionTable<A> table{{
        OptionalDoubleField("MixContribution", &A::MixContribution),
        OptionalDoubleField("ElevationAngle", &A::ElevationAngle),
        OptionalDoubleField("AzimuthAngle", &A::AzimuthAngle),
        OptionalDoubleField("CollectionAngle", &A::CollectionAngle),
        OptionalDoubleField("Dispersion", &A::Dispersion),
        OptionalDoubleField("PulseProcessTime", &A::PulseProcessTime),
        OptionalDoubleField("RealTime", &A::RealTime),
        OptionalDoubleField("LiveTime", &A::LiveTime),
        OptionalDoubleField("InputCountRate", &A::InputCountRate),
        OptionalDoubleField("OutputCountRate", &A::OutputCountRate),
        EnumField("ShutterState", &A::ShutterState),
        OptionalDoubleField("OffsetEnergy", &A::OffsetEnergy),
        OptionalDoubleField("ElectronicsNoise", &A::ElectronicsNoise),
        OptionalLongField("BeginEnergy", &A::BeginEnergy),
    }, {}, {}};
    return table;
}

// "Binning" is an integer pair "X", "Y" (width, height), always written and required.
Field<ImagingDetector> BinningField()
{
    Field<ImagingDetector> field;
    field.name = "Binning";
    field.write = [](Tree& node, const ImagingDetector& d, SerializeType) {
        AddXYInt(node, "Binning", {d.Binning.Width, d.Binning.Height});
    };
    field.read = [](const Tree& node, ImagingDetector& d, SerializeType) {
        const auto [x, y] = GetXYInt(node, "Binning");
        d.Binning = {x, y};
    };
    field.hasContent = [](const ImagingDetector&) { return true; };
    return field;
}

Field<ImagingDetector> ShuttersField()
{
    Field<ImagingDetector> field;
    field.name = "Shutters";
    field.write = [](Tree& node, const ImagingDetector& d, SerializeType type) { WriteShutters(node, d.Shutters, type); };
    field.read = [](const Tree& node, ImagingDetector& d, SerializeType type) { ReadShutters(d.Shutters, node, type); };
    field.hasContent = [](const ImagingDetector& d) { return !d.Shutters.empty(); };
    return field;
}

// Record order; the shutters are written last, after the correction type, the scintillator pixel
// size and the post-magnification.
const SectionTable<ImagingDetector>& ImagingDetectorTable()
{
    using I = ImagingDetector;
    static const SectionTable<I> table{{
        NonEmptyStringField("ExposureMode", &I::ExposureMode),
        OptionalDoubleField("Gain", &I::Gain),
        BinningField(),
        RectangleIntField("ReadoutArea", &I::ReadoutArea),
        DoubleField("ExposureTime", &I::ExposureTime),
        OptionalDoubleField("ExposureTime2", &I::ExposureTime2),
        OptionalDoubleField("PreExposureTime", &I::PreExposureTime),
        OptionalDoubleField("PreExposurePauseTime", &I::PreExposurePauseTime),
        ShuttersField(),
        EnumField("DarkGainCorrectionType", &I::DarkGainCorrectionType),
        OptionalVector2Field("ScintillatorPixelSize", &I::ScintillatorPixelSize),
        OptionalDoubleField("PostMagnification", &I::PostMagnification),
    }, SectionTable<I>::OrderFromPositions({1, 2, 3, 4, 5, 6, 7, 8, 12, 9, 10, 11}), {}};
    return table;
}

const SectionTable<ScanningDetector>& ScanningDetectorTable()
{
    using S = ScanningDetector;
    static const SectionTable<S> table{{
        OptionalDoubleField("MixContribution", &S::MixContribution),
        OptionalStringField("Signal", &S::Signal),
        OptionalStringField("Segments", &S::Segments),
        OptionalDoubleField("Gain", &S::Gain),
        OptionalDoubleField("Offset", &S::Offset),
        OptionalDoubleField("EnhancedGain", &S::EnhancedGain),
        OptionalDoubleField("ContrastNormalized", &S::ContrastNormalized),
        OptionalDoubleField("BrightnessNormalized", &S::BrightnessNormalized),
        OptionalDoubleField("GridVoltage", &S::GridVoltage),
        OptionalDoubleField("SuctionTubeVoltage", &S::SuctionTubeVoltage),
        OptionalDoubleField("FrontEndVoltage", &S::FrontEndVoltage),
        OptionalDoubleField("ConvertorElectrodeVoltage", &S::ConvertorElectrodeVoltage),
        OptionalDoubleField("ScintillatorVoltage", &S::ScintillatorVoltage),
        OptionalRangeField("CollectionAngleRange", &S::CollectionAngleRange),
    }, {}, {}};
    return table;
}

Field<GasInjectionSystem> GasesField()
{
    Field<GasInjectionSystem> field;
    field.name = "Gases";
    field.write = [](Tree& node, const GasInjectionSystem& system, SerializeType) {
        if (system.Gases.empty())
            return;
        Tree gases;
        for (const auto& gas : system.Gases)
            gases.add_child("Gas", WriteGas(gas));
        node.add_child("Gases", gases);
    };
    field.read = [](const Tree& node, GasInjectionSystem& system, SerializeType) {
        const auto gases = node.get_child_optional("Gases");
        if (!gases)
            return;
        ForEachListEntry(*gases, [&](const Tree& entry) {
            Gas gas;
            ReadGas(entry, gas);
            system.Gases.push_back(std::move(gas));
        });
    };
    field.hasContent = [](const GasInjectionSystem& system) { return !system.Gases.empty(); };
    return field;
}

const SectionTable<GasInjectionSystem>& GasInjectionSystemTable()
{
    using G = GasInjectionSystem;
    static const SectionTable<G> table{{
        OptionalIntField("PortNumber", &G::PortNumber),
        OptionalStringField("PortName", &G::PortName),
        OptionalBoolField("HeaterOn", &G::HeaterOn),
        OptionalBoolField("GasFlowOn", &G::GasFlowOn),
        EnumField("NeedleState", &G::NeedleState),
        OptionalDoubleField("NeedleTemperature", &G::NeedleTemperature),
        GasesField(),
    }, {}, {}};
    return table;
}

const SectionTable<Gas>& GasTable()
{
    static const SectionTable<Gas> table{{
        OptionalDoubleField("CrucibleTemperature", &Gas::CrucibleTemperature),
        StringField("GasType", &Gas::GasType),
    }, {}, {}};
    return table;
}

// The key of one of the four parts of a shutter or a custom property: an attribute in XML, a
// child element in JSON.
std::string ListEntryPartKey(const char* part, SerializeType type)
{
    return type == Xml ? std::string("<xmlattr>.") + part : std::string(part);
}

} // namespace
} // namespace detail

// ---- Detectors -------------------------------------------------------------------------------

Tree WriteDetectorBase(const MetadataLib::Detector& detector)
{
    Tree node;
    detail::DetectorBaseTable().Write(node, detector, Xml);
    return node;
}

void ReadDetectorBase(MetadataLib::Detector& detector, const Tree& node)
{
    detail::DetectorBaseTable().Read(node, detector, Xml);
}

Tree WriteAnalyticalDetector(const MetadataLib::AnalyticalDetector& detector)
{
    Tree node = WriteDetectorBase(detector);
    detail::AnalyticalDetectorTable().Write(node, detector, Xml);
    return node;
}

void ReadAnalyticalDetector(MetadataLib::AnalyticalDetector& detector, const Tree& node)
{
    ReadDetectorBase(detector, node);
    detail::AnalyticalDetectorTable().Read(node, detector, Xml);
}

Tree WriteImagingDetector(const MetadataLib::ImagingDetector& detector, SerializeType serializeType)
{
    Tree node = WriteDetectorBase(detector);
    detail::ImagingDetectorTable().Write(node, detector, serializeType);
    return node;
}

void ReadImagingDetector(MetadataLib::ImagingDetector& detector, const Tree& node, SerializeType serializeType)
{
    ReadDetectorBase(detector, node);
    detail::ImagingDetectorTable().Read(node, detector, serializeType);
}

Tree WriteScanningDetector(const MetadataLib::ScanningDetector& detector)
{
    Tree node = WriteDetectorBase(detector);
    detail::ScanningDetectorTable().Write(node, detector, Xml);
    return node;
}

void ReadScanningDetector(MetadataLib::ScanningDetector& detector, const Tree& node)
{
    ReadDetectorBase(detector, node);
    detail::ScanningDetectorTable().Read(node, detector, Xml);
}

Tree WriteShutter(const MetadataLib::ImagingDetectorShutter& shutter, SerializeType serializeType)
{
    Tree node;
    AddStdString(node, detail::ListEntryPartKey("type", serializeType), shutter.Type);
    AddStdString(node, detail::ListEntryPartKey("position", serializeType), shutter.Position);
    return node;
}

void ReadShutter(MetadataLib::ImagingDetectorShutter& shutter, const Tree& node, SerializeType serializeType)
{
    shutter.Type = GetStdString(node, detail::ListEntryPartKey("type", serializeType));
    shutter.Position = GetStdString(node, detail::ListEntryPartKey("position", serializeType));
}

void WriteShutters(Tree& node, const std::vector<MetadataLib::ImagingDetectorShutter>& shutters,
                   SerializeType serializeType)
{
    if (shutters.empty())
        return;
    Tree list;
    for (const auto& shutter : shutters)
        list.add_child("Shutter", WriteShutter(shutter, serializeType));
    node.add_child("Shutters", list);
}

void ReadShutters(std::vector<MetadataLib::ImagingDetectorShutter>& shutters, const Tree& node,
                  SerializeType serializeType)
{
    const auto list = node.get_child_optional("Shutters");
    if (!list)
        return;
    detail::ForEachListEntry(*list, [&](const Tree& entry) {
        MetadataLib::ImagingDetectorShutter shutter;
        ReadShutter(shutter, entry, serializeType);
        shutters.push_back(std::move(shutter));
    });
}

void WriteDetectorsSection(Tree& root, const std::vector<std::unique_ptr<MetadataLib::Detector>>& detectors,
                           SerializeType serializeType)
{
    Tree list;
    bool any = false;
    for (const auto& entry : detectors) {
        const MetadataLib::Detector* detector = entry.get();
        if (!detector)
            continue;   // the record allows empty entries; they have nothing to write
        const std::string& type = Exception::CheckedValue(detector->DetectorType);
        Tree node;
        if (const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector))
            node = WriteAnalyticalDetector(*analytical);
        else if (const auto* imaging = dynamic_cast<const MetadataLib::ImagingDetector*>(detector))
            node = WriteImagingDetector(*imaging, serializeType);
        else if (const auto* scanning = dynamic_cast<const MetadataLib::ScanningDetector*>(detector))
            node = WriteScanningDetector(*scanning);
        else
            node = WriteDetectorBase(*detector);
        // The element name never holds a path separator: a type that is not a plain XML name is
        // written under "Detector", and the reader takes the kind from "DetectorType".
        list.add_child(Tree::path_type(detail::DetectorElementName(type), '\0'), node);
        any = true;
    }
    if (any)
        root.add_child("Detectors", list);
}

void ReadDetectorsSection(std::vector<std::unique_ptr<MetadataLib::Detector>>& detectors, const Tree& root,
                          SerializeType serializeType)
{
    const auto list = root.get_child_optional("Detectors");
    if (!list)
        return;
    detail::ForEachListEntry(*list, [&](const Tree& entry) {
        MetadataLib::Detector plain;
        ReadDetectorBase(plain, entry);
        const std::string& type = Exception::CheckedValue(plain.DetectorType);
        if (type == "AnalyticalDetector") {
            auto detector = std::make_unique<MetadataLib::AnalyticalDetector>();
            ReadAnalyticalDetector(*detector, entry);
            detectors.push_back(std::move(detector));
        }
        else if (type == "ImagingDetector") {
            auto detector = std::make_unique<MetadataLib::ImagingDetector>();
            ReadImagingDetector(*detector, entry, serializeType);
            detectors.push_back(std::move(detector));
        }
        else if (type == "ScanningDetector") {
            auto detector = std::make_unique<MetadataLib::ScanningDetector>();
            ReadScanningDetector(*detector, entry);
            detectors.push_back(std::move(detector));
        }
        else {
            detectors.push_back(std::make_unique<MetadataLib::Detector>(std::move(plain)));
        }
    });
}

// ---- Gas injection systems -------------------------------------------------------------------

Tree WriteGas(const MetadataLib::Gas& gas)
{
    Tree node;
    detail::GasTable().Write(node, gas, Xml);
    return node;
}

void ReadGas(const Tree& gasNode, MetadataLib::Gas& gas)
{
    detail::GasTable().Read(gasNode, gas, Xml);
}

Tree WriteGasInjectionSystem(const MetadataLib::GasInjectionSystem& system)
{
    Tree node;
    detail::GasInjectionSystemTable().Write(node, system, Xml);
    return node;
}

void ReadGasInjectionSystem(const Tree& systemNode, MetadataLib::GasInjectionSystem& system)
{
    detail::GasInjectionSystemTable().Read(systemNode, system, Xml);
}

void WriteGasInjectionSystemsSection(Tree& root, const std::vector<MetadataLib::GasInjectionSystem>& systems)
{
    if (systems.empty())
        return;
    Tree list;
    for (const auto& system : systems)
        list.add_child("Gis", WriteGasInjectionSystem(system));
    root.add_child("GasInjectionSystems", list);
}

void ReadGasInjectionSystemsSection(const Tree& root, std::vector<MetadataLib::GasInjectionSystem>& systems)
{
    const auto list = root.get_child_optional("GasInjectionSystems");
    if (!list)
        return;
    detail::ForEachListEntry(*list, [&](const Tree& entry) {
        MetadataLib::GasInjectionSystem system;
        ReadGasInjectionSystem(entry, system);
        systems.push_back(std::move(system));
    });
}

// ---- Custom properties -----------------------------------------------------------------------

void WriteCustomPropertiesSection(Tree& root, const MetadataLib::CustomPropertyMap& customProperties,
                                  SerializeType serializeType)
{
    if (customProperties.empty())
        return;
    Tree list;
    for (const auto& [name, value] : customProperties) {
        Tree& entry = list.add_child("CustomProperty", Tree());
        const std::size_t kind = value.index();
        AddStdString(entry, detail::ListEntryPartKey("name", serializeType), Conversion::String::ToUtf8(name));
        AddStdString(entry, detail::ListEntryPartKey("value", serializeType), CustomPropertyValueToText(value));
        AddStdString(entry, detail::ListEntryPartKey("type", serializeType), CustomPropertyTypeName(kind));
        AddStdString(entry, detail::ListEntryPartKey("rawdatatype", serializeType), StartupTables::CustomPropertyRawTypeNames.at(kind));
    }
    root.add_child("CustomPropertyGroup.CustomProperties", list);
}

void ReadCustomPropertiesSection(MetadataLib::CustomPropertyMap& customProperties, const Tree& root,
                                 SerializeType serializeType)
{
    const auto group = root.get_child_optional("CustomPropertyGroup");
    if (!group)
        return;
    customProperties.clear();
    detail::ForEachListEntry(group->get_child("CustomProperties"), [&](const Tree& entry) {
        const std::string name = GetStdString(entry, detail::ListEntryPartKey("name", serializeType));
        const std::string value = GetStdString(entry, detail::ListEntryPartKey("value", serializeType));
        const std::string type = GetStdString(entry, detail::ListEntryPartKey("type", serializeType));
        customProperties.insert_or_assign(Conversion::String::FromUtf8(name),
                                          CustomPropertyValueFromText<MetadataLib::CustomPropertyValue>(type, value));
    });
}

} // namespace Qyr::Oskel::MetadataSerializer
