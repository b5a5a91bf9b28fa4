#pragma once
// The processing node behind a spectrum display. It receives EDS spectra and their metadata and
// keeps the display's plot series up to date through a QuantifiedSpectrumPresenter, lets the
// display reset the accumulated spectrum and exports the current spectrum.
//
// Two variants, chosen by the creator:
// - the filter variant (a COM imaging pipeline source): the node creates the EDX spectrum filter,
//   whose input is the node's input 1, and hands every spectrum the filter announces to the
//   presenter, on the filter's thread;
// - the signal-slot variant (every other source): input 1 is a SignalSlotSink; metadata and
//   buffers arrive as signal calls on the emitting thread (both must come from one thread). This
//   variant has no filter: it cannot export, ResetAccumulatedSpectrum does nothing (every buffer
//   replaces the shown spectrum, nothing accumulates) and Wait returns at once (the handlers run
//   synchronously on the emitting thread, so nothing is pending).
//
// A filter that answers GetSpectrum or GetMetadata with success but no object: the spectrum event
// changes nothing, and the exports raise std::runtime_error.

#include "ExperimentExport.h"

#include "EdsSpectrumExport.h"
#include "Node.h"
#include "QuantifiedSpectrumPresenter.h"

#include "Metadata/Metadata.h"
#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/PlotSeries.h"

#include <atlbase.h>

#include <memory>
#include <string>

class QObject;

namespace Conduvia {
struct IEdxSpectrumFilter;
}
namespace Qyr::Imaging::Brix {
class KfactorDb;
}
namespace Qyr::Oskel::Pipeline {
class SignalSlotSink;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT ISpectrumNode
{
public:
    virtual ~ISpectrumNode();
    virtual std::shared_ptr<QuantifiedSpectrumPresenter> GetPlotPresenter() = 0;
    // Announces the presenter's plots to a Widgets::PlotViewReceiver (QuantifiedSpectrumPresenter::ConnectView).
    virtual void ConnectPlotTarget(QObject* receiver) = 0;
    // Makes the filter forget its accumulated spectrum (HResultException on failure).
    virtual void ResetAccumulatedSpectrum() = 0;
};

class EXPERIMENT_EXPORT SpectrumNode : public IInternalNode,
                                       public Node,
                                       public ISpectrumNode,
                                       public IEdsSpectrumExport,
                                       public Threading::Model<Qyr::Oskel::Model::IPlotSeries, QuantifiedSpectrumPresenter>
{
public:
    enum class Variant { Filter, SignalSlot };

    // The presenter is built on the database's atomic data, which must outlive the node. The
    // filter variant attaches the node as the presenter's model on the worker. Filter creation
    // failure raises HResultException "CoCreateInstance({3978B7A9-...})".
    SpectrumNode(const Imaging::Brix::KfactorDb& database, Threading::BackgroundWorker& worker,
                 Variant variant = Variant::Filter);
    ~SpectrumNode() override;
    SpectrumNode(const SpectrumNode&) = delete;
    SpectrumNode& operator=(const SpectrumNode&) = delete;

    // IInternalNode: input 1 only; no outputs (an empty pointer for every id).
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;

    // ISpectrumNode
    std::shared_ptr<QuantifiedSpectrumPresenter> GetPlotPresenter() override;
    void ConnectPlotTarget(QObject* receiver) override;
    void ResetAccumulatedSpectrum() override;

    // IEdsSpectrumExport: the spectrum as TXT or MSA (SpectrumSeriesExporter); std::runtime_error
    // "Unable to retrieve spectrum, no filter is instantiated" without a filter. The derived
    // curves do not exist here: their exports do nothing.
    void ExportSpectrum(const std::wstring& path, const Exporting::ExportType& type,
                        const Exporting::PlotExportLabels& labels) override;
    void ExportBackground(const std::wstring& path, const Exporting::ExportType& type,
                          const Exporting::PlotExportLabels& labels) override;
    void ExportModelled(const std::wstring& path, const Exporting::ExportType& type,
                        const Exporting::PlotExportLabels& labels) override;
    void ExportResidual(const std::wstring& path, const Exporting::ExportType& type,
                        const Exporting::PlotExportLabels& labels) override;

    // Model::IPlotSeries (on the presenter's model thread). The scale arguments are not used.
    void Export(const std::wstring& path, const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                double scale) override;
    // Labels from the node's texts; the file name from the path, the series and the plot label.
    void Export(const std::wstring& path, const Exporting::ExportType& type, double scale) override;
    // Adds the spectrum as one CSV column labelled with the node's texts (std::invalid_argument
    // for a null data set).
    void ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels, double scale,
                            Exporting::PlotExportDataSet* dataSet) override;
    // Stored and forwarded to the view when they differ from the stored texts.
    void SetXScale(const std::wstring& name, const std::wstring& unit) override;
    void SetYScale(const std::wstring& name, const std::wstring& unit) override;
    void SetSeriesLabel(const std::wstring& label) override;
    // Compared with the one stored plot label whatever the index.
    void SetPlotLabel(int plot, const std::wstring& label) override;
    // Forwarded only.
    void SetPlotColor(int plot, const QColor& color) override;
    void SetUsePrimaryAxis(bool primary) override;
    void SetYAxisScaleType(Types::ScaleType type) override;

    // INode: the filter's Wait (HResultException on failure); nothing on the signal-slot variant.
    void Wait() override;

    // The handler of the filter's event 0 (a new spectrum when true), on the filter's thread.
    void OnSpectrumEvent(VARIANT_BOOL newSpectrum);

    // The largest BeginEnergy of the record's analytical detectors; minus infinity without one.
    static double BeginEnergy(const MetadataLib::Metadata& metadata);

    Variant GetVariant() const { return m_variant; }
    // The texts, for the display and checks.
    std::wstring GetSeriesLabel() const { return m_seriesLabel; }
    std::wstring GetPlotLabel() const { return m_plotLabel; }
    std::pair<std::wstring, std::wstring> GetXScale() const { return {m_xScaleName, m_xScaleUnit}; }
    std::pair<std::wstring, std::wstring> GetYScale() const { return {m_yScaleName, m_yScaleUnit}; }
    // The filter (null on the signal-slot variant).
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> GetFilter() const;

private:
    struct Events;
    struct FilterSpectrum;

    // The filter's current spectrum and metadata; std::runtime_error without a filter or when the
    // filter holds no spectrum or metadata.
    FilterSpectrum ReadFilterSpectrum() const;
    Exporting::PlotExportLabels OwnLabels() const;
    void AddPlot();
    void SetInitialTexts();

    Variant m_variant;
    std::wstring m_xScaleName;
    std::wstring m_xScaleUnit;
    std::wstring m_yScaleName;
    std::wstring m_yScaleUnit;
    std::wstring m_seriesLabel;
    std::wstring m_plotLabel;
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> m_filter;
    std::unique_ptr<Events> m_events;
    std::shared_ptr<Pipeline::SignalSlotSink> m_signalSlotSink;
    std::unique_ptr<MetadataLib::Metadata> m_metadata;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataProcessing
