#pragma once
// SparseSpectrumImageBase: a spectrum image held in memory in a sparse form that can be filled
// event by event and stored as one byte stream. Two kinds exist: CompressedSpectrumImage (zero-run
// compressed cells, the "ccube" stream) and SparseSpectrumImageTyped (a compressed-row matrix, the
// "scube" stream).

#include "SpectrumImageView.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Qyr::Imaging::Spectrum {

// One count as it arrives from a detector stream: pixel column, pixel row, channel. Arrays of
// events hold the three values of each event next to each other.
struct Event {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t bin = 0;
};
static_assert(sizeof(Event) == 6);

class SparseSpectrumImageBase : public SpectrumImageView {
public:
    // Adds 1 (removes 1) at every event's pixel and channel; unsigned values wrap. An event
    // outside the image refuses the whole call with std::invalid_argument naming the first bad
    // event, before any event is applied.
    virtual void AddEvents(const Event* events, std::size_t count) = 0;
    virtual void RemoveEvents(const Event* events, std::size_t count) = 0;
    // The byte count of the image's stream form.
    virtual std::uint64_t GetSerializedSize() = 0;
    // Pull delivery of the stream form: fills `buffer` with the next bytes, returns how many.
    virtual std::size_t Write(char* buffer, std::size_t capacity) = 0;
    // Writes the whole stream form at the stream's position; returns the byte count.
    virtual std::uint64_t WriteToStream(std::ostream& stream) = 0;
};

// The leading bytes of the two stream forms.
inline constexpr unsigned char CompressedCubeSignature[8] = {0x8C, 0x46, 0x96, 0xA3, 0x48, 0xB4, 0xD7, 0x18};
inline constexpr unsigned char SparseCubeSignature[8] = {0xEA, 0xE5, 0xB1, 0x80, 0x37, 0x4D, 0x64, 0x9E};

// Reads a whole "ccube" or "scube" stream from the stream's position: the signature chooses the
// kind, then the archive length, the archived header and the body. Every count and index is
// checked against the header and the rest of the stream before anything is allocated for it; a
// damaged stream raises std::runtime_error (or the archive's input-stream error from the header)
// and hands out no image.
std::unique_ptr<SparseSpectrumImageBase> ReadSpectrumCube(std::istream& stream);

namespace CubeDetail {
// The signature and the archived header (archive length first) of a cube stream.
std::uint64_t WriteCubeHeader(std::ostream& out, const unsigned char (&signature)[8], const SpectrumHeader& header);
std::uint64_t CubeHeaderSize(const SpectrumHeader& header);
// Event range check shared by both images; raises std::invalid_argument for the first bad event.
void CheckEvents(const Event* events, std::size_t count, size_2d<int> size, int binCount);
// Range checks with the slice messages: x, y and bins of `area`/`bins` within the image and
// within the destination extents given.
void CheckSliceRanges(const rectangle<int>& area, range<int> bins, int destWidth, int destHeight, int destBins,
                      size_2d<int> size, int binCount);
} // namespace CubeDetail

} // namespace Qyr::Imaging::Spectrum
