#pragma once
// What an experiment is built from: its operation factories, its worker, the window presenter,
// the host's logic and, while a stored document loads, the load handle. Movable, not copyable.

#include "ExperimentExport.h"

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::Presenter {
class Window;
}
namespace Qyr::Oskel::Logic {
class ILogicModel;
}

namespace Qyr::Oskel::DataModel {

class IOperationFactories;
class LoadHandle;

struct EXPERIMENT_EXPORT ExperimentContext
{
    // With a new window presenter.
    ExperimentContext(std::unique_ptr<IOperationFactories> factories, Threading::BackgroundWorker& worker,
                      Logic::ILogicModel& logic, std::shared_ptr<LoadHandle> loadHandle = {});
    // With the given window presenter, which may be empty.
    ExperimentContext(std::unique_ptr<IOperationFactories> factories, Threading::BackgroundWorker& worker,
                      std::shared_ptr<Presenter::Window> window, Logic::ILogicModel& logic,
                      std::shared_ptr<LoadHandle> loadHandle = {});
    ExperimentContext(ExperimentContext&& other) noexcept;
    ExperimentContext(const ExperimentContext&) = delete;
    ExperimentContext& operator=(const ExperimentContext&) = delete;
    ExperimentContext& operator=(ExperimentContext&&) = delete;
    // Releases the load handle, then the window presenter, then the factories.
    ~ExperimentContext();

    std::unique_ptr<IOperationFactories> operationFactories;
    Threading::BackgroundWorker& worker;
    std::shared_ptr<Presenter::Window> window;
    Logic::ILogicModel& logic;
    std::shared_ptr<LoadHandle> loadHandle;
};

} // namespace Qyr::Oskel::DataModel
