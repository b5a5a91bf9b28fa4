#pragma once
// A plot display's view for the tests: it keeps the series presenters the display adds and
// removes, the export errors it shows, and counts the other calls that matter to them.

#include "presenters/PlotDisplay.h"
#include "presenters/PlotSeries.h"

#include <QObject>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PlotViewRecorder {

using Series = std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter>;

class RecordingView : public QObject, public Qyr::Oskel::View::IPlotDisplay
{
public:
    void AddPlot(Series plot) override { added.push_back(plot); }
    void RemovePlot(Series plot) override { removed.push_back(plot); }
    void Close() override { ++destroyed; }
    void PhysicalScaleUnavailable() override {}
    void SetScale(bool, const std::wstring&, double) override { ++scales; }
    void SetAxisLabels(bool, const std::wstring&, const std::wstring&) override {}
    void SetLegendVisible(bool) override {}
    void ZoomToFit() override {}
    void AddPositionMarker(std::shared_ptr<Qyr::Oskel::Presenter::PositionMarker>) override {}
    void AddRangeMarker(std::pair<double, double>, bool) override { ++rangeMarkers; }
    void ShowExportError(const std::wstring& message) override { errors.push_back(message); }

    std::vector<Series> added;
    std::vector<Series> removed;
    std::vector<std::wstring> errors;
    int rangeMarkers = 0;
    int destroyed = 0;
    int scales = 0;
};

} // namespace PlotViewRecorder
