#pragma once
// The optics alignments with their two children: the distortion correction and the STEM beam's
// AC-deflector hardware correction.

#include "Core/CallPattern.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/OpticsInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

// The eight corrections of one switch index, over the server's correction-data object (no copy:
// every read and write goes to that object).
class AcDeflectorHardwareCorrectionData final : public IAcDeflectorHardwareCorrectionData {
public:
    explicit AcDeflectorHardwareCorrectionData(IUnknown* server) : m_server(server) {}
    double GetCorrectionValue(AcDeflector acDeflector) override;
    void SetCorrectionValue(AcDeflector acDeflector, double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

// The switch indices and the corrections of each; indices go to the server unchecked.
class AcDeflectorHardwareCorrection final : public IAcDeflectorHardwareCorrection {
public:
    explicit AcDeflectorHardwareCorrection(IUnknown* server) : m_server(server) {}
    std::uint32_t GetCurrentCoarseAttenuatorSwitchIndex() override;
    std::uint32_t GetMinimumCoarseAttenuatorSwitchIndex() override;
    std::uint32_t GetMaximumCoarseAttenuatorSwitchIndex() override;
    // A new data facade over the server's copy of the index's corrections on every call.
    std::shared_ptr<IAcDeflectorHardwareCorrectionData> GetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(std::uint32_t switchIndex) override;
    // Copies the eight values of `corrections` into the server's data of the index and hands that
    // back; an empty `corrections` is refused before any server call.
    void SetCorrectionsForSpecificCoarseAttenuatorSwitchIndex(std::uint32_t switchIndex,
                                                              std::shared_ptr<IAcDeflectorHardwareCorrectionData> corrections) override;

private:
    MtaComPtr<IUnknown> m_server;
};

class DistortionCorrection final : public IDistortionCorrection {
public:
    // `latencyManager`: null takes the instrument's.
    explicit DistortionCorrection(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    Types::Vector2<double> GetDistortion() override;
    void SetDistortion(const Types::Vector2<double>& value) override;
    Types::Vector2<double> GetDistortionCorrection() override;
    void SetDistortionCorrection(const Types::Vector2<double>& value) override;
    std::shared_ptr<IVectorCollection> GetDistortionCorrectionCollection() override;
    Types::Matrix2x3 GetStigToStig() override;
    void SetStigToStig(const Types::Matrix2x3& matrix) override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class OpticsAlignments final : public IOpticsAlignments {
public:
    // The server object in whichever revision the factory found. `latencyManager`: null takes
    // the instrument's.
    explicit OpticsAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);

    void SaveToFile(const std::wstring& fileName) override;
    void LoadFromFile(const std::wstring& fileName) override;
    void SaveToFileCustomPath(const std::wstring& path, const std::wstring& fileName) override;
    void LoadFromFileCustomPath(const std::wstring& path, const std::wstring& fileName) override;
    std::wstring GetContent() override;
    void SetContent(const std::wstring& content, const std::vector<std::wstring>& sections) override;
    std::vector<std::wstring> GetSections() override;
    double GetIntensityList() override;
    void SetIntensityList(double value) override;
    double GetIntensityPreset() override;
    void SetIntensityPreset(double value) override;
    IDistortionCorrection& GetDistortionCorrection() override;
    Types::Matrix2x3 GetImageShiftToBeamShiftConversionMatrix() override;
    void SetImageShiftToBeamShiftConversionMatrix(const Types::Matrix2x3& matrix) override;
    void SaveToRegistry() override;
    IAcDeflectorHardwareCorrection& GetStemBeamHardwareCorrection() override;
    double GetCondenserCalibration() override;
    double GetCondenserCalibrationForMode(ObjectiveMode objectiveMode, ProbeMode probeMode, IlluminationMode illuminationMode) override;
    double GetGunCrossover() override;
    void SetGunCrossover(double value) override;
    double GetFocusCorrection() override;
    void SetFocusCorrection(double value) override;
    double GetSpotsizeDependentStemIntensityPreset() override;
    void SetSpotsizeDependentStemIntensityPreset(double value) override;
    bool IsGunCrossoverSupported() override;
    bool IsFocusCorrectionSupported() override;
    bool IsSpotsizeDependentStemIntensityPresetSupported() override;
    double GetFocusPreset() override;
    void SetFocusPreset(double value) override;
    bool IsFocusPresetSupported() override;
    Types::Matrix2x2 GetAstigmatismCorrectionConversionMatrix() override;
    void SetAstigmatismCorrectionConversionMatrix(const Types::Matrix2x2& matrix) override;
    Types::Matrix2x2 GetComaCorrectionConversionMatrix() override;
    void SetComaCorrectionConversionMatrix(const Types::Matrix2x2& matrix) override;
    void InitIntensityZoom() override;
    void ClearFocusCorrectionList() override;
    void SetAllIntensityList(const std::vector<double>& intensityList) override;
    void SetAllMonoIntensityList(const std::vector<double>& monoIntensityList) override;
    bool IsInitIntensityZoomSupported() override;
    bool IsClearFocusCorrectionListSupported() override;
    bool IsSetAllIntensityListSupported() override;
    bool IsSetAllMonoIntensityListSupported() override;
    bool IsGetSetContentSupported() override;
    bool IsCustomPathSupported() override;

private:
    void SaveOrLoad(const wchar_t* name, const char* body, const std::wstring& fileName, bool save);
    void CustomPath(const wchar_t* name, const char* body, const std::wstring& path, const std::wstring& fileName, bool save);
    template <typename I>
    bool Answers(const wchar_t* name);
    template <typename Getter>
    double GetNumber(const wchar_t* name, Getter getter, bool serverVersionGate);
    template <typename Setter>
    void SetNumber(const wchar_t* name, const char* body, const char* operation, Setter setter, double value, bool serverVersionGate);

    MtaComPtr<IUnknown> m_server;
    OnceCache<DistortionCorrection> m_distortionCorrection;
    OnceCache<AcDeflectorHardwareCorrection> m_stemBeamHardwareCorrection;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

} // namespace Qyr::Tem::Kelvo::Base
