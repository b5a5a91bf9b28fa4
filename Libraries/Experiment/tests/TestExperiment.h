#pragma once
// An experiment for tests of the data objects: it brings its own worker, host logic and the standard
// operation factories, so that a test can write `TestExperiment experiment;` and use it as the experiment.
// Tests call its operations on their own thread once the worker is idle; while jobs the operations
// posted may still be due, they call them on the worker (its GetBackgroundWorker().Call), where the
// experiment itself does.

#include "Experiment/Experiment.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Logic/ILogicModel.h"

#include <string>
#include <vector>
#include "Modification/LoadHandle.h"
#include "Operations/OperationFactories.h"
#include "Operations/OperationNetwork.h"
#include "Threading/BackgroundWorker.h"

#include <memory>
#include <stdexcept>

namespace Qyr::Oskel::DataModel::Testing {

struct TestExperimentParts
{
    struct Logic : Oskel::Logic::ILogicModel
    {
        QuantificationSettingsModel& GetQuantificationSettingsModel() override
        {
            throw std::logic_error("no quantification settings in these tests");
        }
        Experiment* GetCurrentExperiment() const override { return nullptr; }
        bool IsTrivaneAvailable() const override { return false; }
        void SpectrumProfileCreated(const std::wstring& name) override
        {
            if (name == refusedSpectrumProfile)
                throw std::runtime_error("The host refused the spectrum profile.");
            spectrumProfiles.push_back(name);
        }
        OffscreenRenderingInfrastructure GetOffscreenRenderingInfrastructure() const override { return offscreen; }
        // What the image export renders with; the tests that render fill it.
        OffscreenRenderingInfrastructure offscreen;
        std::vector<std::wstring> spectrumProfiles;
        std::wstring refusedSpectrumProfile;
    };

    Threading::BackgroundWorker worker{"TestExperiment"};
    Logic logic;
};

class TestExperiment : private TestExperimentParts, public Experiment
{
public:
    explicit TestExperiment(std::shared_ptr<LoadHandle> handle = {})
        : Experiment(ExperimentContext(std::make_unique<OperationFactories>(), worker, logic, std::move(handle)))
    {
    }
    // What the host logic answers to GetOffscreenRenderingInfrastructure from now on (the caller keeps
    // the resources alive while the experiment renders).
    void SetOffscreenRenderingInfrastructure(const OffscreenRenderingInfrastructure& infrastructure)
    {
        logic.offscreen = infrastructure;
    }
    // The names of the spectrum profiles the host was told of, in order.
    const std::vector<std::wstring>& SpectrumProfilesCreated() const { return logic.spectrumProfiles; }
    // The host logic throws when it is told of a spectrum profile of this name.
    void RefuseSpectrumProfile(const std::wstring& name) { logic.refusedSpectrumProfile = name; }
    // Deletes every operation of the network on the worker, as the experiment removes its own: the
    // worker's jobs (a run going idle, its progress, a mask) may still read them.
    void DeleteOperationsOnWorker()
    {
        GetBackgroundWorker().Call([this] {
            OperationNetwork& network = GetOperationNetwork();
            for (Operation* operation : network.GetOperations())
                network.DeleteOperation(operation);
        });
    }
};

} // namespace Qyr::Oskel::DataModel::Testing
