#pragma once
// The model behind the segmented STEM feature's menu: from the segment images of the first
// segmented STEM feature of the experiment it creates a DPC feature or a surface-reconstruction
// feature (iDPC, dDPC). It shares the menu interface and presenter with the STEM feature's DPC
// capability; the presenter runs the view's requests on the worker.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Types/DpcType.h"
#include "Types/StemTypes.h"
#include "presenters/SegmentedStemMenu.h"

#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class SegmentedStemFeature;

class EXPERIMENT_EXPORT SegmentedStemMenu
    : public Threading::Model<Qyr::Oskel::Model::ISegmentedStemMenu, Presenter::SegmentedStemMenu>
{
public:
    SegmentedStemMenu(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SegmentedStemMenu() override;
    SegmentedStemMenu(const SegmentedStemMenu&) = delete;
    SegmentedStemMenu& operator=(const SegmentedStemMenu&) = delete;

    // Nothing without a segmented STEM feature; the warning "Detectors ... are both not found."
    // (one line per channel) when its segments are neither exactly A to D nor exactly A - C and
    // B - D. Otherwise one new feature is added and announced.
    void CreateDpcSurfaceReconstruction(Types::ComputationMethod method) override;
    void CreateDpc() override;

private:
    template <class Create>
    void CreateFromSegments(Create create);
    static bool SegmentCombinationAllowsToDoDpc(const std::vector<Types::DpcType>& types);
    [[noreturn]] void ThrowSegmentsNotLoaded(const SegmentedStemFeature& feature) const;

    Experiment& m_experiment;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
