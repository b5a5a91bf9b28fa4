/*
 * Turns a menu request into a new feature fed by the segment images of an existing one. CreateDpc
 * and CreateDpcSurfaceReconstruction differ only in the callable they pass to CreateFromSegments,
 * which fetches the segments, tests their combination, builds the feature, adds it to the network
 * and announces it. A wrong combination ends in a warning before anything is built. The menu is
 * attached to the worker from its constructor until its destructor.
 */
#include "Features/SegmentedStemMenu.h"

#include "Diagnostics/Exception.h"
#include "Experiment/Experiment.h"
#include "Features/DpcFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/SegmentedStemFeature.h"
#include "Features/SurfaceReconstructionFeature.h"
#include "Types/DetectorType.h"
#include "presenters/FeatureNames.h"

#include <bitset>
#include <cstdint>
#include <string>

namespace Qyr::Oskel::DataModel {

SegmentedStemMenu::SegmentedStemMenu(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Threading::Model<Qyr::Oskel::Model::ISegmentedStemMenu, Presenter::SegmentedStemMenu>(
          std::make_shared<Presenter::SegmentedStemMenu>())
    , m_experiment(experiment)
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::ISegmentedStemMenu>::Attach(worker, *this);
}

SegmentedStemMenu::~SegmentedStemMenu()
{
    // Detaches in the destructor's body, while the members and the base class still exist.
    Threading::ModelSource<Qyr::Oskel::Model::ISegmentedStemMenu>::Detach(m_attachment);
}

// Sets one bit per type and compares the pattern, so neither order nor duplicates matter. The
// values 1, 2, 3 and 4 give binary 11110, which is 0x1E, and 5 with 6 gives 0x60. One value more
// or less fails: 1 to 5 gives 0x3E.
bool SegmentedStemMenu::SegmentCombinationAllowsToDoDpc(const std::vector<Types::DpcType>& types)
{
    if (types.empty())
        return false;
    std::bitset<8> bits;
    for (Types::DpcType type : types) {
        const auto bit = static_cast<std::int32_t>(type);
        // Rejects values without a bit in the set, for which bitset::set would throw.
        if (bit < 0 || bit >= 8)
            return false;
        bits.set(static_cast<std::size_t>(bit));
    }
    return bits.to_ulong() == 0x1E || bits.to_ulong() == 0x60;
}

void SegmentedStemMenu::ThrowSegmentsNotLoaded(const SegmentedStemFeature& feature) const
{
    auto& segmented = const_cast<SegmentedStemFeature&>(feature);
    std::string text;
    for (Types::DpcType channel : {Types::DpcType::AMinC, Types::DpcType::BMinD}) {
        const Types::DetectorType detector = segmented.GetDetectorType(channel);
        const auto [first, second] = Types::DetectorType::GetSubstractedDetectorTypes(detector);
        text += "Detectors " +
                Presenter::DpcTypeToString(static_cast<Types::DpcType>(Types::DetectorType::ToId(detector)));
        // Only the segments that FindDetector does not find are added to the channel's line.
        for (const Types::DetectorType& segment : {first, second})
            if (!feature.FindDetector(segment))
                text += " and " +
                        Presenter::DpcTypeToString(static_cast<Types::DpcType>(Types::DetectorType::ToId(segment)));
        text += " are both not found.\n";
    }
    QYR_THROW(Exception::Warning(text));
}

template <class Create>
void SegmentedStemMenu::CreateFromSegments(Create create)
{
    FeatureNetwork& network = m_experiment.GetFeatureNetwork();
    const auto features = network.GetFeaturesOfType<SegmentedStemFeature>();
    if (features.empty())
        return;
    SegmentedStemFeature& segmented = *features.front();
    const auto segments = segmented.GetSegmentOutputs();
    std::vector<Types::DpcType> keys;
    for (const auto& entry : segments)
        keys.push_back(entry.first);
    // Relies on ThrowSegmentsNotLoaded not returning; otherwise the feature would be built from an
    // unsuitable set.
    if (!SegmentCombinationAllowsToDoDpc(keys))
        ThrowSegmentsNotLoaded(segmented);
    std::unique_ptr<Feature> feature = create(segments, segmented.GetDetectorRotationAngle());
    // The reference is taken before the move empties the pointer. The signal is fired after the
    // feature has joined the network, so listeners can find it there.
    Feature& added = *feature;
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(added);
}

void SegmentedStemMenu::CreateDpc()
{
    CreateFromSegments([this](const std::map<Types::DpcType, IImageOutput*>& segments, double rotation) {
        return std::make_unique<DpcFeature>(m_experiment, m_experiment.GetBackgroundWorker(), segments, rotation);
    });
}

void SegmentedStemMenu::CreateDpcSurfaceReconstruction(Types::ComputationMethod method)
{
    // Method value 0 selects the integrating reconstruction, and every other value the
    // non-integrating one.
    const bool integrating = method == Types::ComputationMethod{0};
    CreateFromSegments([this, integrating](const std::map<Types::DpcType, IImageOutput*>& segments, double rotation) {
        return std::make_unique<SurfaceReconstructionFeature>(m_experiment, m_experiment.GetBackgroundWorker(),
                                                              segments, integrating, rotation);
    });
}

} // namespace Qyr::Oskel::DataModel
