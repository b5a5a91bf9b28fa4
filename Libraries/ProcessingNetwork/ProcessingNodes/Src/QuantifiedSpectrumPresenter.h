#pragma once
// The presenter of one quantified-spectrum plot: it owns the plot series of the display library
// (spectrum, background, modelled spectrum, residual) and keeps what its model hands it (the
// measured and derived spectra, the identified lines or edges with their calibration, the
// metadata and the y-axis scale type). It answers the low-energy cut-off of the stored metadata,
// which the count statistics and the exports of the quantified spectrum use.
//
// The plots are filled and the markers drawn by the display library; this presenter keeps the
// values the view reads and asks the view to redraw.

#include "ExperimentExport.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/Eels.h"
#include "Metadata/Metadata.h"
#include "SharedSpectrum.h"
#include "presenters/PlotSeries.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT QuantifiedSpectrumPresenter : public Qyr::Oskel::Presenter::PlotSeries, public Qyr::Oskel::Presenter::IPlotPresenter
{
public:
    // The table stays the caller's; it must outlive the presenter.
    explicit QuantifiedSpectrumPresenter(const Imaging::Brix::AtomicInfo& atomicInfo);
    ~QuantifiedSpectrumPresenter() override;

    // Model side (the model's thread). Each keeps copies of what it is handed and asks the view
    // to redraw.
    void SetSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum, const MetadataLib::Metadata& metadata);
    void SetDerived(const Imaging::Spectrum::spectrum_ref& background, const Imaging::Spectrum::spectrum_ref& modelled,
                    const Imaging::Spectrum::spectrum_ref& residual);
    void SetLineIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                            const std::vector<Imaging::Brix::LineIdentifier>& lines);
    void SetEdgeIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                            const std::vector<Imaging::Brix::IonizationEdge>& edges);
    // Nothing happens when the type is the stored one; otherwise the type and the curves are kept.
    void SetYAxisScaleType(const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
                           const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
                           const Imaging::Spectrum::spectrum_info& info,
                           const std::vector<Imaging::Brix::LineIdentifier>& lines, Types::ScaleType type);
    void SetYAxisScaleType(const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
                           const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
                           const Imaging::Spectrum::spectrum_info& info,
                           const std::vector<Imaging::Brix::IonizationEdge>& edges, Types::ScaleType type);
    // Replaces the stored metadata; no redraw.
    void UpdateMetadata(const MetadataLib::Metadata& metadata);

    // The low-energy cut-off (eV): the largest BeginEnergy of the stored metadata's analytical
    // detectors; without one, 4.5 times their largest electronics noise, at least 4.5 x 28.6.
    double GetBeginEnergy() const;

    // What the presenter holds (copies; any thread).
    MetadataLib::Metadata GetMetadata() const;
    SharedSpectrum GetSpectrum() const;
    std::vector<SharedSpectrum> GetDerived() const;
    Imaging::Spectrum::spectrum_info GetIdentifierInfo() const;
    std::vector<Imaging::Brix::LineIdentifier> GetLineIdentifiers() const;
    std::vector<Imaging::Brix::IonizationEdge> GetEdgeIdentifiers() const;
    Types::ScaleType GetYAxisScaleType() const;
    const Imaging::Brix::AtomicInfo& GetAtomicInfo() const { return *m_atomicInfo; }

    // View side (the GUI thread).
    void Export(const std::wstring& path, const Exporting::ExportType& type) override;
    // Holds the plot lock while it lives.
    std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> Access() override;

private:
    class PlotAccess;

    void KeepScaledCurves(const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
                          const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
                          const Imaging::Spectrum::spectrum_info& info, Types::ScaleType type);

    mutable std::recursive_mutex m_plotMutex;
    std::unique_ptr<Widgets::PlotSeries> m_plot;
    const Imaging::Brix::AtomicInfo* m_atomicInfo;
    MetadataLib::Metadata m_metadata;
    mutable std::mutex m_identifiersMutex;
    std::vector<Imaging::Brix::LineIdentifier> m_lines;
    std::vector<Imaging::Brix::IonizationEdge> m_edges;
    Imaging::Spectrum::spectrum_info m_identifierInfo;
    Types::ScaleType m_scaleType = Types::ScaleType::Linear;
    SharedSpectrum m_spectrum;
    std::vector<SharedSpectrum> m_derived = std::vector<SharedSpectrum>(3);
};

} // namespace Qyr::Oskel::DataProcessing
