#pragma once
// What the EDS and the EELS element settings models share: the owner and its periodic table
// (whose selection are the elements in use), the colours of the chosen elements, the signals
// both emit, and the copy of another set's selection with its colours. Each model derives from
// it beside its Threading::Model and adds its lines or edges, which only it knows.
//
// Lives on the model's BackgroundWorker; no lock.

#include "ExperimentExport.h"

#include "Settings/Element.h"
#include "presenters/ElementSettings.h"

#include <fastsignals/signal.h>

#include <QColor>

#include <cstddef>
#include <map>
#include <set>

namespace Qyr::Oskel::DataModel {

class QuantificationSettingsModel;
class PeriodicTableModel;

class EXPERIMENT_EXPORT ElementSettingsModelBase
{
public:
    template <class... A>
    using Slot = fastsignals::function<void(A...)>;

    ElementSettingsModelBase(const ElementSettingsModelBase&) = delete;
    ElementSettingsModelBase& operator=(const ElementSettingsModelBase&) = delete;

    // The `count` smallest numbers when the set holds more.
    static std::set<int> LimitSelectedElements(std::set<int> elements, std::size_t count);

    void SetQuantificationSettingsModel(const QuantificationSettingsModel* owner) { m_owner = owner; }

    // --- colours (std::out_of_range for an element that holds no colour) ---
    void AssignElementColor(int atomicNumber);
    void AssignElementColors(const std::map<int, bool>& elements);
    void RemoveElementColor(int atomicNumber);
    // Reports the colour only when it changed.
    void SetElementColor(int atomicNumber, const QColor& color);
    const QColor& GetElementColor(int atomicNumber) const;
    const std::map<int, QColor>& GetElementColors() const { return m_colors.GetAssignedElements(); }
    // Reports the element's present colour.
    void ElementColorChanged(int atomicNumber);

    fastsignals::connection ConnectElementSettingsChanged(Slot<> slot);
    fastsignals::connection ConnectElementColorChangedSignal(Slot<const int&, const QColor&> slot);
    fastsignals::connection ConnectIdentifiedElementsReplacedSignal(Slot<const std::set<int>&> slot);
    fastsignals::connection ConnectUseElementForAutoIdChangedSignal(Slot<const int&, const bool&> slot);
    fastsignals::connection ConnectUseForQuantificationChangedSignal(Slot<const int&, const bool&> slot);

protected:
    // Copies the colours; the elements the owner's periodic table selects get colours, and the
    // table's colour signals reach this model from now on.
    ElementSettingsModelBase(const std::map<int, QColor>& initialColors, const QuantificationSettingsModel* owner);
    ~ElementSettingsModelBase();

    // The owner's periodic table; none without an owner (every query below then answers "none").
    PeriodicTableModel* Table() const;
    bool AutoIDEnabledPeriodicTable() const;
    const std::set<int>& GetSelectedElementsPeriodicTable() const;
    bool IsElementSelectedPeriodicTable(int atomicNumber) const;
    void SetSelectedElementsPeriodicTable(const std::set<int>& elements) const;
    // The first step of a copy from another set: automatic identification off.
    void DisableAutoIdentification() const;
    // The last step of a copy: `elements` become the table's selection, and each of them takes
    // the source's colour (or keeps its reserved one with KeepReservedColors); every colour is
    // reported.
    void CopySelectionAndColors(const std::set<int>& elements, const ElementSettingsModelBase& source,
                                Types::CopyColorSettings colors);
    // The element settings of an element in use changed.
    void ReportElementSettingsChanged(int atomicNumber);

    ElementColors m_colors;
    fastsignals::signal<void()> m_elementSettingsChanged;
    fastsignals::signal<void(const int&, const QColor&)> m_elementColorChanged;
    fastsignals::signal<void(const std::set<int>&)> m_identifiedElementsReplaced;
    fastsignals::signal<void(const int&, const bool&)> m_useElementForAutoIdChanged;
    fastsignals::signal<void(const int&, const bool&)> m_useForQuantificationChanged;

private:
    const QuantificationSettingsModel* m_owner;
    fastsignals::scoped_connection m_colorChangedSubscription;
    fastsignals::scoped_connection m_assignColorSubscription;
    fastsignals::scoped_connection m_removeColorSubscription;
};

} // namespace Qyr::Oskel::DataModel
