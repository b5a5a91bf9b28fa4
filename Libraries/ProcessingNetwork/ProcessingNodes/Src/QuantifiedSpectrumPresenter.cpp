#include "QuantifiedSpectrumPresenter.h"

#include "SpectralHelpers.h"

#include "Widgets/PlotSeries.h"

namespace Qyr::Oskel::DataProcessing {

class QuantifiedSpectrumPresenter::PlotAccess : public Qyr::Oskel::Presenter::IPlotPresenter::IAccess
{
public:
    PlotAccess(std::recursive_mutex& mutex, Widgets::PlotSeries& plot) : m_lock(mutex), m_plot(plot) {}
    Widgets::PlotSeries& Plot() override { return m_plot; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    Widgets::PlotSeries& m_plot;
};

QuantifiedSpectrumPresenter::QuantifiedSpectrumPresenter(const Imaging::Brix::AtomicInfo& atomicInfo)
    : Qyr::Oskel::Presenter::PlotSeries(this), m_plot(std::make_unique<Widgets::PlotSeries>()), m_atomicInfo(&atomicInfo)
{
}

QuantifiedSpectrumPresenter::~QuantifiedSpectrumPresenter() = default;

void QuantifiedSpectrumPresenter::SetSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum,
                                              const MetadataLib::Metadata& metadata)
{
    {
        std::lock_guard lock(m_plotMutex);
        m_metadata = metadata;
        m_spectrum = SharedSpectrum(spectrum);
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::SetDerived(const Imaging::Spectrum::spectrum_ref& background,
                                             const Imaging::Spectrum::spectrum_ref& modelled,
                                             const Imaging::Spectrum::spectrum_ref& residual)
{
    {
        std::lock_guard lock(m_plotMutex);
        m_derived = {SharedSpectrum(background), SharedSpectrum(modelled), SharedSpectrum(residual)};
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::SetLineIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                                                     const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        std::lock_guard lock(m_identifiersMutex);
        m_identifierInfo = info;
        m_lines = lines;
        m_edges.clear();
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::SetEdgeIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                                                     const std::vector<Imaging::Brix::IonizationEdge>& edges)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        std::lock_guard lock(m_identifiersMutex);
        m_identifierInfo = info;
        m_edges = edges;
        m_lines.clear();
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::KeepScaledCurves(const Imaging::Spectrum::spectrum_ref& spectrum,
                                                   const Imaging::Spectrum::spectrum_ref& background,
                                                   const Imaging::Spectrum::spectrum_ref& modelled,
                                                   const Imaging::Spectrum::spectrum_ref& residual,
                                                   const Imaging::Spectrum::spectrum_info& info, Types::ScaleType type)
{
    m_scaleType = type;
    m_spectrum = SharedSpectrum(spectrum);
    m_derived = {SharedSpectrum(background), SharedSpectrum(modelled), SharedSpectrum(residual)};
    std::lock_guard lock(m_identifiersMutex);
    m_identifierInfo = info;
}

void QuantifiedSpectrumPresenter::SetYAxisScaleType(
    const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
    const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
    const Imaging::Spectrum::spectrum_info& info, const std::vector<Imaging::Brix::LineIdentifier>& lines,
    Types::ScaleType type)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        if (type == m_scaleType)
            return;
        KeepScaledCurves(spectrum, background, modelled, residual, info, type);
        std::lock_guard lock(m_identifiersMutex);
        m_lines = lines;
        m_edges.clear();
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::SetYAxisScaleType(
    const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
    const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
    const Imaging::Spectrum::spectrum_info& info, const std::vector<Imaging::Brix::IonizationEdge>& edges,
    Types::ScaleType type)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        if (type == m_scaleType)
            return;
        KeepScaledCurves(spectrum, background, modelled, residual, info, type);
        std::lock_guard lock(m_identifiersMutex);
        m_edges = edges;
        m_lines.clear();
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::UpdateMetadata(const MetadataLib::Metadata& metadata)
{
    std::lock_guard lock(m_plotMutex);
    m_metadata = metadata;
}

double QuantifiedSpectrumPresenter::GetBeginEnergy() const
{
    std::lock_guard lock(m_plotMutex);
    return GetSpectrumBeginEnergy(m_metadata);
}

MetadataLib::Metadata QuantifiedSpectrumPresenter::GetMetadata() const
{
    std::lock_guard lock(m_plotMutex);
    return m_metadata;
}

SharedSpectrum QuantifiedSpectrumPresenter::GetSpectrum() const
{
    std::lock_guard lock(m_plotMutex);
    return m_spectrum;
}

std::vector<SharedSpectrum> QuantifiedSpectrumPresenter::GetDerived() const
{
    std::lock_guard lock(m_plotMutex);
    return m_derived;
}

Imaging::Spectrum::spectrum_info QuantifiedSpectrumPresenter::GetIdentifierInfo() const
{
    std::lock_guard lock(m_identifiersMutex);
    return m_identifierInfo;
}

std::vector<Imaging::Brix::LineIdentifier> QuantifiedSpectrumPresenter::GetLineIdentifiers() const
{
    std::lock_guard lock(m_identifiersMutex);
    return m_lines;
}

std::vector<Imaging::Brix::IonizationEdge> QuantifiedSpectrumPresenter::GetEdgeIdentifiers() const
{
    std::lock_guard lock(m_identifiersMutex);
    return m_edges;
}

Types::ScaleType QuantifiedSpectrumPresenter::GetYAxisScaleType() const
{
    std::lock_guard lock(m_plotMutex);
    return m_scaleType;
}

void QuantifiedSpectrumPresenter::Export(const std::wstring& path, const Exporting::ExportType& type)
{
    ExportThroughModel(path, type);
}

std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> QuantifiedSpectrumPresenter::Access()
{
    return std::make_unique<PlotAccess>(m_plotMutex, *m_plot);
}

} // namespace Qyr::Oskel::DataProcessing

#include "EdsSpectrumExport.h"

Qyr::Oskel::DataProcessing::IEdsSpectrumExport::~IEdsSpectrumExport() = default;
