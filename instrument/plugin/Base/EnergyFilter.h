#pragma once
// The energy filter: the root of the filter's object model over the server's filter object. It
// reads and sets the mode, energy shifts, dispersion, magnification, aperture and drift-tube
// setting, and makes the companions: the slit, the service, the zero-loss-peak calibration and
// the aperture collection are made once and kept; every other companion is new at every call.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterService;
class EnergyFilterZeroLossPeakCalibration;
class EnergyFilterApertureCollection;
class EnergyFilterSlit;

class EnergyFilter final : public IEnergyFilter {
public:
    explicit EnergyFilter(IUnknown* server);
    ~EnergyFilter() override;

    bool IsAvailable() override;
    bool IsOpticsStateSupported() override;
    OpticsState GetOpticsState() override;
    IEnergyFilterService& GetEnergyFilterService() override;
    std::shared_ptr<IEnergyFilterDispersion> GetEnergyFilterDispersion() override;
    std::shared_ptr<IEnergyFilterDispersionCollection> GetSupportedDispersions() override;
    void SetEnergyFilterDispersion(std::shared_ptr<IEnergyFilterDispersion> dispersion) override;
    IEnergyFilterZeroLossPeakCalibration& GetEnergyFilterZeroLossPeakCalibration() override;
    bool SupportsPrismEnergyShift() override;
    Qyr::Imaging::range<double> GetPrismEnergyShiftRange() override;
    double GetPrismEnergyShift() override;
    void SetPrismEnergyShift(double value) override;
    std::wstring Name() override;
    EnergyFilterMode GetEnergyFilterMode() override;
    std::vector<EnergyFilterMode> GetSupportedEnergyFilterModes() override;
    void SetEnergyFilterMode(EnergyFilterMode mode) override;
    bool SupportsIlluminateDetectorUniformly() override;
    bool GetIlluminateDetectorUniformly() override;
    void SetIlluminateDetectorUniformly(bool value) override;
    bool SupportsHighTensionEnergyShift() override;
    double GetTotalEnergyShift() override;
    IEnergyFilterApertureCollection& GetSupportedApertures() override;
    std::shared_ptr<IEnergyFilterAperture> GetSelectedAperture() override;
    void SetAperture(std::shared_ptr<IEnergyFilterAperture> aperture) override;
    bool HasSlit() override;
    IEnergyFilterSlit& GetSlit() override;
    Qyr::Imaging::range<double> GetSupportedHighTensionEnergyShiftRange() override;
    double GetHighTensionEnergyShift() override;
    void SetHighTensionEnergyShift(double value) override;
    void WaitForHighTensionEnergyShiftSettled() override;
    std::shared_ptr<IEnergyFilterDriftTubeSettingCollection> GetSupportedDriftTubeSettings() override;
    std::shared_ptr<IEnergyFilterDriftTubeSetting> GetActiveDriftTubeSetting() override;
    void SetActiveDriftTubeSetting(std::shared_ptr<IEnergyFilterDriftTubeSetting> setting) override;
    std::shared_ptr<IEnergyFilterMagnificationCollection> GetSupportedMagnifications() override;
    std::shared_ptr<IEnergyFilterMagnification> GetMagnification() override;
    void SetMagnification(std::shared_ptr<IEnergyFilterMagnification> magnification) override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<EnergyFilterService> m_service;
    OnceCache<EnergyFilterZeroLossPeakCalibration> m_calibration;
    OnceCache<EnergyFilterApertureCollection> m_apertures;
    OnceCache<EnergyFilterSlit> m_slit;
};

} // namespace Qyr::Tem::Kelvo::Base
