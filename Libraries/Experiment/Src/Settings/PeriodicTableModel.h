#pragma once
// The element selection of one set of quantification settings and its automatic-identification
// switch; the model behind the periodic-table panel (presenter Presenter::PeriodicTable). The
// element settings models of the same set (reached through the owner) hand out and release
// element colours as elements enter and leave the selection, and decide which numbers are valid.
// Lives on its BackgroundWorker; no lock.

#include "ExperimentExport.h"

#include "BrixLib/Kfactors.h"
#include "Presenter/Presenter.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/ElementSettings.h"

#include <fastsignals/signal.h>

#include <cstddef>
#include <map>
#include <set>

namespace Qyr::Oskel::DataModel {

class QuantificationSettingsModel;

class EXPERIMENT_EXPORT PeriodicTableModel
    : public Threading::Model<Model::IPeriodicTable, Presenter::PeriodicTable>
{
public:
    template <class... A>
    using Slot = fastsignals::function<void(A...)>;

    PeriodicTableModel(Threading::BackgroundWorker& worker, const Imaging::Brix::KfactorDb& kfactorDb,
                       const Types::PeriodicTable& table, const QuantificationSettingsModel* owner);
    PeriodicTableModel(const PeriodicTableModel&) = delete;
    PeriodicTableModel& operator=(const PeriodicTableModel&) = delete;
    ~PeriodicTableModel() override;

    bool AutoIDEnabled() const { return m_table.autoIdEnabled; }
    const Types::PeriodicTable& GetPeriodicTable() const { return m_table; }
    const std::set<int>& GetSelectedElements() const { return m_table.selectedElements; }
    std::size_t NumberOfSelectedElements() const { return m_table.selectedElements.size(); }
    bool IsElementSelected(int atomicNumber) const { return m_table.selectedElements.count(atomicNumber) != 0; }
    // As the owner's EDS element settings say, else its EELS element settings; false without either.
    bool IsValidAtom(int atomicNumber) const;

    // Switching on makes the EDS identified elements the selection (an EELS-only set keeps its own).
    void SetAutoIDEnabled(bool enabled) override;
    // Choosing an element by hand switches automatic identification off. A number that is not a
    // valid atom changes nothing: no insertion, colour, signal or view call.
    void SetElementSelected(int atomicNumber, bool selected) override;
    // The valid numbers of the set become the selection; the change map (reported through
    // ElementSelectedChanged and to the element settings' colours) holds every requested number.
    void SetSelectedElements(const std::set<int>& elements);
    // Replaces target by the valid numbers of elements; returns the change map against the request.
    std::map<int, bool> ReplaceElementSet(std::set<int>& target, const std::set<int>& elements) const;

    // The owner calls this after it has been moved.
    void SetQuantificationSettingsModel(const QuantificationSettingsModel* owner) { m_owner = owner; }

    fastsignals::connection ConnectAutoIDChangedSignal(Slot<const bool&> slot);
    fastsignals::connection ConnectPeriodicTableChanged(Slot<> slot);
    fastsignals::connection ConnectElementSelectedChangedSignal(Slot<const int&, const bool&> slot);
    fastsignals::connection ConnectSelectedElementsReplacedSignal(Slot<const std::set<int>&> slot);
    fastsignals::connection ConnectElementColorChangedSignal(Slot<const int&> slot);
    fastsignals::connection ConnectAssignElementColorSignal(Slot<const int&> slot);
    fastsignals::connection ConnectRemoveElementColorSignal(Slot<const int&> slot);

private:
    std::map<int, bool> ReplaceSelectedElements(const std::set<int>& elements);

    Types::PeriodicTable m_table;
    const QuantificationSettingsModel* m_owner;
    const Imaging::Brix::KfactorDb& m_kfactorDb;
    fastsignals::signal<void(const bool&)> m_autoIdChanged;
    fastsignals::signal<void()> m_periodicTableChanged;
    fastsignals::signal<void(const int&, const bool&)> m_elementSelectedChanged;
    fastsignals::signal<void(const std::set<int>&)> m_selectedElementsReplaced;
    fastsignals::signal<void(const int&)> m_elementColorChanged;
    fastsignals::signal<void(const int&)> m_assignElementColor;
    fastsignals::signal<void(const int&)> m_removeElementColor;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
