#pragma once
// The processing node behind one series of a profile plot. A plot display connects a profile
// output's pipeline source to both inputs: input 1 feeds the data-access filter, whose new-data
// event (a new pattern) hands the profile to a PatternDataPresenter that redraws the plot; input 2
// feeds the retained-data filter, which keeps the latest profile and its metadata for the
// calibration queries and the exports (ProfileExporter).
//
// A data-access filter that answers GetData with success but no object changes nothing.

#include "ExperimentExport.h"

#include "Node.h"
#include "PatternDataPresenter.h"

#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/PlotSeries.h"

#include <atlbase.h>

#include <memory>
#include <optional>
#include <string>

namespace Conduvia {
struct IDataAccessFilter;
struct IRetainedDataFilter;
} // namespace Conduvia

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT IPlotDisplayNode : public IInternalNode
{
public:
    ~IPlotDisplayNode() override;
    virtual std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter> GetPlotPresenter() = 0;
    // True when the latest profile's metadata gives a pixel size greater than 0.
    virtual bool IsCalibrated() = 0;
    // That pixel size, else 1.0.
    virtual double GetPixelSize() = 0;
    // "px" without metadata or pixel size; the metadata's unit text when present; else "m".
    virtual std::wstring GetPixelUnit() = 0;
    // The x-scale name, or "Position" while it is empty.
    virtual std::wstring GetXAxisLabel() = 0;
    virtual void SetPlotColor(const QColor& color) = 0;
    virtual void SetPlotLabel(const std::wstring& label) = 0;
};

class EXPERIMENT_EXPORT PlotDisplayNode : public Node,
                                          public IPlotDisplayNode,
                                          public Threading::Model<Qyr::Oskel::Model::IPlotSeries, PatternDataPresenter>
{
public:
    // Filter creation failure raises HResultException "CoCreateInstance({CLASS-ID})". The node is
    // attached as the presenter's model on the worker, which must outlive it.
    explicit PlotDisplayNode(Threading::BackgroundWorker& worker);
    ~PlotDisplayNode() override;
    PlotDisplayNode(const PlotDisplayNode&) = delete;
    PlotDisplayNode& operator=(const PlotDisplayNode&) = delete;

    // IInternalNode: inputs 1 and 2; no outputs (NotFoundException "Node has no outputs.").
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;

    // IPlotDisplayNode
    std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter> GetPlotPresenter() override;
    bool IsCalibrated() override;
    double GetPixelSize() override;
    std::wstring GetPixelUnit() override;
    std::wstring GetXAxisLabel() override;
    void SetPlotColor(const QColor& color) override;
    void SetPlotLabel(const std::wstring& label) override;

    // Model::IPlotSeries (on the presenter's model thread).
    void Export(const std::wstring& path, const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                double scale) override;
    // Labels from the node's texts, the file name from the path, the series and the plot label,
    // and the axis step (below) as the calibration (the scale is not used).
    void Export(const std::wstring& path, const Exporting::ExportType& type, double scale) override;
    // The node's texts and axis step (labels and scale are not used); std::invalid_argument for a
    // null data set.
    void ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels, double scale,
                            Exporting::PlotExportDataSet* dataSet) override;
    // Stored and forwarded to the view, also when unchanged.
    void SetXScale(const std::wstring& name, const std::wstring& unit) override;
    // How the plot shows this profile: `step` per sample in the plot's x unit (the one SetXScale
    // names), on an axis that multiplies every series' x by `factor`: the series is drawn at x =
    // i * step / factor, and the exports step by `step`. Until it is set, the exports step by the
    // pixel size in its own unit.
    void SetAxisStep(double step, double factor);
    void SetYScale(const std::wstring& name, const std::wstring& unit) override;
    void SetSeriesLabel(const std::wstring& label) override;
    // Stored into the one plot label whatever the index.
    void SetPlotLabel(int plot, const std::wstring& label) override;
    // Forwarded only.
    void SetPlotColor(int plot, const QColor& color) override;
    void SetUsePrimaryAxis(bool primary) override;
    void SetYAxisScaleType(Types::ScaleType type) override;

    // The handler of the data-access filter's new-pattern event (DISPID 7), on the filter's thread.
    void OnNewData(LONG frame, IDispatch* where, VARIANT_BOOL complete, VARIANT_BOOL first);

    ATL::CComPtr<Conduvia::IDataAccessFilter> GetDataAccessFilter() const;
    ATL::CComPtr<Conduvia::IRetainedDataFilter> GetRetainedDataFilter() const;
    std::wstring GetSeriesLabel() const { return m_seriesLabel; }
    std::wstring GetPlotLabel() const { return m_plotLabel; }
    std::pair<std::wstring, std::wstring> GetXScale() const { return {m_xScaleName, m_xScaleUnit}; }
    std::pair<std::wstring, std::wstring> GetYScale() const { return {m_yScaleName, m_yScaleUnit}; }

private:
    struct Events;
    struct Calibration;

    Calibration ReadCalibration();
    Exporting::PlotExportLabels OwnLabels() const;

    ATL::CComPtr<Conduvia::IDataAccessFilter> m_dataAccess;
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_retained;
    std::wstring m_xScaleName;
    std::wstring m_xScaleUnit;
    std::wstring m_yScaleName;
    std::wstring m_yScaleUnit;
    std::wstring m_seriesLabel;
    std::wstring m_plotLabel;
    std::optional<double> m_axisStep;
    std::unique_ptr<Events> m_events;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataProcessing
