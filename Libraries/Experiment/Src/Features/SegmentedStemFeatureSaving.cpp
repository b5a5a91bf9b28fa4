// The segmented STEM feature's reconfiguration, the closing of its groups, what it saves and
// exports, and its look-ups by operation, detector and image.

#include "Features/SegmentedStemFeature.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "Operations/DpcOperation.h"
#include "Operations/DpcOperationGroups.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/PhaseContrastOperationGroups.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/StemInputOperation.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"

#include "Acquisition/IAcquisition.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SegmentedStemSavingDetail {

// Takes the group out of its vector (its display out of the shared overlays); empty when the
// vector does not hold it.
template <class Groups>
std::unique_ptr<PhaseContrastOperationGroup> TakeGroup(Groups& groups, const PhaseContrastOperationGroup* group,
                                                       SharedOverlayDispatcher& overlays)
{
    // Groups are matched by address alone, so a pointer to a group that has already left the
    // vector finds nothing and the caller gets null.
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [group](const auto& held) { return held.get() == group; });
    if (found == groups.end())
        return nullptr;
    // The overlays let go of the display while the vector still holds the group; the caller may
    // destroy the group as soon as it has it.
    if (ImageDisplay* display = (*found)->GetDisplay())
        overlays.RemoveImageDisplay(*display);
    // Ownership moves out before the erase, which then destroys an empty pointer and not the
    // group. The groups themselves stay where they are in memory, so raw pointers to the others,
    // such as those in m_groupsByImage, remain valid.
    std::unique_ptr<PhaseContrastOperationGroup> taken = std::move(*found);
    groups.erase(found);
    return taken;
}

// Collects the graph's nodes by address for quick membership tests; the topological order is lost
// here, so code that needs operands first has to walk TopologicalSort itself.
std::set<const DpcImage*> NodesOf(const DpcGraph& graph)
{
    std::set<const DpcImage*> nodes;
    for (const DpcImage* image : graph.TopologicalSort())
        nodes.insert(image);
    return nodes;
}

} // namespace SegmentedStemSavingDetail

// ---- Reconfiguration ----------------------------------------------------------------------------

void SegmentedStemFeature::Reconfigure(const SegmentedStemFeatureSettings* settings,
                                       DataProcessing::IAcquisition& acquisition)
{
    // Checked before anything is touched, so the exception leaves the feature as it was.
    if (!m_graph)
        throw std::logic_error("SegmentedStemFeature::Reconfigure: a feature restored from a stored experiment "
                               "has no image graph to reconfigure");
    // The new graph is built and compared while m_graph still holds the old one; an exception from
    // either step leaves the feature's graph and groups unchanged.
    std::unique_ptr<DpcGraph> graph = BuildGraph(settings);
    // The comparison runs from the new graph to the old: addedNodes are nodes of the new graph,
    // removedNodes nodes of the old one, and matchedNodes maps each new node to its old
    // counterpart.
    const DpcGraphDiff diff = graph->Compare(*m_graph);
    // The diff and the keys of m_groupsByImage still point to nodes of the old graph, so it is
    // kept alive here until the last of those keys has been replaced or erased.
    std::unique_ptr<DpcGraph> old = std::move(m_graph);
    m_graph = std::move(graph);
    // Processing stops before groups are removed and rewired; the last call of this method
    // arranges for it to resume with the acquisition.
    DisableProcessing();

    for (const DpcImage* image : diff.removedNodes) {
        const auto found = m_groupsByImage.find(image);
        // A node whose group was closed has none left to remove.
        if (found == m_groupsByImage.end())
            continue;
        PhaseContrastOperationGroup* group = found->second;
        // The entry goes before the group does, so the map holds no pointer to a destroyed group.
        m_groupsByImage.erase(found);
        RemoveOperationGroup(group);
    }
    std::vector<const DpcImage*> unmatched;
    // Moves the surviving groups to their new nodes. The new nodes that got no group come back in
    // unmatched and are given one further down.
    ReconfigureGroups(diff.matchedNodes, unmatched);

    // Entries still keyed by nodes of the replaced graph (none is expected) lose their groups, so
    // no entry outlives the graph it points into.
    const std::set<const DpcImage*> current = SegmentedStemSavingDetail::NodesOf(*m_graph);
    // Erasing invalidates the current iterator, so the loop goes on from the one that erase
    // returns and advances by itself only when an entry stays.
    for (auto entry = m_groupsByImage.begin(); entry != m_groupsByImage.end();) {
        if (current.count(entry->first)) {
            ++entry;
            continue;
        }
        // Read before the erase, after which the entry can no longer be used.
        PhaseContrastOperationGroup* group = entry->second;
        entry = m_groupsByImage.erase(entry);
        RemoveOperationGroup(group);
    }
    // Every key left in the map now belongs to m_graph, so the old nodes can go.
    old.reset();

    // Acquisitions are compared by address: with the same object the existing STEM groups keep
    // their connections. With another one the feature reconnects first, then each STEM group,
    // whose input is given the feature's acquisition flag, series size and series mode again.
    if (&acquisition != m_acquisition) {
        Reconnect(acquisition);
        for (const auto& group : m_stemGroups) {
            group->Reconnect(acquisition);
            group->GetStemInput()->SetAcquisitionInfo(m_acquisitionFlag, m_seriesSize, m_seriesMode);
        }
    }

    // New nodes, and matched nodes left without a group (closed, or a second node matched to the
    // same one), get groups, operands first.
    std::set<const DpcImage*> toCreate(diff.addedNodes.begin(), diff.addedNodes.end());
    // Merging into a set means that a node found in both lists is handled once.
    toCreate.insert(unmatched.begin(), unmatched.end());
    // Walking the sorted graph rather than the set, which is ordered by address, sets up operands
    // before the images computed from them. The second test passes over a node that already has a
    // group, so none gets two.
    for (const DpcImage* image : m_graph->TopologicalSort())
        if (toCreate.count(image) && !m_groupsByImage.count(image))
            SetupFeatureFromDpcImage(image);
    // Every DPC and surface-reconstruction group, old and new, runs once the acquisition has started.
    DisableProcessingUntilAcquisitionStarted();
}

// Carries groups over from the old graph to the new one: the entry is moved from the old node's
// key to the new node's, then the group takes its configuration from the new node. The group
// object survives, so operations and pointers that refer to it need not be replaced here.
void SegmentedStemFeature::ReconfigureGroups(const std::map<const DpcImage*, const DpcImage*>& matches,
                                             std::vector<const DpcImage*>& unmatched)
{
    // The keys are new nodes and the values old ones. Two new nodes may name the same old node: if
    // N1 and N2 both map to O, the first one visited takes O's group and erases its entry, and the
    // second finds nothing and goes to unmatched. The map is ordered by address, so which of the
    // two comes first is not fixed.
    for (const auto& [newImage, currentImage] : matches) {
        const auto found = m_groupsByImage.find(currentImage);
        if (found == m_groupsByImage.end()) {
            unmatched.push_back(newImage);
            continue;
        }
        PhaseContrastOperationGroup* group = found->second;
        // Erasing the old key is what makes a second match to the same old node come up empty, so
        // that one group does not end up under two new nodes.
        m_groupsByImage.erase(found);
        m_groupsByImage[newImage] = group;
        group->Reconfigure(*newImage);
    }
}

// Hands the group to the caller and removes it from whichever vector owns it. The base pointer
// does not tell which one that is, so the STEM, mathematics, surface-reconstruction and DPC groups
// are searched in turn. Null comes back for a null argument and for a group in none of them. The
// entry in m_groupsByImage is not touched; callers erase it first.
std::unique_ptr<PhaseContrastOperationGroup> SegmentedStemFeature::TakeOperationGroup(PhaseContrastOperationGroup* group)
{
    using SegmentedStemSavingDetail::TakeGroup;
    if (!group)
        return nullptr;
    if (auto taken = TakeGroup(m_stemGroups, group, m_sharedOverlays))
        return taken;
    if (auto taken = TakeGroup(m_mathGroups, group, m_sharedOverlays))
        return taken;
    if (auto taken = TakeGroup(m_srGroups, group, m_sharedOverlays))
        return taken;
    return TakeGroup(m_dpcGroups, group, m_sharedOverlays);
}

// Destroys the group at once, so it must not be called from within the group's own closing
// notification; OnGroupClosed delays the destruction for that case. The group's entry in
// m_groupsByImage has to be gone already.
void SegmentedStemFeature::RemoveOperationGroup(PhaseContrastOperationGroup* group)
{
    TakeOperationGroup(group).reset();
}

void SegmentedStemFeature::ConnectDisplayGroupClosing(PhaseContrastOperationGroup& group)
{
    // The handler captures the group's address, by which OnGroupClosed finds both the map entry
    // and the owning vector.
    PhaseContrastOperationGroup* closed = &group;
    m_closingConnections.emplace_back(group.ConnectClosingSignal([this, closed] { OnGroupClosed(closed); }));
}

// Takes a group that its user closed out of the feature. Since the graph keeps the node, a later
// Reconfigure that matches this node finds no entry for it, reports it as unmatched and creates a
// fresh group.
void SegmentedStemFeature::OnGroupClosed(PhaseContrastOperationGroup* group)
{
    // The entry that holds the closed group goes (with two images of one type, the one looked up
    // by type need not be it); the graph keeps the node.
    for (auto entry = m_groupsByImage.begin(); entry != m_groupsByImage.end(); ++entry)
        if (entry->second == group) {
            // The erase invalidates the loop's iterator, so the loop has to end here.
            m_groupsByImage.erase(entry);
            break;
        }
    // The group and its display are inside their closing notifications: they leave the feature
    // now and are destroyed on the worker once the notifications have returned.
    if (auto taken = TakeOperationGroup(group)) {
        // The vector keeps the group alive after this handler returns. When the group was no
        // longer held by the feature, nothing is stored and nothing scheduled.
        m_closedGroups.push_back(std::move(taken));
        // Each run clears the whole vector: if two groups close before the worker gets to it, the
        // first run destroys both and the second finds the vector empty.
        m_closedGroupsWork = GetBackgroundWorker().Schedule([this] { m_closedGroups.clear(); });
    }
}

// Calls the function when the operation's group closes. The returned connection disconnects when
// it is destroyed, so the caller has to keep it for as long as it wants the call.
fastsignals::scoped_connection SegmentedStemFeature::ConnectToCloseSignal(DpcOperation& operation,
                                                                          std::function<void()>&& function)
{
    const auto found = GetDpcGroup(operation);
    if (found == m_dpcGroups.end())
        throw std::runtime_error("DpcOperation not found");
    return fastsignals::scoped_connection((*found)->ConnectClosingSignal(std::move(function)));
}

// As for a DPC operation, but searched among the surface-reconstruction groups; the caller again
// owns the connection and its lifetime.
fastsignals::scoped_connection SegmentedStemFeature::ConnectToCloseSignal(SurfaceReconstructionOperation& operation,
                                                                          std::function<void()>&& function)
{
    const auto found = GetSRGroup(operation);
    if (found == m_srGroups.end())
        throw std::runtime_error("SurfaceReconstructionOperation not found");
    return fastsignals::scoped_connection((*found)->ConnectClosingSignal(std::move(function)));
}

// ---- Saving and export ----------------------------------------------------------------------------

bool SegmentedStemFeature::ShouldSaveComputedImage(Types::DpcType type) const
{
    // A feature restored from a stored experiment has no graph to ask, so all its computed images
    // count as worth saving.
    if (!m_graph)
        return true;
    // The question is put to the graph by type, not by group, so groups of the same type get the
    // same answer. A type that the graph lacks is not saved.
    DpcImage* image = m_graph->GetImage(type);
    if (!image)
        return false;
    if (image->GetIsComposite() && image->GetShowDisplay())
        return true;
    // Beyond this point only the two difference images can still qualify. A hidden DDPC image, for
    // example, ends here with false.
    if (type != Types::DpcType::AMinC && type != Types::DpcType::BMinD)
        return false;
    // A difference image that is not shown is still saved when at least one of these results is.
    // With AMinC hidden and IDPC shown the answer is true; with all three results hidden or absent
    // it is false.
    for (Types::DpcType result : {Types::DpcType::DDPC, Types::DpcType::IDPC, Types::DpcType::DPC})
        if (DpcImage* computed = m_graph->GetImage(result); computed && computed->GetShowDisplay())
            return true;
    return false;
}

// Lists the operations in the order of their groups. The groups keep ownership, so the pointers
// hold only until a group is closed or removed.
std::vector<DpcOperation*> SegmentedStemFeature::GetDpcOperationsForSaving() const
{
    std::vector<DpcOperation*> operations;
    for (const auto& group : m_dpcGroups)
        if (ShouldSaveComputedImage(group->GetDpcType()))
            operations.push_back(group->GetDpcOperation());
    return operations;
}

// Applies the same type test to the surface-reconstruction groups; the result may be empty.
std::vector<SurfaceReconstructionOperation*> SegmentedStemFeature::GetSurfaceReconstructionOperationsForSaving() const
{
    std::vector<SurfaceReconstructionOperation*> operations;
    for (const auto& group : m_srGroups)
        if (ShouldSaveComputedImage(group->GetDpcType()))
            operations.push_back(group->GetSrOperation());
    return operations;
}

// For mathematics groups the test is mostly about the difference images, which can be saved
// without being shown themselves.
std::vector<MathematicsOperation*> SegmentedStemFeature::GetMathematicsOperationsForSaving() const
{
    std::vector<MathematicsOperation*> operations;
    for (const auto& group : m_mathGroups)
        if (ShouldSaveComputedImage(group->GetDpcType()))
            operations.push_back(group->GetMathematicsOperation());
    return operations;
}

// The group must have a display, since it is used without a check; GetExportableImageDescriptors
// tests for one before each call.
ExportableImageDescriptor SegmentedStemFeature::GetExportableImageDescriptorFromGroup(
    PhaseContrastOperationGroup& group) const
{
    ExportableImageDescriptor descriptor;
    descriptor.kind = 1;
    descriptor.sources.push_back(ExportableImageSource{group.GetImageOutput(), group.GetSettings()});
    ImageDisplay* display = group.GetDisplay();
    descriptor.display = display;
    descriptor.overlays.clear();
    // The descriptor receives clones, so it shares no overlay object with the live display. Each
    // clone's ownership passes from the list into a shared pointer.
    for (auto& overlay : display->CloneOverlays())
        descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
    descriptor.label = display->GetLabel();
    return descriptor;
}

std::vector<ExportableImageDescriptor> SegmentedStemFeature::GetExportableImageDescriptors()
{
    // A group without a display (a segment whose display is hidden) shows nothing to export.
    std::vector<ExportableImageDescriptor> descriptors;
    for (const auto& group : m_stemGroups)
        if (group->GetDisplay())
            descriptors.push_back(GetExportableImageDescriptorFromGroup(*group));
    // A mathematics group can have a display that is marked hidden, so here both conditions are
    // tested.
    for (const auto& group : m_mathGroups)
        if (!group->IsDisplayHidden() && group->GetDisplay())
            descriptors.push_back(GetExportableImageDescriptorFromGroup(*group));
    for (const auto& group : m_srGroups)
        if (group->GetDisplay())
            descriptors.push_back(GetExportableImageDescriptorFromGroup(*group));
    return descriptors;
}

// ---- Look-ups --------------------------------------------------------------------------------------

std::vector<std::unique_ptr<DpcOperationGroup>>::const_iterator SegmentedStemFeature::GetDpcGroup(
    const DpcOperation& operation) const
{
    // Operations are compared by address. The end of m_dpcGroups means not found, so callers
    // compare with that before they dereference, and they must not keep the iterator across a
    // change to the vector.
    return std::find_if(m_dpcGroups.begin(), m_dpcGroups.end(),
                        [&](const auto& group) { return group->GetDpcOperation() == &operation; });
}

std::vector<std::unique_ptr<SegmentedStemMathOperationGroup>>::const_iterator SegmentedStemFeature::GetMathGroup(
    const MathematicsOperation& operation) const
{
    // Follows the same convention: the end of m_mathGroups stands for an operation that no group
    // holds.
    return std::find_if(m_mathGroups.begin(), m_mathGroups.end(),
                        [&](const auto& group) { return group->GetMathematicsOperation() == &operation; });
}

std::vector<std::unique_ptr<SurfaceReconstructionOperationGroup>>::const_iterator SegmentedStemFeature::GetSRGroup(
    const SurfaceReconstructionOperation& operation) const
{
    // Not found is again the end iterator, here that of m_srGroups.
    return std::find_if(m_srGroups.begin(), m_srGroups.end(),
                        [&](const auto& group) { return group->GetSrOperation() == &operation; });
}

DisplayGroupSettings SegmentedStemFeature::GetDisplayGroupSettingsFromDetectorType(Types::DetectorType detector)
{
    SegmentedStemOperationGroup* group = GetStemInputOperationGroup(detector);
    // Asking for a detector without a STEM group is an error here, whereas GetImageDisplay for a
    // detector answers it with null.
    if (!group)
        throw std::runtime_error("Detector does not exist.");
    return group->GetSettings();
}

DisplayGroupSettings SegmentedStemFeature::GetDisplayGroupSettingsFromDpcOperation(const DpcOperation& operation)
{
    const auto found = GetDpcGroup(operation);
    // The end iterator must not be dereferenced, so an operation without a group ends in the
    // exception. The message is the same in the settings look-ups by detector and by operation, so
    // it does not tell which kind was asked for.
    if (found == m_dpcGroups.end())
        throw std::runtime_error("Detector does not exist.");
    return (*found)->GetSettings();
}

DisplayGroupSettings SegmentedStemFeature::GetDisplayGroupSettingsFromMathOperation(const MathematicsOperation& operation)
{
    const auto found = GetMathGroup(operation);
    if (found == m_mathGroups.end())
        throw std::runtime_error("Detector does not exist.");
    return (*found)->GetSettings();
}

DisplayGroupSettings SegmentedStemFeature::GetDisplayGroupSettingsFromSrOperation(
    const SurfaceReconstructionOperation& operation)
{
    const auto found = GetSRGroup(operation);
    if (found == m_srGroups.end())
        throw std::runtime_error("Detector does not exist.");
    return (*found)->GetSettings();
}

// STEM groups are searched first, by their own image and only if they have a display, then the DPC
// groups through FindImageDisplay. An image found in neither raises an exception, and so does a
// STEM image whose display is hidden, unless a DPC group shows it.
DisplayGroupSettings SegmentedStemFeature::GetDisplayGroupSettingsFromImage(Image* image)
{
    for (const auto& group : m_stemGroups)
        if (group->GetImage() == image && group->GetDisplay())
            return group->GetSettings();
    for (const auto& group : m_dpcGroups)
        if (group->FindImageDisplay(image))
            return group->GetSettings();
    throw std::runtime_error("Could not find display.");
}

StemInputOperation& SegmentedStemFeature::GetStemInputOperation(Types::DetectorType detector) const
{
    SegmentedStemOperationGroup* group = GetStemInputOperationGroup(detector);
    // A missing group and a group without an input are reported alike, so the reference that is
    // returned is valid on return. It stays so only as long as the group's input does.
    if (!group || !group->GetStemInput())
        throw std::runtime_error("Stem operation not found for detector " + detector.GetName());
    return *group->GetStemInput();
}

IImageOutput& SegmentedStemFeature::GetStemInputOperationImageOutput(Types::DetectorType detector) const
{
    SegmentedStemOperationGroup* group = GetStemInputOperationGroup(detector);
    if (!group || !group->GetImageOutput())
        throw std::runtime_error("Stem operation not found for detector " + detector.GetName());
    return *group->GetImageOutput();
}

SeriesSelectOperation& SegmentedStemFeature::GetSeriesSelectOperation(Types::DetectorType detector) const
{
    SegmentedStemOperationGroup* group = GetStemInputOperationGroup(detector);
    if (!group || !group->GetSeriesSelection())
        throw std::runtime_error("Image select operation not found for detector " + detector.GetName());
    return *group->GetSeriesSelection();
}

SeriesSelectOperation& SegmentedStemFeature::GetSeriesSelectOperation(Image* image) const
{
    // A group that has the image but no series selection is passed over, and the search goes on.
    for (const auto& group : m_stemGroups)
        if (group->GetImage() == image && group->GetSeriesSelection())
            return *group->GetSeriesSelection();
    throw std::runtime_error("Image select operation not found for image");
}

DpcOperation& SegmentedStemFeature::GetDpcOperation(Image* image) const
{
    // Compares with the group's own image, unlike the display look-up, which asks
    // FindImageDisplay.
    for (const auto& group : m_dpcGroups)
        if (group->GetImage() == image && group->GetDpcOperation())
            return *group->GetDpcOperation();
    throw std::runtime_error("operation not found for image");
}

namespace SegmentedStemSavingDetail {

// Translates connected outputs back into the operations that feed them, STEM inputs first and
// mathematics operations second. For the sources {series selection of A, null, mathematics A - C}
// the result is {STEM input of A} and {mathematics A - C}. Outputs owned by anything else are
// dropped without notice, and an owner connected twice is listed twice.
template <class Groups, class StemGroups>
std::pair<std::vector<StemInputOperation*>, std::vector<MathematicsOperation*>> InputsOf(
    const std::vector<IOutput*>& sources, const StemGroups& stemGroups, const Groups& mathGroups)
{
    std::pair<std::vector<StemInputOperation*>, std::vector<MathematicsOperation*>> inputs;
    for (IOutput* source : sources) {
        // A null entry has no operation to ask, so it is skipped before the dereference below.
        if (!source)
            continue;
        const Operation* owner = &source->GetOperation();
        bool matched = false;
        // A STEM image reaches its consumers through the group's series selection, so that is what
        // is compared, while the group's STEM input is what is returned. Both sides are compared
        // as pointers to Operation; a group without a selection gives null, which cannot equal the
        // owner's address.
        for (const auto& group : stemGroups)
            if (static_cast<const Operation*>(group->GetSeriesSelection()) == owner) {
                inputs.first.push_back(group->GetStemInput());
                matched = true;
                break;
            }
        // A source already assigned to a STEM group is not looked up among the mathematics groups
        // as well.
        if (matched)
            continue;
        for (const auto& group : mathGroups)
            if (static_cast<const Operation*>(group->GetMathematicsOperation()) == owner) {
                inputs.second.push_back(group->GetMathematicsOperation());
                break;
            }
    }
    return inputs;
}

} // namespace SegmentedStemSavingDetail

std::pair<std::vector<StemInputOperation*>, std::vector<MathematicsOperation*>>
SegmentedStemFeature::GetDpcOperationStemInputs(const DpcOperation& operation) const
{
    // Each of the two lists follows the order of the connected sources, but how STEM and
    // mathematics sources alternated is lost.
    return SegmentedStemSavingDetail::InputsOf(operation.GetConnectedSources(), m_stemGroups, m_mathGroups);
}

std::pair<std::vector<StemInputOperation*>, std::vector<MathematicsOperation*>>
SegmentedStemFeature::GetSROperationStemInputs(const SurfaceReconstructionOperation& operation) const
{
    return SegmentedStemSavingDetail::InputsOf(operation.GetConnectedSources(), m_stemGroups, m_mathGroups);
}

std::vector<StemInputOperation*> SegmentedStemFeature::GetMathOperationStemInputs(
    const MathematicsOperation& operation) const
{
    // The empty list means that no source can match a mathematics group, so the second half of the
    // result stays empty and only the STEM inputs are returned.
    const std::vector<std::unique_ptr<SegmentedStemMathOperationGroup>> none;
    return SegmentedStemSavingDetail::InputsOf(operation.GetConnectedSources(), m_stemGroups, none).first;
}

ImageDisplay* SegmentedStemFeature::GetImageDisplay(const DpcOperation& operation) const
{
    const auto found = GetDpcGroup(operation);
    // Null covers two cases that the caller cannot tell apart: no group holds the operation, or
    // its group has no display.
    return found == m_dpcGroups.end() ? nullptr : (*found)->GetDisplay();
}

ImageDisplay* SegmentedStemFeature::GetImageDisplay(const MathematicsOperation& operation) const
{
    const auto found = GetMathGroup(operation);
    return found == m_mathGroups.end() ? nullptr : (*found)->GetDisplay();
}

ImageDisplay* SegmentedStemFeature::GetImageDisplay(const SeriesSelectOperation& operation) const
{
    // The first group with this selection decides, even if its display is null.
    for (const auto& group : m_stemGroups)
        if (group->GetSeriesSelection() == &operation)
            return group->GetDisplay();
    return nullptr;
}

ImageDisplay* SegmentedStemFeature::GetImageDisplay(const SurfaceReconstructionOperation& operation) const
{
    const auto found = GetSRGroup(operation);
    return found == m_srGroups.end() ? nullptr : (*found)->GetDisplay();
}

ImageDisplay* SegmentedStemFeature::GetImageDisplay(Types::DetectorType detector) const
{
    SegmentedStemOperationGroup* group = GetStemInputOperationGroup(detector);
    // Both an unknown detector and a group without a display give null, with no exception.
    return group ? group->GetDisplay() : nullptr;
}

// Searches in the same order as GetDisplayGroupSettingsFromImage, so the display and the settings
// found for an image come from the same group. Unlike the look-ups by operation it throws when
// there is none.
ImageDisplay* SegmentedStemFeature::GetImageDisplayFromImage(Image* image) const
{
    for (const auto& group : m_stemGroups)
        if (group->GetImage() == image && group->GetDisplay())
            return group->GetDisplay();
    for (const auto& group : m_dpcGroups)
        if (ImageDisplay* display = group->FindImageDisplay(image))
            return display;
    throw std::runtime_error("Could not find display.");
}

} // namespace Qyr::Oskel::DataModel
