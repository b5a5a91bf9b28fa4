// The metadata object of the acquisition pipeline, read field by field into an image's metadata
// record. Each section and item is read from one table (field, kind, getter position): the kind
// follows from the field's type, the position from the field's place in the table, with the shift
// after a read-only collection computed once, in GetterMethod.
#include "Qyr/Prismo/Infra/KelvoAccess/MetadataConversion.h"

#include "ComSlots.h"

#include "ComErrors/ComCallHelpers.h"
#include "ComErrors/HResultException.h"

#include <MetadataLib/MetadataLib.h>

#include <atlbase.h>
#include <oleauto.h>
#include <setupapi.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace Qyr::Prismo::Infra::KelvoAccess {

namespace MetadataReading {

using ObjectRef = ATL::CComPtr<IUnknown>;
template <typename T>
using Vector2 = Types::Vector2<T>;

// ---- plain values ----

void ReadValue(IUnknown* object, int method, std::string& target)
{
    // The getter hands over a string that the caller owns, so it is copied into the target and
    // then freed. SysFreeString accepts null.
    BSTR text = nullptr;
    ComSlots::Get(object, method, text);
    target = Qyr::BstrToString(text);
    ::SysFreeString(text);
}

void ReadValue(IUnknown* object, int method, double& target)
{
    ComSlots::Get(object, method, target);
}

void ReadValue(IUnknown* object, int method, std::int32_t& target)
{
    // LONG and std::int32_t are different types of the same 32-bit width on Windows, so the getter
    // fills a LONG and the assignment loses nothing.
    LONG value = 0;
    ComSlots::Get(object, method, value);
    target = value;
}

// A VARIANT_BOOL is true only at -1 (VARIANT_TRUE).
void ReadValue(IUnknown* object, int method, bool& target)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    ComSlots::Get(object, method, value);
    target = value == VARIANT_TRUE;
}

void ReadValue(IUnknown* object, int method, Types::TimePoint& target)
{
    // DATE is a plain double, so only the target's type tells a date field from a number field. A
    // field declared as double would receive the raw day count instead of a time point.
    DATE value = 0;
    ComSlots::Get(object, method, value);
    target = ToTimePoint(value);
}

void ReadValue(IUnknown* object, int method, Types::Uuid& target)
{
    GUID value{};
    ComSlots::Get(object, method, value);
    // Guards the raw copy below: if the two sizes ever differed, memcpy would run past the target
    // or leave part of it unset.
    static_assert(sizeof(value) == sizeof(target.Bytes));
    // Copies the memory image, so the first three GUID fields keep the machine's little-endian
    // order: a Data1 of 0x00112233 is stored as the bytes 33 22 11 00.
    std::memcpy(target.Bytes.data(), &value, sizeof(value));
}

// The checking function is a template argument, so each enumeration overload below is one line
// naming its checker. Check throws for a number outside its range, and the target then keeps its
// old value.
template <typename E, E (*Check)(std::int32_t)>
void ReadEnumeration(IUnknown* object, int method, E& target)
{
    LONG value = 0;
    ComSlots::Get(object, method, value);
    target = Check(value);
}

// One overload per enumeration ties the field's type to its checker. An enumeration field without
// such an overload does not compile. New overloads belong above the templates that call ReadValue,
// since names are looked up where those templates are written.
void ReadValue(IUnknown* object, int method, Types::OperatingMode& target)
{
    ReadEnumeration<Types::OperatingMode, &ToOperatingMode>(object, method, target);
}
void ReadValue(IUnknown* object, int method, Types::ProjectorMode& target)
{
    ReadEnumeration<Types::ProjectorMode, &ToProjectorMode>(object, method, target);
}
void ReadValue(IUnknown* object, int method, Types::ProbeMode& target)
{
    ReadEnumeration<Types::ProbeMode, &ToProbeMode>(object, method, target);
}
void ReadValue(IUnknown* object, int method, Types::DarkGainCorrectionType& target)
{
    ReadEnumeration<Types::DarkGainCorrectionType, &ToDarkGainCorrectionType>(object, method, target);
}
void ReadValue(IUnknown* object, int method, Types::ShutterState& target)
{
    ReadEnumeration<Types::ShutterState, &ToShutterState>(object, method, target);
}
void ReadValue(IUnknown* object, int method, Types::NeedleState& target)
{
    ReadEnumeration<Types::NeedleState, &ToNeedleState>(object, method, target);
}

// ---- value objects: components at the 1st, 3rd, 5th ... methods ----

template <typename T>
void ReadComponents(IUnknown* value, std::array<T*, 2> components)
{
    // Each component is a read-write property taking two places, getter then setter, so index 0 is
    // read at method 1 and index 1 at method 3.
    for (std::size_t i = 0; i < components.size(); ++i)
        ReadValue(value, static_cast<int>(2 * i + 1), *components[i]);
}

// The template argument is spelled out because a braced list gives the compiler nothing to deduce
// it from.
void ReadComponents(IUnknown* value, Vector2<double>& target) { ReadComponents<double>(value, {&target.x, &target.y}); }
template <typename T>
void ReadComponents(IUnknown* value, Types::Size2D<T>& target)
{
    ReadComponents<T>(value, {&target.X, &target.Y});
}
void ReadComponents(IUnknown* value, Types::Range<double>& target) { ReadComponents<double>(value, {&target.Begin, &target.End}); }

void ReadComponents(IUnknown* value, Types::Vector3<double>& target)
{
    // The same odd positions as in the two-component form, written out for three: X at 1, Y at 3,
    // Z at 5.
    ReadValue(value, 1, target.X);
    ReadValue(value, 3, target.Y);
    ReadValue(value, 5, target.Z);
}

// Read in the order 3rd, 5th, 7th, 1st method; stored as first to fourth component.
template <typename T>
void ReadComponents(IUnknown* value, Types::Rectangle<T>& target)
{
    // By position the object holds Left at 1, Top at 3, Right at 5 and Bottom at 7. Each call
    // names its own member, so the pairs of number and member matter here, not the order of the
    // calls.
    ReadValue(value, 3, target.Top);
    ReadValue(value, 5, target.Right);
    ReadValue(value, 7, target.Bottom);
    ReadValue(value, 1, target.Left);
}

void ReadComponents(IUnknown* value, Types::TransformMatrix& target)
{
    // Listed row by row, matching the getters: A11, A12 and A13 at methods 1, 3 and 5, then A21,
    // A22 and A23 at 7, 9 and 11. Reordering the list would put values in the wrong cells without
    // any error.
    double* const components[] = {&target.A11, &target.A12, &target.A13, &target.A21, &target.A22, &target.A23};
    for (int i = 0; i < 6; ++i)
        ReadValue(value, 2 * i + 1, *components[i]);
}

// True for a type that has a ReadComponents overload. It keeps the general ReadValue below away
// from strings, numbers and enumerations, which have overloads of their own. A new value type
// needs its ReadComponents declared above this point.
template <typename T>
concept ValueObject = requires(IUnknown* value, T& target) { ReadComponents(value, target); };

// A value object handed out by a getter; a null object leaves the components as they are.
template <ValueObject T>
void ReadValue(IUnknown* object, int method, T& target)
{
    // The smart pointer releases the value object on every way out, including an exception from
    // one of the components.
    ObjectRef value;
    ComSlots::Get(object, method, value);
    if (value)
        ReadComponents(value.p, target);
}

// An optional field: the optional-value object, its presence (1st method); only at -1 the value
// (2nd method). A null optional object leaves the field empty.
template <typename T>
void ReadValue(IUnknown* object, int method, std::optional<T>& target)
{
    ObjectRef optional;
    ComSlots::Get(object, method, optional);
    if (!optional)
        return;
    VARIANT_BOOL present = VARIANT_FALSE;
    // Presence and value sit at neighbouring places, 1 and 2, without the gap for a setter that
    // other properties have.
    ComSlots::Get(optional.p, 1, present);
    if (present != VARIANT_TRUE)
        return;
    // Read into a local first, so the field becomes non-empty only after the whole value has been
    // read. If the value is present but its object is null, the field ends up holding a default T,
    // not empty.
    T value{};
    ReadValue(optional.p, 2, value);
    target = std::move(value);
}

// ---- collections: count (1st method), item by zero-based index (2nd) ----

template <typename Item, typename ReadItem>
void ReadCollection(IUnknown* collection, std::vector<Item>& items, ReadItem readItem)
{
    if (!collection)
        return;
    // Asked once before the loop; a count of zero or less reads nothing.
    LONG count = 0;
    ComSlots::Get(collection, 1, count);
    for (LONG index = 0; index < count; ++index) {
        // Declared inside the loop, so each item starts from an empty reference and is released
        // before the next one is fetched.
        ObjectRef item;
        ComSlots::GetItem(collection, index, item);
        // Null items are dropped without a placeholder: a collection of item, null, item gives two
        // entries, so positions in the vector need not match the collection's indexes.
        if (!item)
            continue;
        // Each item is completed before it is appended, so an item whose reading throws is never
        // in the vector. Entries already there are kept, as nothing clears the vector first.
        Item value{};
        readItem(value, item.p);
        items.push_back(std::move(value));
    }
}

// ---- field tables ----

template <typename S>
struct FieldEntry {
    // One plain function signature for every field, whatever its type, so that a record's
    // different fields fit in one array. The method number is passed in because it is known only
    // after Layout has seen the whole table.
    void (*read)(IUnknown* object, int method, S& record);
    bool collection = false;
};

// Two parallel arrays: fields[i] is read at methods[i].
template <typename S, std::size_t N>
struct FieldTable {
    std::array<FieldEntry<S>, N> fields{};
    std::array<int, N> methods{};
};

// The fields in property order from `firstProperty` on; an object has at most one read-only
// collection, after which every getter moves one place forward.
template <typename S, std::size_t N>
constexpr FieldTable<S, N> Layout(const FieldEntry<S> (&fields)[N], int firstProperty = 1)
{
    // The first pass finds the property number of the collection, with 0 meaning none. It must
    // finish before the second pass, which needs that number for every field. With more than one
    // collection it would keep only the last, so the limit of one is a precondition.
    FieldTable<S, N> table{};
    int collection = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].collection)
            collection = firstProperty + static_cast<int>(i);
    for (std::size_t i = 0; i < N; ++i) {
        table.fields[i] = fields[i];
        // In the optics table the collection is property 50. Property 49 is read at 2 * 49 - 1 =
        // 97 and the collection at 99. It has no setter, so property 51 is at 100 instead of 101,
        // and every later getter is also one lower than the plain odd number.
        table.methods[i] = GetterMethod(firstProperty + static_cast<int>(i), collection);
    }
    return table;
}

template <typename S, std::size_t N>
void ReadFields(const FieldTable<S, N>& table, IUnknown* object, S& record)
{
    // Reads in table order. If a field throws, the fields before it are already written and the
    // rest keep their previous values.
    for (std::size_t i = 0; i < N; ++i)
        table.fields[i].read(object, table.methods[i], record);
}

// Left undefined on purpose of use: only the specialisation for pointers to data members exists,
// so any other template argument fails to compile.
template <typename M>
struct MemberOf;
// Takes the record type out of the member pointer's type, so a table entry names the member alone
// and its record follows.
template <typename S, typename V>
struct MemberOf<V S::*> {
    using Record = S;
};

template <auto Member>
void ReadMember(IUnknown* object, int method, typename MemberOf<decltype(Member)>::Record& record)
{
    // The member's own type selects the ReadValue overload, which is how a table line needs no
    // mention of its kind. Changing a member's type in the record therefore changes how it is read
    // from the object.
    ReadValue(object, method, record.*Member);
}

// Makes a plain table entry. Each member gets its own instance of ReadMember, whose address is a
// compile-time constant, so the tables can be constexpr.
template <auto Member>
constexpr FieldEntry<typename MemberOf<decltype(Member)>::Record> Field()
{
    return {&ReadMember<Member>, false};
}

template <auto Member, auto ReadItem>
void ReadListMember(IUnknown* object, int method, typename MemberOf<decltype(Member)>::Record& record)
{
    // Fetches the collection object, then lets ReadCollection append its items. A null collection
    // adds nothing.
    ObjectRef collection;
    ComSlots::Get(object, method, collection);
    ReadCollection(collection.p, record.*Member, ReadItem);
}

template <auto Member, auto ReadItem>
constexpr FieldEntry<typename MemberOf<decltype(Member)>::Record> List()
{
    // The true flag is what makes Layout shift the getters after this entry. A list entered as
    // false would leave every later field one place off.
    return {&ReadListMember<Member, ReadItem>, true};
}

// Declared early because the imaging detector's table takes its address, while its body needs the
// shutter layout that is built only after the tables.
void ReadShutter(Types::Shutter& shutter, IUnknown* item);

using namespace Qyr::Tem::Kelvo::Types;

// The place in the list is the property number: Text1 is property 1 at method 1, and the
// thirteenth entry, ApplicationComputerName, is at method 25. Inserting, removing or swapping
// lines changes which getter every affected field uses. The assertions below do not cover this
// table, so such a slip would still compile.
constexpr FieldEntry<Core> kCoreFields[] = {
    Field<&Core::Text1>(), Field<&Core::Text2>(), Field<&Core::Guid>(), Field<&Core::ParentGuid>(),
    Field<&Core::Md5Checksum>(), Field<&Core::PrivateChecksum>(), Field<&Core::FileName>(),
    Field<&Core::FileDatetime>(), Field<&Core::UserID>(), Field<&Core::Comment>(), Field<&Core::ApplicationSoftware>(),
    Field<&Core::ApplicationSoftwareVersion>(), Field<&Core::ApplicationComputerName>(),
};

// Nine properties without a collection, read at the odd methods 1 to 17.
constexpr FieldEntry<Instrument> kInstrumentFields[] = {
    Field<&Instrument::AcquisitionServer>(), Field<&Instrument::AcquisitionServerVersion>(),
    Field<&Instrument::ControlSoftware>(),   Field<&Instrument::ControlSoftwareVersion>(),
    Field<&Instrument::Manufacturer>(),      Field<&Instrument::InstrumentID>(),
    Field<&Instrument::InstrumentClass>(),   Field<&Instrument::InstrumentModel>(),
    Field<&Instrument::ComputerName>(),
};

// Six properties at methods 1 to 11. The date fields go through ToTimePoint because of their type,
// not because of anything written here.
constexpr FieldEntry<Acquisition> kAcquisitionFields[] = {
    Field<&Acquisition::AcquisitionStartDatetime>(), Field<&Acquisition::AcquisitionDatetime>(),
    Field<&Acquisition::AcquisitionID>(),            Field<&Acquisition::BeamType>(),
    Field<&Acquisition::ColumnType>(),               Field<&Acquisition::SourceType>(),
};

// Used once per item of the optics section's aperture collection, through ReadAperture. Its seven
// getters are at methods 1 to 13.
constexpr FieldEntry<Aperture> kApertureFields[] = {
    Field<&Aperture::Name>(), Field<&Aperture::Number>(),   Field<&Aperture::MechanismType>(),
    Field<&Aperture::Type>(), Field<&Aperture::Diameter>(), Field<&Aperture::Index>(),
    Field<&Aperture::PositionOffset>(),
};

// Sixty-six properties, with the aperture collection as number 50. A line added or removed above
// the collection moves every later getter by two, and the assertion on this table then stops the
// build; swapping two neighbours is not noticed.
constexpr FieldEntry<Optics> kOpticsFields[] = {
    Field<&Optics::GunLensSetting>(),
    Field<&Optics::WehneltBias>(),
    Field<&Optics::ExtractorVoltage>(),
    Field<&Optics::GunShiftRaw>(),
    Field<&Optics::GunTiltRaw>(),
    Field<&Optics::AccelerationVoltage>(),
    Field<&Optics::DecelerationVoltage>(),
    Field<&Optics::SpotIndex>(),
    Field<&Optics::SpotSize>(),
    Field<&Optics::C1LensIntensity>(),
    Field<&Optics::C2LensIntensity>(),
    Field<&Optics::C3LensIntensity>(),
    Field<&Optics::ObjectiveLensIntensity>(),
    Field<&Optics::IntermediateLensIntensity>(),
    Field<&Optics::DiffractionLensIntensity>(),
    Field<&Optics::Projector1LensIntensity>(),
    Field<&Optics::Projector2LensIntensity>(),
    Field<&Optics::LorentzLensIntensity>(),
    Field<&Optics::MiniCondenserLensIntensity>(),
    Field<&Optics::EmissionCurrent>(),
    Field<&Optics::BeamCurrent>(),
    Field<&Optics::BeamCurrentSelected>(),
    Field<&Optics::BeamDiameter>(),
    Field<&Optics::BeamConvergence>(),
    Field<&Optics::ScreenCurrent>(),
    Field<&Optics::LastMeasuredScreenCurrent>(),
    Field<&Optics::IlluminationOn>(),
    Field<&Optics::IlluminationType>(),
    Field<&Optics::IlluminationIntensityNormalized>(),
    Field<&Optics::FullScanFieldOfView>(),
    Field<&Optics::ScanFieldOfView>(),
    Field<&Optics::WorkingDistance>(),
    Field<&Optics::EucentricWorkingDistance>(),
    Field<&Optics::BeamTilt>(),
    Field<&Optics::ImageShift>(),
    Field<&Optics::BeamShift>(),
    Field<&Optics::SampleTiltCorrectionOn>(),
    Field<&Optics::SamplePreTiltAngle>(),
    Field<&Optics::StigmatorRaw>(),
    Field<&Optics::GunStigmatorRaw>(),
    Field<&Optics::CondenserStigmatorRaw>(),
    Field<&Optics::ObjectiveStigmatorRaw>(),
    Field<&Optics::DiffractionStigmatorRaw>(),
    Field<&Optics::SphericalAberration>(),
    Field<&Optics::Focus>(),
    Field<&Optics::STEMFocus>(),
    Field<&Optics::Defocus>(),
    Field<&Optics::NominalMagnification>(),
    Field<&Optics::HighMagnificationMode>(),
    List<&Optics::Apertures, &ReadAperture>(),
    Field<&Optics::OperatingMode>(),
    Field<&Optics::TEMOperatingSubMode>(),
    Field<&Optics::OpticalMode>(),
    Field<&Optics::ProjectorMode>(),
    Field<&Optics::EFTEMOn>(),
    Field<&Optics::ObjectiveLensMode>(),
    Field<&Optics::IlluminationMode>(),
    Field<&Optics::ProbeMode>(),
    Field<&Optics::CameraLength>(),
    Field<&Optics::DiffractionFocus>(),
    Field<&Optics::CrossOverOn>(),
    Field<&Optics::FibL0Voltage>(),
    Field<&Optics::FibL1Voltage>(),
    Field<&Optics::FibL2Voltage>(),
    Field<&Optics::FibSteering>(),
    Field<&Optics::GunFilamentSetting>(),
};

// Seven properties at methods 1 to 13, with no collection and so no shift.
constexpr FieldEntry<EnergyFilterSettings> kEnergyFilterFields[] = {
    Field<&EnergyFilterSettings::AccelerationVoltageOffset>(),   Field<&EnergyFilterSettings::DriftTubeVoltage>(),
    Field<&EnergyFilterSettings::EnergyShift>(),                 Field<&EnergyFilterSettings::EnergySelectionSlitWidth>(),
    Field<&EnergyFilterSettings::EnergySelectionSlitInserted>(), Field<&EnergyFilterSettings::EntranceApertureDiameter>(),
    Field<&EnergyFilterSettings::EntranceApertureType>(),
};

constexpr FieldEntry<StageSettings> kStageFields[] = {
    Field<&StageSettings::StagePosition>(), Field<&StageSettings::AlphaTilt>(),  Field<&StageSettings::BetaTilt>(),
    Field<&StageSettings::Rotation>(),      Field<&StageSettings::HolderType>(), Field<&StageSettings::HolderTemperature>(),
    Field<&StageSettings::SampleLoader>(),
};

// Ten properties, the last one, ScanRotation, at method 19.
constexpr FieldEntry<ScanSettings> kScanFields[] = {
    Field<&ScanSettings::DwellTime>(),       Field<&ScanSettings::ScanSize>(),
    Field<&ScanSettings::ScanArea>(),        Field<&ScanSettings::MainsLockOn>(),
    Field<&ScanSettings::LineTime>(),        Field<&ScanSettings::LineIntegrationCount>(),
    Field<&ScanSettings::LineInterlacing>(), Field<&ScanSettings::FrameTime>(),
    Field<&ScanSettings::AcquisitionTime>(), Field<&ScanSettings::ScanRotation>(),
};

constexpr FieldEntry<VacuumProperties> kVacuumFields[] = {
    Field<&VacuumProperties::SamplePressure>(),         Field<&VacuumProperties::VacuumMode>(),
    Field<&VacuumProperties::ElectronSourcePressure>(), Field<&VacuumProperties::IonSourcePressure>(),
    Field<&VacuumProperties::ElectronColumnPressure>(), Field<&VacuumProperties::IonColumnPressure>(),
    Field<&VacuumProperties::ProjectionChamberPressure>(),
};

// Thirty-four properties and no collection, so the plain rule holds to the end: ImageSize, the
// third, is read at method 5 and AcquisitionArea, the last, at method 67.
constexpr FieldEntry<BinaryResult> kBinaryResultFields[] = {
    Field<&BinaryResult::AcquisitionUnit>(),
    Field<&BinaryResult::CompositionType>(),
    Field<&BinaryResult::ImageSize>(),
    Field<&BinaryResult::DetectorIndex>(),
    Field<&BinaryResult::Detector>(),
    Field<&BinaryResult::FilterType>(),
    Field<&BinaryResult::RecursiveFilterCoefficient>(),
    Field<&BinaryResult::FilterFrameCount>(),
    Field<&BinaryResult::PixelSize>(),
    Field<&BinaryResult::PixelUnitX>(),
    Field<&BinaryResult::PixelUnitY>(),
    Field<&BinaryResult::PixelUnitPrefixPowerX>(),
    Field<&BinaryResult::PixelUnitPrefixPowerY>(),
    Field<&BinaryResult::Offset>(),
    Field<&BinaryResult::IntensityScale>(),
    Field<&BinaryResult::IntensityScaleUnit>(),
    Field<&BinaryResult::IntensityScaleUnitPrefixPower>(),
    Field<&BinaryResult::IntensityOffset>(),
    Field<&BinaryResult::BlackLevel>(),
    Field<&BinaryResult::WhiteLevel>(),
    Field<&BinaryResult::Gamma>(),
    Field<&BinaryResult::Sigma>(),
    Field<&BinaryResult::Encoding>(),
    Field<&BinaryResult::BitsPerPixel>(),
    Field<&BinaryResult::PixelValueMaximum>(),
    Field<&BinaryResult::PixelValueMinimum>(),
    Field<&BinaryResult::PixelValueMean>(),
    Field<&BinaryResult::PixelValueStandardDeviation>(),
    Field<&BinaryResult::Sharpness>(),
    Field<&BinaryResult::SharpnessAlgorithm>(),
    Field<&BinaryResult::DigitalContrast>(),
    Field<&BinaryResult::DigitalBrightness>(),
    Field<&BinaryResult::ReferenceTransformation>(),
    Field<&BinaryResult::AcquisitionArea>(),
};

constexpr FieldEntry<Sample> kSampleFields[] = {
    Field<&Sample::SampleGuid>(),      Field<&Sample::SampleID>(),           Field<&Sample::SampleDescription>(),
    Field<&Sample::SampleSessionID>(), Field<&Sample::RegionOfInterestID>(),
};

// The item layout for the Gases list below: the temperature at method 1 and the type at method 3.
constexpr FieldEntry<Gas> kGasFields[] = {Field<&Gas::CrucibleTemperature>(), Field<&Gas::GasType>()};

// The collection comes last, as property 7 at method 13, so its shift affects nothing yet. A
// property added after it would be read at 14, not 15.
constexpr FieldEntry<GasInjectionSystem> kGasInjectionSystemFields[] = {
    Field<&GasInjectionSystem::PortNumber>(),  Field<&GasInjectionSystem::PortName>(),
    Field<&GasInjectionSystem::HeaterOn>(),    Field<&GasInjectionSystem::GasFlowOn>(),
    Field<&GasInjectionSystem::NeedleState>(), Field<&GasInjectionSystem::NeedleTemperature>(),
    List<&GasInjectionSystem::Gases, &ReadGas>(),
};

constexpr FieldEntry<Shutter> kShutterFields[] = {Field<&Shutter::Type>(), Field<&Shutter::Position>()};

// The four properties shared by all detector kinds, at methods 1, 3, 5 and 7. ReadDetector reads
// them from the item before the kind's own fields are read.
constexpr FieldEntry<Detector> kDetectorFields[] = {
    Field<&Detector::DetectorName>(), Field<&Detector::DetectorType>(), Field<&Detector::Inserted>(),
    Field<&Detector::Enabled>(),
};

// A kind's own properties follow the four common ones.
constexpr int kFirstKindProperty = 5;

// Starts at property 5, so ExposureMode is read at method 9. Shutters is property 13 at method 25;
// the entries after it move down by one, with DarkGainCorrectionType at 26 and PostMagnification,
// property 16, at 30.
constexpr FieldEntry<ImagingDetector> kImagingDetectorFields[] = {
    Field<&ImagingDetector::ExposureMode>(),
    Field<&ImagingDetector::Gain>(),
    Field<&ImagingDetector::Binning>(),
    Field<&ImagingDetector::ReadoutArea>(),
    Field<&ImagingDetector::ExposureTime>(),
    Field<&ImagingDetector::ExposureTime2>(),
    Field<&ImagingDetector::PreExposureTime>(),
    Field<&ImagingDetector::PreExposurePauseTime>(),
    List<&ImagingDetector::Shutters, &ReadShutter>(),
    Field<&ImagingDetector::DarkGainCorrectionType>(),
    Field<&ImagingDetector::ScintillatorPixelSize>(),
    Field<&ImagingDetector::PostMagnification>(),
};

// Fourteen properties numbered 5 to 18, read at methods 9 to 35.
constexpr FieldEntry<AnalyticalDetector> kAnalyticalDetectorFields[] = {
    Field<&AnalyticalDetector::MixContribution>(), Field<&AnalyticalDetector::ElevationAngle>(),
    Field<&AnalyticalDetector::AzimuthAngle>(),    Field<&AnalyticalDetector::CollectionAngle>(),
    Field<&AnalyticalDetector::Dispersion>(),      Field<&AnalyticalDetector::PulseProcessTime>(),
    Field<&AnalyticalDetector::RealTime>(),        Field<&AnalyticalDetector::LiveTime>(),
    Field<&AnalyticalDetector::InputCountRate>(),  Field<&AnalyticalDetector::OutputCountRate>(),
    Field<&AnalyticalDetector::Size>(),            Field<&AnalyticalDetector::ShutterState>(),
    Field<&AnalyticalDetector::OffsetEnergy>(),    Field<&AnalyticalDetector::ElectronicsNoise>(),
};

// Also numbered 5 to 18 and read at methods 9 to 35. The numbers match the analytical table's but
// belong to another interface, so the two tables must not be exchanged.
constexpr FieldEntry<ScanningDetector> kScanningDetectorFields[] = {
    Field<&ScanningDetector::MixContribution>(),      Field<&ScanningDetector::Signal>(),
    Field<&ScanningDetector::Segments>(),             Field<&ScanningDetector::Gain>(),
    Field<&ScanningDetector::Offset>(),               Field<&ScanningDetector::EnhancedGain>(),
    Field<&ScanningDetector::ContrastNormalized>(),   Field<&ScanningDetector::BrightnessNormalized>(),
    Field<&ScanningDetector::GridVoltage>(),          Field<&ScanningDetector::SuctionTubeVoltage>(),
    Field<&ScanningDetector::FrontEndVoltage>(),      Field<&ScanningDetector::ConvertorElectrodeVoltage>(),
    Field<&ScanningDetector::ScintillatorVoltage>(),  Field<&ScanningDetector::CollectionAngleRange>(),
};

// The layouts are worked out at compile time, which lets the assertions below check method numbers
// during the build and leaves nothing to initialise at start-up.
constexpr auto kCore = Layout(kCoreFields);
constexpr auto kInstrument = Layout(kInstrumentFields);
constexpr auto kAcquisition = Layout(kAcquisitionFields);
constexpr auto kAperture = Layout(kApertureFields);
constexpr auto kOptics = Layout(kOpticsFields);
constexpr auto kEnergyFilter = Layout(kEnergyFilterFields);
constexpr auto kStage = Layout(kStageFields);
constexpr auto kScan = Layout(kScanFields);
constexpr auto kVacuum = Layout(kVacuumFields);
constexpr auto kBinaryResult = Layout(kBinaryResultFields);
constexpr auto kSample = Layout(kSampleFields);
constexpr auto kGas = Layout(kGasFields);
constexpr auto kGasInjectionSystem = Layout(kGasInjectionSystemFields);
constexpr auto kShutter = Layout(kShutterFields);
constexpr auto kDetector = Layout(kDetectorFields);
// The second argument moves the numbering past the common properties. Without it the first field
// would be read at method 1, which belongs to the detector's name.
constexpr auto kImagingDetector = Layout(kImagingDetectorFields, kFirstKindProperty);
constexpr auto kAnalyticalDetector = Layout(kAnalyticalDetectorFields, kFirstKindProperty);
constexpr auto kScanningDetector = Layout(kScanningDetectorFields, kFirstKindProperty);

// The positions around the two collections, as the object model lays them out.
static_assert(kOptics.methods[48] == 97 && kOptics.methods[49] == 99 && kOptics.methods[50] == 100 &&
              kOptics.methods[65] == 130);
// Checks both rules at once, the start at property 5 and the shift: property 12 is at 23, the
// collection at 25, and the next three at 26, 28 and 30.
static_assert(kImagingDetector.methods[7] == 23 && kImagingDetector.methods[8] == 25 &&
              kImagingDetector.methods[9] == 26 && kImagingDetector.methods[10] == 28 && kImagingDetector.methods[11] == 30);
static_assert(kGasInjectionSystem.methods[6] == 13 && kAnalyticalDetector.methods[0] == 9);

void ReadShutter(Types::Shutter& shutter, IUnknown* item)
{
    // One shutter of an imaging detector, called by ReadCollection through the table entry for
    // Shutters.
    ReadFields(kShutter, item, shutter);
}

// The section object of IMetadata's method `method`; a null section leaves the record as it is.
template <typename S, std::size_t N>
void ReadSection(const FieldTable<S, N>& table, MetadataLib::IMetadata* metadata, int method, S& record)
{
    // Holds the section only for this call and releases it after the fields are read.
    ObjectRef section;
    ComSlots::Get(metadata, method, section);
    if (section)
        ReadFields(table, section.p, record);
}

template <typename Item, typename ReadItem>
void ReadSectionList(MetadataLib::IMetadata* metadata, int method, std::vector<Item>& items, ReadItem readItem)
{
    ObjectRef collection;
    // A null collection is passed on as it is; ReadCollection returns at once and the vector stays
    // unchanged.
    ComSlots::Get(metadata, method, collection);
    ReadCollection(collection.p, items, readItem);
}

// The kind's interface of a detector item, asked without a check: a missing one is empty.
template <typename I>
ObjectRef AskForKind(IUnknown* item)
{
    IUnknown* kind = nullptr;
    // A refusal is an ordinary answer here, since ReadDetectors tries one kind after another, so
    // it must not become an exception. The pointer is cleared in case a failing call left
    // something in it.
    if (FAILED(item->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&kind))))
        kind = nullptr;
    ObjectRef result;
    // QueryInterface has already counted this reference, so it is attached. Assigning the pointer
    // would add a second count that nobody releases.
    result.Attach(kind);
    return result;
}

template <typename Kind>
std::shared_ptr<Types::Detector> MakeDetector(IUnknown* item, IUnknown* kindInterface, void (*readKind)(Kind&, IUnknown*))
{
    auto detector = std::make_shared<Kind>();
    // The common properties are read through the collection's item and the kind's own through the
    // interface just obtained, because method numbers from 9 on have their meaning only in that
    // interface.
    ReadDetector(*detector, item);
    readKind(*detector, kindInterface);
    return detector;
}

} // namespace MetadataReading

void ReadCore(Types::Core& core, MetadataLib::IMetadata* metadata)
{
    // The sections and lists sit at consecutive methods of IMetadata, 3 to 14, with no setters
    // between them, so these numbers do not follow the odd-number rule used inside a section.
    MetadataReading::ReadSection(MetadataReading::kCore, metadata, 3, core);
}

void ReadInstrument(Types::Instrument& instrument, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kInstrument, metadata, 4, instrument);
}

void ReadAcquisition(Types::Acquisition& acquisition, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kAcquisition, metadata, 5, acquisition);
}

void ReadOptics(Types::Optics& optics, MetadataLib::IMetadata* metadata)
{
    // The apertures need no call of their own: the table's list entry reads them along with the
    // other optics fields.
    MetadataReading::ReadSection(MetadataReading::kOptics, metadata, 6, optics);
}

void ReadEnergyFilter(Types::EnergyFilterSettings& energyFilter, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kEnergyFilter, metadata, 7, energyFilter);
}

void ReadStage(Types::StageSettings& stage, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kStage, metadata, 8, stage);
}

void ReadScan(Types::ScanSettings& scan, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kScan, metadata, 9, scan);
}

void ReadVacuum(Types::VacuumProperties& vacuum, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kVacuum, metadata, 10, vacuum);
}

void ReadBinaryResult(Types::BinaryResult& binaryResult, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kBinaryResult, metadata, 11, binaryResult);
}

// Each item as the first kind it answers to: scanning, analytical, imaging; an item of none of
// them fails the whole record.
void ReadDetectors(std::vector<std::shared_ptr<Types::Detector>>& detectors, MetadataLib::IMetadata* metadata)
{
    // Each item arrives with an empty pointer to fill. When the lambda throws, ReadCollection
    // appends nothing for that item, and the exception goes on through ReadImageMetadata to its
    // caller.
    MetadataReading::ReadSectionList(metadata, 12, detectors, [](std::shared_ptr<Types::Detector>& detector, IUnknown* item) {
        using namespace MetadataReading;
        // The variable declared in the condition lives until the end of the whole if chain, so the
        // interface stays referenced while MakeDetector reads through the raw pointer.
        if (auto scanning = AskForKind<MetadataLib::IScanningDetector>(item))
            detector = MakeDetector<Types::ScanningDetector>(item, scanning.p, &ReadScanningDetector);
        else if (auto analytical = AskForKind<MetadataLib::IAnalyticalDetector>(item))
            detector = MakeDetector<Types::AnalyticalDetector>(item, analytical.p, &ReadAnalyticalDetector);
        else if (auto imaging = AskForKind<MetadataLib::IImagingDetector>(item))
            detector = MakeDetector<Types::ImagingDetector>(item, imaging.p, &ReadImagingDetector);
        else
            throw std::runtime_error("Metadata: Unknown detector type.");
    });
}

void ReadSample(Types::Sample& sample, MetadataLib::IMetadata* metadata)
{
    MetadataReading::ReadSection(MetadataReading::kSample, metadata, 13, sample);
}

void ReadGasInjectionSystems(std::vector<Types::GasInjectionSystem>& systems, MetadataLib::IMetadata* metadata)
{
    // Systems are stored by value, and each one's gases are read within its own table by the list
    // entry.
    MetadataReading::ReadSectionList(metadata, 14, systems, &ReadGasInjectionSystem);
}

void ReadAperture(Types::Aperture& aperture, IUnknown* item)
{
    MetadataReading::ReadFields(MetadataReading::kAperture, item, aperture);
}

void ReadDetector(Types::Detector& detector, IUnknown* item)
{
    // Takes the base type, so it fills the common part of any of the three detector kinds.
    MetadataReading::ReadFields(MetadataReading::kDetector, item, detector);
}

void ReadImagingDetector(Types::ImagingDetector& detector, IUnknown* item)
{
    // `item` must be the imaging interface itself, as obtained by AskForKind, and not the
    // collection's bare item. The table calls by position, so another interface would have
    // unrelated methods called. The same holds for the analytical and scanning readers.
    MetadataReading::ReadFields(MetadataReading::kImagingDetector, item, detector);
}

void ReadAnalyticalDetector(Types::AnalyticalDetector& detector, IUnknown* item)
{
    MetadataReading::ReadFields(MetadataReading::kAnalyticalDetector, item, detector);
}

void ReadScanningDetector(Types::ScanningDetector& detector, IUnknown* item)
{
    MetadataReading::ReadFields(MetadataReading::kScanningDetector, item, detector);
}

void ReadGasInjectionSystem(Types::GasInjectionSystem& system, IUnknown* item)
{
    MetadataReading::ReadFields(MetadataReading::kGasInjectionSystem, item, system);
}

void ReadGas(Types::Gas& gas, IUnknown* item)
{
    MetadataReading::ReadFields(MetadataReading::kGas, item, gas);
}

namespace MetadataReading {

template <typename E>
E CheckedEnumeration(std::int32_t value, std::int32_t last, const char* message)
{
    // Both ends are allowed: with `last` at 2 the values 0, 1 and 2 pass, while -1 and 3 throw.
    // The check comes before the cast, so no number outside the range enters a record.
    if (value < 0 || value > last)
        throw std::runtime_error(message);
    return static_cast<E>(value);
}

} // namespace MetadataReading

Types::OperatingMode ToOperatingMode(std::int32_t value)
{
    // The limit is the highest number accepted, not the count of values. If the enumeration grows,
    // it must be raised here, or the new value makes the reading of the whole record fail.
    return MetadataReading::CheckedEnumeration<Types::OperatingMode>(value, 2, "Illegal Optics_OperatingMode");
}

Types::ProjectorMode ToProjectorMode(std::int32_t value)
{
    return MetadataReading::CheckedEnumeration<Types::ProjectorMode>(value, 2, "Illegal Optics_ProjectorMode");
}

Types::ProbeMode ToProbeMode(std::int32_t value)
{
    return MetadataReading::CheckedEnumeration<Types::ProbeMode>(value, 2, "Illegal Optics_ProbeMode");
}

Types::DarkGainCorrectionType ToDarkGainCorrectionType(std::int32_t value)
{
    return MetadataReading::CheckedEnumeration<Types::DarkGainCorrectionType>(
        value, 3, "Illegal ImagingDetector_DarkGainCorrectionType");
}

Types::ShutterState ToShutterState(std::int32_t value)
{
    return MetadataReading::CheckedEnumeration<Types::ShutterState>(value, 5, "Illegal AnalyticalDetector_ShutterState");
}

Types::NeedleState ToNeedleState(std::int32_t value)
{
    // Ten values, 0 to 9, the widest range among these checks.
    return MetadataReading::CheckedEnumeration<Types::NeedleState>(value, 9, "Illegal GasInjectionSystem_NeedleState");
}

Types::TimePoint ToTimePoint(double date)
{
    // FILETIME counts 100 ns ticks from 1601-01-01; 11 644 473 600 seconds lie between that and 1970.
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    SYSTEMTIME calendar{};
    // A date that cannot be converted and a year before 1970 both give a default time point
    // instead of an error. A DATE of 0 means 30 December 1899, so a field left at zero ends here
    // too. Past this test the second count below cannot be negative.
    if (!::VariantTimeToSystemTime(date, &calendar) || calendar.wYear < 1970)
        return Types::TimePoint{};
    // Whole seconds only: the milliseconds the calendar time reports are dropped.
    calendar.wMilliseconds = 0;
    FILETIME file{};
    if (!::SystemTimeToFileTime(&calendar, &file))
        return Types::TimePoint{};
    // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined.
    const std::uint64_t fileTicks = (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    // For a DATE of 25569.5, noon on 1 January 1970, the division gives 11,644,516,800 seconds
    // since 1601; subtracting the constant leaves 43,200, twelve hours.
    const std::int64_t seconds = static_cast<std::int64_t>(fileTicks / kTicksPerSecond) - kSecondsFrom1601To1970;
    // Scaled back to 100 ns ticks, so 43,200 seconds become 432,000,000,000. No time zone is
    // applied at any step: the clock reading in the DATE is the one in the result.
    return Types::TimePoint{Types::Ticks{seconds * kTicksPerSecond}};
}

Qyr::Prismo::Unmanaged::ImageMetadata ReadImageMetadata(IUnknown* metadataObject)
{
    // Tested before the interface query, so a missing object is reported with its own message.
    if (metadataObject == nullptr)
        throw std::runtime_error("Metadata: the snapshot filter holds no metadata object.");
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    // The readers below call IMetadata by method number, so they need this exact interface and not
    // the plain object passed in. The smart pointer holds it until the record is complete.
    Qyr::CheckedQueryInterface(metadataObject, metadata);
    // Starts with default values, which remain wherever a section is null. As a local it is lost
    // when any reader throws, so the caller gets a whole record or an exception, never a partly
    // filled one.
    Qyr::Prismo::Unmanaged::ImageMetadata record;
    // Each reader fetches its own section and fills its own member, so none depends on an earlier
    // one. The order only decides which error is seen first when several sections are faulty.
    ReadCore(record.Core, metadata);
    ReadInstrument(record.Instrument, metadata);
    ReadAcquisition(record.Acquisition, metadata);
    ReadOptics(record.Optics, metadata);
    ReadEnergyFilter(record.EnergyFilter, metadata);
    ReadStage(record.Stage, metadata);
    ReadScan(record.Scan, metadata);
    ReadVacuum(record.Vacuum, metadata);
    ReadBinaryResult(record.BinaryResult, metadata);
    ReadDetectors(record.Detectors, metadata);
    ReadSample(record.Sample, metadata);
    ReadGasInjectionSystems(record.GasInjectionSystems, metadata);
    return record;
}

} // namespace Qyr::Prismo::Infra::KelvoAccess
