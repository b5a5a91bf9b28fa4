#pragma once
// The standard operation factories an experiment is given by its host: the operations they make
// are created inside the experiment's operation network, which owns them.

#include "ExperimentExport.h"
#include "Operations/OperationNetwork.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT OperationFactories : public IOperationFactories
{
public:
    OperationFactories() = default;
    OperationFactories(const OperationFactories&) = default;
    OperationFactories(OperationFactories&&) = default;
    OperationFactories& operator=(const OperationFactories&) = default;
    OperationFactories& operator=(OperationFactories&&) = default;
    ~OperationFactories() override;

    // The experiment hands its network over once, right after building it.
    void SetOperationNetwork(OperationNetwork& network) override;
    // A factory over the stored network, owned by the caller. std::logic_error before a network
    // was handed over.
    std::unique_ptr<IImageQuantificationOperationFactory> CreateImageQuantificationOperationFactory() override;

private:
    OperationNetwork* m_network = nullptr;
};

class EXPERIMENT_EXPORT ImageQuantificationOperationFactory : public IImageQuantificationOperationFactory
{
public:
    explicit ImageQuantificationOperationFactory(OperationNetwork& network);
    ImageQuantificationOperationFactory(const ImageQuantificationOperationFactory&) = default;
    ImageQuantificationOperationFactory(ImageQuantificationOperationFactory&&) = default;
    ~ImageQuantificationOperationFactory() override;

    ImageQuantificationOperation* CreateImageQuantificationOperation(ImageQuantificationSettingsModel& settings) override;
    ImageQuantificationOperation* CreateImageQuantificationOperation(ImageQuantificationSettingsModel& settings,
                                                                     std::map<int, Image*>& images) override;

private:
    OperationNetwork& m_network;
};

} // namespace Qyr::Oskel::DataModel
