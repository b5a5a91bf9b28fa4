#pragma once
// One quantified EDS or EELS spectrum: the measured spectrum with its metadata, the background,
// modelled and residual curves quantification derives from it, the identified lines or edges, the
// user's energy calibration, and how the four curves appear in a plot. Quantification operations
// create, feed and remove it; displays read it, ask it for count statistics and export it. It
// lives on the experiment's worker and reaches the plot through its presenter.

#include "Data/Data.h"
#include "EdsSpectrumExport.h"
#include "ExperimentExport.h"
#include "Fit.h"
#include "Metadata/Metadata.h"
#include "QuantifiedSpectrumPresenter.h"
#include "SharedSpectrum.h"
#include "Spectra/SpectrumColor.h"
#include "Types/EnergyCountStats.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT QuantifiedSpectrum
    : public Data,
      public DataProcessing::IEdsSpectrumExport,
      public Threading::Model<Qyr::Oskel::Model::IPlotSeries, DataProcessing::QuantifiedSpectrumPresenter> {
public:
    static constexpr int m_PlotsCount = 4;

    // The colour comes from the first spectroscopy feature of the experiment that has a colour
    // manager (spectrum imaging, spectrum, EDS, point spectra, in that order), else the first
    // default colour with index -1. The table must outlive the spectrum.
    QuantifiedSpectrum(Experiment& experiment, Threading::BackgroundWorker& worker,
                       const Imaging::Brix::AtomicInfo& atomicInfo);
    ~QuantifiedSpectrum() override;

    // Replaces spectrum and metadata, labels the series from the metadata, recalibrates and tells
    // the presenter. A "Lumivo.Plot.Label" property that is not text: std::bad_variant_access after
    // the spectrum and metadata were stored.
    void SetSpectrum(DataProcessing::SharedSpectrum spectrum, MetadataLib::Metadata metadata);
    // The three curves stay the caller's: keep them alive until the next call or removal.
    void SetDerived(const Imaging::Spectrum::spectrum_ref& background, const Imaging::Spectrum::spectrum_ref& modelled,
                    const Imaging::Spectrum::spectrum_ref& residual);
    void SetLineIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                            const std::vector<Imaging::Brix::LineIdentifier>& lines);
    void SetEdgeIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                            const std::vector<Imaging::Brix::IonizationEdge>& edges);
    void SetEnergyCalibration(const Imaging::Fit& fit);

    const Imaging::Spectrum::spectrum_ref& GetData() const { return m_spectrum.GetSpectrumRef(); }
    const Imaging::Spectrum::spectrum_ref& GetBackground() const { return m_background; }
    const Imaging::Spectrum::spectrum_ref& GetModeledSpectrum() const { return m_modeled; }
    const Imaging::Spectrum::spectrum_ref& GetResidual() const { return m_residual; }
    const std::vector<Imaging::Brix::LineIdentifier>& GetLineIdentifiers() const { return m_lines; }
    const std::vector<Imaging::Brix::IonizationEdge>& GetEdgeIdentifiers() const { return m_edges; }
    const SpectrumColor& GetSpectrumColor() const { return m_color; }
    const MetadataLib::Metadata& GetMetadata() const { return m_metadata; }
    std::wstring GetSeriesLabel() const { return m_seriesLabel; }
    std::pair<std::wstring, std::wstring> GetXScale() const { return {m_xAxisName, m_xAxisUnit}; }
    std::pair<std::wstring, std::wstring> GetYScale() const { return {m_yAxisName, m_yAxisUnit}; }
    const std::wstring& GetPlotLabel(int index) const { return m_plotLabels.at(static_cast<std::size_t>(index)); }
    std::shared_ptr<DataProcessing::QuantifiedSpectrumPresenter> GetPresenter() const { return Presenter(); }

    // Statistics of the measured counts over the channels of an energy range (either order) that
    // lie at or above the low-energy cut-off. Only the range fields are set when there are no
    // channels, the calibration has no positive dispersion, or no channel is left.
    Types::EnergyCountStats GetCountStatistics(const Imaging::range<double>& energies) const;

    // Qyr::Oskel::Model::IPlotSeries
    void Export(const std::wstring& path, const Exporting::ExportType& type,
                const Exporting::PlotExportLabels& labels, double scale) override;
    void Export(const std::wstring& path, const Exporting::ExportType& type, double scale) override;
    void ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                            double scale, Exporting::PlotExportDataSet* dataSet) override;
    void SetXScale(const std::wstring& name, const std::wstring& unit) override;
    void SetYScale(const std::wstring& name, const std::wstring& unit) override;
    void SetSeriesLabel(const std::wstring& label) override;
    // std::out_of_range("invalid array<T, N> subscript") outside 0 to 3.
    void SetPlotLabel(int plot, const std::wstring& label) override;
    void SetPlotColor(int plot, const QColor& color) override;
    void SetUsePrimaryAxis(bool primary) override;
    void SetYAxisScaleType(Types::ScaleType type) override;

    // DataProcessing::IEdsSpectrumExport
    void ExportSpectrum(const std::wstring& fileName, const Exporting::ExportType& type,
                        const Exporting::PlotExportLabels& labels) override;
    void ExportBackground(const std::wstring& fileName, const Exporting::ExportType& type,
                          const Exporting::PlotExportLabels& labels) override;
    void ExportModelled(const std::wstring& fileName, const Exporting::ExportType& type,
                        const Exporting::PlotExportLabels& labels) override;
    void ExportResidual(const std::wstring& fileName, const Exporting::ExportType& type,
                        const Exporting::PlotExportLabels& labels) override;

private:
    void ChooseColor();
    void UpdateMetadataWithEnergyCalibration();
    std::wstring DataSetLabel(int plot) const;
    Exporting::PlotExportLabels OwnLabels() const;

    std::wstring m_xAxisName;
    std::wstring m_xAxisUnit;
    std::wstring m_yAxisName;
    std::wstring m_yAxisUnit;
    std::wstring m_seriesLabel;
    std::array<std::wstring, m_PlotsCount> m_plotLabels;
    DataProcessing::SharedSpectrum m_spectrum;
    Imaging::Spectrum::spectrum_info m_identifierInfo;
    Imaging::Spectrum::spectrum_ref m_background;
    Imaging::Spectrum::spectrum_ref m_modeled;
    Imaging::Spectrum::spectrum_ref m_residual;
    std::vector<Imaging::Brix::LineIdentifier> m_lines;
    std::vector<Imaging::Brix::IonizationEdge> m_edges;
    SpectrumColor m_color;
    Threading::ModelAttachment m_attachment;
    Imaging::Fit m_calibration;
    MetadataLib::Metadata m_metadata;
};

// The series label a spectrum's metadata gives ("Spectra from " and the "Lumivo.Plot.Label"
// property, "Segment #" and the segment of a segmented detector, "EELS Spectrum"), or none.
EXPERIMENT_EXPORT std::optional<std::wstring> SeriesLabelFromMetadata(const MetadataLib::Metadata& metadata);

} // namespace Qyr::Oskel::DataModel
