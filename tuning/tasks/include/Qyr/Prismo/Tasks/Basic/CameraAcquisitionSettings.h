#pragma once
// The settings record every camera image of the tuning tasks is taken with, its two enumerations
// with their text forms and their checked casts to and from the instrument's enumerations, the
// one-line text form, and the record made from a camera's present state.

#include <Kelvo/Cameras.h>

#include <ImagingTypes/ImagingTypes.h>
#include <Qyr/EnumCast.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace Qyr::Prismo::Tasks::Basic::Unmanaged {

enum class CameraShutter : std::int32_t { None = 0, PreSpecimen = 1, PostSpecimen = 2, PreAndPostSpecimen = 3 };
enum class CameraCorrectionMode : std::int32_t { None = 0, Dark = 1, DarkAndGain = 2 };

class CameraAcquisitionSettings {
public:
    explicit CameraAcquisitionSettings(const std::wstring& cameraName);

    std::wstring CameraName() const { return m_cameraName; }

    Qyr::Imaging::size_2d<int> PixelBinning() const { return m_pixelBinning; }
    void PixelBinning(const Qyr::Imaging::size_2d<int>& value) { m_pixelBinning = value; }
    double ExposureTime() const { return m_exposureTime; }
    void ExposureTime(double value) { m_exposureTime = value; }
    double Gain() const { return m_gain; }
    void Gain(double value) { m_gain = value; }
    Qyr::Imaging::rectangle<int> ReadoutArea() const { return m_readoutArea; }
    void ReadoutArea(const Qyr::Imaging::rectangle<int>& value) { m_readoutArea = value; }
    Unmanaged::CameraCorrectionMode CorrectionMode() const { return m_correctionMode; }
    void CorrectionMode(Unmanaged::CameraCorrectionMode value) { m_correctionMode = value; }
    CameraShutter Shutter() const { return m_shutter; }
    void Shutter(CameraShutter value) { m_shutter = value; }
    bool ElectronCounting() const { return m_electronCounting; }
    void ElectronCounting(bool value) { m_electronCounting = value; }
    bool AlignIntegratedImage() const { return m_alignIntegratedImage; }
    void AlignIntegratedImage(bool value) { m_alignIntegratedImage = value; }
    std::int32_t NumberOfCombinedSubFrames() const { return m_numberOfCombinedSubFrames; }
    void NumberOfCombinedSubFrames(std::int32_t value) { m_numberOfCombinedSubFrames = value; }
    bool CorrelatedDoubleSampling() const { return m_correlatedDoubleSampling; }
    void CorrelatedDoubleSampling(bool value) { m_correlatedDoubleSampling = value; }
    bool UnblankBeamBeforeAcquisition() const { return m_unblankBeamBeforeAcquisition; }
    void UnblankBeamBeforeAcquisition(bool value) { m_unblankBeamBeforeAcquisition = value; }
    bool BlankBeamAfterAcquisition() const { return m_blankBeamAfterAcquisition; }
    void BlankBeamAfterAcquisition(bool value) { m_blankBeamAfterAcquisition = value; }
    std::int32_t SettlingTimeForInsert() const { return m_settlingTimeForInsert; }
    void SettlingTimeForInsert(std::int32_t seconds) { m_settlingTimeForInsert = seconds; }

private:
    std::wstring m_cameraName;
    Qyr::Imaging::size_2d<int> m_pixelBinning{1, 1};
    double m_exposureTime = 0.1;
    double m_gain = 1.0;
    Qyr::Imaging::rectangle<int> m_readoutArea{0, 0, 4096, 4096};
    Unmanaged::CameraCorrectionMode m_correctionMode = Unmanaged::CameraCorrectionMode::DarkAndGain;
    CameraShutter m_shutter = CameraShutter::None;
    bool m_electronCounting = false;
    bool m_alignIntegratedImage = false;
    std::int32_t m_numberOfCombinedSubFrames = 1;
    bool m_correlatedDoubleSampling = false;
    bool m_unblankBeamBeforeAcquisition = true;
    bool m_blankBeamAfterAcquisition = false;
    std::int32_t m_settlingTimeForInsert = 0;
};

// "Prismo::Tasks::Basic::Unmanaged::CameraShutter::None" and so on; a value outside the
// enumeration raises enum_cast_exception<CameraShutter, std::string>.
std::string ToString(CameraShutter value);
// "Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode::DarkAndGain" and so on; a value outside
// raises enum_cast_exception<CameraCorrectionMode, std::string>.
std::string ToString(CameraCorrectionMode value);

// The one-line text form: "{ CameraName="X", PixelBinning=(1, 1), ... SettlingTimeForInsert=0 }".
std::ostream& operator<<(std::ostream& stream, const CameraAcquisitionSettings& settings);
std::ostream& operator<<(std::ostream& stream, CameraCorrectionMode value);
std::ostream& operator<<(std::ostream& stream, CameraShutter value);

} // namespace Qyr::Prismo::Tasks::Basic::Unmanaged

// Platform casts, both ways, by number: Qyr::enum_cast<To>(value).
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CameraShutter, Qyr::Prismo::Tasks::Basic::Unmanaged::CameraShutter, 0, 3);
QYR_ENUM_CAST_RANGE(Qyr::Prismo::Tasks::Basic::Unmanaged::CameraShutter, Qyr::Tem::Kelvo::CameraShutter, 0, 3);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::CameraCorrectionMode, Qyr::Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode, 0, 2);
QYR_ENUM_CAST_RANGE(Qyr::Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode, Qyr::Tem::Kelvo::CameraCorrectionMode, 0, 2);

namespace Qyr::Prismo::Tasks::Basic {

// The defaults for the camera, completed from the camera's present state through the access
// factory's instrument. Nothing is caught: an unknown camera, a platform failure or a value the
// record cannot hold propagates.
Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName);

} // namespace Qyr::Prismo::Tasks::Basic
