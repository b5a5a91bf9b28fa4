#pragma once
// The second base of every spectroscopy feature that owns a quantification settings model. Through
// it the host, and the save and load requests of the feature's own model, reach the feature's
// settings without knowing the feature's class.
//
// QuantificationSettingsFeature<Model> is the one implementation of the settings operations that
// every such feature shares: it copies element settings and options from a source of the
// feature's model class, relays save and load requests to the experiment, and reports element
// lines that a load dropped, under the feature's title.

#include "ExperimentExport.h"
#include "Experiment/Experiment.h"
#include "presenters/ElementSettings.h"
#include "presenters/QuantificationOptions.h"
#include "Settings/QuantificationSettingsModel.h"

#include <stdexcept>
#include <string>

namespace Qyr::Oskel::DataModel {

class QuantificationSettingsModel;

class EXPERIMENT_EXPORT IQuantificationSettingsFeature
{
public:
    virtual QuantificationSettingsModel& GetQuantificationSettingsModel() const = 0;
    // Both throw std::invalid_argument, copying nothing, when the source is not of the feature's
    // model class.
    virtual void SetElementSettings(const QuantificationSettingsModel& source) = 0;
    virtual void SetQuantificationSettings(const QuantificationSettingsModel& source) = 0;
    virtual void SaveSettings(const std::wstring& path) const = 0;
    virtual void LoadSettings(const std::wstring& path, Types::QuantificationSettingsSaveLoadType type) = 0;
    virtual void HandleModifiedOnLoad() const = 0;

protected:
    IQuantificationSettingsFeature() = default;
    IQuantificationSettingsFeature(const IQuantificationSettingsFeature&) = default;
    IQuantificationSettingsFeature& operator=(const IQuantificationSettingsFeature&) = default;
    // Features are destroyed through Feature, never through this interface.
    ~IQuantificationSettingsFeature() = default;

    // Ties the model's save and load requests to this feature and its periodic-table and
    // line-replacement changes to the experiment's modification tracking. The connections live
    // as long as the model's signals.
    void ConnectExperiment(Experiment& experiment, QuantificationSettingsModel& model);
};

// The common form of the settings operations for a feature whose model class is ModelT
// (ImageQuantificationSettingsModel or SpectrumQuantificationSettingsModel).
class EXPERIMENT_EXPORT QuantificationSettingsFeatureCommon : public IQuantificationSettingsFeature
{
public:
    void SaveSettings(const std::wstring& path) const override;
    void LoadSettings(const std::wstring& path, Types::QuantificationSettingsSaveLoadType type) override;
    // When the own model holds removed element lines: marks the experiment modified (while it
    // loads), shows the lines in the log under the feature's title and makes the log visible.
    void HandleModifiedOnLoad() const override { ShowRemovedLines(); }

    const std::wstring& GetSettingsTitle() const { return m_title; }

protected:
    QuantificationSettingsFeatureCommon(Experiment& experiment, std::wstring title)
        : m_settingsExperiment(experiment), m_title(std::move(title))
    {
    }
    ~QuantificationSettingsFeatureCommon() = default;

    // The common form of HandleModifiedOnLoad; returns whether there were removed lines, so that
    // a feature can add its own reaction.
    bool ShowRemovedLines() const;

private:
    Experiment& m_settingsExperiment;
    std::wstring m_title;
};

template <class ModelT>
class QuantificationSettingsFeature : public QuantificationSettingsFeatureCommon
{
public:
    void SetElementSettings(const QuantificationSettingsModel& source) override
    {
        OwnModel().CopyElementSettingsFrom(Convert(source), Types::CopyElementLinesSettings::CopyLines);
    }
    void SetQuantificationSettings(const QuantificationSettingsModel& source) override
    {
        OwnModel().CopyQuantificationSettingsFrom(Convert(source));
    }

protected:
    using QuantificationSettingsFeatureCommon::QuantificationSettingsFeatureCommon;
    ~QuantificationSettingsFeature() = default;

private:
    static const ModelT& Convert(const QuantificationSettingsModel& source)
    {
        const auto* converted = dynamic_cast<const ModelT*>(&source);
        if (!converted)
            throw std::invalid_argument("The settings to copy are of another kind than this feature's settings.");
        return *converted;
    }
    ModelT& OwnModel() const
    {
        auto* own = dynamic_cast<ModelT*>(&GetQuantificationSettingsModel());
        if (!own)
            throw std::logic_error("The feature's settings are not of its settings class.");
        return *own;
    }
};

} // namespace Qyr::Oskel::DataModel
