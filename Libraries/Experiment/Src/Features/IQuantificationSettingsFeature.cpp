/*
 * Wires a quantification settings model to its feature and experiment, and carries out the save,
 * load and removed-line steps the features share. A request signal from the model enters
 * SaveSettings or LoadSettings, which pass it to the experiment; after a load,
 * HandleModifiedOnLoad leads to the report of dropped element lines. Edits to the periodic table
 * or the selected lines take another path and mark the experiment modified directly.
 */
#include "Features/IQuantificationSettingsFeature.h"

#include "Displays/HtmlDisplay.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"

namespace Qyr::Oskel::DataModel {

void IQuantificationSettingsFeature::ConnectExperiment(Experiment& experiment, QuantificationSettingsModel& model)
{
    // The returned connections are dropped on purpose: the slots stay connected for as long as
    // the model's signals exist, that is, for the life of the feature that owns the model.
    IQuantificationSettingsFeature* self = this;
    model.ConnectToSaveRequestedSignal([self](const std::wstring& path) { self->SaveSettings(path); });
    model.ConnectToLoadRequestedSignal(
        [self](const std::wstring& path, const Types::QuantificationSettingsSaveLoadType& type) {
            self->LoadSettings(path, type);
        });
    // The slots below outlive this call, so they capture a pointer to the experiment, which must
    // exist whenever the model can still signal.
    Experiment* target = &experiment;
    model.GetPeriodicTableModel().ConnectPeriodicTableChanged([target] {
        target->SwitchToEditMode();
        target->SetModified("Qyr::Oskel::DataModel::IQuantificationSettingsFeature::ConnectExperiment::"
                            "HandlePeriodicTableChanged");
    });
    model.GetEdsElementSettingsModel().ConnectSelectedLinesReplacedSignal(
        [target](const int&, const std::vector<Imaging::Brix::EDX_Lines>&) {
            target->SwitchToEditMode();
            target->SetModified("Qyr::Oskel::DataModel::IQuantificationSettingsFeature::ConnectExperiment::"
                                "HandleSelectedLinesReplaced");
        });
}

void QuantificationSettingsFeatureCommon::SaveSettings(const std::wstring& path) const
{
    // The model comes from the virtual getter, so the derived feature's own settings are saved.
    m_settingsExperiment.SaveSettings(path, GetQuantificationSettingsModel());
}

void QuantificationSettingsFeatureCommon::LoadSettings(const std::wstring& path,
                                                       Types::QuantificationSettingsSaveLoadType type)
{
    // A throwing load slot leaves here before the removed lines are reported.
    m_settingsExperiment.LoadSettings(path, type, this);
    // A virtual call: a feature that overrides the handler adds its reaction to each load here.
    HandleModifiedOnLoad();
}

bool QuantificationSettingsFeatureCommon::ShowRemovedLines() const
{
    const auto& eds = GetQuantificationSettingsModel().GetEdsElementSettingsModel();
    // Without removed lines the experiment stays unmarked and the log is left as it was.
    if (!eds.HasRemovedLines())
        return false;
    m_settingsExperiment.SetModifiedOnLoad();
    auto& log = m_settingsExperiment.GetLogDisplay();
    log.ShowRemovedElementLines(eds.GetRemovedLines(), m_title);
    log.SetVisible(true);
    return true;
}

} // namespace Qyr::Oskel::DataModel
