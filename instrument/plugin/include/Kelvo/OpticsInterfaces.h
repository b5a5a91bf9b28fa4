/*
 * Declares the contracts through which alignment values, deflector settings and alignment contents
 * are read and written. An owner object hands out a device, the device hands out its alignments,
 * and the values themselves travel by copy through getter and setter pairs. Optional operations
 * are paired with a query whose name starts with Is and ends in Supported or Available, to be
 * asked before the operation. Since calls go through virtual table slots, inserting or moving a
 * method shifts the ones after it, and modules built against the earlier order would call the
 * wrong method.
 */
#pragma once
// The column optics' and electron source's alignment objects: optics alignments, distortion
// correction, the deflector interface bases with the image and gun DC deflectors, and the source
// service with its source alignment. Operations are in their slot order.

#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {

class IDistortionCorrection {
public:
    virtual ~IDistortionCorrection() = default;
    virtual Types::Vector2<double> GetDistortion() = 0;
    virtual void SetDistortion(const Types::Vector2<double>& value) = 0;
    virtual Types::Vector2<double> GetDistortionCorrection() = 0;
    virtual void SetDistortionCorrection(const Types::Vector2<double>& value) = 0;
    // Shared ownership lets the caller keep the collection after this call; the two vector pairs
    // above are plain copies instead.
    virtual std::shared_ptr<IVectorCollection> GetDistortionCorrectionCollection() = 0;
    virtual Types::Matrix2x3 GetStigToStig() = 0;
    virtual void SetStigToStig(const Types::Matrix2x3& matrix) = 0;
};

// The eight AC-deflector corrections of one coarse attenuator switch index (upper or lower
// deflector, X or Y, line or frame direction); the server's numbers.
enum class AcDeflector : std::int32_t {
    // The number is 4 for the lower deflector, plus 2 for Y, plus 1 for the frame direction.
    // LowerYLine is 4 + 2 + 0 = 6 and UpperXFrame is 0 + 0 + 1 = 1. Since these are the server's
    // numbers, reordering the names would address another correction.
    UpperXLine = 0, UpperXFrame = 1, UpperYLine = 2, UpperYFrame = 3, LowerXLine = 4, LowerXFrame = 5, LowerYLine = 6, LowerYFrame = 7
};

// The corrections of one switch index, read and changed one at a time.
class IAcDeflectorHardwareCorrectionData {
public:
    virtual ~IAcDeflectorHardwareCorrectionData() = default;
    virtual double GetCorrectionValue(AcDeflector acDeflector) = 0;
    virtual void SetCorrectionValue(AcDeflector acDeflector, double value) = 0;
};

// The STEM beam's AC-deflector hardware correction: the coarse attenuator switch indices (32-bit)
// and the corrections of each.
class IAcDeflectorHardwareCorrection {
public:
    virtual ~IAcDeflectorHardwareCorrection() = default;
    virtual std::uint32_t GetCurrentCoarseAttenuatorSwitchIndex() = 0;
    // The lowest index need not be 0, so a walk over the switch indices starts from this value.
    // The indices are unsigned: counting down past 0 wraps to 4294967295 instead of going
    // negative.
    virtual std::uint32_t GetMinimumCoarseAttenuatorSwitchIndex() = 0;
    virtual std::uint32_t GetMaximumCoarseAttenuatorSwitchIndex() = 0;
    virtual std::shared_ptr<IAcDeflectorHardwareCorrectionData> GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(std::uint32_t switchIndex) = 0;
    // The data object does not expose which index it belongs to, so the index given here decides
    // where the corrections go. Corrections read for index 2 and passed with index 3 are addressed
    // to 3. To change a single value, read the object, call SetCorrectionValue on it and pass it
    // back here with its own index.
    virtual void SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(std::uint32_t switchIndex,
                                                                      std::shared_ptr<IAcDeflectorHardwareCorrectionData> corrections) = 0;
};

class IOpticsAlignments {
public:
    virtual ~IOpticsAlignments() = default;
    virtual void SaveToFile(const std::wstring& fileName) = 0;
    virtual void LoadFromFile(const std::wstring& fileName) = 0;
    // IsCustomPathSupported answers for this method and the matching load. Here the folder and the
    // file name are separate arguments, while SaveToFile takes only a name.
    virtual void SaveToFileCustomPath(const std::wstring& path, const std::wstring& fileName) = 0;
    virtual void LoadFromFileCustomPath(const std::wstring& path, const std::wstring& fileName) = 0;
    virtual std::wstring GetContent() = 0;
    // Content and section names are wide strings here, but narrow ones in ISourceAlignment, so
    // text cannot pass between the two without conversion. IsGetSetContentSupported is the query
    // for reading and writing the content.
    virtual void SetContent(const std::wstring& content, const std::vector<std::wstring>& sections) = 0;
    virtual std::vector<std::wstring> GetSections() = 0;
    // Despite its name this reads one number, not a list; the whole list is written as a vector
    // through SetAllIntensityList.
    virtual double GetIntensityList() = 0;
    virtual void SetIntensityList(double value) = 0;
    virtual double GetIntensityPreset() = 0;
    virtual void SetIntensityPreset(double value) = 0;
    virtual IDistortionCorrection& GetDistortionCorrection() = 0;
    virtual Types::Matrix2x3 GetImageShiftToBeamShiftConversionMatrix() = 0;
    virtual void SetImageShiftToBeamShiftConversionMatrix(const Types::Matrix2x3& matrix) = 0;
    virtual void SaveToRegistry() = 0;
    virtual IAcDeflectorHardwareCorrection& GetStemBeamHardwareCorrection() = 0;
    virtual double GetCondenserCalibration() = 0;
    // Names all three modes explicitly, whereas GetCondenserCalibration takes none and leaves the
    // choice to the implementation. Both are read-only: the interface has no setter for this
    // calibration.
    virtual double GetCondenserCalibrationForMode(ObjectiveMode objectiveMode, ProbeMode probeMode, IlluminationMode illuminationMode) = 0;
    virtual double GetGunCrossover() = 0;
    virtual void SetGunCrossover(double value) = 0;
    virtual double GetFocusCorrection() = 0;
    virtual void SetFocusCorrection(double value) = 0;
    virtual double GetSpotsizeDependentStemIntensityPreset() = 0;
    virtual void SetSpotsizeDependentStemIntensityPreset(double value) = 0;
    virtual bool IsGunCrossoverSupported() = 0;
    virtual bool IsFocusCorrectionSupported() = 0;
    virtual bool IsSpotsizeDependentStemIntensityPresetSupported() = 0;
    virtual double GetFocusPreset() = 0;
    virtual void SetFocusPreset(double value) = 0;
    virtual bool IsFocusPresetSupported() = 0;
    // A 2x2 matrix, like the coma one, while the image-shift to beam-shift conversion is 2x3; the
    // types keep the two shapes from being mixed up.
    virtual Types::Matrix2x2 GetAstigmatismCorrectionConversionMatrix() = 0;
    virtual void SetAstigmatismCorrectionConversionMatrix(const Types::Matrix2x2& matrix) = 0;
    virtual Types::Matrix2x2 GetComaCorrectionConversionMatrix() = 0;
    virtual void SetComaCorrectionConversionMatrix(const Types::Matrix2x2& matrix) = 0;
    virtual void InitIntensityZoom() = 0;
    virtual void ClearFocusCorrectionList() = 0;
    // Replaces values in bulk, and this interface has no getter that returns the list as a vector.
    // A caller that wants to restore the earlier values must arrange for that before the call. The
    // same holds for the mono list, which has its own support query.
    virtual void SetAllIntensityList(const std::vector<double>& intensityList) = 0;
    virtual void SetAllMonoIntensityList(const std::vector<double>& monoIntensityList) = 0;
    virtual bool IsInitIntensityZoomSupported() = 0;
    virtual bool IsClearFocusCorrectionListSupported() = 0;
    virtual bool IsSetAllIntensityListSupported() = 0;
    virtual bool IsSetAllMonoIntensityListSupported() = 0;
    virtual bool IsGetSetContentSupported() = 0;
    virtual bool IsCustomPathSupported() = 0;
};

// ---- deflectors -------------------------------------------------------------------------------
class IDeflector {
public:
    // The virtual destructor is the only common member, so code holding just an IDeflector can own
    // and destroy a deflector but not steer it.
    virtual ~IDeflector() = default;
};

// Adds no operations. Each concrete deflector declares its own GetAlignments, because the returned
// types differ and shared pointers cannot be covariant return types of an overriding virtual
// method.
class IDcDeflector : public IDeflector {};

// Five vector pairs inherited by the beam, condenser, image and gun alignments. A method added
// here moves the slots of the additions in all four derived interfaces.
class IDcDeflectorAlignments {
public:
    virtual ~IDcDeflectorAlignments() = default;
    virtual Types::Vector2<double> GetTilt() = 0;
    virtual void SetTilt(const Types::Vector2<double>& tilt) = 0;
    virtual Types::Vector2<double> GetShift() = 0;
    virtual void SetShift(const Types::Vector2<double>& shift) = 0;
    virtual Types::Vector2<double> GetTiltPivotPoint() = 0;
    virtual void SetTiltPivotPoint(const Types::Vector2<double>& pivotPoint) = 0;
    virtual Types::Vector2<double> GetShiftPivotPoint() = 0;
    virtual void SetShiftPivotPoint(const Types::Vector2<double>& pivotPoint) = 0;
    virtual Types::Vector2<double> GetLowerCorrection() = 0;
    virtual void SetLowerCorrection(const Types::Vector2<double>& correction) = 0;
};

// The beam DC deflector: the beam shift and tilt, and its alignments.
class IBeamDcDeflectorAlignments : public IDcDeflectorAlignments {
public:
    virtual Types::Vector2<double> GetPerpendicularCorrection() = 0;
    virtual void SetPerpendicularCorrection(const Types::Vector2<double>& correction) = 0;
    virtual Types::Vector2<double> GetDarkFieldBeamTiltCalibration() = 0;
    virtual void SetDarkFieldBeamTiltCalibration(const Types::Vector2<double>& calibration) = 0;
};

class IBeamDcDeflector : public IDcDeflector {
public:
    virtual std::shared_ptr<IBeamDcDeflectorAlignments> GetAlignments() = 0;
    // GetShift also exists, with the same signature, on the alignments object. The two are
    // separate values on separate objects, and a call on the wrong one still compiles.
    virtual Types::Vector2<double> GetShift() = 0;
    virtual void SetShift(const Types::Vector2<double>& shift) = 0;
    virtual Types::Vector2<double> GetRawShift() = 0;
    virtual void SetRawShift(const Types::Vector2<double>& rawShift) = 0;
    virtual Types::Vector2<double> GetDarkFieldBeamTilt() = 0;
    virtual void SetDarkFieldBeamTilt(const Types::Vector2<double>& tilt) = 0;
    virtual Types::Vector2<double> GetRawTilt() = 0;
    virtual void SetRawTilt(const Types::Vector2<double>& rawTilt) = 0;
    virtual bool IsRawTiltSupported() = 0;
};

// The AC deflectors and their alignments; the beam AC deflector's hold the scan rotation
// correction.
class IAcDeflector : public IDeflector {};

class IAcDeflectorAlignments {
public:
    virtual ~IAcDeflectorAlignments() = default;
};

class IBeamAcDeflectorAlignments : public IAcDeflectorAlignments {
public:
    // Read-only through this interface: there is no setter for the correction.
    virtual double GetScanRotationCorrection() = 0;
};

class IBeamAcDeflector : public IAcDeflector {
public:
    virtual std::shared_ptr<IBeamAcDeflectorAlignments> GetAlignments() = 0;
};

// The condenser DC deflector's alignments: the shared ten, then its tilt and shift offsets.
class ICondenserDcDeflectorAlignments : public IDcDeflectorAlignments {
public:
    virtual Types::Vector2<double> GetTiltOffset() = 0;
    virtual void SetTiltOffset(const Types::Vector2<double>& offset) = 0;
    // Covers the shift offset pair that follows; the tilt offset pair has no query of its own.
    virtual bool IsShiftOffsetSupported() = 0;
    virtual Types::Vector2<double> GetShiftOffset() = 0;
    virtual void SetShiftOffset(const Types::Vector2<double>& offset) = 0;
};

class ICondenserDcDeflector : public IDcDeflector {
public:
    virtual std::shared_ptr<ICondenserDcDeflectorAlignments> GetAlignments() = 0;
};

// The collection below returns references to these two types before they are defined. A reference
// to an incomplete type is enough for a declaration, and the full definitions follow further down
// for callers that use them.
class IGunDcDeflector;
class IImageDcDeflector;

// The optics' deflectors, each made on first request and kept by the collection.
class IDeflectorCollection {
public:
    virtual ~IDeflectorCollection() = default;
    virtual IBeamAcDeflector& GetBeamAcDeflector() = 0;
    virtual IBeamDcDeflector& GetBeamDcDeflector() = 0;
    virtual ICondenserDcDeflector& GetCondenserDcDeflector() = 0;
    virtual IGunDcDeflector& GetGunDcDeflector() = 0;
    virtual IImageDcDeflector& GetImageDcDeflector() = 0;
    // Only the condenser deflector has such a query, so ask it before GetCondenserDcDeflector.
    virtual bool IsCondenserDcDeflectorAvailable() = 0;
};

class IImageDcDeflectorAlignments : public IDcDeflectorAlignments {
public:
    virtual Types::Vector2<double> GetMagnificationDependentShiftCorrection() = 0;
    virtual void SetMagnificationDependentShiftCorrection(const Types::Vector2<double>& correction) = 0;
    virtual bool IsMagnificationDependentShiftCorrectionSupported() = 0;
};

class IImageDcDeflector : public IDcDeflector {
public:
    virtual std::shared_ptr<IImageDcDeflectorAlignments> GetAlignments() = 0;
    // Tilt comes before shift here, the reverse of the beam deflector, so the two interfaces'
    // slots do not line up although many names match.
    virtual Types::Vector2<double> GetTilt() = 0;
    virtual void SetTilt(const Types::Vector2<double>& tilt) = 0;
    virtual Types::Vector2<double> GetShift() = 0;
    virtual void SetShift(const Types::Vector2<double>& shift) = 0;
    virtual Types::Vector2<double> GetRawShift() = 0;
    virtual void SetRawShift(const Types::Vector2<double>& rawShift) = 0;
    virtual Types::Vector2<double> GetRawTilt() = 0;
    virtual void SetRawTilt(const Types::Vector2<double>& rawTilt) = 0;
    virtual bool IsRawTiltSupported() = 0;
};

class IGunDcDeflectorAlignments : public IDcDeflectorAlignments {
public:
    // Reads a single X/Y pair; GetSpotListArray is the one that returns the whole set of pairs.
    virtual Types::Vector2<double> GetSpotList() = 0;
    virtual void SetSpotList(const Types::Vector2<double>& value) = 0;
    virtual std::vector<Types::Vector2<double>> GetSpotListArray() = 0;
    virtual void SetSpotListArray(const std::vector<Types::Vector2<double>>& values) = 0;
};

class IGunDcDeflector : public IDcDeflector {
public:
    // Returns a reference, unlike the beam, condenser and image deflectors, which share ownership
    // of their alignments. The caller therefore cannot extend this object's life by holding on to
    // it.
    virtual IGunDcDeflectorAlignments& GetAlignments() = 0;
    virtual Types::Vector2<double> GetRawShift() = 0;
    virtual void SetRawShift(const Types::Vector2<double>& rawShift) = 0;
};

// ---- source service and alignment -------------------------------------------------------------
class ISourceAlignment {
public:
    virtual ~ISourceAlignment() = default;
    virtual std::string GetContent() = 0;
    virtual std::vector<std::string> GetSections() = 0;
    // The sections argument goes with the content, and GetSections supplies the names to choose
    // from.
    virtual void SetContent(const std::string& content, const std::vector<std::string>& sections) = 0;
};

class ISourceService {
public:
    virtual ~ISourceService() = default;
    virtual ISourceAlignment& GetAlignment() = 0;
    // Ask this before GetAlignment, which returns a reference and so has no null to signal a
    // missing alignment.
    virtual bool IsAlignmentSupported() = 0;
};

} // namespace Qyr::Tem::Kelvo
