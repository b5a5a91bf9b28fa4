#pragma once
// The settings displays report and the records from which displays are built: what the
// experiment's display creators pass on and what a document keeps of a display.

#include "presenters/ImageDisplay.h"

#include "Types/Annotation.h"
#include "Types/ComplexRenderingMode.h"
#include "Types/DisplayCapability.h"
#include "Types/InterpolationMode.h"
#include "Types/ScaleBar.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Image;
class QuantificationSettingsModel;

// Pan x, pan y and zoom of an image display, as its view reports them.
using DisplayView = Imaging::vector<double, 3>;

// What every display reports of itself.
struct DisplaySettings
{
    DisplaySettings() = default;
    DisplaySettings(const DisplaySettings&) = default;
    DisplaySettings& operator=(const DisplaySettings&) = default;
    virtual ~DisplaySettings() = default;

    std::string id;
    std::wstring label;
    int priority = 0;
    bool closable = true;
};

// The id, name, priority and closable flag a display is made with, as the feature records store them.
using DisplaySettingsContext = DisplaySettings;

// What an image display reports of itself (GetImageDisplaySettings).
struct ImageDisplaySettings : DisplaySettings
{
    int frame = 0;   // image-series displays report their current frame
    bool vibrant = false;
    DisplayView panZoom{{0.0, 0.0, 1.0}};
    Types::InterpolationMode interpolationMode = Types::InterpolationMode::Linear;
    Types::ScaleBarVisibility scaleBarVisibility = Types::ScaleBarVisibility::Visible;
    Types::ScaleBarAlignment scaleBarAlignment = Types::ScaleBarAlignment::Default;
    Types::DataBarVisibility dataBarVisibility = Types::DataBarVisibility::Hidden;
};

// The construction record of an image display.
struct ImageDisplayContext : ImageDisplaySettings
{
    std::set<Types::DisplayCapability> capabilities;
    std::vector<Types::Annotation> annotations;   // recreated at construction, in order
    std::optional<Types::ComplexRenderingMode> complexRenderingMode;
    Image* image = nullptr;
    std::int64_t seriesIndex = 0;   // image-series displays only
};

struct ColorMixDisplayContext : ImageDisplayContext
{
    QuantificationSettingsModel* settings = nullptr;
};

// A plot display's saved state: its display settings, then the x positions of its position
// markers and the x ranges (start, end) of its range markers, in the units of its x axis.
struct PlotDisplaySettingsContext : DisplaySettingsContext
{
    std::vector<double> positionMarkers;
    std::vector<Imaging::range<double>> rangeMarkers;
};

// The record of the plot-display creators that take the fields one by one.
inline PlotDisplaySettingsContext MakePlotDisplayContext(const std::wstring& label, int priority, bool closable,
                                                         const std::string& id)
{
    PlotDisplaySettingsContext context;
    context.id = id;
    context.label = label;
    context.priority = priority;
    context.closable = closable;
    return context;
}

struct SpectrumDisplaySettingsContext : PlotDisplaySettingsContext
{
    SpectrumDisplaySettingsContext() = default;
    // Member by member; the background-window flag starts off.
    SpectrumDisplaySettingsContext(const std::string& id_, const std::wstring& label_, int priority_, bool closable_,
                                   QuantificationSettingsModel* settings_, const std::vector<double>& positionMarkers_,
                                   const std::vector<Imaging::range<double>>& rangeMarkers_)
        : settings(settings_)
    {
        id = id_;
        label = label_;
        priority = priority_;
        closable = closable_;
        positionMarkers = positionMarkers_;
        rangeMarkers = rangeMarkers_;
    }
    // Copying copies everything; moving copies the display settings, the model pointer and the
    // flag and moves the two marker lists.
    SpectrumDisplaySettingsContext(const SpectrumDisplaySettingsContext&) = default;
    SpectrumDisplaySettingsContext(SpectrumDisplaySettingsContext&&) = default;
    SpectrumDisplaySettingsContext& operator=(const SpectrumDisplaySettingsContext&) = default;
    SpectrumDisplaySettingsContext& operator=(SpectrumDisplaySettingsContext&&) = default;
    ~SpectrumDisplaySettingsContext() override = default;

    QuantificationSettingsModel* settings = nullptr;   // not owned; may be null
    // The flag the display hands to every background window it creates.
    bool backgroundWindowFlag = false;
};

} // namespace Qyr::Oskel::DataModel

namespace Qyr::Oskel::DataModel {

// The record of the experiment's image-display creators and the long constructors.
inline ImageDisplayContext MakeImageDisplayContext(const std::string& id, const std::wstring& label, Image* image,
                                                   std::int64_t seriesIndex, int priority, bool closable, bool vibrant,
                                                   Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                                                   Types::DataBarVisibility dataBar,
                                                   const std::set<Types::DisplayCapability>& capabilities,
                                                   const DisplayView& panZoom,
                                                   const std::vector<Types::Annotation>& annotations)
{
    ImageDisplayContext context;
    context.id = id;
    context.label = label;
    context.image = image;
    context.seriesIndex = seriesIndex;
    context.priority = priority;
    context.closable = closable;
    context.vibrant = vibrant;
    context.scaleBarVisibility = scaleBar;
    context.scaleBarAlignment = alignment;
    context.dataBarVisibility = dataBar;
    context.capabilities = capabilities;
    context.panZoom = panZoom;
    context.annotations = annotations;
    return context;
}

} // namespace Qyr::Oskel::DataModel
