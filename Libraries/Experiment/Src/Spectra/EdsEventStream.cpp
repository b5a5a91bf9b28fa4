/*
 * Turns a flat list of 16-bit words into records of x, y and channel, with a raster walker
 * tracking which pixel the words belong to. XYBinSpectrumStream starts an iterator on a fresh
 * raster and feeds it the words in order. Step either moves the raster on or reports an event
 * where it stands, so a word's place in the list alone decides its coordinates.
 */
#include "Spectra/EdsEventStream.h"

#include <stdexcept>
#include <string>

namespace Qyr::Oskel::SpectrumStream {

RasterIterator::RasterIterator(const Imaging::size_2d<int>& size)
    : lineLength(GetLineLength(size)), step(GetLineVector()), lineStep(GetFrameVector()), position(GetStartPosition())
{
    if (size.width < 1 || size.height < 1)
        throw std::invalid_argument("RasterIterator: empty raster " + std::to_string(size.width) + " x " +
                                    std::to_string(size.height));
    // The product is formed in int, so width times height has to fit that type.
    pixelsPerFrame = size.width * size.height;
}

int RasterIterator::GetLineLength(const Imaging::size_2d<int>& size) { return size.width; }
Imaging::coordinate<int> RasterIterator::GetLineVector() { return {1, 0}; }
Imaging::coordinate<int> RasterIterator::GetFrameVector() { return {0, 1}; }
Imaging::coordinate<int> RasterIterator::GetStartPosition() { return {0, 0}; }

Imaging::coordinate<int> RasterIterator::Next()
{
    // The frame end is tested before the line end. On a 3 x 2 raster the sixth call starts the
    // next frame at (0, 0) instead of wrapping to a third line.
    if (++pixelIndex == pixelsPerFrame) {
        ++frame;
        pixelIndex = 0;
        column = 0;
        step = GetLineVector();
        position = GetStartPosition();
        return position;
    }
    position.x += step.x;
    position.y += step.y;
    // One correction undoes the whole line and moves down: at width 3, (3, 0) plus (0 - 3, 1 - 0)
    // gives (0, 1).
    if (++column == lineLength) {
        column = 0;
        position.x += lineStep.x - step.x * lineLength;
        position.y += lineStep.y - step.y * lineLength;
    }
    return position;
}

Imaging::coordinate<int> RasterIterator::Reset()
{
    pixelIndex = 0;
    column = 0;
    step = GetLineVector();
    position = GetStartPosition();
    return position;
}

EdsEventStreamIterator::EdsEventStreamIterator(const RasterIterator& rasterIterator) : raster(rasterIterator)
{
}

EdsEventStreamIterator::IterateResult EdsEventStreamIterator::Step(std::uint16_t value)
{
    IterateResult result;
    // For a marker the result carries the position after the move, with bin left at 0.
    if (value == pixelMarker) {
        result.position = raster.Next();
        result.frame = raster.FrameNumber();
        return result;
    }
    result.isEvent = true;
    result.bin = value;
    result.position = raster.Position();
    result.frame = raster.FrameNumber();
    return result;
}

XYBinSpectrumStream::XYBinSpectrumStream(const std::vector<std::uint16_t>& events, const Imaging::size_2d<int>& size,
                                         std::vector<EdsEventStreamIterator::xyBin>& output)
    : out(output)
{
    EdsEventStreamIterator iterator{RasterIterator(size)};
    for (std::uint16_t value : events) {
        const auto result = iterator.Step(value);
        if (result.isEvent)
            out.push_back({static_cast<std::uint16_t>(result.position.x), static_cast<std::uint16_t>(result.position.y),
                           value});
    }
}

} // namespace Qyr::Oskel::SpectrumStream
