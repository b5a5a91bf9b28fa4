#pragma once
// DpcCapability: the offer of a STEM feature whose active detectors are the four DF segments A to
// D, or the two difference channels A - C and B - D, to build a DPC or a surface-reconstruction
// (iDPC, dDPC) feature from its live segment images. It is the model behind the STEM feature's
// feature menu; the view reaches CreateDpc and CreateDpcSurfaceReconstruction through the
// presenter, which runs them on the worker. Each call reads the current detectors and metadata
// again and adds one new feature to the network; a failing call adds nothing.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Types/DetectorType.h"
#include "Types/DpcType.h"
#include "Types/StemTypes.h"
#include "presenters/SegmentedStemMenu.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class IImageOutput;
class STEMFeature;

class EXPERIMENT_EXPORT DpcCapability
    : public Threading::Model<Qyr::Oskel::Model::ISegmentedStemMenu, Presenter::SegmentedStemMenu>
{
public:
    using SegmentOutputs = std::map<Types::DpcType, IImageOutput*>;

    // A capability when the feature's active detectors are exactly the four segments or exactly
    // the two channels (detectors without a DPC role are ignored), else an empty pointer.
    static std::unique_ptr<DpcCapability> GetDpcCapabilityInstance(Experiment& experiment,
                                                                   Threading::BackgroundWorker& worker,
                                                                   STEMFeature* stemFeature);
    ~DpcCapability() override;
    DpcCapability(const DpcCapability&) = delete;
    DpcCapability& operator=(const DpcCapability&) = delete;

    // Warning "All DF segments are necessary." when the detectors are no complete combination or
    // a segment's selection operation is missing; "DPC processing supports only DF segments."
    // without active detectors.
    virtual void CreateDpc() override;
    // The same; the second warning names "iDPC" (method 0) or "dDPC".
    virtual void CreateDpcSurfaceReconstruction(Types::ComputationMethod method) override;

    // The "DetectorRotation" custom property of the first active detector's current frame, used
    // as stored (radians); 0 when there is no frame or no such property. A value that is not a
    // number raises std::runtime_error "Unsupported custom property value for VariantGet.".
    double GetDetectorRotationFromMetadata() const;
    SegmentOutputs GetSegmentOutputs() const;

private:
    DpcCapability(Experiment& experiment, Threading::BackgroundWorker& worker, STEMFeature* stemFeature);

    SegmentOutputs GetSegmentABCDOutputs(const std::vector<Types::DetectorType>& detectors) const;
    SegmentOutputs GetAminCBminDOutputs(const std::vector<Types::DetectorType>& detectors) const;
    SegmentOutputs GetOutputs(const std::vector<Types::DetectorType>& detectors, std::initializer_list<int> types) const;

    Experiment& m_experiment;
    STEMFeature* m_stemFeature;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
