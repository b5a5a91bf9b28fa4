#pragma once
// The in-column filter's service facade: its children (alignment, AC compensation, prism, slit
// service, normalizations, multipoles, coarse prism alignment), each made once over the server's
// object and kept; new high tensions, supported settings and measurement results; the filter's
// named values, modes and type; its tunings, corrections and undo history.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

#include <array>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterAlignment;
class EnergyFilterAcCompensation;
class EnergyFilterPrism;
class QyrEnergyFilterMultipoleCollection;
class QyrEnergyFilterVirtualMultipoleCollection;
class QyrEnergyFilterSlit;
class QyrEnergyFilterNormalization;
class QyrEnergyFilterCoarsePrismAlignment;

class QyrEnergyFilterService final : public IQyrEnergyFilterService {
public:
    // The server's in-column filter-service object (any of its four interfaces).
    explicit QyrEnergyFilterService(IUnknown* server);
    ~QyrEnergyFilterService() override;
    IEnergyFilterAlignment& GetAlignment() override;
    IEnergyFilterAcCompensation& GetAcCompensation() override;
    bool IsSlitServiceSupported() override;
    IQyrEnergyFilterSlit& GetSlitService() override;
    bool IsNormalizationSupported() override;
    IQyrEnergyFilterNormalization& GetNormalization(EnergyFilterOpticalSubsystem subsystem) override;
    std::shared_ptr<IQyrEnergyFilterHighTensionCollection> GetSupportedHighTensions() override;
    std::shared_ptr<IQyrEnergyFilterHighTension> GetHighTension() override;
    void SetHighTension(std::shared_ptr<IQyrEnergyFilterHighTension> highTension) override;
    std::shared_ptr<IQyrEnergyFilterSupportedSettingsCollection> GetSupportedSettings() override;
    IQyrEnergyFilterMultipoleCollection& GetMultipoleCollection() override;
    IQyrEnergyFilterVirtualMultipoleCollection& GetVirtualMultipoleCollection() override;
    bool IsVirtualMultipoleCollectionSupported() override;
    IQyrEnergyFilterCoarsePrismAlignment& GetCoarsePrismAlignment() override;
    const std::vector<std::string>& Tunings() override;
    void TuneEnergyFilter(const std::string& tuning, double value) override;
    const std::vector<std::string>& Corrections() override;
    void CorrectEnergyFilter(const std::string& correction, std::shared_ptr<IEnergyFilterMeasurementResult> result, double value) override;
    IEnergyFilterPrism& GetPrism() override;
    void RevertToLastRestorePoint() override;
    void CreateRestorePoint(const std::string& restorePointDescription) override;
    bool GetIsRestorePointEnabled() override;
    std::string GetLastRestorePointDescription() override;
    bool SupportsRedoRestorePoint() override;
    bool GetIsRedoRestorePointEnabled() override;
    void RevertToLastRedoRestorePoint() override;
    std::string GetLastRedoRestorePointDescription() override;
    void ClearUndoHistory() override;
    bool GetIsApertureAirPressureEnabled() override;
    void EnableApertureAirPressure() override;
    void DisableApertureAirPressure() override;
    double GetPropertyValue(const std::string& name) override;
    void SetPropertyValue(const std::string& name, double value) override;
    std::shared_ptr<IEnergyFilterMeasurementResult> CreateEnergyFilterMeasurementResult() override;
    bool IsEnableSpectroscopyModeSupported() override;
    void EnableSpectroscopyMode() override;
    void DisableSpectroscopyMode() override;
    QyrEnergyFilterType GetQyrEnergyFilterType() override;

private:
    OnceCache<std::vector<std::string>> m_tunings;
    OnceCache<std::vector<std::string>> m_corrections;
    MtaComPtr<IUnknown> m_server;
    OnceCache<QyrEnergyFilterMultipoleCollection> m_multipoles;
    OnceCache<QyrEnergyFilterVirtualMultipoleCollection> m_virtualMultipoles;
    OnceCache<EnergyFilterPrism> m_prism;
    OnceCache<EnergyFilterAcCompensation> m_acCompensation;
    OnceCache<EnergyFilterAlignment> m_alignment;
    OnceCache<QyrEnergyFilterSlit> m_slit;
    // One per subsystem 0, 1, 2.
    std::array<OnceCache<QyrEnergyFilterNormalization>, 3> m_normalizations;
    OnceCache<QyrEnergyFilterCoarsePrismAlignment> m_coarsePrismAlignment;
};

} // namespace Qyr::Tem::Kelvo::Base
