#pragma once
// What an experiment of the example host needs from its host: the host logic (no quantification
// settings, no current experiment, no Trivane) and operation factories that make nothing.

#include "Experiment/Experiment.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Logic/ILogicModel.h"
#include "Operations/OperationFactories.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace QyrHost {

class HostLogic : public Qyr::Oskel::Logic::ILogicModel
{
public:
    Qyr::Oskel::DataModel::QuantificationSettingsModel& GetQuantificationSettingsModel() override
    {
        throw std::logic_error("the example host has no quantification settings");
    }
    Qyr::Oskel::DataModel::Experiment* GetCurrentExperiment() const override { return nullptr; }
    bool IsTrivaneAvailable() const override { return false; }
    // The example keeps the names of the spectrum profiles its displays create.
    void SpectrumProfileCreated(const std::wstring& name) override { spectrumProfiles.push_back(name); }
    // The off-screen resources the sections that export images make (owned by the section).
    Qyr::Oskel::DataModel::OffscreenRenderingInfrastructure GetOffscreenRenderingInfrastructure() const override
    {
        return offscreen;
    }
    std::vector<std::wstring> spectrumProfiles;
    Qyr::Oskel::DataModel::OffscreenRenderingInfrastructure offscreen;
};

} // namespace QyrHost
