/*
 * Holds the selected elements and the automatic-identification switch, and keeps the view, the
 * listeners and the element colours in step with them. Selection changes arrive in two ways:
 * SetElementSelected takes one number chosen by hand and ends by switching identification off,
 * while SetSelectedElements replaces the whole set and leaves the switch alone. Switching
 * identification on takes the second way, so the two calls do not undo each other. Both ways
 * consult IsValidAtom, which asks the element settings reached through the owner, and both store
 * the new selection before they signal it.
 */
#include "Settings/PeriodicTableModel.h"

#include "Settings/EdsElementSettingsModel.h"
#include "Settings/EelsElementSettingsModel.h"
#include "Settings/QuantificationSettingsModel.h"

namespace Qyr::Oskel::DataModel {

namespace PeriodicTableDetail {
using Source = Threading::ModelSource<Model::IPeriodicTable>;
} // namespace PeriodicTableDetail

// kfactorDb is kept by reference, so it must outlive the model. The given table is taken as it is,
// without the IsValidAtom filter, and owner may be null.
PeriodicTableModel::PeriodicTableModel(Threading::BackgroundWorker& worker, const Imaging::Brix::KfactorDb& kfactorDb,
                                       const Types::PeriodicTable& table, const QuantificationSettingsModel* owner)
    : Model(std::make_shared<Presenter::PeriodicTable>())
    , m_table(table)
    , m_owner(owner)
    , m_kfactorDb(kfactorDb)
{
    m_attachment = PeriodicTableDetail::Source::Attach(worker, *this);
    View().SetAutoIDEnabled(m_table.autoIdEnabled);
    View().SetSelectedElements(m_table.selectedElements);
}

PeriodicTableModel::~PeriodicTableModel()
{
    PeriodicTableDetail::Source::Detach(m_attachment);
}

bool PeriodicTableModel::IsValidAtom(int atomicNumber) const
{
    if (!m_owner)
        return false;
    if (m_owner->HasEdsElementSettingsModel())
        return m_owner->GetEdsElementSettingsModel().IsValidAtom(atomicNumber);
    if (const auto* eels = m_owner->GetEelsElementSettingsModel())
        return eels->IsValidAtom(atomicNumber);
    return false;
}

std::map<int, bool> PeriodicTableModel::ReplaceElementSet(std::set<int>& target, const std::set<int>& elements) const
{
    // With target {6, 8} and a request of {8, 26, 200}, where 200 is not valid, the changes are 6
    // off, 26 on and 200 on, and target becomes {8, 26}. The changes must be worked out before
    // target is overwritten.
    std::map<int, bool> changes;
    for (const int z : target)
        if (elements.count(z) == 0)
            changes[z] = false;
    for (const int z : elements)
        if (target.count(z) == 0)
            changes[z] = true;
    // The result is built apart from target, so a caller may pass the same set as both arguments.
    std::set<int> valid;
    for (const int z : elements)
        if (IsValidAtom(z))
            valid.insert(z);
    target = std::move(valid);
    return changes;
}

std::map<int, bool> PeriodicTableModel::ReplaceSelectedElements(const std::set<int>& elements)
{
    return ReplaceElementSet(m_table.selectedElements, elements);
}

void PeriodicTableModel::SetSelectedElements(const std::set<int>& elements)
{
    const std::map<int, bool> changes = ReplaceSelectedElements(elements);
    if (changes.empty())
        return;
    // The settings models deal with the colours before the view and the listeners hear of the new
    // selection.
    if (m_owner) {
        if (m_owner->HasEdsElementSettingsModel())
            m_owner->GetEdsElementSettingsModel().AssignElementColors(changes);
        if (auto* eels = m_owner->GetEelsElementSettingsModel())
            eels->AssignElementColors(changes);
    }
    View().SetSelectedElements(m_table.selectedElements);
    for (const auto& [z, selected] : changes)
        m_elementSelectedChanged(z, selected);
    m_selectedElementsReplaced(m_table.selectedElements);
}

void PeriodicTableModel::SetAutoIDEnabled(bool enabled)
{
    if (enabled == m_table.autoIdEnabled)
        return;
    m_table.autoIdEnabled = enabled;
    m_periodicTableChanged();
    m_autoIdChanged(enabled);
    View().SetAutoIDEnabled(enabled);
    if (enabled && m_owner && m_owner->HasEdsElementSettingsModel()) {
        const std::set<int> identified = m_owner->GetEdsElementSettingsModel().GetIdentifiedElements();
        SetSelectedElements(identified);
    }
}

void PeriodicTableModel::SetElementSelected(int atomicNumber, bool selected)
{
    // A number from the view that no element settings know would otherwise enter the selection,
    // get a colour and reach the settings models' per-element operations.
    if (!IsValidAtom(atomicNumber))
        return;
    bool inserted = false;
    if (selected) {
        if (!m_table.selectedElements.insert(atomicNumber).second)
            return;
        inserted = true;
        m_assignElementColor(atomicNumber);
    }
    else {
        if (m_table.selectedElements.erase(atomicNumber) == 0)
            return;
        m_removeElementColor(atomicNumber);
    }
    m_periodicTableChanged();
    m_elementSelectedChanged(atomicNumber, selected);
    // The colour was asked for above through m_assignElementColor; its change is reported after
    // the selection, and not for a removed element.
    if (inserted)
        m_elementColorChanged(atomicNumber);
    View().SetSelectedElements(m_table.selectedElements);
    // Passing false skips the reselection in SetAutoIDEnabled, so the choice made by hand stays.
    SetAutoIDEnabled(false);
}

fastsignals::connection PeriodicTableModel::ConnectAutoIDChangedSignal(Slot<const bool&> slot)
{
    return m_autoIdChanged.connect(std::move(slot));
}
fastsignals::connection PeriodicTableModel::ConnectPeriodicTableChanged(Slot<> slot)
{
    return m_periodicTableChanged.connect(std::move(slot));
}
fastsignals::connection PeriodicTableModel::ConnectElementSelectedChangedSignal(Slot<const int&, const bool&> slot)
{
    return m_elementSelectedChanged.connect(std::move(slot));
}
fastsignals::connection PeriodicTableModel::ConnectSelectedElementsReplacedSignal(Slot<const std::set<int>&> slot)
{
    return m_selectedElementsReplaced.connect(std::move(slot));
}
fastsignals::connection PeriodicTableModel::ConnectElementColorChangedSignal(Slot<const int&> slot)
{
    return m_elementColorChanged.connect(std::move(slot));
}
// This signal and the remove signal below are fired by SetElementSelected alone; a replaced set
// gets its colours through AssignElementColors on the settings models instead.
fastsignals::connection PeriodicTableModel::ConnectAssignElementColorSignal(Slot<const int&> slot)
{
    return m_assignElementColor.connect(std::move(slot));
}
fastsignals::connection PeriodicTableModel::ConnectRemoveElementColorSignal(Slot<const int&> slot)
{
    return m_removeElementColor.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
