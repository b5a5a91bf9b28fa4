#pragma once
// The EDS image quantification node: a decoupling filter (sink 1) in front of the EDX
// quantification filter, which turns the spectra of a spectrum image into one element map per
// element and the summed spectra of its summation areas, the full scan area last. A metadata
// data-access filter is sink 2. Sources 0 .. n-1 are the element maps, then the summed spectra.
//
// What is built so far is the fast-mapping path: the energy calibration, the fit and the energy
// lines give each element's channel windows, sent to the filter by ApplySettings; the outputs
// follow the filter's output collection.

#include "EdsImageQuantificationSettings.h"
#include "EdsMapHelpers.h"
#include "ExperimentExport.h"
#include "Fit.h"
#include "Node.h"

#include "BrixLib/AtomicData.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Conduvia {
struct IEdxQuantificationFilter;
struct IDecouplingQueueFilter;
struct IDataAccessFilter;
} // namespace Conduvia

namespace Qyr::Oskel::DataProcessing {

// The operations in their slot order; each second name answers the same member.
class EXPERIMENT_EXPORT IEdsImageQuantificationNode
{
public:
    virtual ~IEdsImageQuantificationNode();
    // When either differs from the stored value: both are stored and fast mapping is pending.
    virtual void SetEnergyCalibration(double offset, double dispersion) = 0;
    // Stored; nothing is sent before ApplySettings or Wait.
    virtual void SetQuantUnits(EdxQuantUnits units) = 0;
    virtual EdxQuantUnits GetQuantUnits() const = 0;
    // Stored; full quantification is pending.
    virtual void SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families) = 0;
    // The lines whose windows fast mapping sums; fast mapping is pending.
    virtual void SetEnergyLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) = 0;
    // The deconvolution lines of full quantification, stored; full quantification is pending.
    virtual void SetPeakIds(const std::vector<Imaging::Brix::LineIdentifier>& lines) = 0;
    virtual void SetIonizationCrossSectionMethod(std::int32_t method) = 0;
    // Correction on exactly when the type is 2; thickness and density stored.
    virtual void SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings) = 0;
    // Method 1 is stored as 2, 2 as 1, anything else as 0; the windows only when the flag is set
    // (else they are cleared).
    virtual void SetBackground(std::int32_t method, bool useWindows, const std::vector<Imaging::Brix::EnergyWindow>& windows,
                               std::int32_t parameter) = 0;
    virtual void InvalidateQuantification() = 0;
    // Sends what is pending for the units and sets the filter's mode. A paging-file failure
    // (HRESULT 0x800705AF) becomes the warning "Please save your files and restart Lumivo".
    virtual void ApplySettings() = 0;
    // Detaches the element outputs and registers one source per output of the filter.
    virtual void RecreateOutputs() = 0;
    virtual std::vector<std::size_t> GetElementMapOutputs() = 0;
    virtual std::vector<std::size_t> GetIntegrationOutputs() = 0;
    virtual ATL::CComPtr<Conduvia::IEdxQuantificationFilter> GetFilter() = 0;
    // When the fit differs: stored, and both kinds of settings are pending.
    virtual void SetFit(const Imaging::Fit& fit) = 0;
    // Flushes the decoupling filter (with the flag) and the EDX filter; units other than 0 emit
    // progress 1.0.
    virtual void Flush(bool flag) = 0;
    virtual fastsignals::connection ConnectProgressChanged(std::function<void(double)> callback) = 0;

    // The names the image quantification calls.
    void SetQuantificationUnits(EdxQuantUnits units) { SetQuantUnits(units); }
    void SetSelectedLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) { SetEnergyLines(lines); }
    void SetDeconvolutionLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) { SetPeakIds(lines); }
    void SetBackgroundCorrection(std::int32_t method, bool useWindows,
                                 const std::vector<Imaging::Brix::EnergyWindow>& windows, std::int32_t parameter)
    {
        SetBackground(method, useWindows, windows, parameter);
    }
    void MarkSettingsUpdated() { InvalidateQuantification(); }
    std::vector<std::size_t> GetElementalOutputIds() { return GetElementMapOutputs(); }
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> GetQuantificationFilter() { return GetFilter(); }
    void FlushFilters(bool flag) { Flush(flag); }
    fastsignals::connection ConnectQuantificationProgress(std::function<void(double)> callback)
    {
        return ConnectProgressChanged(std::move(callback));
    }
};

class EXPERIMENT_EXPORT EdsImageQuantificationNode : public IInternalNode, public Node, public IEdsImageQuantificationNode
{
public:
    EdsImageQuantificationNode();
    ~EdsImageQuantificationNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    std::vector<std::size_t> GetSinkIds() override { return {1, 2}; }
    // Accepts any settings: they all arrive through the operations.
    void SetSettings(const ISettings&) override;
    const ISettings& GetSettings() const override { return m_settings; }
    // Sends the fast-mapping windows, flushes, sets the filter's mode to the units and
    // disconnects the filter's input: no more spectra reach it.
    void Wait() override;

    void SetEnergyCalibration(double offset, double dispersion) override;
    void SetQuantUnits(EdxQuantUnits units) override { m_settings.units = units; }
    EdxQuantUnits GetQuantUnits() const override { return m_settings.units; }
    void SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families) override;
    void SetEnergyLines(const std::vector<Imaging::Brix::LineIdentifier>& lines) override;
    void SetPeakIds(const std::vector<Imaging::Brix::LineIdentifier>& lines) override;
    void SetIonizationCrossSectionMethod(std::int32_t method) override;
    void SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings) override;
    void SetBackground(std::int32_t method, bool useWindows, const std::vector<Imaging::Brix::EnergyWindow>& windows,
                       std::int32_t parameter) override;
    void InvalidateQuantification() override { m_fullQuantificationPending = true; }
    void ApplySettings() override;
    void RecreateOutputs() override;
    std::vector<std::size_t> GetElementMapOutputs() override;
    std::vector<std::size_t> GetIntegrationOutputs() override;
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> GetFilter() override { return m_filter; }
    void SetFit(const Imaging::Fit& fit) override;
    void Flush(bool flag) override;
    fastsignals::connection ConnectProgressChanged(std::function<void(double)> callback) override;

    bool FastMappingPending() const { return m_fastMappingPending; }
    bool FullQuantificationPending() const { return m_fullQuantificationPending; }

private:
    void ApplyFastMappingSettings();
    void ApplySettingsUnchecked();
    void SetFilterMode(EdxQuantUnits units);
    void BuildOutputs();

    EdsImageQuantificationSettings m_settings;
    EdsSpectrumDescription m_detector;
    double m_dispersion = 0.0;
    double m_offset = 0.0;
    double m_lowEnergyCut = 0.0;
    std::int32_t m_elementOutputCount = 0;
    Imaging::Fit m_fit;
    bool m_fastMappingPending = false;
    bool m_fullQuantificationPending = false;
    std::shared_ptr<fastsignals::signal<void(double)>> m_progress;
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> m_filter;
    ATL::CComPtr<Conduvia::IDecouplingQueueFilter> m_decoupling;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_metadataAccess;
};

} // namespace Qyr::Oskel::DataProcessing
