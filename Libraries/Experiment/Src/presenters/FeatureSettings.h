#pragma once
// The settings a feature shows in its settings view: the user settings of its operations, its
// name and the settings' owner. Copying clones every operation's settings.

#include "ExperimentExport.h"

#include "presenters/OperationSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Types {

class EXPERIMENT_EXPORT FeatureSettings
{
public:
    FeatureSettings(std::string name, std::vector<std::unique_ptr<OperationSettings>> settings,
                    std::shared_ptr<void> owner);
    FeatureSettings(const FeatureSettings& other);
    FeatureSettings& operator=(const FeatureSettings& other);
    FeatureSettings(FeatureSettings&&) noexcept = default;
    FeatureSettings& operator=(FeatureSettings&&) noexcept = default;
    ~FeatureSettings();

    std::vector<std::unique_ptr<OperationSettings>> settings;
    std::string name;
    std::shared_ptr<void> owner;
};

} // namespace Qyr::Oskel::Types
