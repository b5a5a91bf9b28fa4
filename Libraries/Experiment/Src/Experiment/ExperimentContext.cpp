/*
 * Builds, moves and tears down the bundle of owned and borrowed parts that an experiment is made
 * from.
 */
#include "Experiment/ExperimentContext.h"

#include "Modification/LoadHandle.h"
#include "Operations/OperationNetwork.h"
#include "Presenter/Window.h"

namespace Qyr::Oskel::DataModel {

// Makes a fresh window presenter and delegates to the constructor below, so the members are set in
// one place.
ExperimentContext::ExperimentContext(std::unique_ptr<IOperationFactories> factories,
                                     Threading::BackgroundWorker& w, Logic::ILogicModel& l,
                                     std::shared_ptr<LoadHandle> handle)
    : ExperimentContext(std::move(factories), w, std::make_shared<Presenter::Window>(), l, std::move(handle))
{
}

ExperimentContext::ExperimentContext(std::unique_ptr<IOperationFactories> factories,
                                     Threading::BackgroundWorker& w, std::shared_ptr<Presenter::Window> win,
                                     Logic::ILogicModel& l, std::shared_ptr<LoadHandle> handle)
    : operationFactories(std::move(factories))
    , worker(w)
    , window(std::move(win))
    , logic(l)
    , loadHandle(std::move(handle))
{
}

// References cannot be emptied, so both contexts go on naming the same worker and logic, while the
// three owning pointers leave the source null.
ExperimentContext::ExperimentContext(ExperimentContext&& other) noexcept
    : operationFactories(std::move(other.operationFactories))
    , worker(other.worker)
    , window(std::move(other.window))
    , logic(other.logic)
    , loadHandle(std::move(other.loadHandle))
{
}

ExperimentContext::~ExperimentContext()
{
    // In a moved-from context these pointers are null and the resets do nothing.
    loadHandle.reset();
    window.reset();
    operationFactories.reset();
}

} // namespace Qyr::Oskel::DataModel
