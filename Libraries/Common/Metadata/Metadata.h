/*
 * Models what was known about an image when it was taken, as plain data that other code fills,
 * copies and serialises. An optional field tells "not recorded" from a real zero or empty text; a
 * field without it starts from a default that cannot be told from a recorded value. Sections are
 * independent of each other except that BinaryResult names an entry of the detector list, which
 * GetBinaryResultDetector resolves. Free-form properties sit in a sorted map of variants whose
 * alternative carries the type. Nothing here validates ranges or units, so readers must check what
 * they depend on.
 */
#pragma once
// The acquisition metadata record: a value type, one struct per section. Texts are UTF-8, except
// the names and text values of the custom properties, which are wide. Every section is held by
// value except Detectors, a list of owning pointers to polymorphic detector records: copying a
// record clones each detector by its dynamic type.

#include "CommonExport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Qyr::MetadataLib {

// The record's 16-byte identifier; byte 0 is written first in text. Default: all zero (nil).
struct Uuid {
    // The braces zero the array, which makes a default identifier nil; a random one has to be
    // requested through NewRandomUuid.
    std::array<std::uint8_t, 16> bytes{};

    // True exactly when all 16 bytes are zero.
    bool IsNil() const
    {
        for (std::uint8_t b : bytes)
            if (b != 0)
                return false;
        return true;
    }
    bool operator==(const Uuid&) const = default;
};

// A random (version 4, RFC 4122 variant) identifier; all 122 free bits come from the operating
// system's random source.
COMMON_EXPORT Uuid NewRandomUuid();

// The braces on the members zero numeric types, so a default pair is (0, 0). Equality is exact:
// for doubles no tolerance is applied, and a NaN makes a value unequal even to itself.
template <typename T>
struct Vector2 {
    T X{};
    T Y{};
    bool operator==(const Vector2&) const = default;
};

template <typename T>
struct Vector3 {
    T X{};
    T Y{};
    T Z{};
    bool operator==(const Vector3&) const = default;
};

template <typename T>
struct Size2D {
    T Width{};
    T Height{};
    bool operator==(const Size2D&) const = default;
};

// Holds edges, not a corner and a size: a width is Right - Left, so Left 10 and Right 50 span 40.
// Nothing enforces that Right is the larger.
template <typename T>
struct Rectangle {
    T Left{};
    T Top{};
    T Right{};
    T Bottom{};
    bool operator==(const Rectangle&) const = default;
};

// Begin and End are stored as given; neither their order nor whether End is included is settled by
// the type.
template <typename T>
struct Range {
    T Begin{};
    T End{};
    bool operator==(const Range&) const = default;
};

// A default matrix is six zeros, not the identity, so it must be filled before it is used to
// transform anything.
struct TransformMatrix {
    std::array<double, 6> Values{};
    bool operator==(const TransformMatrix&) const = default;
};

// The numbers are fixed explicitly and the underlying type is 32 bits wide, so reordering the
// names does not change a stored value. Undefined is 0 in each of these enumerations, which is
// also what value-initialisation gives.
enum class OpticsOperatingMode : std::int32_t { Undefined = 0, ZIV = 1, STEM = 2 };
enum class OpticsProjectorMode : std::int32_t { Undefined = 0, Diffraction = 1, Imaging = 2 };
enum class OpticsProbeMode : std::int32_t { Undefined = 0, Nanoprobe = 1, Microprobe = 2 };
// None (1) is a definite statement that no correction applies; Undefined (0) means that nothing
// was recorded. Code that tests for a correction has to treat the two separately.
enum class ImagingDetectorDarkGainCorrectionType : std::int32_t { Undefined = 0, None = 1, Dark = 2, DarkGain = 3 };
// Undefined and Unknown are different values here as well. Unknown is 1 in this enumeration but 9
// in the needle states below, so numbers must not be carried from one to the other.
enum class AnalyticalDetectorShutterState : std::int32_t {
    Undefined = 0, Unknown = 1, Opening = 2, Closing = 3, Opened = 4, Closed = 5
};
enum class GasInjectionSystemNeedleState : std::int32_t {
    Undefined = 0, Offline = 1, Inserted = 2, Retracted = 3, Inserting = 4, Retracting = 5, Error = 6,
    MaskOnline = 7, Venting = 8, Unknown = 9
};

// The value type of a custom property; it indexes the raw-type name table of the start-up tables.
enum class CustomPropertyType : std::int32_t {
    // These numbers must stay in step with the alternatives of CustomPropertyValue: a variant
    // holding a float has index 6, which is Float here. Inserting a type in the middle of either
    // list would shift the meaning of those after it.
    Int32 = 0, UInt32 = 1, Long = 2, ULong = 3, Int64 = 4, UInt64 = 5, Float = 6, Double = 7, String = 8, Bool = 9
};

using TimePoint = std::chrono::system_clock::time_point;

struct Aperture {
    std::optional<std::string> Name;
    // Number is present in every aperture and starts at 0, whereas Index further down can be
    // absent.
    std::int32_t Number = 0;
    std::string MechanismType;
    std::string Type;                 // "Circular", "None", ...
    // The field stores a bare number, so whoever reads it has to apply the unit rule: 50 stands
    // for 50 micrometres, and 0.00005 for the same diameter in metres. Exactly 1 falls on the
    // metre side.
    std::optional<double> Diameter;   // values above 1 are micrometres, others metres
    std::optional<std::int32_t> Index;
    std::optional<Vector2<double>> PositionOffset;
};

struct CoreSection {
    std::string Text1;
    std::string Text2;
    // Starts as nil. Creating a record does not draw an identifier; the code that makes a new
    // record has to assign one, and a copied record keeps the identifier of its source.
    Uuid Guid;
    // Absent means no parent was recorded, which is a different state from a parent identifier
    // that is present but nil.
    std::optional<Uuid> ParentGuid;
    std::optional<std::string> Md5Checksum;
    std::optional<std::string> PrivateChecksum;
    std::optional<std::string> FileName;
    std::optional<TimePoint> FileDatetime;
    std::optional<std::string> UserID;
    std::optional<std::string> Comment;
    std::optional<std::string> ApplicationSoftware;
    std::optional<std::string> ApplicationSoftwareVersion;
    std::optional<std::string> ApplicationComputerName;
};

// The plain strings in this section cannot show whether a value was missing or empty; the optional
// ones can.
struct InstrumentSection {
    std::optional<std::string> AcquisitionServer;
    std::optional<std::string> AcquisitionServerVersion;
    std::optional<std::string> ControlSoftware;
    std::optional<std::string> ControlSoftwareVersion;
    std::string Manufacturer;
    std::string InstrumentID;
    std::optional<std::string> InstrumentClass;
    std::optional<std::string> InstrumentModel;
    std::string ComputerName;
};

struct AcquisitionSection {
    std::optional<TimePoint> AcquisitionStartDatetime;
    // The default is the clock's epoch, the start of 1970 in UTC, so an unset time looks like a
    // real date. The start time above can be absent instead.
    TimePoint AcquisitionDatetime{};
    std::optional<Uuid> AcquisitionID;
    std::string BeamType;
    std::optional<std::string> ColumnType;
    std::string SourceType;
};

// Nearly every reading is optional because 0 is a legitimate setting for a voltage, tilt or shift.
// Test for presence before reading: dereferencing an empty optional is undefined behaviour.
struct OpticsSection {
    std::optional<double> GunLensSetting;
    std::optional<double> WehneltBias;
    std::optional<double> ExtractorVoltage;
    // Paired readings are present or absent as a whole; a record cannot carry one axis without
    // giving the other a value.
    std::optional<Vector2<double>> GunShiftRaw;
    std::optional<Vector2<double>> GunTiltRaw;
    std::optional<double> AccelerationVoltage;   // volts
    std::optional<double> DecelerationVoltage;
    std::optional<std::int32_t> SpotIndex;
    std::optional<double> SpotSize;
    std::optional<double> C1LensIntensity;
    std::optional<double> C2LensIntensity;
    std::optional<double> C3LensIntensity;
    std::optional<double> ObjectiveLensIntensity;
    std::optional<double> IntermediateLensIntensity;
    std::optional<double> DiffractionLensIntensity;
    std::optional<double> Projector1LensIntensity;
    std::optional<double> Projector2LensIntensity;
    std::optional<double> LorentzLensIntensity;
    std::optional<double> MiniCondenserLensIntensity;
    std::optional<double> EmissionCurrent;
    std::optional<double> BeamCurrent;
    std::optional<double> BeamCurrentSelected;
    std::optional<double> BeamDiameter;
    std::optional<double> BeamConvergence;
    std::optional<double> ScreenCurrent;
    std::optional<double> LastMeasuredScreenCurrent;
    // An optional flag has three states. Writing "if (IlluminationOn)" asks whether it was
    // recorded, not whether it is on; compare with true or dereference it after the test.
    std::optional<bool> IlluminationOn;
    std::optional<std::string> IlluminationType;
    std::optional<double> IlluminationIntensityNormalized;
    std::optional<Vector2<double>> FullScanFieldOfView;  // metres; X is horizontal
    std::optional<Vector2<double>> ScanFieldOfView;
    std::optional<double> WorkingDistance;
    std::optional<double> EucentricWorkingDistance;
    std::optional<Vector2<double>> BeamTilt;
    std::optional<Vector2<double>> ImageShift;
    std::optional<Vector2<double>> BeamShift;
    std::optional<bool> SampleTiltCorrectionOn;
    std::optional<double> SamplePreTiltAngle;
    std::optional<Vector2<double>> StigmatorRaw;
    std::optional<Vector2<double>> GunStigmatorRaw;
    std::optional<Vector2<double>> CondenserStigmatorRaw;
    std::optional<Vector2<double>> ObjectiveStigmatorRaw;
    std::optional<Vector2<double>> DiffractionStigmatorRaw;
    std::optional<double> SphericalAberration;
    // The focus values are separate readings, and setting one does not update the others.
    std::optional<double> Focus;
    std::optional<double> STEMFocus;
    std::optional<double> Defocus;
    std::optional<double> NominalMagnification;
    std::string HighMagnificationMode;
    // Held by value, so copying the section copies the apertures too. An empty list does not tell
    // whether there were no apertures or none were recorded.
    std::vector<Aperture> Apertures;
    // The mode fields are not optional; Undefined takes the place of an absent value.
    OpticsOperatingMode OperatingMode = OpticsOperatingMode::Undefined;
    std::string TEMOperatingSubMode;
    std::optional<std::string> OpticalMode;
    OpticsProjectorMode ProjectorMode = OpticsProjectorMode::Undefined;
    std::optional<bool> EFTEMOn;
    std::string ObjectiveLensMode;              // "HM", "LM", "Lorentz"
    std::string IlluminationMode;
    OpticsProbeMode ProbeMode = OpticsProbeMode::Undefined;
    std::optional<double> CameraLength;         // metres
    std::optional<double> DiffractionFocus;
    std::optional<bool> CrossOverOn;
    std::optional<double> FibL0Voltage;
    std::optional<double> FibL1Voltage;
    std::optional<double> FibL2Voltage;
    std::optional<Vector2<double>> FibSteering;
    std::optional<double> GunFilamentSetting;
};

struct EnergyFilterSection {
    std::optional<double> AccelerationVoltageOffset;
    std::optional<double> DriftTubeVoltage;
    std::optional<double> EnergyShift;
    std::optional<double> EnergySelectionSlitWidth;
    // Recorded apart from the slit width, so a width may be present while the slit is reported as
    // not inserted.
    std::optional<bool> EnergySelectionSlitInserted;
    std::optional<double> EntranceApertureDiameter;
    std::string EntranceApertureType;
};

struct StageSection {
    // Present in every record and (0, 0, 0) by default, so an unrecorded position reads like the
    // stage's origin. The tilts and the rotation can be absent.
    Vector3<double> StagePosition;
    std::optional<double> TiltAlpha;
    std::optional<double> TiltBeta;
    std::optional<double> Rotation;
    std::optional<std::string> HolderType;
    std::optional<double> HolderTemperature;
    std::optional<std::string> SampleLoader;
};

struct ScanSection {
    std::optional<double> DwellTime;
    // Defaults to 0 by 0. Code that divides by the scan size, for a pixel pitch for instance, has
    // to rule out zero first.
    Size2D<int> ScanSize;
    std::optional<Rectangle<double>> ScanArea;
    std::optional<bool> MainsLockOn;
    std::optional<double> LineTime;
    std::optional<std::int32_t> LineIntegrationCount;
    std::optional<std::int32_t> LineInterlacing;
    std::optional<double> FrameTime;
    std::optional<double> AcquisitionTime;
    std::optional<double> ScanRotation;
};

struct VacuumSection {
    std::optional<double> SamplePressure;
    std::string VacuumMode;
    std::optional<double> ElectronSourcePressure;
    std::optional<double> IonSourcePressure;
    std::optional<double> ElectronColumnPressure;
    std::optional<double> IonColumnPressure;
    std::optional<double> ProjectionChamberPressure;
};

struct BinaryResultSection {
    std::string AcquisitionUnit;                 // e.g. "CameraImage"
    std::string CompositionType;
    std::optional<std::pair<double, double>> ImageSize;
    std::optional<std::int32_t> DetectorIndex;
    // This name is the key that GetBinaryResultDetector looks up; DetectorIndex plays no part in
    // that search.
    std::optional<std::string> Detector;
    std::optional<std::string> FilterType;
    std::optional<double> RecursiveFilterCoefficient;
    std::optional<std::int32_t> FilterFrameCount;
    // The TIFF writer turns this into pixels per centimetre as 0.01 divided by the size in metres:
    // 2e-9 m gives 5,000,000. It writes the resolution fields only when both sides give a finite
    // positive rate of at most 4294967295, so pixels smaller than about 2.33e-12 m leave them out.
    std::optional<std::pair<double, double>> PixelSize;   // width (X), height (Y)
    // Each axis has its own unit. When a pixel size is present and either text is exactly "m", the
    // TIFF writer adds the ZK text record; "nm" does not trigger it, although it still counts as a
    // length for the resolution fields.
    std::optional<std::string> PixelSizeXUnit;            // "m" means metres
    std::optional<std::string> PixelSizeYUnit;
    std::optional<std::int32_t> PixelSizeXUnitPrefixPower;
    std::optional<std::int32_t> PixelSizeYUnitPrefixPower;
    std::optional<Vector2<double>> Offset;
    std::optional<double> IntensityScale;
    std::optional<std::string> IntensityScaleUnit;
    std::optional<std::int32_t> IntensityScaleUnitPrefixPower;
    std::optional<double> IntensityOffset;
    std::optional<double> BlackLevel;
    std::optional<double> WhiteLevel;
    std::optional<double> Gamma;
    std::optional<double> Sigma;
    std::string Encoding;
    std::optional<std::int32_t> BitsPerPixel;
    std::optional<double> PixelValueMaximum;
    std::optional<double> PixelValueMinimum;
    std::optional<double> PixelValueMean;
    std::optional<double> PixelValueStandardDeviation;
    std::optional<double> Sharpness;
    std::optional<std::string> SharpnessAlgorithm;
    std::optional<double> DigitalContrast;
    std::optional<double> DigitalBrightness;
    // Leave this absent when there is no transformation: a present default matrix would hold six
    // zeros.
    std::optional<TransformMatrix> ReferenceTransformation;
    std::optional<Rectangle<double>> AcquisitionArea;
};

struct SampleSection {
    std::optional<Uuid> SampleGuid;
    std::optional<std::string> SampleID;
    std::optional<std::string> SampleDescription;
    std::optional<std::string> SampleSessionID;
    std::optional<std::string> RegionOfInterestID;
};

// The detector records. The destructor is the only virtual operation: the kind of a detector is
// found by dynamic_cast. A plain Detector is a valid list entry.
class COMMON_EXPORT Detector {
public:
    Detector() = default;
    // Copying through a base reference would keep only the base part, so code that holds a
    // Detector pointer should use CloneDetector. Declaring the copies also suppresses implicit
    // moves, so moving a detector object copies it.
    Detector(const Detector&) = default;
    Detector& operator=(const Detector&) = default;
    // Virtual because the record deletes derived detectors through base pointers. It also makes
    // the class polymorphic, which the dynamic_cast calls in CloneDetector need.
    virtual ~Detector();

    // Nothing enforces unique names. If two entries share one, the lookup by name returns the
    // earlier entry, and the comparison is case-sensitive.
    std::string DetectorName;
    // This text is independent of the C++ class: changing it does not change how the detector is
    // cloned.
    std::optional<std::string> DetectorType;   // "ImagingDetector", "AnalyticalDetector", ...
    std::optional<bool> Inserted;
    std::optional<bool> Enabled;
};

// One shutter of an imaging detector.
struct Shutter {
    std::string Type;
    std::string Position;
    bool operator==(const Shutter&) const = default;
};
using ImagingDetectorShutter = Shutter;

// Binning, readout area and exposure time are not optional here and start at zero, so a zero may
// simply mean that the value was not filled in.
class COMMON_EXPORT ImagingDetector : public Detector {
public:
    ImagingDetector() = default;
    ImagingDetector(const ImagingDetector&) = default;
    ImagingDetector& operator=(const ImagingDetector&) = default;
    ~ImagingDetector() override;

    std::string ExposureMode;
    std::optional<double> Gain;
    Size2D<int> Binning;
    Rectangle<int> ReadoutArea;
    double ExposureTime = 0.0;
    std::optional<double> ExposureTime2;
    std::optional<double> PreExposureTime;
    std::optional<double> PreExposurePauseTime;
    // Kept in the order they were added; a copied detector gets its own list.
    std::vector<Shutter> Shutters;
    ImagingDetectorDarkGainCorrectionType DarkGainCorrectionType = ImagingDetectorDarkGainCorrectionType::Undefined;
    std::optional<Vector2<double>> ScintillatorPixelSize;
    std::optional<double> PostMagnification;
};

class COMMON_EXPORT AnalyticalDetector : public Detector {
public:
    AnalyticalDetector() = default;
    AnalyticalDetector(const AnalyticalDetector&) = default;
    AnalyticalDetector& operator=(const AnalyticalDetector&) = default;
    ~AnalyticalDetector() override;

    std::optional<double> MixContribution;
    std::optional<double> ElevationAngle;
    std::optional<double> AzimuthAngle;
    std::optional<double> CollectionAngle;
    std::optional<double> Dispersion;
    std::optional<double> PulseProcessTime;
    std::optional<double> RealTime;
    std::optional<double> LiveTime;
    std::optional<double> InputCountRate;
    std::optional<double> OutputCountRate;
    // A copy or clone of the detector keeps this value, but writing the record to the document and
    // reading it back loses it.
    std::optional<std::pair<double, double>> Size;   // not carried by the metadata document
    AnalyticalDetectorShutterState ShutterState = AnalyticalDetectorShutterState::Undefined;
    std::optional<double> OffsetEnergy;
    std::optional<double> ElectronicsNoise;
    std::optional<std::int32_t> BeginEnergy;
};

// MixContribution and Gain also occur in sibling classes but are not part of the base, so code has
// to cast to the concrete class before reading them.
class COMMON_EXPORT ScanningDetector : public Detector {
public:
    ScanningDetector() = default;
    ScanningDetector(const ScanningDetector&) = default;
    ScanningDetector& operator=(const ScanningDetector&) = default;
    ~ScanningDetector() override;

    std::optional<double> MixContribution;
    std::optional<std::string> Signal;
    std::optional<std::string> Segments;
    std::optional<double> Gain;
    std::optional<double> Offset;
    std::optional<double> EnhancedGain;
    std::optional<double> ContrastNormalized;
    std::optional<double> BrightnessNormalized;
    std::optional<double> GridVoltage;
    std::optional<double> SuctionTubeVoltage;
    std::optional<double> FrontEndVoltage;
    std::optional<double> ConvertorElectrodeVoltage;
    std::optional<double> ScintillatorVoltage;
    // Both limits come together: the range is absent as a whole or has a Begin and an End.
    std::optional<Range<double>> CollectionAngleRange;
};

// A copy of the detector by its dynamic type: imaging, analytical and scanning detectors keep
// their class, any other detector is copied as a plain Detector. Null gives null.
COMMON_EXPORT std::unique_ptr<Detector> CloneDetector(const Detector* source);

struct Gas {
    std::optional<double> CrucibleTemperature;
    std::string GasType;
    // Optional members compare by presence first: an absent temperature equals another absent one
    // but differs from a recorded 0.
    bool operator==(const Gas&) const = default;
};

struct GasInjectionSystem {
    std::optional<std::int32_t> PortNumber;
    std::optional<std::string> PortName;
    std::optional<bool> HeaterOn;
    std::optional<bool> GasFlowOn;
    GasInjectionSystemNeedleState NeedleState = GasInjectionSystemNeedleState::Undefined;
    std::optional<double> NeedleTemperature;
    std::vector<Gas> Gases;
    // The gas lists are compared element by element, so the same gases in another order make two
    // systems unequal.
    bool operator==(const GasInjectionSystem&) const = default;
};

// The 32-bit "long" and "unsigned long" alternatives of a custom property. They hold the same
// values as the int alternatives but are distinct types, so the alternative survives a copy.
struct Long32 {
    std::int32_t Value = 0;
    constexpr Long32() = default;
    // Explicit, so a plain integer does not silently become this type. Long32(5) put into a
    // CustomPropertyValue gives index 2, while a std::int32_t of 5 gives index 0.
    constexpr explicit Long32(std::int32_t value) : Value(value) {}
    // Implicit in this direction, so the wrapped number can be used directly in arithmetic; the
    // result is a plain integer, and storing that again changes the alternative.
    constexpr operator std::int32_t() const { return Value; }
    bool operator==(const Long32&) const = default;
};
struct ULong32 {
    std::uint32_t Value = 0;
    constexpr ULong32() = default;
    // Explicit for the same reason as in Long32; this wrapper is alternative 3, next to the plain
    // unsigned integer at 1.
    constexpr explicit ULong32(std::uint32_t value) : Value(value) {}
    constexpr operator std::uint32_t() const { return Value; }
    bool operator==(const ULong32&) const = default;
};

// The ten alternatives in their fixed order; the index is the CustomPropertyType value.
using CustomPropertyValue = std::variant<std::int32_t, std::uint32_t, Long32, ULong32, std::int64_t,
                                         std::uint64_t, float, double, std::wstring, bool>;

// Orders wide names by their UTF-16 code units (wide strings hold UTF-32 here): code points
// U+E000-U+FFFF sort after the supplementary planes, whose lead surrogates come first in UTF-16.
struct Utf16Less {
    // Adding 0x110000 lifts U+E000 to U+FFFF above the highest code point, 0x10FFFF. U+FFFD
    // becomes 0x11FFFD and so sorts after U+1F600, which keeps its own value; in UTF-16 the latter
    // starts with the smaller unit 0xD83D.
    static constexpr std::uint32_t Rank(wchar_t c)
    {
        // The cast makes the range test and the comparison unsigned, whatever the signedness of
        // wchar_t.
        const auto u = static_cast<std::uint32_t>(c);
        return (u >= 0xE000 && u <= 0xFFFF) ? u + 0x110000 : u;
    }
    // The first differing character decides. Case is not folded, so names that differ in case are
    // separate keys of the map.
    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return Rank(a[i]) < Rank(b[i]);
        }
        // With an equal prefix the shorter name comes first, "ab" before "abc". Equal names give
        // false, as std::map requires of its ordering.
        return a.size() < b.size();
    }
};

using CustomPropertyMap = std::map<std::wstring, CustomPropertyValue, Utf16Less>;

// Every section is present. Copies clone the detectors; moves take them over.
struct COMMON_EXPORT Metadata {
    Metadata();
    Metadata(const Metadata& other);
    // Being noexcept lets a std::vector of records move them when it grows instead of cloning
    // every detector.
    Metadata(Metadata&& other) noexcept;
    Metadata& operator=(const Metadata& other);
    Metadata& operator=(Metadata&& other) noexcept;
    ~Metadata();

    // The detector whose DetectorName equals BinaryResult.Detector (the empty text when absent),
    // compared byte for byte; the first match, or null. Points into this record.
    Detector* GetBinaryResultDetector() const;

    // Members are initialised in this order and the copy constructor lists them the same way; keep
    // the two aligned when adding a section.
    CoreSection Core;
    InstrumentSection Instrument;
    AcquisitionSection Acquisition;
    OpticsSection Optics;
    EnergyFilterSection EnergyFilter;
    StageSection Stage;
    ScanSection Scan;
    VacuumSection Vacuum;
    BinaryResultSection BinaryResult;
    // Loops over the list have to test each entry before using it. Pointers obtained from it end
    // with the entry, for example when another record is assigned to this one.
    std::vector<std::unique_ptr<Detector>> Detectors;   // entries may be null
    SampleSection Sample;
    std::vector<GasInjectionSystem> GasInjectionSystems;
    // Names are unique, and iteration follows Utf16Less rather than insertion order. Assigning to
    // an existing name replaces its value and possibly its type.
    CustomPropertyMap CustomProperties;
};

// The section names of the metadata document.
using Core = CoreSection;
using Instrument = InstrumentSection;
using Acquisition = AcquisitionSection;
using Optics = OpticsSection;
using EnergyFilterSettings = EnergyFilterSection;
using StageSettings = StageSection;
using ScanSettings = ScanSection;
using VacuumProperties = VacuumSection;
using BinaryResult = BinaryResultSection;
using Sample = SampleSection;

} // namespace Qyr::MetadataLib
