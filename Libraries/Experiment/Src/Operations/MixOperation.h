#pragma once
// MixOperation: overlays several displayed images (typically single-element maps, each levelled
// and coloured by its own display-levels operation) into one colour mix. Each texture source is
// hung, with a white colour whose alpha is its blend factor, under one of two display nodes: the
// additive node (blend mode 1) or the alpha-blended node (any other mode). The view composes the
// tree; the operation keeps the tree, the colours and each source's blend record.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"

#include "presenters/ColorMix.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

enum class BlendMode : int { Alpha = 0, Additive = 1 };

struct EXPERIMENT_EXPORT BlendSettings {
    BlendSettings() = default;
    BlendSettings(double factor, BlendMode mode) : factor(factor), mode(mode) {}
    BlendSettings(const BlendSettings&) = default;
    BlendSettings& operator=(const BlendSettings&) = default;
    virtual ~BlendSettings();
    double factor = 0.0;
    BlendMode mode = BlendMode::Alpha;
};

struct EXPERIMENT_EXPORT Blend : BlendSettings {
    Blend() = default;
    Blend(double factor, BlendMode mode, int index, std::shared_ptr<Threading::BasePresenter> presenter)
        : BlendSettings(factor, mode), index(index), presenter(std::move(presenter))
    {
    }
    ~Blend() override;
    int index = 0;
    std::shared_ptr<Threading::BasePresenter> presenter;
};

class EXPERIMENT_EXPORT MixOperation : public Operation, public Threading::Model<Model::IDisplayNode, Presenter::ColorMix>
{
public:
    // A display node of the mix tree with its own presenter.
    class EXPERIMENT_EXPORT Mix : public Threading::Model<Model::IDisplayNode, Presenter::ColorMix>
    {
    public:
        Mix(Threading::BackgroundWorker& worker, bool additive);
        ~Mix() override;
        Mix(const Mix&) = delete;
        Mix& operator=(const Mix&) = delete;
        Presenter::ColorMixView& GetView() { return View(); }

    private:
        Threading::ModelAttachment m_attachment;
    };
    class EXPERIMENT_EXPORT AddMix : public Mix
    {
    public:
        explicit AddMix(Threading::BackgroundWorker& worker) : Mix(worker, true) {}
        ~AddMix() override;
    };
    class EXPERIMENT_EXPORT AlphaMix : public Mix
    {
    public:
        explicit AlphaMix(Threading::BackgroundWorker& worker) : Mix(worker, false) {}
        ~AlphaMix() override;
    };

    MixOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~MixOperation() override;
    MixOperation(const MixOperation&) = delete;
    MixOperation& operator=(const MixOperation&) = delete;

    // std::logic_error "Can not connect the same source twice" for a connected source;
    // std::runtime_error "No unique mix operation input index available" when no index is free.
    void Connect(ITextureOutput& source, BlendMode mode, double factor);
    // Removes one source and its layer; std::out_of_range "invalid map<K, T> key" when unknown.
    void Disconnect(ITextureOutput& source);
    // Removes every source; the layers stay in the views.
    void Disconnect() override;
    void SetBlendFactor(const ITextureOutput& source, double factor);
    std::pair<BlendMode, double> GetBlendOptions(const ITextureOutput& source) const;
    BlendSettings GetBlendSettings(const ITextureOutput& source) const;
    static std::pair<BlendMode, double> GetDefaultBlendOptions() { return {BlendMode{0}, 0.0}; }
    bool IsDataVisible() const;
    // The index a source was given, or -1.
    int GetIndex(const ITextureOutput& source) const;
    std::size_t GetSourceCount() const { return m_blends.size(); }

    ITextureOutput& Output() const;
    void UpdateProgress(const ProgressMap& progress) override;

    AddMix& GetAddMix() const { return *m_addMix; }
    AlphaMix& GetAlphaMix() const { return *m_alphaMix; }

protected:
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput& output) override;

private:
    // The connected sources with their progress and destroyed connections.
    class Inputs
    {
    public:
        explicit Inputs(MixOperation& owner) : m_owner(owner) {}
        ~Inputs();
        // false when the source is there already.
        bool Add(ITextureOutput& source);
        // Unregisters and forgets the source; an empty set then sends an empty progress map.
        void Remove(const ITextureOutput& source);
        void Clear();
        bool Contains(const ITextureOutput& source) const { return m_entries.count(&source) != 0; }

    private:
        struct Entry {
            DataModel::Output* output = nullptr;   // the source as an output, when it is one
            fastsignals::scoped_connection progress;
            fastsignals::scoped_connection destroyed;
        };
        MixOperation& m_owner;
        std::map<const ITextureOutput*, Entry> m_entries;
    };

    void ConnectInput(ITextureOutput& source, int index, BlendMode mode, double factor);
    int FindUniqueIndex() const;
    Mix& NodeFor(BlendMode mode) const;
    // A connected source is being destroyed: its record and its layer go with it.
    void OnSourceDestroyed(const ITextureOutput& source);

    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<TextureOutput> m_output;
    std::unique_ptr<Inputs> m_inputs;
    std::unique_ptr<AddMix> m_addMix;
    std::unique_ptr<AlphaMix> m_alphaMix;
    std::map<const ITextureOutput*, Blend> m_blends;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
