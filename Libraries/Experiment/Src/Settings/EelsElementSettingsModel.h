#pragma once
// The EELS element settings of one set of quantification settings: the EELS counterpart of
// EdsElementSettingsModel, with ionisation edges in place of X-ray lines (found by subshell) and a
// shell in place of a line family. The model behind the EELS element panel (presenter
// Presenter::EelsElementSettings). After any construction the major edges of every element from 4
// to 96 are selected, in the model's own copy of the record.
//
// Every operation that takes an atomic number raises std::out_of_range for a number without an
// entry before changing anything. Lives on its BackgroundWorker; no lock.
//
// EelsEdgeSet is a read view over an EELS element settings record.

#include "ExperimentExport.h"

#include "BrixLib/Eels.h"
#include "BrixLib/Kfactors.h"
#include "Presenter/Presenter.h"
#include "Settings/ElementSettingsModelBase.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/ElementSettings.h"

#include <map>
#include <set>
#include <vector>

namespace Qyr::Oskel::DataModel {

// The selected edges of an element, read from a record that must outlive the view (it keeps a
// reference; callers usually view a copy they hold).
class EXPERIMENT_EXPORT EelsEdgeSet
{
public:
    using Edge = Imaging::Brix::Atom::AtomicIonizationEdge;
    explicit EelsEdgeSet(const Types::EelsElementSettings& settings)
        : m_settings(settings)
    {
    }
    // The element's selected edges in stored (subshell) order; std::out_of_range for a number
    // without an entry.
    std::vector<Edge> GetEdges(int atomicNumber) const { return m_settings.GetSelectedEdges(atomicNumber); }

private:
    const Types::EelsElementSettings& m_settings;
};

class EXPERIMENT_EXPORT EelsElementSettingsModel
    : public Threading::Model<Model::IEelsElementSettings, Presenter::EelsElementSettings>
    , public ElementSettingsModelBase
{
public:
    using Edge = Imaging::Brix::Atom::AtomicIonizationEdge;
    using Edges = std::vector<Edge>;
    using Shell = Imaging::Brix::Shell;

    // From a record (copied, then its major edges selected; the record passed is not changed) and
    // colours. std::out_of_range for a record with fewer than 97 entries.
    EelsElementSettingsModel(Threading::BackgroundWorker& worker, const Imaging::Brix::KfactorDb& kfactorDb,
                             const Types::EelsElementSettings& settings, const std::map<int, QColor>& initialColors,
                             const QuantificationSettingsModel* owner);
    // The default record, then the default edges of every element from 4 to 96.
    EelsElementSettingsModel(Threading::BackgroundWorker& worker, const Imaging::Brix::KfactorDb& kfactorDb,
                             const QuantificationSettingsModel* owner);
    EelsElementSettingsModel(const EelsElementSettingsModel&) = delete;
    EelsElementSettingsModel& operator=(const EelsElementSettingsModel&) = delete;
    ~EelsElementSettingsModel() override;

    void SetIdentifiedElements(const std::set<int>& elements);
    const std::set<int>& GetIdentifiedElements() const { return m_settings.identifiedElements; }
    bool IsElementIdentified(int atomicNumber) const { return m_settings.identifiedElements.count(atomicNumber) != 0; }
    bool IsValidAtom(int atomicNumber) const;

    void SetEdgeSelected(int atomicNumber, Edge edge, bool selected) override;
    // std::out_of_range also when the element has no edge of the edge's subshell.
    bool IsEdgeSelected(int atomicNumber, const Edge& edge) const;
    void SetSelectedEdges(int atomicNumber, const Edges& edges);
    // std::out_of_range for a number without an entry; nothing changes then.
    void UseDefaultEdgeSelection(int atomicNumber) override;
    bool IsDefaultEdgeSelectionActive(int atomicNumber) const;
    void SetIdentifiedEdges(int atomicNumber, const Edges& edges);
    const Edges& GetIdentifiedEdges(int atomicNumber) const;
    std::map<int, Edges> GetRemovedEdges() const { return m_removedEdges; }
    bool HasRemovedEdges() const { return !m_removedEdges.empty(); }
    void ResetRemovedEdges() { m_removedEdges.clear(); }

    void SetQuantificationShell(int atomicNumber, Shell shell) override;
    Shell QuantificationShell(int atomicNumber) const;
    void SetUseForQuantification(int atomicNumber, bool use) override;
    bool IsUsedForQuantification(int atomicNumber) const;
    void SetElementIncludedForAutoId(int atomicNumber, bool included) override;
    bool IsElementIncludedForAutoId(int atomicNumber) const;

    void SetEnergyRange(Imaging::range<double> range) override;
    Imaging::range<double> GetEnergyRange() const { return m_settings.energyRange; }

    // Always takes the source's edges; the selection is limited to the 25 smallest numbers.
    void CopySettingsFrom(const PeriodicTableModel& sourceTable, const EelsElementSettingsModel& source,
                          Types::CopyColorSettings colors);

    const Types::EelsElementSettings& GetElementSettings() const { return m_settings; }
    Types::EelsElementSettings& GetElementSettings() { return m_settings; }

    fastsignals::connection ConnectSelectedEdgesReplacedSignal(Slot<const int&, const Edges&> slot);
    fastsignals::connection ConnectIdentifiedEdgesReplacedSignal(Slot<const int&, const Edges&> slot);
    fastsignals::connection ConnectQuantificationShellChangedSignal(Slot<const int&, const Shell&> slot);
    fastsignals::connection ConnectDefaultEdgeSelectionChangedSignal(Slot<const int&, const bool&> slot);

private:
    Types::EelsElementEntry& Entry(int atomicNumber);
    const Types::EelsElementEntry& Entry(int atomicNumber) const;
    void SelectMajorEdges();

    Edges GetSelectedEdges(int atomicNumber) const;
    bool IsAvailableEdge(int atomicNumber, const Edge& edge) const;
    Edges GetDefaultEdges(int atomicNumber) const;
    void SelectDefaultEdges(int atomicNumber);
    void RestoreDefaultEdgeSelection(int atomicNumber);
    void UpdateSelectedEdges(int atomicNumber, const Edges& edges);
    void UpdateDefaultEdgeSelection(int atomicNumber, bool value);
    void UpdateDefaultFamilySelection(int atomicNumber, bool value);

    const Imaging::Brix::KfactorDb& m_kfactorDb;
    Types::EelsElementSettings m_settings;
    std::map<int, Edges> m_removedEdges;
    fastsignals::signal<void(const int&, const Edges&)> m_selectedEdgesReplaced;
    fastsignals::signal<void(const int&, const Edges&)> m_identifiedEdgesReplaced;
    fastsignals::signal<void(const int&, const Shell&)> m_quantificationShellChanged;
    fastsignals::signal<void(const int&, const bool&)> m_defaultEdgeSelectionChanged;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
