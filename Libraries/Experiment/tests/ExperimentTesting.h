#pragma once
// The experiment that data-object tests put their objects in: in edit mode, or loading while the
// given load handle lives. Tests reach it through * and ->, or pass it where an Experiment& is
// expected; how an experiment is built stays in this one place.

#include "Experiment/Experiment.h"
#include "Modification/LoadHandle.h"

#include <memory>

namespace Qyr::Oskel::DataModel::Testing {

class TestExperiment {
public:
    explicit TestExperiment(std::shared_ptr<LoadHandle> loadHandle = {})
        : m_experiment(std::make_unique<Experiment>(std::move(loadHandle)))
    {
    }

    Experiment& operator*() const { return *m_experiment; }
    Experiment* operator->() const { return m_experiment.get(); }
    operator Experiment&() const { return *m_experiment; }

private:
    std::unique_ptr<Experiment> m_experiment;
};

} // namespace Qyr::Oskel::DataModel::Testing
