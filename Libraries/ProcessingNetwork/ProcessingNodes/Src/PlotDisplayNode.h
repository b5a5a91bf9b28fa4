#pragma once
// The processing node behind one series of a profile plot. A plot display connects a profile
// output's pipeline source to both inputs: input 1 feeds the data-access filter, whose new-data
// event (a new pattern) hands the profile to a PatternDataPresenter that redraws the plot; input 2
// feeds the retained-data filter, which keeps the latest profile and its metadata for the
// calibration queries and the exports (ProfileExporter).
//
// A data-access filter that answers GetData with success but no object changes nothing.
//
// The plot's x axis (SetAxis) is what the plot display gives every series; each series steps on
// it by its own profile's pixel size, which arrives with the profile's data: every new profile is
// drawn at the step of its own calibration at once, on the data's thread, and the exports step by
// the calibration of the profile they write. No display work runs there, and the view is told to
// redraw as for any new data.

#include "ExperimentExport.h"

#include "Node.h"
#include "PatternDataPresenter.h"

#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/PlotSeries.h"

#include <atlbase.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Conduvia {
struct IDataAccessFilter;
struct IRetainedDataFilter;
} // namespace Conduvia

namespace MetadataLib {
struct IMetadata;
} // namespace MetadataLib

namespace Qyr::Oskel::DataProcessing {

class ProfileExporter;

// The x axis of a plot as its series need it: in pixels, or in `unit` on an axis that multiplies
// every series' x by `factor` (the view does); a profile without a calibration steps by
// `uncalibratedStep` (in `unit`).
struct PlotAxis {
    bool pixels = true;
    std::wstring unit = L"px";
    double factor = 1.0;
    double uncalibratedStep = 1.0;
};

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
    // Both, from one reading of the latest profile's metadata (a profile arriving between two
    // reads could else give the size of one and the unit of another).
    std::pair<double, std::wstring> GetPixelSizeAndUnit();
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
    // The plot's x axis. The series steps on it by its profile's step in the axis' unit: 1 in
    // pixels; the pixel size read in its own unit and given in the axis' (2 "nm" on an axis in m
    // is 2e-9); the size as it is when it cannot be given in the axis' unit (another kind of
    // unit, or one nobody knows); the axis' uncalibrated step without a pixel size. It is drawn at
    // x = i * step / factor (the view multiplies by the factor) now and with every new profile,
    // and exported at that step of the profile exported. Until an axis is set, the exports step
    // by the pixel size in its own unit.
    void SetAxis(const PlotAxis& axis);
    // The step the series is drawn at now (1 until an axis and a profile are there).
    double GetDrawnStep();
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
    static Calibration CalibrationOf(::MetadataLib::IMetadata* metadata);
    static double StepOn(const PlotAxis& axis, const Calibration& calibration);
    static double SizeOf(const Calibration& calibration);
    static std::wstring UnitOf(const Calibration& calibration);
    // The step of the axis and calibration held, drawn (m_axisMutex held).
    void DrawStep();
    // An exporter of the retained profile as it is now, at the step of that profile's own
    // calibration (read with it, so a profile arriving meanwhile is not written at its step).
    ProfileExporter ExporterOfRetained();
    Exporting::PlotExportLabels OwnLabels() const;

    ATL::CComPtr<Conduvia::IDataAccessFilter> m_dataAccess;
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_retained;
    std::wstring m_xScaleName;
    std::wstring m_xScaleUnit;
    std::wstring m_yScaleName;
    std::wstring m_yScaleUnit;
    std::wstring m_seriesLabel;
    std::wstring m_plotLabel;
    // The axis, the calibration of the profile drawn last and the step it is drawn at: set on the
    // display's thread and the data's, read on the model's.
    std::mutex m_axisMutex;
    std::optional<PlotAxis> m_axis;
    std::unique_ptr<Calibration> m_drawnCalibration;
    double m_drawnStep = 1.0;
    std::unique_ptr<Events> m_events;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataProcessing
