#pragma once
// The records from which displays are built: what the experiment's display creators pass on.

#include "Types/Annotation.h"
#include "Types/DisplayCapability.h"
#include "Types/ScaleBar.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Image;
class QuantificationSettingsModel;

// Pan x, pan y and zoom of an image display.
using DisplayView = std::array<double, 3>;

struct ImageDisplayContext
{
    std::string id;
    std::wstring name;
    Image* image = nullptr;
    std::int64_t seriesIndex = 0;   // image-series displays only
    int priority = 0;
    bool closable = true;
    bool flag = false;              // passed through to the display
    Types::ScaleBarVisibility scaleBarVisibility = Types::ScaleBarVisibility::Visible;
    Types::ScaleBarAlignment scaleBarAlignment = Types::ScaleBarAlignment::Default;
    Types::DataBarVisibility dataBarVisibility = Types::DataBarVisibility::Hidden;
    std::set<Types::DisplayCapability> capabilities;
    DisplayView view{0.0, 0.0, 1.0};
    std::vector<Types::Annotation> annotations;
};

struct ColorMixDisplayContext : ImageDisplayContext
{
    QuantificationSettingsModel* settings = nullptr;
};

struct PlotDisplaySettingsContext
{
    std::wstring name;
    int priority = 0;
    bool closable = true;
    std::string id;
};

struct SpectrumDisplaySettingsContext : PlotDisplaySettingsContext
{
    QuantificationSettingsModel* settings = nullptr;
};

} // namespace Qyr::Oskel::DataModel
