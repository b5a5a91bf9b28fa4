/*
 * Declares the interfaces that turn microscope settings into calibrated coordinate transforms, and
 * the vocabulary naming those transforms. A client gets a context from the calibrations entry,
 * either for the current state of a named camera or for settings it supplies, and then asks that
 * context for transforms and calibration results. The entry also reads and writes stored values,
 * some keyed by camera name and some by settings. Several values have an availability query, to be
 * asked before the getter.
 */
#pragma once
// The calibrations as the rest of the system sees them: the transform and calibration
// vocabularies, the calibration context of one settings snapshot, the stored focus/stigmator
// calibration and the calibrations entry of the instrument. Operations are in their slot order.

#include "Kelvo/MicroscopeSettings.h"
#include "Kelvo/Types.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

class IInstrument;
// Forward declarations suffice for the signatures below, even where these types are returned by
// value. Code that calls or implements those operations needs the full definitions.
struct CameraToCameraCalibration;
struct FocusStigmatorCalibrationData;
// The stored focus/stigmator calibration: calibrated beam tilt, reference astigmatism to coils,
// reference shift to defocus, calibrated flag, source, algorithm version.
using FocusStigmatorCalibrationResult = FocusStigmatorCalibrationData;

// 0-39 and 44-61; 40-43 have no name. 60 and 61 are computed by the context itself.
enum class BasicTransformType : std::int32_t {
    // Transforms come in pairs, an even number and its inverse at the next odd one, so flipping
    // the lowest bit gives the inverse: 14 is ImageShiftToStageShift and 15 leads back. A new
    // entry should keep this pairing.
    PixelToBeamShift = 0, BeamShiftToPixel = 1, BeamShiftLogToPhys = 2, BeamShiftPhysToLog = 3,
    PixelToBeamTilt = 4, BeamTiltToPixel = 5, BeamTiltLogToPhys = 6, BeamTiltPhysToLog = 7,
    PixelToImageShift = 8, ImageShiftToPixel = 9, ImageShiftLogToPhys = 10, ImageShiftPhysToLog = 11,
    PixelToStageShift = 12, StageShiftToPixel = 13, ImageShiftToStageShift = 14, StageShiftToImageShift = 15,
    PixelToDiffractionShift = 16, DiffractionShiftToPixel = 17, DiffractionShiftLogToPhys = 18, DiffractionShiftPhysToLog = 19,
    BeamShiftToStageShift = 20, StageShiftToBeamShift = 21, PixelToStageTilt = 22, StageTiltToPixel = 23,
    BeamTiltToStageTilt = 24, StageTiltToBeamTilt = 25, DiffractionShiftToStageTilt = 26, StageTiltToDiffractionShift = 27,
    // From 28 to 39 the camera-pixel transforms recur for physical pixels, but at no constant
    // distance: PixelToBeamShift 0 pairs with 28, PixelToBeamTilt 4 with 30. Choose them by name,
    // not by adding an offset.
    PhysicalPixelToBeamShift = 28, BeamShiftToPhysicalPixel = 29, PhysicalPixelToBeamTilt = 30, BeamTiltToPhysicalPixel = 31,
    PhysicalPixelToImageShift = 32, ImageShiftToPhysicalPixel = 33, PhysicalPixelToStageShift = 34, StageShiftToPhysicalPixel = 35,
    PhysicalPixelToDiffractionShift = 36, DiffractionShiftToPhysicalPixel = 37, PhysicalPixelToStageTilt = 38, StageTiltToPhysicalPixel = 39,
    // The numbers jump from 39 to 44, so a loop that casts 0 to 61 has to skip 40 to 43.
    CondenserStigmatorToPhysical = 44, PhysicalToCondenserStigmator = 45, ObjectiveStigmatorToPhysical = 46, PhysicalToObjectiveStigmator = 47,
    DiffractionStigmatorToPhysical = 48, PhysicalToDiffractionStigmator = 49, PixelToAlignBeamShift = 50, AlignBeamShiftToPixel = 51,
    AlignBeamShiftLogToPhys = 52, AlignBeamShiftPhysToLog = 53, AlignBeamShiftToStageShift = 54, StageShiftToAlignBeamShift = 55,
    PhysicalPixelToAlignBeamShift = 56, AlignBeamShiftToPhysicalPixel = 57, AlignBeamShiftToImageShift = 58, ImageShiftToAlignBeamShift = 59,
    ReferenceToPixel = 60, PixelToReference = 61,
};

// These numbers are unrelated to BasicTransformType: 1 is BeamShift here and BeamShiftToPixel
// there.
enum class CalibrationType : std::int32_t {
    Magnification = 0, BeamShift = 1, BeamTilt = 2, ImageShift = 3, DiffractionShift = 4, StageShift = 5,
    FocusStigmator = 6, CountToElectrons = 7, StageTilt = 8, StemCalibration = 9, StemFocusCalibration = 10,
    BeamTiltAzimuth = 11, StemHardwareCorrection = 12,
};

// 2 is calibrated.
enum class CalibrationStatus : std::int32_t { None = 0, NotValid = 1, Calibrated = 2 };

class IFocusStigmatorCalibration {
public:
    virtual ~IFocusStigmatorCalibration() = default;
    virtual FocusStigmatorCalibrationResult GetFocusStigmatorCalibration() = 0;
};

// Contexts are handed out as shared pointers and may have several holders. As a context belongs to
// one snapshot, a client whose settings have changed asks ICalibrations for another.
class ICalibrationContext {
public:
    virtual ~ICalibrationContext() = default;
    // The vectors carry no unit; the type alone decides what goes in and comes out. Passing 13
    // (StageShiftToPixel) where 12 (PixelToStageShift) was meant still compiles.
    virtual Types::Vector2<double> BasicTransform(BasicTransformType transformType, Types::Vector2<double> vIn) = 0;
    virtual bool IsFocusStigmatorCalibrationAvailable() = 0;
    virtual bool IsThreeFoldAstigmatismCalibrationAvailable() = 0;
    // A raw pointer that passes no ownership, so the caller must not delete it. Ask
    // IsFocusStigmatorCalibrationAvailable first.
    virtual IFocusStigmatorCalibration* GetFocusStigmatorCalibration() = 0;
    virtual bool IsCalibrated(CalibrationType calibrationType) = 0;
    // Takes the same arguments as PhysicalAstigmatismToComplexAstigmatism and returns the same
    // type as ComplexAstigmatismToObjectiveStigmatorOffset. All three arguments are doubles, so a
    // swapped magnitude and orientation goes unnoticed by the compiler.
    virtual Types::Vector2<double> PhysicalAstigmatismToObjectiveStigmatorOffset(double astigmatismMagnitude, double astigmatismOrientation,
                                                                                  double defocus) = 0;
    virtual Types::Vector2<double> ComplexAstigmatismToObjectiveStigmatorOffset(std::complex<double> complexAstigmatism) = 0;
    virtual std::complex<double> PhysicalAstigmatismToComplexAstigmatism(double astigmatismMagnitude, double astigmatismOrientation,
                                                                         double defocus) = 0;
    virtual Types::Vector2<double> ThreeFoldAstigmatismToObjectiveStigmatorOffset(double magnitude, double angle) = 0;
    // The only setter of a context; everyone holding the same context shares the change. The
    // matrix runs from stigmator to astigmatism, the opposite direction to
    // ThreeFoldAstigmatismToObjectiveStigmatorOffset.
    virtual void SetObjectiveStigmatorToThreeFoldAstigmatism(const Types::Matrix2x2& objStigmatorTo3FoldAstigmatism) = 0;
    virtual Types::Vector2<double> GetPhysicalPixelSize() = 0;
    virtual Types::Vector2<double> GetVistrelScalingFactor() = 0;
    virtual double GetActualTemRotation() = 0;
    virtual std::string GetCalibrationDate(CalibrationType calibrationType) = 0;
};

// Clients call through the slot order, so an operation added or moved in the middle requires all
// code built against this header to be rebuilt.
class ICalibrations {
public:
    virtual ~ICalibrations() = default;
    virtual std::shared_ptr<ICalibrationContext> CreateCurrentContext(const std::wstring& cameraName) = 0;
    // Works from the settings passed in, so a client can take them from
    // GetCurrentMicroscopeSettings, keep or alter them, and build a context for a state the column
    // is not in.
    virtual std::shared_ptr<ICalibrationContext> CreateContext(const MicroscopeSettings& settings) = 0;
    virtual MicroscopeSettings GetCurrentMicroscopeSettings(IInstrument& instrument, const std::wstring& cameraName) = 0;
    virtual bool IsCameraPositionFactorAvailable(const std::wstring& cameraName) = 0;
    // A plain double has no spare value for a missing factor, so ask
    // IsCameraPositionFactorAvailable with the same name first.
    virtual double GetCameraPositionFactor(const std::wstring& cameraName) = 0;
    virtual void SetCameraPositionFactor(const std::wstring& cameraName, double positionFactor) = 0;
    virtual void Reload() = 0;
    virtual void SetEnergyFilterEntrancePosition(const Types::Vector2<double>& position) = 0;
    virtual Types::Vector2<double> GetEnergyFilterEntrancePosition() = 0;
    // TEM and EFTEM values have separate setters of identical type, so choosing the wrong mode
    // compiles without complaint.
    virtual void SetObjectiveApertureCalibrationValuesTem(const Types::Vector2<double>& values) = 0;
    virtual Types::Vector2<double> GetObjectiveApertureCalibrationValuesTem() = 0;
    virtual void SetObjectiveApertureCalibrationValuesEftem(const Types::Vector2<double>& values) = 0;
    virtual Types::Vector2<double> GetObjectiveApertureCalibrationValuesEftem() = 0;
    // Takes no camera name: it clears the factors of all cameras, not of one.
    virtual void RemoveAllCameraPositionFactors() = 0;
    // The value comes first and the camera name second, the reverse of SetCameraPositionFactor.
    virtual void SetCameraToCameraCalibration(const CameraToCameraCalibration& result, const std::wstring& cameraName) = 0;
    virtual void SetObjectiveApertureRotationMatrix(const Types::Matrix2x2& matrix) = 0;
    virtual Types::Matrix2x2 GetObjectiveApertureRotationMatrix() = 0;
    virtual CameraToCameraCalibration GetCameraToCameraCalibration(const std::wstring& cameraName) = 0;
    virtual bool IsCameraToCameraCalibrationAvailable(const std::wstring& cameraName) = 0;
    virtual void SetStemIntensityForFocusedDiffractionSpot(const MicroscopeSettings& settings, double stemIntensityForFocusedDiffractionSpot) = 0;
    // Keyed by microscope settings rather than by camera name. Ask the availability query below
    // with the same settings first.
    virtual double GetStemIntensityForFocusedDiffractionSpot(const MicroscopeSettings& settings) = 0;
    virtual bool IsStemIntensityForFocusedDiffractionSpotAvailable(const MicroscopeSettings& settings) = 0;
};

// "BasicTransformType::PixelToBeamShift", "CalibrationType::Magnification"; a number without a name
// is an enum-cast failure.
std::string EnumToString(BasicTransformType value);
std::string EnumToString(CalibrationType value);
// The log texts: the string form, or the type's name, " unmapped value " and the number.
std::string ValueToString(BasicTransformType value);
// Suited to logging because it also accepts numbers without a name: CalibrationType 13 fails in
// EnumToString, while here it yields a text ending in "unmapped value 13".
std::string ValueToString(CalibrationType value);

// The transforms whose input (output) is in camera or physical pixels.
bool IsPixelInputTransform(BasicTransformType type);
// Input and output are asked separately: BeamShiftToPixel has pixels only on the output side, and
// ImageShiftToStageShift on neither.
bool IsPixelOutputTransform(BasicTransformType type);

} // namespace Qyr::Tem::Kelvo
