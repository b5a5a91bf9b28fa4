#pragma once
// The root of one complete set of quantification settings: the periodic table, the EDS and EELS
// element settings, the quantification options, the element images of the colour mix and the PCA
// components, with the quantification state (idle, in progress, cancelled) and the requests of the
// settings panel (cancel, copy, save, load). The model behind the quantification settings panel
// (presenter Presenter::QuantificationSettings, which also carries the presenters of the parts).
//
// The set shares one immutable k-factor database: every sub-model refers to it, and it lives as
// long as the set (it moves with the sub-models on a move assignment).
//
// Two concrete variants: ImageQuantificationSettingsModel (spectrum images and profiles) and
// SpectrumQuantificationSettingsModel (integrated spectra, EDS or EELS).
//
// Lives on its BackgroundWorker; no lock. SetMetadata goes through the metadata COM object: the
// worker must be in a COM apartment.

#include "ExperimentExport.h"

#include "BrixLib/Kfactors.h"
#include "ColorLUT/ColorTypes.h"
#include "Metadata/Metadata.h"
#include "Presenter/Presenter.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/EelsElementSettingsModel.h"
#include "Settings/MultiImageModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/TrivaneSettingsModel.h"
#include "Threading/BackgroundWorker.h"
#include "Types/ElementalMapType.h"
#include "presenters/QuantificationSettings.h"

#include <fastsignals/signal.h>

#include <QColor>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT QuantificationSettingsModel
    : public Threading::Model<Model::IQuantificationSettings, Presenter::QuantificationSettings>
{
public:
    using State = Types::QuantificationState;
    using SettingsType = Types::QuantificationSettingsType;
    using Colors = std::map<int, QColor>;
    template <class... A>
    using Slot = fastsignals::function<void(A...)>;

    // Default parts; automatic identification on only for integrated spectra. Such a set does not
    // reset its state when its settings change.
    QuantificationSettingsModel(SettingsType type, Threading::BackgroundWorker& worker);
    // From settings (copied): EDS and EELS, EDS only, EDS only without colours, EELS only. These
    // reset their state on every change of the periodic table, the EDS settings or the options.
    QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                const Types::EdsElementSettings& eds, const Types::EelsElementSettings& eels,
                                const Colors& colors, const QuantificationOptionsModel& options,
                                Threading::BackgroundWorker& worker);
    QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                const Types::EdsElementSettings& eds, const Colors& colors,
                                const QuantificationOptionsModel& options, Threading::BackgroundWorker& worker);
    QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                const Types::EdsElementSettings& eds, const QuantificationOptionsModel& options,
                                Threading::BackgroundWorker& worker);
    QuantificationSettingsModel(SettingsType type, const Types::PeriodicTable& periodicTable,
                                const Types::EelsElementSettings& eels, const Colors& colors,
                                const QuantificationOptionsModel& options, Threading::BackgroundWorker& worker);
    QuantificationSettingsModel(const QuantificationSettingsModel&) = delete;
    QuantificationSettingsModel& operator=(const QuantificationSettingsModel&) = delete;
    ~QuantificationSettingsModel() override;

    // Takes over the source's parts (and its k-factor database) and its presenter, to which it
    // attaches itself in the source's place; the parts point back to this model. This model keeps
    // its signals, subscribers, state and counter. When the source was built from settings, this
    // model subscribes to the parts it took over and resets on their changes from now on (the
    // source lets go of them); otherwise it does not.
    QuantificationSettingsModel& operator=(QuantificationSettingsModel&& source);

    virtual std::unique_ptr<QuantificationSettingsModel> Clone() const = 0;

    // --- parts ---
    SettingsType Type() const { return m_type; }
    PeriodicTableModel& GetPeriodicTableModel() const { return *m_periodicTableModel; }
    bool HasEdsElementSettingsModel() const { return m_edsElementSettingsModel != nullptr; }
    // std::logic_error on an EELS-only set.
    EdsElementSettingsModel& GetEdsElementSettingsModel() const;
    EelsElementSettingsModel* GetEelsElementSettingsModel() const { return m_eelsElementSettingsModel.get(); }
    QuantificationOptionsModel& GetQuantificationOptionsModel() const { return *m_quantificationOptionsModel; }
    MultiImageModel& GetMultiImageModel() const { return *m_multiImageModel; }
    TrivaneSettingsModel& GetTrivaneSettingsModel() const { return *m_trivaneSettingsModel; }
    const Imaging::Brix::KfactorDb& GetKFactorDb() const { return *m_kfactorDb; }
    MetadataLib::Metadata GetMetadata() const { return m_metadata.Get(); }
    State GetQuantificationState() const { return m_quantificationState; }
    std::uint64_t GetQuantificationCounter() const { return m_quantificationCounter; }
    // The last atomic number of the EDS settings; std::logic_error on an EELS-only set.
    std::uint64_t GetMaximumAtomicNumber() const;

    // --- requests from the view ---
    void Cancel() override;
    void CopyQuantificationSettings() override;
    void CopyElementSettings() override;
    // Exceptions of the save slots reach the caller.
    void Save(std::wstring path) override;
    // A load slot that throws a std::exception ends the load: the error is logged and the view
    // shows "Could not load settings file:\n\n" and the path; nothing is rethrown.
    void Load(std::wstring path, Types::QuantificationSettingsSaveLoadType type) override;

    fastsignals::connection ConnectCancelRequestedSignal(Slot<> slot) const;
    fastsignals::connection ConnectCopyElementSettingsRequestedSignal(Slot<> slot);
    fastsignals::connection ConnectCopyQuantificationOptionsRequestedSignal(Slot<> slot);
    fastsignals::connection ConnectQuantificationStateChangedSignal(Slot<const State&> slot);
    fastsignals::connection ConnectToLoadRequestedSignal(
        Slot<const std::wstring&, const Types::QuantificationSettingsSaveLoadType&> slot);
    fastsignals::connection ConnectToSaveRequestedSignal(Slot<const std::wstring&> slot);

    // --- state ---
    // Nothing when unchanged or cancelled (only a reset leaves Cancelled).
    void SetQuantificationState(State state);
    void ResetQuantificationState();
    void IncrementQuantificationCounter() { ++m_quantificationCounter; }

    // --- panel values ---
    void ShowCopyElementSettings(bool show);
    void EnableCopyElementSettings(bool enable);
    void SetCountsPerPixel(double countsPerPixel);
    void SetDataQualityWarningMessage(std::string message);

    // --- metadata ---
    // Logs negative input count rates, keeps the record and hands its EDX conditions to the EDS
    // settings.
    void SetMetadata(const MetadataLib::Metadata& metadata);
    void ResetMetadata();

    // --- element images and colours ---
    // An EDS (kind 2) or EELS (kind 3) element colour, opaque; names that are not element symbols
    // (PCA components) do nothing.
    void SetElementColor(const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color);

    bool IsEelsQuantificationModeSupported(Types::QuantificationMode mode) const;
    bool IsEelsQuantificationModeSupported() const;

protected:
    // The settings a set is built from; none (the first constructor) gives default parts.
    struct Parts
    {
        const Types::PeriodicTable* periodicTable = nullptr;
        const Types::EdsElementSettings* eds = nullptr;
        const Types::EelsElementSettings* eels = nullptr;
        const Colors* colors = nullptr;
        const QuantificationOptionsModel* options = nullptr;
    };
    QuantificationSettingsModel(SettingsType type, Threading::BackgroundWorker& worker, const Parts& parts);
    inline static const Colors s_noColors{};

    void HandleElementSelectionChanged(int atomicNumber, bool selected);
    void HandleElementsChanged();
    void HandleEdsElementColorChanged(int atomicNumber, const QColor& color) const;
    void HandleMultiImageColorChanged(const Types::ElementalMapId& id, const Imaging::rgb_type<unsigned char>& color);
    void ConnectInternalSettings();
    void DisconnectInternalSettings();
    // Copies the other set's metadata record into this one.
    void TakeMetadataFrom(const QuantificationSettingsModel& other);
    Threading::BackgroundWorker& Worker() const { return *m_worker; }
    void ReplaceEelsElementSettingsModel(std::unique_ptr<EelsElementSettingsModel> model);

private:
    void HandleElementSelection(const Types::ElementalMapId& id, const QColor& color, bool selected);
    void LogNegativeCounts(const MetadataLib::Metadata& metadata) const;
    void SubscribeToSettingsChanges();
    void Attach();

    std::shared_ptr<const Imaging::Brix::KfactorDb> m_kfactorDb;
    Threading::BackgroundWorker* m_worker;
    SettingsType m_type;
    State m_quantificationState = State::Idle;
    std::unique_ptr<PeriodicTableModel> m_periodicTableModel;
    std::unique_ptr<EdsElementSettingsModel> m_edsElementSettingsModel;
    std::unique_ptr<EelsElementSettingsModel> m_eelsElementSettingsModel;
    std::unique_ptr<QuantificationOptionsModel> m_quantificationOptionsModel;
    std::unique_ptr<MultiImageModel> m_multiImageModel;
    std::unique_ptr<TrivaneSettingsModel> m_trivaneSettingsModel;
    mutable fastsignals::signal<void()> m_cancelRequested;
    fastsignals::signal<void()> m_copyQuantificationOptionsRequested;
    fastsignals::signal<void()> m_copyElementSettingsRequested;
    fastsignals::signal<void(const std::wstring&)> m_saveRequested;
    fastsignals::signal<void(const std::wstring&, const Types::QuantificationSettingsSaveLoadType&)> m_loadRequested;
    fastsignals::signal<void(const State&)> m_quantificationStateChanged;
    std::uint64_t m_quantificationCounter = 0;
    bool m_resetsOnSettingsChange = false;
    fastsignals::scoped_connection m_elementSelectedSubscription;
    fastsignals::scoped_connection m_edsColorSubscription;
    fastsignals::scoped_connection m_multiImageColorSubscription;
    fastsignals::scoped_connection m_periodicTableChangedSubscription;
    fastsignals::scoped_connection m_edsSettingsChangedSubscription;
    fastsignals::scoped_connection m_optionsChangedSubscription;
    Threading::ModelAttachment m_attachment;
};

class SpectrumQuantificationSettingsModel;

class EXPERIMENT_EXPORT ImageQuantificationSettingsModel : public QuantificationSettingsModel
{
public:
    ImageQuantificationSettingsModel(Threading::BackgroundWorker& worker, SettingsType type);
    ImageQuantificationSettingsModel(const Types::PeriodicTable& periodicTable, const Types::EdsElementSettings& eds,
                                     const Colors& colors, const QuantificationOptionsModel& options,
                                     Threading::BackgroundWorker& worker, SettingsType type);
    // A spectrum-image set with the source's periodic table, EDS settings, colours, options and
    // metadata; no EELS settings, fresh element images and PCA components.
    ImageQuantificationSettingsModel(const ImageQuantificationSettingsModel& source);
    ImageQuantificationSettingsModel& operator=(const ImageQuantificationSettingsModel& source);
    ImageQuantificationSettingsModel& operator=(ImageQuantificationSettingsModel&& source);

    std::unique_ptr<QuantificationSettingsModel> Clone() const override;

    void CopyElementSettingsFrom(const ImageQuantificationSettingsModel& source, Types::CopyElementLinesSettings lines);
    // Keeps showing the colours this set remembers.
    void CopyElementSettingsFrom(const SpectrumQuantificationSettingsModel& source,
                                 Types::CopyElementLinesSettings lines);
    void CopyQuantificationSettingsFrom(const ImageQuantificationSettingsModel& source);
    // Replaces the EELS settings by defaults and tells the view.
    void CreateEelsElementSettings();
    bool InQuantificationMode() const;
};

class EXPERIMENT_EXPORT SpectrumQuantificationSettingsModel : public QuantificationSettingsModel
{
public:
    explicit SpectrumQuantificationSettingsModel(Threading::BackgroundWorker& worker);
    SpectrumQuantificationSettingsModel(const Types::PeriodicTable& periodicTable,
                                        const Types::EdsElementSettings& eds,
                                        const QuantificationOptionsModel& options,
                                        Threading::BackgroundWorker& worker);
    SpectrumQuantificationSettingsModel(const Types::PeriodicTable& periodicTable,
                                        const Types::EelsElementSettings& eels,
                                        const QuantificationOptionsModel& options,
                                        Threading::BackgroundWorker& worker);
    // An EELS-only source gives an EELS-only copy.
    SpectrumQuantificationSettingsModel(const SpectrumQuantificationSettingsModel& source);
    SpectrumQuantificationSettingsModel& operator=(const SpectrumQuantificationSettingsModel& source);
    SpectrumQuantificationSettingsModel& operator=(SpectrumQuantificationSettingsModel&& source);

    std::unique_ptr<QuantificationSettingsModel> Clone() const override;

    // std::logic_error when either set has no EDS settings.
    void CopyElementSettingsFrom(const SpectrumQuantificationSettingsModel& source,
                                 Types::CopyElementLinesSettings lines);
    void CopyElementSettingsFrom(const ImageQuantificationSettingsModel& source, Types::CopyElementLinesSettings lines);
    void CopyQuantificationSettingsFrom(const SpectrumQuantificationSettingsModel& source);
};

} // namespace Qyr::Oskel::DataModel
