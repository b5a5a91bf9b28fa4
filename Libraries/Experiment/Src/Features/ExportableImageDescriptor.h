#pragma once
// What a feature offers for export for one of its displays: the kind, the name, the display, the
// images that make it up (each with the settings the display shows it with) and copies of the
// display's overlays. Plain values: copying a descriptor shares its overlays.

#include "Operations/DisplayGroup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class Display;
class IImageOutput;
class Overlay;

struct ExportableImageSource
{
    IImageOutput* imageOutput = nullptr;
    DisplayGroupSettings displayGroupSettings;
};

struct ExportableImageDescriptor
{
    // 0 or 1: an image; 2: a spectrum image; 3: nothing yet.
    std::int32_t kind = 3;
    std::wstring label;
    Display* display = nullptr;
    // In drawing order.
    std::vector<ExportableImageSource> sources;
    std::vector<std::shared_ptr<Overlay>> overlays;
};

} // namespace Qyr::Oskel::DataModel
