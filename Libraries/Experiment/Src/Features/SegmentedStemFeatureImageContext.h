#pragma once
// What a stored segmented STEM acquisition recreates its DPC image's group from: the DPC image
// and the context of its display.
#include "Displays/DisplayContexts.h"

namespace Qyr::Oskel::DataModel {

class Image;

struct SegmentedStemFeatureImageContext {
    Image* image = nullptr;
    ImageDisplayContext displayContext;
};

} // namespace Qyr::Oskel::DataModel
