/*
 * Gives FeatureSettings deep copies of its operation settings, while the owner stays shared
 * between the copies.
 */
#include "presenters/FeatureSettings.h"

namespace Qyr::Oskel::Types {

FeatureSettings::FeatureSettings(std::string name_, std::vector<std::unique_ptr<OperationSettings>> settings_,
                                 std::shared_ptr<void> owner_)
    : name(std::move(name_))
    , owner(std::move(owner_))
{
    for (auto& s : settings_)
        settings.push_back(std::move(s));
}

FeatureSettings::FeatureSettings(const FeatureSettings& other)
    : name(other.name)
    , owner(other.owner)
{
    // A null entry stays null, so positions in the copy match those in the source.
    for (const auto& s : other.settings)
        settings.push_back(s ? s->Clone() : nullptr);
}

FeatureSettings& FeatureSettings::operator=(const FeatureSettings& other)
{
    if (this != &other)
    {
        // Cloning into a temporary first leaves this object unchanged if a Clone throws; the
        // assignment below picks the move overload, so it does not call itself.
        FeatureSettings copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FeatureSettings::~FeatureSettings() = default;

} // namespace Qyr::Oskel::Types
