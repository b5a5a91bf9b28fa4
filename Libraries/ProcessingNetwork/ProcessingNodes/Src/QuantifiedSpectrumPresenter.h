#pragma once
// The presenter of one quantified-spectrum plot. It owns the plot series of the display library
// (four plots: spectrum, background, modelled spectrum, residual) and the markers that label it
// (merged X-ray lines or EELS edges). Two kinds of model drive it: the quantified spectrum and the
// spectrum node. The y axis shows counts or, for scale type 1, counts per second: every plotted
// value is then divided by the acquisition time the stored metadata gives.
//
// The display reads the plot (IPlotPresenter::Access, under the plot lock), the markers
// (IQuantificationPresenter::Access, under the identifiers lock) and the cursor read-outs
// (ISpectrumProcessingPresenter). A view object announced through ConnectView receives the
// presenter through the Qt signals ConnectPlots and DisconnectPlots.

#include "ExperimentExport.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/Eels.h"
#include "Metadata/Metadata.h"
#include "SharedSpectrum.h"
#include "Widgets/LineIdentifiers.h"
#include "Widgets/SpectrumPresenters.h"
#include "presenters/PlotSeries.h"

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Imaging::Thread {
class MultiThreadedPool;
}

namespace Qyr::Oskel::DataProcessing {

// The plot and markers parts of the presenter under names of their own, so that the presenter can
// offer both accesses (the two interfaces name both "Access").
class EXPERIMENT_EXPORT PlotPresenterPart : public Qyr::Oskel::Presenter::IPlotPresenter
{
public:
    std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> Access() final { return AccessPlot(); }
    virtual std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> AccessPlot() = 0;
};

class EXPERIMENT_EXPORT QuantificationPresenterPart : public Widgets::IQuantificationPresenter
{
public:
    std::unique_ptr<Widgets::IQuantificationPresenter::IAccess> Access() final { return AccessMarkers(); }
    virtual std::unique_ptr<Widgets::IQuantificationPresenter::IAccess> AccessMarkers() = 0;
};

// The counts-per-second divisor of a metadata record for a scale type: 1 for counts; otherwise
// the integration-shape area times the scanned area, the scan size and the dwell time (or the
// binary-result detector's RealTime times that area when positive), else that detector's
// RealTime, else 1. std::runtime_error "No valid value for DwellTime, ScanArea or RealTime; cannot
// determine Counts/s." when it is 0; std::bad_variant_access for an area that is not a double.
EXPERIMENT_EXPORT double GetAcquisitionTime(const MetadataLib::Metadata& metadata, Types::ScaleType type);
// True when one of the record's detectors is named "GatanEels".
EXPERIMENT_EXPORT bool IsEelsMetadata(const MetadataLib::Metadata& metadata);

class EXPERIMENT_EXPORT QuantifiedSpectrumPresenter : public Qyr::Oskel::Presenter::PlotSeries,
                                                      public PlotPresenterPart,
                                                      public QuantificationPresenterPart,
                                                      public Widgets::ISpectrumProcessingPresenter
{
    Q_OBJECT

public:
    // The table stays the caller's; it must outlive the presenter.
    explicit QuantifiedSpectrumPresenter(const Imaging::Brix::AtomicInfo& atomicInfo);
    ~QuantifiedSpectrumPresenter() override;

    // Connects ConnectPlots and DisconnectPlots to the receiver's slots of the same names (Qt
    // automatic connections), then emits ConnectPlots with the presenter. The receiver must be a
    // Widgets::PlotViewReceiver (std::invalid_argument otherwise, nothing connected).
    static void ConnectView(const std::shared_ptr<QuantifiedSpectrumPresenter>& presenter, QObject* receiver);
    // Emits DisconnectPlots with the presenter, then drops every connection of its signals.
    static void DisconnectView(const std::shared_ptr<QuantifiedSpectrumPresenter>& presenter);

    // Model side (the model's thread). Each stores what it is handed; when the counts-per-second
    // divisor cannot be computed the plots and markers stay as they were and nothing is redrawn.
    // Unknown encodings raise std::runtime_error "SWITCH_SPECTRUMENCODING: Encoding not implemented".
    void SetSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum, const MetadataLib::Metadata& metadata);
    void SetDerived(const Imaging::Spectrum::spectrum_ref& background, const Imaging::Spectrum::spectrum_ref& modelled,
                    const Imaging::Spectrum::spectrum_ref& residual);
    void SetLineIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                            const std::vector<Imaging::Brix::LineIdentifier>& lines);
    void SetEdgeIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                            const std::vector<Imaging::Brix::IonizationEdge>& edges);
    // Nothing happens when the type is the stored one; otherwise the type is stored and the plots
    // and markers are redrawn with the new factor.
    void SetYAxisScaleType(const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
                           const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
                           const Imaging::Spectrum::spectrum_info& info,
                           const std::vector<Imaging::Brix::LineIdentifier>& lines, Types::ScaleType type);
    void SetYAxisScaleType(const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
                           const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
                           const Imaging::Spectrum::spectrum_info& info,
                           const std::vector<Imaging::Brix::IonizationEdge>& edges, Types::ScaleType type);
    // Replaces the stored metadata and hands it to the plot; no redraw.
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
    // Access() is the plot access (IPlotPresenter::Access); the markers are reached through
    // IQuantificationPresenter::Access or AccessMarkers.
    using PlotPresenterPart::Access;
    // Holds the plot lock while it lives.
    std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> AccessPlot() override;
    // Holds the identifiers lock while it lives (also IQuantificationPresenter::Access).
    std::unique_ptr<Widgets::IQuantificationPresenter::IAccess> AccessMarkers() override;
    // The counts of the channel whose centre is nearest to the energy (halfway rounds up), times
    // the acquisition time for counts per second; 0 outside the spectrum, for an empty plot or
    // when the time cannot be computed. Reads under the plot lock; never throws.
    std::int64_t GetCountsAt(double energy) override;
    // The candidates at an energy: EELS edges ("Fe L3") for EELS metadata, else X-ray lines
    // ("Fe Ka1") within three peak widths; joined by ", ", empty when there is none.
    std::wstring GetIdentificationText(double energy) override;

Q_SIGNALS:
    void ConnectPlots(std::shared_ptr<IPlotPresenter> presenter);
    void DisconnectPlots(std::shared_ptr<IPlotPresenter> presenter);

private:
    class PlotAccess;
    class QuantificationAccess;

    // (factor, valid) of the stored scale type and metadata; callers hold the plot lock.
    std::pair<double, bool> ScaleFactor() const;
    void UpdateSpectrumPlot(const Imaging::Spectrum::spectrum_ref& spectrum, double factor);
    void UpdateDerivedPlots(const Imaging::Spectrum::spectrum_ref& background, const Imaging::Spectrum::spectrum_ref& modelled,
                            const Imaging::Spectrum::spectrum_ref& residual, double factor);
    void RebuildLineMarkers(const Imaging::Spectrum::spectrum_info& info,
                            const std::vector<Imaging::Brix::LineIdentifier>& lines, double factor);
    void RebuildEdgeMarkers(const std::vector<Imaging::Brix::IonizationEdge>& edges, double factor);
    void KeepCurves(const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
                    const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual);

    mutable std::recursive_mutex m_plotMutex;
    std::unique_ptr<Widgets::PlotSeries> m_plot;
    const Imaging::Brix::AtomicInfo* m_atomicInfo;
    MetadataLib::Metadata m_metadata;
    mutable std::mutex m_identifiersMutex;
    Widgets::LineIdentifiers m_markers;
    Types::ScaleType m_scaleType = Types::ScaleType::Linear;
    std::unique_ptr<Imaging::Thread::MultiThreadedPool> m_pool;

    // Copies of what the models handed in, for their exports and checks.
    std::vector<Imaging::Brix::LineIdentifier> m_lines;
    std::vector<Imaging::Brix::IonizationEdge> m_edges;
    Imaging::Spectrum::spectrum_info m_identifierInfo;
    SharedSpectrum m_spectrum;
    std::vector<SharedSpectrum> m_derived = std::vector<SharedSpectrum>(3);
};

} // namespace Qyr::Oskel::DataProcessing

Q_DECLARE_METATYPE(std::shared_ptr<Qyr::Oskel::Widgets::IQuantificationPresenter>)
Q_DECLARE_METATYPE(std::shared_ptr<Qyr::Oskel::Widgets::ISpectrumProcessingPresenter>)
