#pragma once
// The host application's logic as an experiment sees it. The host implements this interface and
// hands a reference to every experiment it creates (in the ExperimentContext); the experiment
// asks the three queries below and reports new spectrum profiles, on its worker thread.

#include <string>

namespace Qyr::Oskel::DataModel {
class Experiment;
class QuantificationSettingsModel;
} // namespace Qyr::Oskel::DataModel

namespace Qyr::Oskel::Logic {

class ILogicModel
{
public:
    virtual ~ILogicModel() = default;

    // The application's quantification settings: the source that new spectroscopy features and
    // settings models copy their options, EDS element settings and periodic table from.
    virtual DataModel::QuantificationSettingsModel& GetQuantificationSettingsModel() = 0;
    // The experiment that acquisitions currently go to; null when there is none.
    virtual DataModel::Experiment* GetCurrentExperiment() const = 0;
    // Whether the principal-component (Trivane) analysis can be offered.
    virtual bool IsTrivaneAvailable() const = 0;
    // An image display created a spectrum profile under this name (the user's name for it). What
    // the host does with it is its own affair; a host that keeps no list of profiles ignores it.
    virtual void SpectrumProfileCreated(const std::wstring& name) { (void)name; }
    // A spectroscopy feature lets go of its quantification settings model (it is deleted after
    // the call); a host that lists the models drops it. Called once per model.
    virtual void RemoveQuantificationSettings(DataModel::QuantificationSettingsModel* model) { (void)model; }

protected:
    ILogicModel() = default;
    ILogicModel(const ILogicModel&) = default;
    ILogicModel& operator=(const ILogicModel&) = default;
};

} // namespace Qyr::Oskel::Logic
