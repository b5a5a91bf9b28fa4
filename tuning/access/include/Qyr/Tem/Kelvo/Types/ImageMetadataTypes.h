#pragma once
// The value, section, item and detector types of an image's metadata record. Plain values copied
// member by member; optional fields are empty when the instrument did not report them. Detector
// records are polymorphic and shared between copies of a record.

#include "Gantry/GantryExport.h"

#include <Kelvo/Types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ratio>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Types {

// Time points count 100-nanosecond ticks since 1970-01-01 00:00:00 UTC.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// 16 bytes in the layout of a Windows GUID.
struct Uuid {
    std::array<std::uint8_t, 16> Bytes{};
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

template <typename T>
struct Size2D {
    T X{};
    T Y{};
    friend bool operator==(const Size2D&, const Size2D&) = default;
};

template <typename T>
struct Vector3 {
    T X{};
    T Y{};
    T Z{};
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

// The components in the order the instrument's value object exposes them.
template <typename T>
struct Rectangle {
    T Left{};
    T Top{};
    T Right{};
    T Bottom{};
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

template <typename T>
struct Range {
    T Begin{};
    T End{};
    friend bool operator==(const Range&, const Range&) = default;
};

// A 2x3 transformation, row by row, in the source's order.
struct TransformMatrix {
    double A11 = 0, A12 = 0, A13 = 0, A21 = 0, A22 = 0, A23 = 0;
    friend bool operator==(const TransformMatrix&, const TransformMatrix&) = default;
};

// Enumerations with the numbers of the instrument's metadata object; 0 has no name.
enum class OperatingMode : std::int32_t { ZIV = 1, STEM = 2 };
enum class ProjectorMode : std::int32_t { Diffraction = 1, Imaging = 2 };
enum class ProbeMode : std::int32_t { Nanoprobe = 1, Microprobe = 2 };
enum class DarkGainCorrectionType : std::int32_t { None = 1, Dark = 2, DarkGain = 3 };
enum class ShutterState : std::int32_t { Unknown = 1, Opening = 2, Closing = 3, Opened = 4, Closed = 5 };
enum class NeedleState : std::int32_t {
    Offline = 1,
    Inserted = 2,
    Retracted = 3,
    Inserting = 4,
    Retracting = 5,
    Error = 6,
    MaskOnline = 7,
    Venting = 8,
    Unknown = 9
};

using OptionalText = std::optional<std::string>;
using OptionalDouble = std::optional<double>;
using OptionalInt = std::optional<std::int32_t>;
using OptionalBool = std::optional<bool>;
using OptionalVector = std::optional<Vector2<double>>;

struct Core {
    std::string Text1;
    std::string Text2;
    Uuid Guid;
    std::optional<Uuid> ParentGuid;
    OptionalText Md5Checksum;
    OptionalText PrivateChecksum;
    OptionalText FileName;
    std::optional<TimePoint> FileDatetime;
    OptionalText UserID;
    OptionalText Comment;
    OptionalText ApplicationSoftware;
    OptionalText ApplicationSoftwareVersion;
    OptionalText ApplicationComputerName;
    friend bool operator==(const Core&, const Core&) = default;
};

struct Instrument {
    OptionalText AcquisitionServer;
    OptionalText AcquisitionServerVersion;
    OptionalText ControlSoftware;
    OptionalText ControlSoftwareVersion;
    std::string Manufacturer;
    std::string InstrumentID;
    OptionalText InstrumentClass;
    OptionalText InstrumentModel;
    std::string ComputerName;
    friend bool operator==(const Instrument&, const Instrument&) = default;
};

struct Acquisition {
    std::optional<TimePoint> AcquisitionStartDatetime;
    TimePoint AcquisitionDatetime{};
    std::optional<Uuid> AcquisitionID;
    std::string BeamType;
    OptionalText ColumnType;
    std::string SourceType;
    friend bool operator==(const Acquisition&, const Acquisition&) = default;
};

struct Aperture {
    OptionalText Name;
    std::int32_t Number = 0;
    std::string MechanismType;
    std::string Type;
    OptionalDouble Diameter;
    OptionalInt Index;
    OptionalVector PositionOffset;
    friend bool operator==(const Aperture&, const Aperture&) = default;
};

struct Optics {
    OptionalDouble GunLensSetting;
    OptionalDouble WehneltBias;
    OptionalDouble ExtractorVoltage;
    OptionalVector GunShiftRaw;
    OptionalVector GunTiltRaw;
    OptionalDouble AccelerationVoltage;
    OptionalDouble DecelerationVoltage;
    OptionalInt SpotIndex;
    OptionalDouble SpotSize;
    OptionalDouble C1LensIntensity;
    OptionalDouble C2LensIntensity;
    OptionalDouble C3LensIntensity;
    OptionalDouble ObjectiveLensIntensity;
    OptionalDouble IntermediateLensIntensity;
    OptionalDouble DiffractionLensIntensity;
    OptionalDouble Projector1LensIntensity;
    OptionalDouble Projector2LensIntensity;
    OptionalDouble LorentzLensIntensity;
    OptionalDouble MiniCondenserLensIntensity;
    OptionalDouble EmissionCurrent;
    OptionalDouble BeamCurrent;
    OptionalDouble BeamCurrentSelected;
    OptionalDouble BeamDiameter;
    OptionalDouble BeamConvergence;
    OptionalDouble ScreenCurrent;
    OptionalDouble LastMeasuredScreenCurrent;
    OptionalBool IlluminationOn;
    OptionalText IlluminationType;
    OptionalDouble IlluminationIntensityNormalized;
    OptionalVector FullScanFieldOfView;
    OptionalVector ScanFieldOfView;
    OptionalDouble WorkingDistance;
    OptionalDouble EucentricWorkingDistance;
    OptionalVector BeamTilt;
    OptionalVector ImageShift;
    OptionalVector BeamShift;
    OptionalBool SampleTiltCorrectionOn;
    OptionalDouble SamplePreTiltAngle;
    OptionalVector StigmatorRaw;
    OptionalVector GunStigmatorRaw;
    OptionalVector CondenserStigmatorRaw;
    OptionalVector ObjectiveStigmatorRaw;
    OptionalVector DiffractionStigmatorRaw;
    OptionalDouble SphericalAberration;
    OptionalDouble Focus;
    OptionalDouble STEMFocus;
    OptionalDouble Defocus;
    OptionalDouble NominalMagnification;
    std::string HighMagnificationMode;
    std::vector<Aperture> Apertures;
    Types::OperatingMode OperatingMode{};
    std::string TEMOperatingSubMode;
    OptionalText OpticalMode;
    Types::ProjectorMode ProjectorMode{};
    OptionalBool EFTEMOn;
    std::string ObjectiveLensMode;
    std::string IlluminationMode;
    Types::ProbeMode ProbeMode{};
    OptionalDouble CameraLength;
    OptionalDouble DiffractionFocus;
    OptionalBool CrossOverOn;
    OptionalDouble FibL0Voltage;
    OptionalDouble FibL1Voltage;
    OptionalDouble FibL2Voltage;
    OptionalVector FibSteering;
    OptionalDouble GunFilamentSetting;
    friend bool operator==(const Optics&, const Optics&) = default;
};

struct EnergyFilterSettings {
    OptionalDouble AccelerationVoltageOffset;
    OptionalDouble DriftTubeVoltage;
    OptionalDouble EnergyShift;
    OptionalDouble EnergySelectionSlitWidth;
    OptionalBool EnergySelectionSlitInserted;
    OptionalDouble EntranceApertureDiameter;
    std::string EntranceApertureType;
    friend bool operator==(const EnergyFilterSettings&, const EnergyFilterSettings&) = default;
};

struct StageSettings {
    Vector3<double> StagePosition;
    OptionalDouble AlphaTilt;
    OptionalDouble BetaTilt;
    OptionalDouble Rotation;
    OptionalText HolderType;
    OptionalDouble HolderTemperature;
    OptionalText SampleLoader;
    friend bool operator==(const StageSettings&, const StageSettings&) = default;
};

struct ScanSettings {
    OptionalDouble DwellTime;
    Size2D<std::int32_t> ScanSize;
    std::optional<Rectangle<double>> ScanArea;
    OptionalBool MainsLockOn;
    OptionalDouble LineTime;
    OptionalInt LineIntegrationCount;
    OptionalInt LineInterlacing;
    OptionalDouble FrameTime;
    OptionalDouble AcquisitionTime;
    OptionalDouble ScanRotation;
    friend bool operator==(const ScanSettings&, const ScanSettings&) = default;
};

struct VacuumProperties {
    OptionalDouble SamplePressure;
    std::string VacuumMode;
    OptionalDouble ElectronSourcePressure;
    OptionalDouble IonSourcePressure;
    OptionalDouble ElectronColumnPressure;
    OptionalDouble IonColumnPressure;
    OptionalDouble ProjectionChamberPressure;
    friend bool operator==(const VacuumProperties&, const VacuumProperties&) = default;
};

struct BinaryResult {
    std::string AcquisitionUnit;
    std::string CompositionType;
    std::optional<Size2D<double>> ImageSize;
    OptionalInt DetectorIndex;   // position in Detectors of the detector that made the image
    OptionalText Detector;
    OptionalText FilterType;
    OptionalDouble RecursiveFilterCoefficient;
    OptionalInt FilterFrameCount;
    std::optional<Size2D<double>> PixelSize;
    OptionalText PixelUnitX;
    OptionalText PixelUnitY;
    OptionalInt PixelUnitPrefixPowerX;
    OptionalInt PixelUnitPrefixPowerY;
    OptionalVector Offset;
    OptionalDouble IntensityScale;
    OptionalText IntensityScaleUnit;
    OptionalInt IntensityScaleUnitPrefixPower;
    OptionalDouble IntensityOffset;
    OptionalDouble BlackLevel;
    OptionalDouble WhiteLevel;
    OptionalDouble Gamma;
    OptionalDouble Sigma;
    std::string Encoding;
    OptionalInt BitsPerPixel;
    OptionalDouble PixelValueMaximum;
    OptionalDouble PixelValueMinimum;
    OptionalDouble PixelValueMean;
    OptionalDouble PixelValueStandardDeviation;
    OptionalDouble Sharpness;
    OptionalText SharpnessAlgorithm;
    OptionalDouble DigitalContrast;
    OptionalDouble DigitalBrightness;
    std::optional<TransformMatrix> ReferenceTransformation;
    std::optional<Rectangle<double>> AcquisitionArea;
    friend bool operator==(const BinaryResult&, const BinaryResult&) = default;
};

struct Sample {
    std::optional<Uuid> SampleGuid;
    OptionalText SampleID;
    OptionalText SampleDescription;
    OptionalText SampleSessionID;
    OptionalText RegionOfInterestID;
    friend bool operator==(const Sample&, const Sample&) = default;
};

struct Gas {
    OptionalDouble CrucibleTemperature;
    std::string GasType;
    friend bool operator==(const Gas&, const Gas&) = default;
};

struct GasInjectionSystem {
    OptionalInt PortNumber;
    OptionalText PortName;
    OptionalBool HeaterOn;
    OptionalBool GasFlowOn;
    Types::NeedleState NeedleState{};
    OptionalDouble NeedleTemperature;
    std::vector<Gas> Gases;
    friend bool operator==(const GasInjectionSystem&, const GasInjectionSystem&) = default;
};

struct Shutter {
    std::string Type;
    std::string Position;
    friend bool operator==(const Shutter&, const Shutter&) = default;
};

// The common part of every detector record; consumers find the kind with dynamic_cast.
struct GANTRY_EXPORT Detector {
    Detector() = default;
    Detector(const Detector&) = default;
    Detector& operator=(const Detector&) = default;
    virtual ~Detector();

    std::string DetectorName;
    OptionalText DetectorType;
    OptionalBool Inserted;
    OptionalBool Enabled;
};

struct GANTRY_EXPORT ImagingDetector : Detector {
    ~ImagingDetector() override;

    std::string ExposureMode;
    OptionalDouble Gain;
    Size2D<std::int32_t> Binning;
    Rectangle<std::int32_t> ReadoutArea;
    double ExposureTime = 0;
    OptionalDouble ExposureTime2;
    OptionalDouble PreExposureTime;
    OptionalDouble PreExposurePauseTime;
    std::vector<Shutter> Shutters;
    Types::DarkGainCorrectionType DarkGainCorrectionType{};
    OptionalVector ScintillatorPixelSize;
    OptionalDouble PostMagnification;
};

struct GANTRY_EXPORT AnalyticalDetector : Detector {
    ~AnalyticalDetector() override;

    OptionalDouble MixContribution;
    OptionalDouble ElevationAngle;
    OptionalDouble AzimuthAngle;
    OptionalDouble CollectionAngle;
    OptionalDouble Dispersion;
    OptionalDouble PulseProcessTime;
    OptionalDouble RealTime;
    OptionalDouble LiveTime;
    OptionalDouble InputCountRate;
    OptionalDouble OutputCountRate;
    std::optional<Size2D<double>> Size;
    Types::ShutterState ShutterState{};
    OptionalDouble OffsetEnergy;
    OptionalDouble ElectronicsNoise;
};

struct GANTRY_EXPORT ScanningDetector : Detector {
    ~ScanningDetector() override;

    OptionalDouble MixContribution;
    OptionalText Signal;
    OptionalText Segments;
    OptionalDouble Gain;
    OptionalDouble Offset;
    OptionalDouble EnhancedGain;
    OptionalDouble ContrastNormalized;
    OptionalDouble BrightnessNormalized;
    OptionalDouble GridVoltage;
    OptionalDouble SuctionTubeVoltage;
    OptionalDouble FrontEndVoltage;
    OptionalDouble ConvertorElectrodeVoltage;
    OptionalDouble ScintillatorVoltage;
    std::optional<Range<double>> CollectionAngleRange;
};

} // namespace Qyr::Tem::Kelvo::Types
