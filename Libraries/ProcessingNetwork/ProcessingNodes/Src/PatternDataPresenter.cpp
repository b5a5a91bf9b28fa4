#include "PatternDataPresenter.h"

#include "PlotDataConversion.h"
#include "Pipeline/PatternAcquisitionBuffer.h"

#include "Widgets/PlotSeries.h"

#include <QMetaType>

#include <cstdint>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

class PatternDataPresenter::PlotAccess : public Qyr::Oskel::Presenter::IPlotPresenter::IAccess
{
public:
    PlotAccess(std::mutex& mutex, Widgets::PlotSeries& plot) : m_lock(mutex), m_plot(plot) {}
    Widgets::PlotSeries& Plot() override { return m_plot; }

private:
    std::unique_lock<std::mutex> m_lock;
    Widgets::PlotSeries& m_plot;
};

PatternDataPresenter::PatternDataPresenter()
    : Qyr::Oskel::Presenter::PlotSeries(this), m_plot(std::make_unique<Widgets::PlotSeries>())
{
    qRegisterMetaType<std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter>>("std::shared_ptr<IPlotPresenter>");
}

PatternDataPresenter::~PatternDataPresenter() = default;

std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> PatternDataPresenter::Access()
{
    return std::make_unique<PlotAccess>(m_plotMutex, *m_plot);
}

void PatternDataPresenter::Export(const std::wstring& path, const Exporting::ExportType& type)
{
    ExportThroughModel(path, type);
}

void PatternDataPresenter::Update(const PatternAcquisitionBuffer& view)
{
    {
        auto access = Access();
        Widgets::DisplayPlot* plot = access->Plot().GetDisplayPlot(0);
        std::vector<double> scratch;
        std::vector<double>& target = plot ? plot->Y() : scratch;
        const std::size_t count = view.Count() > 0 ? static_cast<std::size_t>(view.Count()) : 0;
        switch (view.FormatCode()) {
        case 8: FillPatternValues(view.Data<std::int8_t>(), count, target); break;
        case 16: FillPatternValues(view.Data<std::int16_t>(), count, target); break;
        case 32: FillPatternValues(view.Data<std::int32_t>(), count, target); break;
        case 264: FillPatternValues(view.Data<std::uint8_t>(), count, target); break;
        case 272: FillPatternValues(view.Data<std::uint16_t>(), count, target); break;
        case 288: FillPatternValues(view.Data<std::uint32_t>(), count, target); break;
        case 544: FillPatternValues(view.Data<float>(), count, target); break;
        case 576: FillPatternValues(view.Data<double>(), count, target); break;
        case 792:
        case 1048: break;
        default: throw std::runtime_error("SWITCH_PATTERNFORMAT: Format not supported");
        }
    }
    GetViewSource().DataChanged();
}

} // namespace Qyr::Oskel::DataProcessing
