/*
 * Judges from a STEM feature's active detectors whether DPC processing can be offered, and builds
 * the matching feature on request. The detector ids are reduced to a bit set, the set picks a
 * combination, and the combination fixes which ids are looked up; the image outputs of their
 * selection operations form the map handed to the new feature. The rotation takes a separate path,
 * through the frame metadata of the first active detector. Detectors are not remembered between
 * calls, so a capability that was granted earlier can still end in a warning when a create method
 * runs.
 */
#include "Features/DpcCapability.h"

#include "Diagnostics/Exception.h"
#include "Experiment/Experiment.h"
#include "Features/DpcFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/STEMFeature.h"
#include "Features/SurfaceReconstructionFeature.h"
#include "Metadata/Metadata.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/SnapshotWrapper.h"
#include "Operations/TypedOutputs.h"
#include "Threading/BackgroundWorker.h"

#include "MetadataCom/MetadataConversion.h"
#include "conduvia/Conduvia.h"

#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace DpcCapabilityDetail {

enum class SegmentCombination { NoCombination = 0, SegmentsABCD = 1, ChannelsAminCBminD = 2 };

// Detectors without a DPC role (HAADF, BF, ...) are ignored; a role named twice counts once.
SegmentCombination GetSegmentCombination(const std::vector<Types::DetectorType>& detectors)
{
    // Bit n stands for detector id n. Ids 1 to 4 give 2 + 4 + 8 + 16 = 0x1E, and ids 5 and 6 give
    // 32 + 64 = 0x60. Both tests are for equality, so a mixture such as 1 to 6 (0x7E) is no
    // combination.
    std::bitset<8> roles;
    for (const auto& detector : detectors) {
        const int role = Types::DetectorType::ToId(detector);
        // The lower bound also keeps a negative id from turning into a huge index, for which
        // bitset::set would throw. Id 7 passes and sets a bit that neither pattern contains.
        if (role > 0 && role < 8)
            roles.set(static_cast<std::size_t>(role));
    }
    if (roles.to_ulong() == 0x1E)
        return SegmentCombination::SegmentsABCD;
    if (roles.to_ulong() == 0x60)
        return SegmentCombination::ChannelsAminCBminD;
    return SegmentCombination::NoCombination;
}

// Because this never returns, callers may use a pointer right after its null check, and the switch
// in GetSegmentOutputs needs no return value in its default branch.
[[noreturn]] void ThrowSegmentsNecessary()
{
    QYR_THROW(Exception::Warning("All DF segments are necessary."));
}

double ToRotation(const MetadataLib::Metadata& metadata)
{
    const auto it = metadata.CustomProperties.find(L"DetectorRotation");
    if (it == metadata.CustomProperties.end())
        return 0.0;
    return std::visit(
        [](const auto& value) -> double {
            using T = std::decay_t<decltype(value)>;
            // The choice is made per alternative at compile time, since a wide string could not be
            // cast to double; the throw happens only when the stored value really is a string.
            if constexpr (std::is_same_v<T, std::wstring>)
                throw std::runtime_error("Unsupported custom property value for VariantGet.");
            else
                return static_cast<double>(value);
        },
        it->second);
}

} // namespace DpcCapabilityDetail

std::unique_ptr<DpcCapability> DpcCapability::GetDpcCapabilityInstance(Experiment& experiment,
                                                                       Threading::BackgroundWorker& worker,
                                                                       STEMFeature* stemFeature)
{
    using DpcCapabilityDetail::SegmentCombination;
    if (!stemFeature ||
        DpcCapabilityDetail::GetSegmentCombination(stemFeature->GetActiveDetectors()) == SegmentCombination::NoCombination)
        return {};
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<DpcCapability>(new DpcCapability(experiment, worker, stemFeature));
}

DpcCapability::DpcCapability(Experiment& experiment, Threading::BackgroundWorker& worker, STEMFeature* stemFeature)
    : Threading::Model<Qyr::Oskel::Model::ISegmentedStemMenu, Presenter::SegmentedStemMenu>(
          std::make_shared<Presenter::SegmentedStemMenu>()),
      m_experiment(experiment),
      m_stemFeature(stemFeature)
{
    // Attached in the body, once the members are set, and detached first in the destructor while
    // they still exist.
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::ISegmentedStemMenu>::Attach(worker, *this);
}

DpcCapability::~DpcCapability()
{
    Threading::ModelSource<Qyr::Oskel::Model::ISegmentedStemMenu>::Detach(m_attachment);
}

DpcCapability::SegmentOutputs DpcCapability::GetSegmentOutputs() const
{
    using DpcCapabilityDetail::SegmentCombination;
    // No active detectors gives an empty map, which the create methods turn into their own
    // warning; an incomplete combination throws from here instead.
    if (!m_stemFeature || m_stemFeature->GetActiveDetectors().empty())
        return {};
    const auto detectors = m_stemFeature->GetActiveDetectors();
    switch (DpcCapabilityDetail::GetSegmentCombination(detectors)) {
    case SegmentCombination::ChannelsAminCBminD: return GetAminCBminDOutputs(detectors);
    case SegmentCombination::SegmentsABCD: return GetSegmentABCDOutputs(detectors);
    default: DpcCapabilityDetail::ThrowSegmentsNecessary();
    }
}

DpcCapability::SegmentOutputs DpcCapability::GetSegmentABCDOutputs(const std::vector<Types::DetectorType>& detectors) const
{
    return GetOutputs(detectors, {1, 2, 3, 4});
}

DpcCapability::SegmentOutputs DpcCapability::GetAminCBminDOutputs(const std::vector<Types::DetectorType>& detectors) const
{
    return GetOutputs(detectors, {5, 6});
}

// Resolves each wanted id to the output of its selection operation. One missing link throws, so a
// returned map is complete: four entries for the segments, two for the channels. The pointers are
// not owned by the map.
DpcCapability::SegmentOutputs DpcCapability::GetOutputs(const std::vector<Types::DetectorType>& detectors,
                                                        std::initializer_list<int> types) const
{
    SegmentOutputs outputs;
    for (const int type : types) {
        const auto* detector = Types::DetectorType::FromId(detectors, type);
        if (!detector)
            DpcCapabilityDetail::ThrowSegmentsNecessary();
        auto* selection = m_stemFeature->GetImageSelectionOperation(*detector);
        if (!selection)
            DpcCapabilityDetail::ThrowSegmentsNecessary();
        outputs[static_cast<Types::DpcType>(type)] = &selection->GetImageOutput();
    }
    return outputs;
}

double DpcCapability::GetDetectorRotationFromMetadata() const
{
    if (!m_stemFeature)
        return 0.0;
    const auto detectors = m_stemFeature->GetActiveDetectors();
    if (detectors.empty())
        return 0.0;
    // Only the first active detector is asked, and its angle serves for the whole set of segments.
    // That detector need not be one of the segments, because detectors outside the combination
    // stay in the list.
    auto* selection = m_stemFeature->GetImageSelectionOperation(detectors.front());
    if (!selection)
        return 0.0;
    // The snapshot is local, so it lives only for this one reading.
    SnapshotWrapper snapshot;
    auto source = static_cast<IPipelineOutput&>(selection->GetImageOutput()).GetSource();
    if (!source)
        return 0.0;
    snapshot.Connect(source);
    // A newly linked snapshot filter takes the last frame its source passed on; the flush lets it
    // land, with whatever is already on its way. When the source has passed none (nothing sent
    // through it yet), the current frame is the one the detector's display shows.
    snapshot.GetFilter()->Flush();
    auto metadata = snapshot.GetComImageMetadata();
    if (!metadata)
        metadata = m_stemFeature->GetSnapshotData(detectors.front()).metadata;
    if (!metadata)
        return 0.0;
    return DpcCapabilityDetail::ToRotation(MetadataLib::Com::Conversion::FromComMetadata(metadata));
}

void DpcCapability::CreateDpc()
{
    if (!m_stemFeature)
        return;
    // Segments and rotation are fetched before the feature is made, so a warning or an unsupported
    // rotation value leaves the network as it was.
    const auto segments = GetSegmentOutputs();
    if (segments.empty())
        QYR_THROW(Exception::Warning("DPC processing supports only DF segments."));
    const double rotation = GetDetectorRotationFromMetadata();
    auto& network = m_experiment.GetFeatureNetwork();
    auto feature =
        std::make_unique<DpcFeature>(network.GetExperiment(), network.GetBackgroundWorker(), segments, rotation);
    // The reference is taken before the move because the unique_ptr is empty afterwards, while the
    // signal still needs the feature. The signal comes after AddFeature so that its listeners are
    // told of a feature the network already holds.
    auto& added = *feature;
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(added);
}

void DpcCapability::CreateDpcSurfaceReconstruction(Types::ComputationMethod method)
{
    if (!m_stemFeature)
        return;
    // Method 0 selects the integrating variant; every other value counts as dDPC, both in the
    // warning text and in the flag passed to the feature.
    const bool integrating = method == Types::ComputationMethod{0};
    const auto segments = GetSegmentOutputs();
    if (segments.empty())
        QYR_THROW(Exception::Warning(std::string(integrating ? "iDPC" : "dDPC") +
                                     " processing supports only DF segments."));
    const double rotation = GetDetectorRotationFromMetadata();
    auto& network = m_experiment.GetFeatureNetwork();
    auto feature = std::make_unique<SurfaceReconstructionFeature>(network.GetExperiment(), network.GetBackgroundWorker(),
                                                                  segments, integrating, rotation);
    auto& added = *feature;
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(added);
}

} // namespace Qyr::Oskel::DataModel
