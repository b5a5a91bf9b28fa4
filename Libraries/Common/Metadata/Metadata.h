#pragma once
// The acquisition metadata record: a plain value type, one struct per section. Texts are UTF-8.
// This holds the sections the common runtime reads (formatters, ZK text); the metadata library
// adds the detector, gas-injection and custom-property sections to the same record.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::MetadataLib {

// The record's 16-byte identifier; byte 0 is written first in text. Default: all zero (nil).
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const Uuid&) const = default;
};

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

template <typename T>
struct Rectangle {
    T Left{};
    T Top{};
    T Right{};
    T Bottom{};
    bool operator==(const Rectangle&) const = default;
};

template <typename T>
struct Range {
    T Begin{};
    T End{};
    bool operator==(const Range&) const = default;
};

struct TransformMatrix {
    std::array<double, 6> Values{};
    bool operator==(const TransformMatrix&) const = default;
};

enum class OpticsOperatingMode : std::int32_t { Undefined = 0, ZIV = 1, STEM = 2 };
enum class OpticsProjectorMode : std::int32_t { Undefined = 0, Diffraction = 1, Imaging = 2 };
enum class OpticsProbeMode : std::int32_t { Undefined = 0, Nanoprobe = 1, Microprobe = 2 };
enum class ImagingDetectorDarkGainCorrectionType : std::int32_t { Undefined = 0, None = 1, Dark = 2, DarkGain = 3 };

// The value type of a custom property; it indexes the raw-type name table of the start-up tables.
enum class CustomPropertyType : std::int32_t {
    Int32 = 0, UInt32 = 1, Long = 2, ULong = 3, Int64 = 4, UInt64 = 5, Float = 6, Double = 7, String = 8, Bool = 9
};

using TimePoint = std::chrono::system_clock::time_point;

struct Aperture {
    std::optional<std::string> Name;
    std::int32_t Number = 0;
    std::string MechanismType;
    std::string Type;                 // "Circular", "None", ...
    std::optional<double> Diameter;   // values above 1 are micrometres, others metres
    std::optional<std::int32_t> Index;
    std::optional<Vector2<double>> PositionOffset;
};

struct CoreSection {
    std::string Text1;
    std::string Text2;
    Uuid Guid;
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
    TimePoint AcquisitionDatetime{};
    std::optional<Uuid> AcquisitionID;
    std::string BeamType;
    std::optional<std::string> ColumnType;
    std::string SourceType;
};

struct OpticsSection {
    std::optional<double> GunLensSetting;
    std::optional<double> WehneltBias;
    std::optional<double> ExtractorVoltage;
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
    std::optional<double> Focus;
    std::optional<double> STEMFocus;
    std::optional<double> Defocus;
    std::optional<double> NominalMagnification;
    std::string HighMagnificationMode;
    std::vector<Aperture> Apertures;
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
    std::optional<bool> EnergySelectionSlitInserted;
    std::optional<double> EntranceApertureDiameter;
    std::string EntranceApertureType;
};

struct StageSection {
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
    std::optional<std::string> Detector;
    std::optional<std::string> FilterType;
    std::optional<double> RecursiveFilterCoefficient;
    std::optional<std::int32_t> FilterFrameCount;
    std::optional<std::pair<double, double>> PixelSize;   // width (X), height (Y)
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

// Every section is present; copies are made section by section.
struct Metadata {
    CoreSection Core;
    InstrumentSection Instrument;
    AcquisitionSection Acquisition;
    OpticsSection Optics;
    EnergyFilterSection EnergyFilter;
    StageSection Stage;
    ScanSection Scan;
    VacuumSection Vacuum;
    BinaryResultSection BinaryResult;
    SampleSection Sample;
};

} // namespace Qyr::MetadataLib
