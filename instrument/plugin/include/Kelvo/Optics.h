/*
 * Gives callers one abstract entry point to the column's illumination, imaging and scan-field
 * settings. Sub-devices such as lenses, deflectors and focus come back as references, so the
 * caller does not own them and must not delete them, while magnification and camera-length steps
 * come back as shared pointers that a caller may keep. Vectors are returned by value, so altering
 * one changes nothing until it is handed to the matching setter.
 */
#pragma once
// The column's optics as the plug-in's object model offers them: beam and imaging settings and
// the entry points to the optics' sub-devices. Operations are in their slot order.

#include "Kelvo/CameraLength.h"
#include "Kelvo/ColumnMode.h"
#include "Kelvo/Focus.h"
#include "Kelvo/LensInterfaces.h"
#include "Kelvo/Magnification.h"
#include "Kelvo/OpticsInterfaces.h"
#include "Kelvo/Stigmators.h"
#include "Kelvo/Types.h"

#include <cstdint>
#include <memory>
#include <tuple>

namespace Qyr::Tem::Kelvo {

enum class ObjectiveHmSubMode : std::int32_t { SubMode0 = 0, SubMode1 = 1, SubMode2 = 2 };

class IAberrationFreeImageBeamShift {
public:
    virtual ~IAberrationFreeImageBeamShift() = default;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool IsEnabled() = 0;
};

class IOptics {
public:
    virtual ~IOptics() = default;
    virtual IOpticsAlignments& GetAlignments() = 0;
    virtual IStigmatorCollection& GetStigmators() = 0;
    virtual IDeflectorCollection& GetDeflectors() = 0;
    virtual ILensCollection& GetLenses() = 0;
    // Answers whether the object returned by the next method can be used at all; that object's own
    // IsEnabled tells only whether the function is switched on.
    virtual bool IsAberrationFreeImageBeamShiftSupported() = 0;
    virtual IAberrationFreeImageBeamShift& GetAberrationFreeImageBeamShift() = 0;
    virtual double GetIntensityForMinimalProbe() = 0;
    virtual double GetProbeConvergenceSemiAngle() = 0;
    virtual void SetProbeConvergenceSemiAngle(double val) = 0;
    virtual Types::Vector2<double> GetRawImageBeamTilt() = 0;
    virtual void SetRawImageBeamTilt(const Types::Vector2<double>& rawTilt) = 0;
    virtual Types::Vector2<double> GetRawImageBeamShift() = 0;
    // Takes both axes at once. To move X from 1 to 2 while Y is 3, read {1, 3}, change the copy
    // and set {2, 3}; a fresh {2, 0} would also move Y.
    virtual void SetRawImageBeamShift(const Types::Vector2<double>& rawShift) = 0;
    virtual Types::Vector2<double> GetImageBeamTilt() = 0;
    virtual void SetImageBeamTilt(const Types::Vector2<double>& tilt) = 0;
    virtual Types::Vector2<double> GetImageBeamShift() = 0;
    virtual void SetImageBeamShift(const Types::Vector2<double>& shift) = 0;
    virtual IStemFocus& GetStemFocus() = 0;
    virtual ITemFocus& GetTemFocus() = 0;
    virtual std::int32_t GetSpotSizeIndex() = 0;
    virtual void SetSpotSizeIndex(std::int32_t val) = 0;
    virtual double GetIntensity() = 0;
    virtual void SetIntensity(double val) = 0;
    virtual double GetIlluminatedAreaDiameter() = 0;
    virtual void SetIlluminatedAreaDiameter(double val) = 0;
    virtual std::shared_ptr<IMagnification> GetMagnification() = 0;
    // The mode is an argument, so the request names the mode whose steps it wants instead of
    // relying on a mode set beforehand.
    virtual std::shared_ptr<IMagnificationCollection> GetMagnifications(std::shared_ptr<IColumnMode> columnMode) = 0;
    virtual std::shared_ptr<ICameraLength> GetCameraLength() = 0;
    virtual std::shared_ptr<ICameraLengthCollection> GetCameraLengths(std::shared_ptr<IColumnMode> columnMode) = 0;
    // Takes a step object, not a number: pick one from GetMagnifications, or put back one kept
    // from GetMagnification.
    virtual void SetMagnification(std::shared_ptr<IMagnification> magnification) = 0;
    virtual void SetCameraLength(std::shared_ptr<ICameraLength> cameraLength) = 0;
    virtual ObjectiveHmSubMode GetObjectiveHmSubMode() = 0;
    virtual Types::Vector2<double> GetFullScanFieldOfView() = 0;
    virtual void SetFullScanFieldOfView(const Types::Vector2<double>& fieldOfView) = 0;
    // The range of the mode's full scan field of view: minimum, maximum, whether the mode has one.
    virtual std::tuple<Types::Vector2<double>, Types::Vector2<double>, bool>
    GetFullScanFieldOfViewRange(std::shared_ptr<IColumnMode> columnMode) = 0;
    virtual double GetMinimumIlluminatedAreaDiameterForParallelBeam() = 0;
    virtual double GetMaximumIlluminatedAreaDiameterForParallelBeam() = 0;
};

} // namespace Qyr::Tem::Kelvo
