#pragma once
// What a display can do; displays hold sets of these. The model side tests a few of them (the
// comments say where); the view reads the rest. Values 18 and 21 carry no name.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class DisplayCapability : std::int32_t {
    StemImage = 0,
    CameraImage = 1,
    ElementMap = 2,
    OffloadedAcquisition = 3,
    HighResolution = 4,
    ImageSeries = 5,
    FilteredImage = 6,
    ProcessedImage = 7,
    ComplexImage = 8,   // fed through a complex-image operation; no raw data is connected
    RawData = 9,        // added once raw image data is connected
    Plot = 10,
    Spectrum = 11,
    Rotatable = 12,
    ScanImage = 13,
    ElementMapType2 = 14,
    ElementMapType3 = 15,
    ElementMapType1 = 16,
    LiveSeries = 17,
    FullRangeLevels = 19,      // the levels ignore no outliers
    SuppressFlickering = 20,   // the levels suppress flickering
    LiveImage = 22,
};
} // namespace Qyr::Oskel::Types
