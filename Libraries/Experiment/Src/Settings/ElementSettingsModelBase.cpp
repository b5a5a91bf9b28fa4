/*
 * Links a settings model to its owner's periodic table and keeps the colours of the chosen
 * elements in step with it. Table queries go through the owner pointer on each call and fall back
 * to an empty answer without an owner. Colour requests arrive from the table's signals or from
 * direct calls, change m_colors, and are reported to listeners by separate steps. A copy from
 * another set first replaces the table's selection and then settles the colours.
 */
#include "Settings/ElementSettingsModelBase.h"

#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"

#include <iterator>
#include <utility>

namespace Qyr::Oskel::DataModel {

ElementSettingsModelBase::ElementSettingsModelBase(const std::map<int, QColor>& initialColors,
                                                   const QuantificationSettingsModel* owner)
    : m_colors(initialColors)
    , m_owner(owner)
{
    // The owner's periodic table must already be usable here, even if the owner is itself still
    // being constructed.
    PeriodicTableModel* table = Table();
    if (!table)
        return;
    // Colours are assigned before subscribing because ElementColorChanged raises std::out_of_range
    // for an element that holds none.
    m_colors.AssignMissingElementColors(table->GetSelectedElements());
    // The slots capture this. The scoped connections are the last members declared, so they are
    // destroyed first and disconnect while m_colors and the signals still exist.
    m_colorChangedSubscription = table->ConnectElementColorChangedSignal([this](const int& z) { ElementColorChanged(z); });
    m_assignColorSubscription = table->ConnectAssignElementColorSignal([this](const int& z) { AssignElementColor(z); });
    m_removeColorSubscription = table->ConnectRemoveElementColorSignal([this](const int& z) { RemoveElementColor(z); });
}

ElementSettingsModelBase::~ElementSettingsModelBase() = default;

std::set<int> ElementSettingsModelBase::LimitSelectedElements(std::set<int> elements, std::size_t count)
{
    // {8, 26, 29} with count 2 gives {8, 26}. The early return also keeps std::advance from
    // running past the end.
    if (count >= elements.size())
        return elements;
    auto end = elements.begin();
    std::advance(end, static_cast<std::ptrdiff_t>(count));
    return std::set<int>(elements.begin(), end);
}

// --- the owner's periodic table ---

PeriodicTableModel* ElementSettingsModelBase::Table() const
{
    return m_owner ? &m_owner->GetPeriodicTableModel() : nullptr;
}

bool ElementSettingsModelBase::AutoIDEnabledPeriodicTable() const
{
    const PeriodicTableModel* table = Table();
    return table && table->AutoIDEnabled();
}

const std::set<int>& ElementSettingsModelBase::GetSelectedElementsPeriodicTable() const
{
    // A static set, because the function returns a reference and a local one would be gone by the
    // time the caller reads it.
    static const std::set<int> none;
    const PeriodicTableModel* table = Table();
    return table ? table->GetSelectedElements() : none;
}

bool ElementSettingsModelBase::IsElementSelectedPeriodicTable(int atomicNumber) const
{
    const PeriodicTableModel* table = Table();
    return table && table->IsElementSelected(atomicNumber);
}

void ElementSettingsModelBase::SetSelectedElementsPeriodicTable(const std::set<int>& elements) const
{
    if (PeriodicTableModel* table = Table())
        table->SetSelectedElements(elements);
}

void ElementSettingsModelBase::DisableAutoIdentification() const
{
    // The check also covers a missing owner, so Table() is not null in the next line.
    if (AutoIDEnabledPeriodicTable())
        Table()->SetAutoIDEnabled(false);
}

void ElementSettingsModelBase::ReportElementSettingsChanged(int atomicNumber)
{
    if (IsElementSelectedPeriodicTable(atomicNumber))
        m_elementSettingsChanged();
}

void ElementSettingsModelBase::CopySelectionAndColors(const std::set<int>& elements,
                                                      const ElementSettingsModelBase& source,
                                                      Types::CopyColorSettings colors)
{
    // The selection goes first so that any colour the table assigns or removes in response is
    // settled before the loop writes and reports the final ones.
    SetSelectedElementsPeriodicTable(elements);
    for (const int z : elements) {
        if (colors == Types::CopyColorSettings::KeepReservedColors && m_colors.HasReservedColor(z)) {
            // Reports the colour the element holds, not the remembered one, so it must hold one by
            // now; otherwise this raises std::out_of_range.
            m_elementColorChanged(z, GetElementColor(z));
        }
        else {
            const QColor color = source.GetElementColor(z);
            m_colors.UpdateColor(z, color);
            m_elementColorChanged(z, color);
        }
    }
}

// --- colours ---

void ElementSettingsModelBase::AssignElementColor(int atomicNumber)
{
    // Emits nothing itself; listeners hear of the new colour through ElementColorChanged.
    m_colors.AssignElementColor(atomicNumber);
}

void ElementSettingsModelBase::AssignElementColors(const std::map<int, bool>& elements)
{
    m_colors.AssignElementColors(elements);
}

void ElementSettingsModelBase::RemoveElementColor(int atomicNumber)
{
    m_colors.RemoveElementColor(atomicNumber);
}

void ElementSettingsModelBase::SetElementColor(int atomicNumber, const QColor& color)
{
    // Reading the old colour first makes an element without one raise before anything changes. The
    // update runs even for an equal colour, because the remembered colour may differ and is set
    // along with it.
    const bool same = m_colors.GetElementColor(atomicNumber) == color;
    m_colors.UpdateColor(atomicNumber, color);
    if (!same)
        m_elementColorChanged(atomicNumber, color);
}

const QColor& ElementSettingsModelBase::GetElementColor(int atomicNumber) const
{
    return m_colors.GetElementColor(atomicNumber);
}

void ElementSettingsModelBase::ElementColorChanged(int atomicNumber)
{
    m_elementColorChanged(atomicNumber, GetElementColor(atomicNumber));
}

// --- signals ---

fastsignals::connection ElementSettingsModelBase::ConnectElementSettingsChanged(Slot<> slot)
{
    return m_elementSettingsChanged.connect(std::move(slot));
}
fastsignals::connection ElementSettingsModelBase::ConnectElementColorChangedSignal(Slot<const int&, const QColor&> slot)
{
    return m_elementColorChanged.connect(std::move(slot));
}
fastsignals::connection ElementSettingsModelBase::ConnectIdentifiedElementsReplacedSignal(Slot<const std::set<int>&> slot)
{
    return m_identifiedElementsReplaced.connect(std::move(slot));
}
fastsignals::connection ElementSettingsModelBase::ConnectUseElementForAutoIdChangedSignal(Slot<const int&, const bool&> slot)
{
    return m_useElementForAutoIdChanged.connect(std::move(slot));
}
fastsignals::connection ElementSettingsModelBase::ConnectUseForQuantificationChangedSignal(Slot<const int&, const bool&> slot)
{
    return m_useForQuantificationChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
