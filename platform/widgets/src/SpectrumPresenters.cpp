/*
 * Logs the connect and disconnect requests for plot presenters in the order they arrive. A mutex
 * guards the list, and Calls returns a copy, so a reader can go through it while further requests
 * come in.
 */
#include "Widgets/SpectrumPresenters.h"

namespace Qyr::Oskel::Widgets {

IQuantificationPresenter::IAccess::~IAccess() = default;
IQuantificationPresenter::~IQuantificationPresenter() = default;
ISpectrumProcessingPresenter::~ISpectrumProcessingPresenter() = default;

PlotViewReceiver::PlotViewReceiver(QObject* parent) : QObject(parent) {}
PlotViewReceiver::~PlotViewReceiver() = default;

void PlotViewReceiver::ConnectPlots(std::shared_ptr<Presenter::IPlotPresenter> presenter)
{
    std::lock_guard lock(m_mutex);
    // Keeps just the address, not a share of ownership: the presenter may be gone later, so use
    // the pointer for comparison and do not dereference it.
    m_calls.push_back(Call{true, presenter.get()});
}

void PlotViewReceiver::DisconnectPlots(std::shared_ptr<Presenter::IPlotPresenter> presenter)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(Call{false, presenter.get()});
}

std::vector<PlotViewReceiver::Call> PlotViewReceiver::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace Qyr::Oskel::Widgets
