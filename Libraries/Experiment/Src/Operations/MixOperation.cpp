/*
 * Keeps a tree of display nodes in step with a set of connected texture sources. A root presenter
 * holds two child nodes, and each source's display root hangs under the one that its blend mode
 * selects. Two maps keyed by source address run side by side: m_blends records how a source is
 * shown, while Inputs holds its sink registration and signal connections. Connecting fills both,
 * and removing a source or its destruction clears both. Progress from the sources passes through
 * UpdateProgress to the single output.
 */
#include "Operations/MixOperation.h"

#include "Threading/BackgroundWorker.h"

#include "Diagnostics/LibraryTexts.h"

#include <climits>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

BlendSettings::~BlendSettings() = default;
Blend::~Blend() = default;

MixOperation::Mix::Mix(Threading::BackgroundWorker& worker, bool additive)
    : Threading::Model<Model::IDisplayNode, Presenter::ColorMix>(std::make_shared<Presenter::ColorMix>())
{
    m_attachment = Threading::ModelSource<Model::IDisplayNode>::Attach(worker, *this);
    // The flag is inverted: the additive node gets false and the alpha node gets true, the same
    // value the root uses.
    View().SetBlendMode(!additive);
}

MixOperation::Mix::~Mix()
{
    Threading::ModelSource<Model::IDisplayNode>::Detach(m_attachment);
}

MixOperation::AddMix::~AddMix() = default;
MixOperation::AlphaMix::~AlphaMix() = default;

MixOperation::Inputs::~Inputs()
{
    Clear();
}

// Registers the operation as a sink and subscribes to the source's signals. A source that is not a
// DataModel::Output still gets an entry, but without progress, destruction notice or sink
// registration.
bool MixOperation::Inputs::Add(ITextureOutput& source)
{
    if (m_entries.count(&source))
        return false;
    Entry& entry = m_entries[&source];
    if (auto* output = dynamic_cast<DataModel::Output*>(&source)) {
        entry.output = output;
        entry.progress = output->ConnectProgressChanged([this](const ProgressMap& progress) { m_owner.UpdateProgress(progress); });
        // The address is captured as the map key because the destroyed handler needs only
        // identity, not a cast of the dying object.
        const ITextureOutput* key = &source;
        entry.destroyed = output->ConnectDestroyed([this, key] { m_owner.OnSourceDestroyed(*key); });
        output->AddSink(m_owner);
    }
    return true;
}

void MixOperation::Inputs::Remove(const ITextureOutput& source)
{
    const auto it = m_entries.find(&source);
    if (it == m_entries.end())
        return;
    // The stored output: a source being destroyed can no longer be cast.
    if (it->second.output)
        it->second.output->RemoveSink(m_owner);
    // Erasing the entry also ends its progress and destroyed subscriptions, as both are scoped
    // connections.
    m_entries.erase(it);
    if (m_entries.empty())
        m_owner.UpdateProgress(ProgressMap{});
}

// Unlike Remove, this sends no empty progress map.
void MixOperation::Inputs::Clear()
{
    for (auto& [source, entry] : m_entries)
        if (entry.output)
            entry.output->RemoveSink(m_owner);
    m_entries.clear();
}

MixOperation::MixOperation(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Operation(experiment),
      Threading::Model<Model::IDisplayNode, Presenter::ColorMix>(std::make_shared<Presenter::ColorMix>()),
      m_worker(worker),
      m_output(std::make_unique<TextureOutput>(*this)),
      m_inputs(std::make_unique<Inputs>(*this)),
      m_addMix(std::make_unique<AddMix>(worker)),
      m_alphaMix(std::make_unique<AlphaMix>(worker))
{
    m_attachment = Threading::ModelSource<Model::IDisplayNode>::Attach(worker, *this);
    View().AddChild(m_addMix->Presenter());
    // Opaque white on both child nodes leaves the fading to the alpha of each source's own colour.
    View().SetChildColor(m_addMix->Presenter(), Presenter::OpaqueWhite);
    View().AddChild(m_alphaMix->Presenter());
    View().SetChildColor(m_alphaMix->Presenter(), Presenter::OpaqueWhite);
    View().SetBlendMode(true);
}

MixOperation::~MixOperation()
{
    // Detaching comes first, while the presenter tree is intact. The inputs must go before the
    // output, because their progress handlers forward to m_output; destroying them also
    // unregisters this operation from its sources.
    Threading::ModelSource<Model::IDisplayNode>::Detach(m_attachment);
    m_blends.clear();
    m_alphaMix.reset();
    m_addMix.reset();
    m_inputs.reset();
    m_output.reset();
}

MixOperation::Mix& MixOperation::NodeFor(BlendMode mode) const
{
    if (mode == BlendMode::Additive)
        return *m_addMix;
    return *m_alphaMix;
}

// Finds the smallest free index from 0 upwards, so gaps left by removed sources are reused. The
// std::set gives ascending order: with 0, 1 and 3 in use, the candidate climbs to 2, then 3 is
// larger and the loop stops with 2. With no sources the result is 0.
int MixOperation::FindUniqueIndex() const
{
    std::set<int> used;
    for (const auto& [source, blend] : m_blends)
        used.insert(blend.index);
    int candidate = 0;
    for (int index : used) {
        if (index < candidate)
            continue;
        if (index > candidate)
            break;
        // Stops the increment below from overflowing a signed int.
        if (candidate == INT_MAX)
            throw std::runtime_error("No unique mix operation input index available");
        ++candidate;
    }
    return candidate;
}

void MixOperation::Connect(ITextureOutput& source, BlendMode mode, double factor)
{
    ConnectInput(source, FindUniqueIndex(), mode, factor);
}

// Adding to the inputs comes first, so a duplicate is refused before any view or record changes.
// The display root is stored in the record because removal and recolouring must address the same
// presenter that was added.
void MixOperation::ConnectInput(ITextureOutput& source, int index, BlendMode mode, double factor)
{
    if (!m_inputs->Add(source))
        throw std::logic_error("Can not connect the same source twice");
    auto root = source.GetDisplayRoot();
    Mix& node = NodeFor(mode);
    node.GetView().AddChild(root);
    node.GetView().SetChildColor(root, Presenter::BlendColor(factor));
    m_blends[&source] = Blend(factor, mode, index, root);
}

void MixOperation::Disconnect(ITextureOutput& source)
{
    const auto it = m_blends.find(&source);
    if (it == m_blends.end())
        Exception::ThrowInvalidMapKey();
    // The layer is taken out before the record is erased, since the record holds its mode and
    // presenter.
    NodeFor(it->second.mode).GetView().RemoveChild(it->second.presenter);
    m_blends.erase(it);
    m_inputs->Remove(source);
}

void MixOperation::OnSourceDestroyed(const ITextureOutput& source)
{
    // The source is going: its layer and its record go too, so no count or index still holds it.
    const auto it = m_blends.find(&source);
    // A missing record is tolerated here, whereas Disconnect throws for it.
    if (it != m_blends.end()) {
        NodeFor(it->second.mode).GetView().RemoveChild(it->second.presenter);
        m_blends.erase(it);
    }
    m_inputs->Remove(source);
}

void MixOperation::Disconnect()
{
    m_blends.clear();
    m_inputs->Clear();
}

void MixOperation::SetBlendFactor(const ITextureOutput& source, double factor)
{
    const auto it = m_blends.find(&source);
    // An unknown source or an unchanged factor returns early, so neither marks the operation as
    // modified.
    if (it == m_blends.end() || it->second.factor == factor)
        return;
    it->second.factor = factor;
    SetModified("Qyr::Oskel::DataModel::MixOperation::SetBlendFactor");
    NodeFor(it->second.mode).GetView().SetChildColor(it->second.presenter, Presenter::BlendColor(factor));
}

// For an unknown source this yields Alpha with 0.0, which a connected source may also have;
// GetIndex tells them apart by returning -1.
std::pair<BlendMode, double> MixOperation::GetBlendOptions(const ITextureOutput& source) const
{
    const auto it = m_blends.find(&source);
    if (it == m_blends.end())
        return GetDefaultBlendOptions();
    return {it->second.mode, it->second.factor};
}

BlendSettings MixOperation::GetBlendSettings(const ITextureOutput& source) const
{
    const auto it = m_blends.find(&source);
    if (it == m_blends.end())
        return BlendSettings{};
    return BlendSettings(it->second.factor, it->second.mode);
}

// A source with factor 0 stays connected but does not count as visible; one factor above 0 is
// enough.
bool MixOperation::IsDataVisible() const
{
    for (const auto& [source, blend] : m_blends)
        if (blend.factor > 0.0)
            return true;
    return false;
}

int MixOperation::GetIndex(const ITextureOutput& source) const
{
    const auto it = m_blends.find(&source);
    return it == m_blends.end() ? -1 : it->second.index;
}

ITextureOutput& MixOperation::Output() const
{
    return *m_output;
}

void MixOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

std::shared_ptr<Threading::BasePresenter> MixOperation::GetDisplayRoot(const IOutput&)
{
    return Presenter();
}

} // namespace Qyr::Oskel::DataModel
