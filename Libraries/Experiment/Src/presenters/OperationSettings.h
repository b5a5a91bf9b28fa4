#pragma once
// The operation settings binding: typed setting items with the description a settings panel
// shows them by (name, unit, tool tip, scale, step, decimals, choices, range, default), from an
// operation's settings model to its view and back. No traits: items travel whole, each crossing
// with a clone of its own. Also the descriptions of the system's seven settings, the windowing
// modes' names and choices, and the user settings an operation hands to the GUI.

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"
#include "presenters/UniqueWrapper.h"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Types {

// The FFT's windowing functions. The choices offer 0, 1, 2 and 5; 3, 4 and 6 are kept for stored
// settings.
enum class WindowingMode : std::int32_t { None = 0, Hann = 1, Hamming = 2, Bartlett = 3, Tukey = 4, BlackmanHarris = 5, Max = 6 };

// The display name of a windowing mode; "WindowingMode name lookup out of range" for a value
// without one.
EXPERIMENT_EXPORT std::string WindowingModeName(WindowingMode mode);
// The modes a settings panel offers: {0 "None", 1 "Hann", 2 "Hamming", 5 "BlackmanHarris"}.
EXPERIMENT_EXPORT std::map<int, std::string> WindowingModeChoices();

struct EXPERIMENT_EXPORT SettingDescription
{
    // The default description: empty texts, scale and step 1.0, one decimal, nothing optional,
    // flag true.
    SettingDescription();
    // An empty tool tip stores the name; a display scale of 0.0 stores 1.0.
    SettingDescription(std::string name, std::wstring unit, std::string toolTip, double displayScale, double step,
                       int decimals, const std::optional<std::any>& choices,
                       const std::optional<std::pair<double, double>>& range,
                       const std::optional<std::any>& defaultValue, bool flag);

    std::string name;
    std::wstring unit;
    std::string toolTip;
    double displayScale = 1.0;
    double step = 1.0;
    int decimals = 1;
    std::optional<std::any> choices;
    std::optional<std::pair<double, double>> range;
    std::optional<std::any> defaultValue;
    bool flag = true;
};

// One setting item: a value of the item's type (held as std::any) under a tag type, with an
// optional description. SettingItem<Tag> of the settings model implements it.
class EXPERIMENT_EXPORT ISettingItem
{
public:
    virtual ~ISettingItem();
    virtual const std::type_info& ValueType() const = 0;
    virtual const std::type_info& TagType() const = 0;
    // Copies value and description; an item without description gets the default one.
    virtual std::unique_ptr<ISettingItem> Clone() const = 0;
    virtual void SetValue(const std::any& value) = 0;
    virtual void SetValue(const ISettingItem& other) = 0;
    virtual bool IsWindowingMode() const = 0;
    virtual bool ValueEquals(const std::any& value) const = 0;
    // Same tag and value.
    virtual bool Equals(const ISettingItem& other) const = 0;
};

// The descriptions of the settings the system defines.
struct EXPERIMENT_EXPORT SettingDescriptions
{
    static SettingDescription EdgeSmoothing();
    static SettingDescription HighestFrequency();
    static SettingDescription KernelSize();
    static SettingDescription BlurSigma();
    static SettingDescription HighPassSigma();
    static SettingDescription Tapering();
    static SettingDescription WindowingMode();
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {
class OperationSettings;
}

namespace Qyr::Oskel::Types {

// The user settings of an operation: the presenter of its settings model and the items to show.
class EXPERIMENT_EXPORT OperationSettings
{
public:
    explicit OperationSettings(std::shared_ptr<Presenter::OperationSettings> presenter);
    ~OperationSettings();
    OperationSettings(const OperationSettings&) = delete;
    OperationSettings& operator=(const OperationSettings&) = delete;

    void AddSettingItem(std::unique_ptr<ISettingItem> item);
    // Same presenter, the integer 0 and a clone of every item, in order.
    std::unique_ptr<OperationSettings> Clone() const;

    const std::shared_ptr<Presenter::OperationSettings>& GetPresenter() const { return m_presenter; }
    const std::vector<std::unique_ptr<ISettingItem>>& Items() const { return m_items; }

private:
    std::shared_ptr<Presenter::OperationSettings> m_presenter;
    std::int32_t m_state = 0;
    std::vector<std::unique_ptr<ISettingItem>> m_items;
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IOperationSettings
{
public:
    virtual ~IOperationSettings();
    virtual void ChangeSettingItem(std::unique_ptr<Types::ISettingItem> item) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IOperationSettings
{
public:
    virtual ~IOperationSettings();
    virtual void UpdateSettingItem(std::unique_ptr<Types::ISettingItem> item) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IOperationSettings);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IOperationSettings);

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT OperationSettingsModel : public Threading::ModelSource<Model::IOperationSettings>
{
public:
    // The view's edited item; ownership passes to the model on its worker.
    void ChangeSettingItem(std::unique_ptr<Types::ISettingItem> item);
};
class EXPERIMENT_EXPORT OperationSettingsView : public Threading::ViewSource<View::IOperationSettings>
{
public:
    // Every view call receives a clone of its own of the item.
    void UpdateSettingItem(std::unique_ptr<Types::ISettingItem> item);
};
class EXPERIMENT_EXPORT OperationSettings : public Threading::Presenter<OperationSettingsModel, OperationSettingsView>
{
};
} // namespace Qyr::Oskel::Presenter
