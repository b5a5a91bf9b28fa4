#pragma once
// The quantification settings panel: the pair Model/View::IQuantificationSettings with five
// traits, and the root presenter of one set of quantification settings, which also holds the
// presenters of its five parts (options, EDS and EELS element settings, periodic table, PCA
// components). The model thread replaces the parts while views read them: both go through the
// presenter's lock, and readers get shared-pointer copies.

#include "ExperimentExport.h"

#include "Metadata/Metadata.h"
#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"
#include "presenters/ElementSettings.h"
#include "presenters/QuantificationOptions.h"
#include "presenters/TrivaneSettings.h"

#include <QString>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Qyr::Oskel::Types {

// Counts per pixel of quantified data with its low-count warnings. Equal by the count only.
struct EXPERIMENT_EXPORT SIStatistics
{
    // Warnings below 50 and below 300 counts per pixel.
    explicit SIStatistics(double countsPerPixel = 0.0);
    // "Recommended: at least <n>px average filter.": n the rounded-up root of 300 over the counts
    // per pixel, at most 41 (also for no, negative or NaN counts).
    std::string GetFilterRecommendation() const;
    double countsPerPixel = 0.0;
    std::list<std::pair<double, std::string>> warnings;
    friend bool operator==(const SIStatistics& a, const SIStatistics& b) { return a.countsPerPixel == b.countsPerPixel; }
};

// InProgress is the name the settings models use for Busy.
enum class QuantificationState : std::int32_t { Idle = 0, Busy = 1, InProgress = 1, Cancelled = 2 };

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT QuantificationSettingsTraits
{
public:
    QuantificationSettingsTraits();
    QuantificationSettingsTraits(const QuantificationSettingsTraits&) = delete;
    // The traits belong to their object and stay connected to its presenter: assigning a model or
    // view leaves them as they are (the model assigns the values it takes over itself).
    QuantificationSettingsTraits& operator=(const QuantificationSettingsTraits&) { return *this; }
    virtual ~QuantificationSettingsTraits();
    Traits::Trait<bool> m_showCopyButton;
    Traits::Trait<bool> m_enableCopyButton;
    Traits::Trait<Types::SIStatistics> m_countsPerPixel;
    // No equality: every write is announced.
    Traits::Trait<MetadataLib::Metadata> m_metadata;
    Traits::Trait<std::string> m_dataQualityWarning;
};
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IQuantificationSettings : public Presenter::QuantificationSettingsTraits
{
public:
    ~IQuantificationSettings() override;
    virtual void Cancel() = 0;
    virtual void CopyQuantificationSettings() = 0;
    virtual void CopyElementSettings() = 0;
    virtual void Save(std::wstring path) = 0;
    virtual void Load(std::wstring path, Types::QuantificationSettingsSaveLoadType type) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IQuantificationSettings : public Presenter::QuantificationSettingsTraits
{
public:
    ~IQuantificationSettings() override;
    virtual void SetQuantificationState(Types::QuantificationState state) = 0;
    virtual void ShowErrorMessage(const QString& message) = 0;
    virtual void EelsElementSettingsCreated() = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IQuantificationSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IQuantificationSettings);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT QuantificationSettingsModel : public Threading::ModelSource<Model::IQuantificationSettings>
{
};
class EXPERIMENT_EXPORT QuantificationSettingsView : public Threading::ViewSource<View::IQuantificationSettings>
{
public:
    void SetQuantificationState(Types::QuantificationState state);
    // The wide message reaches the view as QString.
    void ShowErrorMessage(const std::wstring& message);
    void EelsElementSettingsCreated();
};

class EXPERIMENT_EXPORT QuantificationSettings
    : public Threading::Presenter<QuantificationSettingsModel, QuantificationSettingsView>
{
public:
    // New options, EDS, periodic-table and PCA-components presenters, no EELS presenter.
    explicit QuantificationSettings(Types::QuantificationSettingsType type = Types::QuantificationSettingsType::SpectrumImage);
    ~QuantificationSettings() override;

    Types::QuantificationSettingsType GetType() const { return m_type; }

    // Replace a part (an empty pointer empties it); nobody is notified.
    void SetQuantificationOptionsPresenter(std::shared_ptr<QuantificationOptions> presenter);
    void SetEdsElementSettingsPresenter(std::shared_ptr<EdsElementSettings> presenter);
    void SetEelsElementSettingsPresenter(std::shared_ptr<EelsElementSettings> presenter);
    void SetPeriodicTablePresenter(std::shared_ptr<PeriodicTable> presenter);
    void SetTrivaneSettingsPresenter(std::shared_ptr<TrivaneSettings> presenter);

    // Copies of the parts, safe against a replacement on another thread.
    std::shared_ptr<QuantificationOptions> GetQuantificationOptionsPresenter() const;
    std::shared_ptr<EdsElementSettings> GetEdsElementSettingsPresenter() const;
    std::shared_ptr<EelsElementSettings> GetEelsElementSettingsPresenter() const;
    std::shared_ptr<PeriodicTable> GetPeriodicTablePresenter() const;
    std::shared_ptr<TrivaneSettings> GetTrivaneSettingsPresenter() const;

private:
    template <class P>
    void Replace(std::shared_ptr<P>& member, std::shared_ptr<P> presenter);
    template <class P>
    std::shared_ptr<P> Read(const std::shared_ptr<P>& member) const;

    mutable std::mutex m_partsMutex;
    Types::QuantificationSettingsType m_type;
    std::shared_ptr<QuantificationOptions> m_quantificationOptions;
    std::shared_ptr<EdsElementSettings> m_edsElementSettings;
    std::shared_ptr<EelsElementSettings> m_eelsElementSettings;
    std::shared_ptr<PeriodicTable> m_periodicTable;
    std::shared_ptr<TrivaneSettings> m_trivaneSettings;
};

} // namespace Qyr::Oskel::Presenter
