#pragma once
// Decoding of EDS event streams. A stream is a sequence of 16-bit words: 0xFFFF ends the current
// pixel, any other word is one X-ray event in that energy channel at the current pixel. Pixels
// follow the raster order (x fastest, then y); after width x height pixels the next frame starts
// again at (0, 0).

#include "DisplayBuffers/ImagingTypes.h"
#include "ExperimentExport.h"

#include <cstdint>
#include <vector>

namespace Qyr::Oskel::SpectrumStream {

// Walks the scan positions frame by frame.
class EXPERIMENT_EXPORT RasterIterator {
public:
    // std::invalid_argument for a width or height below 1: such a raster never ends a line.
    explicit RasterIterator(const Imaging::size_2d<int>& size);
    virtual ~RasterIterator() = default;
    RasterIterator(const RasterIterator&) = default;
    RasterIterator& operator=(const RasterIterator&) = default;

    // Advances one pixel and returns the new position; after the last pixel of a frame the
    // frame number increases and the position is (0, 0) again.
    Imaging::coordinate<int> Next();
    Imaging::coordinate<int> Position() const { return position; }
    int FrameNumber() const { return frame; }
    // Back to (0, 0) of the current frame; the frame number stays.
    Imaging::coordinate<int> Reset();

private:
    static int GetLineLength(const Imaging::size_2d<int>& size);
    static Imaging::coordinate<int> GetLineVector();
    static Imaging::coordinate<int> GetFrameVector();
    static Imaging::coordinate<int> GetStartPosition();

    std::int32_t pixelsPerFrame = 0;
    std::int32_t pixelIndex = 0;
    std::int32_t column = 0;
    std::int32_t lineLength = 0;
    Imaging::coordinate<int> step;
    Imaging::coordinate<int> lineStep;
    Imaging::coordinate<int> position;
    std::int32_t frame = 0;
};

// Feeds a raster iterator one stream word at a time.
class EXPERIMENT_EXPORT EdsEventStreamIterator {
public:
    struct IterateResult {
        bool isEvent = false;
        std::uint16_t bin = 0;
        Imaging::coordinate<int> position;
        std::int32_t frame = 0;
    };

    struct xyBin {
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        std::uint16_t bin = 0;
        friend bool operator==(const xyBin&, const xyBin&) = default;
    };

    // Copies the raster iterator in its current state.
    explicit EdsEventStreamIterator(const RasterIterator& raster);
    virtual ~EdsEventStreamIterator() = default;
    EdsEventStreamIterator(const EdsEventStreamIterator&) = default;
    EdsEventStreamIterator& operator=(const EdsEventStreamIterator&) = default;

    // A marker moves to the next pixel (no event); any other word is an event at the current one.
    IterateResult Step(std::uint16_t value);
    Imaging::coordinate<int> Position() const { return raster.Position(); }
    int FrameNumber() const { return raster.FrameNumber(); }

    std::uint16_t pixelMarker = 0xFFFF;

private:
    RasterIterator raster;
};

// Decodes a whole stream at construction, appending one record per event to `out` (not cleared).
class EXPERIMENT_EXPORT XYBinSpectrumStream {
public:
    XYBinSpectrumStream(const std::vector<std::uint16_t>& events, const Imaging::size_2d<int>& size,
                        std::vector<EdsEventStreamIterator::xyBin>& out);
    virtual ~XYBinSpectrumStream() = default;

private:
    std::vector<EdsEventStreamIterator::xyBin>& out;
};

} // namespace Qyr::Oskel::SpectrumStream
