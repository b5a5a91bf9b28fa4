/*
 * Keeps the selected EDS detector segments and frame range, shows them in the view and reports
 * changes through two signals. A selection equal to the current one is ignored; otherwise the new
 * state is stored before the signal is raised. Enabling follows two flags: frame selection has its
 * own, but reaches the view only while selection as a whole is enabled.
 */
#include "Spectra/EdsDataSelection.h"

#include "LookupTables.h"

namespace Qyr::Oskel::DataModel {

// The other constructors delegate to this one, so the model is attached and both signals exist
// before they store state or call the view. As the object counts as constructed from then on, an
// exception in their bodies still runs the destructor and detaches the model.
EdsDataSelection::EdsDataSelection(Threading::BackgroundWorker& worker)
    : Threading::Model<Model::IEdsDataSelection, Presenter::EdsDataSelection>(std::make_shared<Presenter::EdsDataSelection>()),
      m_segmentsChanged(std::make_unique<fastsignals::signal<void(const SegmentSet&)>>()),
      m_frameChanged(std::make_unique<fastsignals::signal<void(const Imaging::range<unsigned int>&)>>())
{
    m_attachment = Threading::ModelSource<Model::IEdsDataSelection>::Attach(worker, *this);
}

EdsDataSelection::EdsDataSelection(Threading::BackgroundWorker& worker, const SegmentSet& acquired,
                                   const SegmentSet& selected)
    : EdsDataSelection(worker)
{
    m_acquired = acquired;
    m_selected = selected;
    m_selectionEnabled = true;
    ShowSegments();
}

EdsDataSelection::EdsDataSelection(Threading::BackgroundWorker& worker, const SegmentSet& acquired,
                                   const SegmentSet& selected, unsigned int frameStart, unsigned int frameEnd,
                                   unsigned int frameCount)
    : EdsDataSelection(worker)
{
    m_acquired = acquired;
    m_selected = selected;
    m_frameStart = frameStart;
    m_frameEnd = frameEnd;
    m_frameCount = frameCount;
    m_selectionEnabled = true;
    m_frameSelectionEnabled = true;
    ShowSegments();
    View().SetFrameCount(m_frameCount);
    View().SetSelectedFrames({m_frameStart, m_frameEnd});
    View().EnableSelection();
    View().EnableFrameSelection();
}

// Detaches while the signals still exist, and only then destroys them.
EdsDataSelection::~EdsDataSelection()
{
    Threading::ModelSource<Model::IEdsDataSelection>::Detach(m_attachment);
    m_frameChanged.reset();
    m_segmentsChanged.reset();
}

void EdsDataSelection::ShowSegments()
{
    View().SetSegments(g_allEdsSegmentTypes, m_acquired, m_selected);
}

void EdsDataSelection::ChangeSegmentSelection(const SegmentSet& selected)
{
    SelectSegments(selected);
}

// The equality test ends the loop when a slot selects the same set again. The view is refreshed
// after the slots have run and reads the member, so it shows whatever they left there.
void EdsDataSelection::SelectSegments(const SegmentSet& selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    (*m_segmentsChanged)(m_selected);
    ShowSegments();
}

// Unchanged means that both ends match: going from 0-10 to 0-12 raises the signal. The view is not
// called here, unlike for segments.
void EdsDataSelection::SelectFrames(Imaging::range<unsigned int> frames)
{
    if (frames.begin == m_frameStart && frames.end == m_frameEnd)
        return;
    m_frameStart = frames.begin;
    m_frameEnd = frames.end;
    (*m_frameChanged)(Imaging::range<unsigned int>{m_frameStart, m_frameEnd});
}

void EdsDataSelection::EnableSelection()
{
    if (m_selectionEnabled)
        return;
    m_selectionEnabled = true;
    View().EnableSelection();
    // Restores frame selection as its flag stands, including a change made while selection was
    // off.
    if (m_frameSelectionEnabled)
        View().EnableFrameSelection();
}

void EdsDataSelection::DisableSelection()
{
    if (!m_selectionEnabled)
        return;
    m_selectionEnabled = false;
    View().DisableSelection();
    if (m_frameSelectionEnabled)
        View().DisableFrameSelection();
}

void EdsDataSelection::EnableFrameSelection(bool enabled)
{
    if (m_frameSelectionEnabled == enabled)
        return;
    // The flag is stored even while selection is disabled. EnableFrameSelection(true) then leaves
    // the view alone, and the next EnableSelection applies it.
    m_frameSelectionEnabled = enabled;
    if (!m_selectionEnabled)
        return;
    if (enabled)
        View().EnableFrameSelection();
    else
        View().DisableFrameSelection();
}

void EdsDataSelection::DisableFrameRemovalAfterReduceFileSize()
{
    View().DisableFrameRemovalAfterReduceFileSize();
}

fastsignals::connection EdsDataSelection::ConnectSegmentsChanged(const fastsignals::function<void(const SegmentSet&)>& slot)
{
    return m_segmentsChanged->connect(slot);
}

fastsignals::connection
EdsDataSelection::ConnectFrameChanged(const fastsignals::function<void(const Imaging::range<unsigned int>&)>& slot)
{
    return m_frameChanged->connect(slot);
}

} // namespace Qyr::Oskel::DataModel
