/*
 * Builds the descriptions a settings panel shows and carries setting items between an operation's
 * model and its views. Five of the seven descriptions go through SettingTexts::Ranged, which
 * writes the range into the tool tip; the other two call the constructor directly.
 * Types::OperationSettings groups items with a presenter, and its clone shares that presenter but
 * owns clones of the items. The two sources differ in ownership: the model receives the item
 * itself, a view call receives a clone.
 */
#include "presenters/OperationSettings.h"

#include <sstream>

namespace Qyr::Oskel::Types {

std::string WindowingModeName(WindowingMode mode)
{
    static const std::map<WindowingMode, std::string> names{
        {WindowingMode::None, "None"},         {WindowingMode::Hann, "Hann"},
        {WindowingMode::Hamming, "Hamming"},   {WindowingMode::Bartlett, "Bartlett"},
        {WindowingMode::Tukey, "Tukey"},       {WindowingMode::BlackmanHarris, "BlackmanHarris"},
        {WindowingMode::Max, "Max"}};
    // A number without an entry, such as 7 cast to the enum, gives the fallback text instead of an
    // exception or a new map entry.
    const auto it = names.find(mode);
    return it == names.end() ? "WindowingMode name lookup out of range" : it->second;
}

std::map<int, std::string> WindowingModeChoices()
{
    std::map<int, std::string> choices;
    // The keys are the enum's numbers, not list positions: BlackmanHarris is the fourth entry but
    // has key 5.
    for (int value = 0; value <= 5; ++value)
        if (value != 3 && value != 4)
            choices.emplace(value, WindowingModeName(static_cast<WindowingMode>(value)));
    return choices;
}

SettingDescription::SettingDescription() = default;

// The tool tip falls back to the member name because name_ has already been moved from. This
// relies on name being declared before toolTip in the struct, since members are initialised in
// declaration order.
SettingDescription::SettingDescription(std::string name_, std::wstring unit_, std::string toolTip_, double displayScale_,
                                       double step_, int decimals_, const std::optional<std::any>& choices_,
                                       const std::optional<std::pair<double, double>>& range_,
                                       const std::optional<std::any>& defaultValue_, bool flag_)
    : name(std::move(name_))
    , unit(std::move(unit_))
    , toolTip(toolTip_.empty() ? name : std::move(toolTip_))
    , displayScale(displayScale_ == 0.0 ? 1.0 : displayScale_)
    , step(step_)
    , decimals(decimals_)
    , choices(choices_)
    , range(range_)
    , defaultValue(defaultValue_)
    , flag(flag_)
{
}

ISettingItem::~ISettingItem() = default;

namespace SettingTexts {
// "<head><lower × scale><separator><upper × scale><tail>" with the stream's default formatting.
std::string RangeToolTip(const char* head, std::pair<double, double> range, double scale, const char* separator,
                         const char* tail)
{
    // For the range {0.001, 1.0} and scale 100.0 the numbers read "0.1 to 100": default formatting
    // drops trailing zeros and keeps six significant digits.
    std::ostringstream text;
    text << head << range.first * scale << separator << range.second * scale << tail;
    return text.str();
}

// The scale is used twice, multiplied into the tool tip and stored as displayScale, while the
// range and the default value are stored unscaled.
SettingDescription Ranged(const char* name, const wchar_t* unit, const char* head, const char* separator,
                          const char* tail, double scale, double step, int decimals, std::pair<double, double> range,
                          std::any defaultValue)
{
    return SettingDescription(name, unit, RangeToolTip(head, range, scale, separator, tail), scale, step, decimals,
                              std::nullopt, range, std::move(defaultValue), true);
}
} // namespace SettingTexts

SettingDescription SettingDescriptions::EdgeSmoothing()
{
    return SettingTexts::Ranged("Edge smoothing", L"%",
                                "<html><head/><body>Edge smoothing in percentage<br><b>Range:</b> ", " to ",
                                "</body></html>", 100.0, 1.0, 1, {0.001, 1.0}, 0.05);
}

SettingDescription SettingDescriptions::HighestFrequency()
{
    return SettingTexts::Ranged("Highest frequency", L"",
                                "<html><head/><body>Highest frequency in the filtered image<br><b>Range:</b> ", " to ",
                                "</body></html>", 100.0, 1.0, 1, {0.0001, 1.0}, 0.8);
}

SettingDescription SettingDescriptions::KernelSize()
{
    // The default 3u makes the std::any hold an unsigned int, so a std::any_cast to int or double
    // fails. Steps of 2 from the lower bound 1 stay on odd sizes up to 99.
    return SettingTexts::Ranged("Kernel size", L"px",
                                "<html><head/><body>Size of the filter's kernel, in pixels<br><b>Range:</b> ",
                                " px to ", " px</body></html>", 1.0, 2.0, 0, {1.0, 99.0}, 3u);
}

SettingDescription SettingDescriptions::BlurSigma()
{
    return SettingTexts::Ranged("Sigma", L"", "<html><head/><body>Sigma value used by the filter<br><b>Range:</b> ",
                                " to ", "</body></html>", 1.0, 0.1, 1, {0.0, 12.3}, 1.0);
}

SettingDescription SettingDescriptions::HighPassSigma()
{
    return SettingTexts::Ranged("Sigma", L"", "<html><head/><body>Sigma value used by the filter<br><b>Range:</b> ",
                                " to ", "</body></html>", 1.0, 0.1, 1, {0.0, 99.0}, 20.0);
}

SettingDescription SettingDescriptions::Tapering()
{
    // The empty tool tip makes the constructor store "Tapering" there too. Range and default value
    // stay empty, so readers must test the optionals first.
    return SettingDescription("Tapering", L"", "", 1.0, 1.0, 1, std::nullopt, std::nullopt, std::nullopt, true);
}

SettingDescription SettingDescriptions::WindowingMode()
{
    // The choices hold a std::map<int, std::string> and the default a plain int, not the enum, so
    // casts must name those types; 0 is the key of "None".
    return SettingDescription("Windowing mode", L"", "", 1.0, 1.0, 1, std::any(WindowingModeChoices()), std::nullopt,
                              std::any(0), true);
}

OperationSettings::OperationSettings(std::shared_ptr<Presenter::OperationSettings> presenter)
    : m_presenter(std::move(presenter))
{
}

OperationSettings::~OperationSettings()
{
    m_items.clear();
    m_presenter.reset();
}

void OperationSettings::AddSettingItem(std::unique_ptr<ISettingItem> item)
{
    m_items.push_back(std::move(item));
}

std::unique_ptr<OperationSettings> OperationSettings::Clone() const
{
    auto copy = std::make_unique<OperationSettings>(m_presenter);
    // A null item is kept as null, so positions in the copy match those in the source.
    for (const auto& item : m_items)
        copy->AddSettingItem(item ? item->Clone() : nullptr);
    return copy;
}

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel {
Model::IOperationSettings::~IOperationSettings() = default;
View::IOperationSettings::~IOperationSettings() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IOperationSettings) = Traits::Bindings::MakeTable<Model::IOperationSettings>();
template <>
QYR_TRAIT_TABLE(View::IOperationSettings) = Traits::Bindings::MakeTable<View::IOperationSettings>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void OperationSettingsModel::ChangeSettingItem(std::unique_ptr<Types::ISettingItem> item)
{
    // The call is copied while it waits; the one item moves to the model when it runs.
    auto held = std::make_shared<std::unique_ptr<Types::ISettingItem>>(std::move(item));
    // Running the call empties the shared holder, so the item can be delivered once. If the call
    // never runs, the item is freed with the last copy of the lambda.
    Invoke([held](Model::IOperationSettings& model) { model.ChangeSettingItem(std::move(*held)); });
}

void OperationSettingsView::UpdateSettingItem(std::unique_ptr<Types::ISettingItem> item)
{
    // The wrapper is passed as const and keeps its item, so the same argument can serve several
    // views.
    Invoke([](View::IOperationSettings& view, const Utility::UniqueWrapper<Types::ISettingItem>& held) {
        view.UpdateSettingItem(held.Clone());
    }, Utility::UniqueWrapper<Types::ISettingItem>(std::move(item)));
}

} // namespace Qyr::Oskel::Presenter
