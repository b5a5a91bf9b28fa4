#pragma once
// The model behind the panel where the user picks the EDS detector segments and the frames of an
// acquired spectrum stream that count: the acquired and selected segments, a frame range with the
// number of frames, and two switches. The view hears every change it must show; the data side
// hears every change the user makes through two signals. Lives on the experiment's worker.

#include "ExperimentExport.h"
#include "presenters/EdsDataSelection.h"

#include "Presenter/Presenter.h"

#include <fastsignals/signal.h>

#include <memory>
#include <set>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT EdsDataSelection
    : public Threading::Model<Model::IEdsDataSelection, Presenter::EdsDataSelection> {
public:
    using SegmentSet = std::set<Types::EdsSegmentType>;

    // Nothing acquired or selected, no frames, both switches off; the view hears nothing.
    explicit EdsDataSelection(Threading::BackgroundWorker& worker);
    // Selection on, frame selection off; the view hears the segments.
    EdsDataSelection(Threading::BackgroundWorker& worker, const SegmentSet& acquired, const SegmentSet& selected);
    // Both switches on; the view hears segments, frame count, frame range and both enables.
    EdsDataSelection(Threading::BackgroundWorker& worker, const SegmentSet& acquired, const SegmentSet& selected,
                     unsigned int frameStart, unsigned int frameEnd, unsigned int frameCount);
    ~EdsDataSelection() override;
    EdsDataSelection(const EdsDataSelection&) = delete;
    EdsDataSelection& operator=(const EdsDataSelection&) = delete;

    void ChangeSegmentSelection(const SegmentSet& selected) override;
    void SelectFrames(Imaging::range<unsigned int> frames) override;
    void SelectSegments(const SegmentSet& selected);

    void EnableSelection();
    void DisableSelection();
    void EnableFrameSelection(bool enabled);
    void DisableFrameRemovalAfterReduceFileSize();

    SegmentSet GetAcquiredSegments() const { return m_acquired; }
    SegmentSet GetSelectedSegments() const { return m_selected; }
    bool IsSelectionEnabled() const { return m_selectionEnabled; }
    unsigned int GetFrameStartPosition() const { return m_frameStart; }
    unsigned int GetFrameEndPosition() const { return m_frameEnd; }

    fastsignals::connection ConnectSegmentsChanged(const fastsignals::function<void(const SegmentSet&)>& slot);
    fastsignals::connection ConnectFrameChanged(const fastsignals::function<void(const Imaging::range<unsigned int>&)>& slot);

private:
    void ShowSegments();

    SegmentSet m_acquired;
    SegmentSet m_selected;
    unsigned int m_frameStart = 0;
    unsigned int m_frameEnd = 0;
    unsigned int m_frameCount = 0;
    bool m_selectionEnabled = false;
    bool m_frameSelectionEnabled = false;
    std::unique_ptr<fastsignals::signal<void(const SegmentSet&)>> m_segmentsChanged;
    std::unique_ptr<fastsignals::signal<void(const Imaging::range<unsigned int>&)>> m_frameChanged;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
