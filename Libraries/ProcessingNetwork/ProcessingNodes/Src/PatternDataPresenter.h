#pragma once
// The presenter of one profile plot series: each new pattern read from the pipeline replaces the
// values of the series' first plot (missing samples bridged), then the view is asked to redraw.
// The plot widgets read the values through IPlotPresenter::Access on the GUI thread; both sides
// hold the plot lock while they touch the plot. Always held by a std::shared_ptr.

#include "ExperimentExport.h"

#include "presenters/PlotSeries.h"

#include <memory>
#include <mutex>

namespace Qyr::Oskel::DataProcessing {

class PatternAcquisitionBuffer;

class EXPERIMENT_EXPORT PatternDataPresenter : public Qyr::Oskel::Presenter::PlotSeries,
                                               public Qyr::Oskel::Presenter::IPlotPresenter
{
public:
    class PlotAccess;

    PatternDataPresenter();
    ~PatternDataPresenter() override;

    // Pattern format codes (kind x 256 + bits) 8, 16, 32, 264, 272, 288, 544 and 576 replace the
    // first plot's values; 792 and 1048 leave them; any other raises std::runtime_error
    // "SWITCH_PATTERNFORMAT: Format not supported" without a redraw. A series without plot takes
    // no values but is still redrawn.
    void Update(const PatternAcquisitionBuffer& view);

    // A model call Export(path, type, 1.0) on the model's thread.
    void Export(const std::wstring& path, const Exporting::ExportType& type) override;
    std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> Access() override;

private:
    std::mutex m_plotMutex;
    std::unique_ptr<Widgets::PlotSeries> m_plot;
};

} // namespace Qyr::Oskel::DataProcessing
