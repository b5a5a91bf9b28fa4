/*
 * Keeps the state of the PCA component settings and mirrors it to the panel's view and, for
 * activity and count, to listeners. The constructor attaches to the worker and pushes the starting
 * state; afterwards each setter sends its own change. Activity and count are compared with the
 * held value first, while availability and enabling are passed on regardless.
 */
#include "Settings/TrivaneSettingsModel.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace TrivaneSettingsDetail {
constexpr int kMinimumComponents = 1;
constexpr int kMaximumComponents = 9;

using Color = Imaging::rgb_type<unsigned char>;
// The array length is tied to the maximum count, so raising the maximum without adding a colour
// here leaves default-valued entries at the end.
constexpr std::array<Color, kMaximumComponents> kComponentColors{{
    {10, 100, 200},
    {20, 200, 255},
    {50, 150, 60},
    {70, 90, 150},
    {200, 60, 30},
    {150, 150, 150},
    {90, 150, 10},
    {65, 91, 123},
    {54, 32, 150},
}};
} // namespace TrivaneSettingsDetail

TrivaneSettingsModel::TrivaneSettingsModel(Threading::BackgroundWorker& worker)
    : Model(std::make_shared<Presenter::TrivaneSettings>())
{
    m_attachment = Threading::ModelSource<Model::ITrivaneSettings>::Attach(worker, *this);
    View().SetAvailable(m_available);
    View().SetActive(m_active);
    View().SetComponentsRange(GetComponentsRange());
    View().SetComponentsCount(m_componentsCount);
    View().SetEnabled(false);
}

TrivaneSettingsModel::TrivaneSettingsModel(const TrivaneSettingsModel& other)
    : Model(std::make_shared<Presenter::TrivaneSettings>())
    , m_available(other.m_available)
    , m_active(other.m_active)
    , m_componentsCount(other.m_componentsCount)
{
}

TrivaneSettingsModel::~TrivaneSettingsModel()
{
    // A copied model was not attached by its constructor, so for it Detach gets the default
    // ModelAttachment.
    Threading::ModelSource<Model::ITrivaneSettings>::Detach(m_attachment);
}

Imaging::range<int> TrivaneSettingsModel::GetComponentsRange() const
{
    Imaging::range<int> range;
    range.minimum = TrivaneSettingsDetail::kMinimumComponents;
    range.maximum = TrivaneSettingsDetail::kMaximumComponents;
    return range;
}

Imaging::rgb_type<unsigned char> TrivaneSettingsModel::GetComponentColor(int index) const
{
    // Tested before the cast below, since a negative index would become a huge unsigned one.
    if (index < 0 || index >= static_cast<int>(TrivaneSettingsDetail::kComponentColors.size()))
        throw std::out_of_range("PCA component index out of range");
    return TrivaneSettingsDetail::kComponentColors[static_cast<std::size_t>(index)];
}

std::string TrivaneSettingsModel::GetComponentName(int index) const
{
    return "PCA-" + std::to_string(index + 1);
}

void TrivaneSettingsModel::SetAvailable(bool available)
{
    m_available = available;
    View().SetAvailable(available);
}

void TrivaneSettingsModel::SetEnabled(bool enabled)
{
    View().SetEnabled(enabled);
}

void TrivaneSettingsModel::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    View().SetActive(active);
    m_trivaneActiveChanged(active);
}

void TrivaneSettingsModel::SetComponentsCount(int count)
{
    // Compares the request before it is limited. Holding 9, a request for 12 passes this test, is
    // limited to 9 and sends 9 out again, so a panel showing 12 is corrected; the loop below then
    // runs zero times.
    if (count == m_componentsCount)
        return;
    const int clamped =
        std::clamp(count, TrivaneSettingsDetail::kMinimumComponents, TrivaneSettingsDetail::kMaximumComponents);
    const int previous = m_componentsCount;
    m_componentsCount = clamped;
    View().SetComponentsCount(clamped);
    m_componentsCountChanged(clamped);
    const bool added = previous < clamped;
    // Reports the indexes between the two counts, in rising order: going from 3 to 5 gives 3 and 4
    // as added, going from 5 to 2 gives 2, 3 and 4 as removed.
    for (int index = std::min(previous, clamped); index < std::max(previous, clamped); ++index)
        m_componentSelectionChanged(index, added);
}

fastsignals::connection TrivaneSettingsModel::ConnectTrivaneActiveChanged(fastsignals::function<void(const bool&)> slot)
{
    return m_trivaneActiveChanged.connect(std::move(slot));
}

fastsignals::connection TrivaneSettingsModel::ConnectComponentsCountChanged(fastsignals::function<void(const int&)> slot)
{
    return m_componentsCountChanged.connect(std::move(slot));
}

fastsignals::connection TrivaneSettingsModel::ConnectComponentSelectionChanged(
    fastsignals::function<void(const int&, const bool&)> slot)
{
    return m_componentSelectionChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
