// The display's copy handler: an 8- or 16-bit unsigned frame is handed to it with a runner whose
// bands run in the job of the histogram's count; every band runs once, the copy it makes holds
// the frame's pixels, the histogram and statistics handed on afterwards are those worked out here
// pixel by pixel, and the events come in their order (buffer, copy, image data). Frames of other
// types, and a filter without a handler, go the way they went before (no copy handed over).
#include "filters/OpenGlFilter.h"

#include "pixelbank/Pixelbank.h"
#include "strainexin/Strainexin.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CopyHandlerTests {

using Qyr::Oskel::Filters::OpenGlFilter;
using Qyr::Oskel::Filters::OpenGlImageData;

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// A packed frame of `bits` per pixel (encoding as the pixel bank takes it) whose pixel (x, y) is
// value(x, y).
template <class T, class Value>
ATL::CComPtr<Pixelbank::IRawImage2> FrameOf(LONG width, LONG height, LONG bits, LONG encoding, Value value)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, encoding, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* data = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &data);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const T v = value(x, y);
            std::memcpy(data + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, &v, sizeof v);
        }
    return image;
}

// The histogram of integer values over [min, max + 1) in `bins` bins, counted here, and the
// population mean and standard deviation from exact sums.
struct Truth {
    std::vector<std::uint32_t> bins;
    std::int64_t low = 0, high = 0;
    double mean = 0, deviation = 0, minimum = 0, maximum = 0;
};

Truth TruthOf(const std::vector<std::int64_t>& values, unsigned int bins)
{
    Truth truth;
    std::int64_t least = values.front(), largest = values.front();
    for (std::int64_t v : values) {
        least = std::min(least, v);
        largest = std::max(largest, v);
    }
    truth.low = least;
    truth.high = largest + 1;
    truth.minimum = double(least);
    truth.maximum = double(largest);
    truth.bins.assign(bins, 0);
    const std::int64_t span = truth.high - truth.low;
    long double s1 = 0, s2 = 0;
    for (std::int64_t v : values) {
        // Exact: floor((v - low) * bins / span).
        ++truth.bins[std::size_t((v - truth.low) * std::int64_t(bins) / span)];
        s1 += v;
        s2 += static_cast<long double>(v) * v;
    }
    const long double n = values.size();
    truth.mean = double(s1 / n);
    truth.deviation = double(std::sqrt(std::max(0.0L, s2 / n - (s1 / n) * (s1 / n))));
    return truth;
}

// A filter linked to an output end, with a copy handler that copies the update's region, in
// `bands` bands through the runner (none: not through it), into a buffer of its own; what
// happened, in order.
struct Display {
    Mta mta;
    OpenGlFilter filter;
    ATL::CComPtr<Flumen::IPipelineSource> source;
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    fastsignals::scoped_connection bufferConnection, dataConnection;

    unsigned int bands = 1;
    int runs = 1;   // how many times the handler calls the runner
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::uint8_t> copied;        // the handler's copy, packed rows of the frame
    std::vector<std::atomic<int>> bandRuns = std::vector<std::atomic<int>>(64);
    std::vector<OpenGlImageData> data;
    std::vector<std::vector<std::uint8_t>> imagePixels;

    explicit Display(bool withHandler)
    {
        filter.SetHistogramSize(1024);
        bufferConnection = filter.ConnectBufferChanged([this](const auto&, auto) {
            std::lock_guard lock(mutex);
            events.push_back("buffer");
        });
        dataConnection = filter.ConnectImageData([this](const OpenGlImageData& d) {
            std::lock_guard lock(mutex);
            events.push_back(d.rowsCopied ? "data copied" : "data");
            data.push_back(d);
            data.back().image.data = nullptr;   // valid only during the call
        });
        if (withHandler)
            filter.SetCopyHandler([this](const OpenGlImageData& update, const OpenGlFilter::BandRunner& runner) {
                {
                    std::lock_guard lock(mutex);
                    events.push_back(update.histogram.bins.empty() ? "copy" : "copy after the histogram");
                }
                const auto& image = update.image;
                const std::size_t rowBytes = std::size_t(update.region.right - update.region.left) * image.pixel_stride;
                copied.assign(rowBytes * (update.region.bottom - update.region.top), 0);
                const unsigned int rows = update.region.bottom - update.region.top;
                const std::function<void(unsigned int)> band = [&, rowBytes, rows](unsigned int b) {
                    ++bandRuns[b];
                    const unsigned int top = rows * b / bands, bottom = rows * (b + 1) / bands;
                    for (unsigned int y = top; y < bottom; ++y)
                        std::memcpy(copied.data() + rowBytes * y,
                                    image.PixelAddress(update.region.left, update.region.top + y), rowBytes);
                };
                for (int run = 0; run < runs; ++run)
                    runner(bands, band);
            });
        EXPECT_EQ(PipelineStandIn::CreateOutputEnd(&source), S_OK);
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
        EXPECT_EQ(internal->GetFrameSink(&sink), S_OK);
        EXPECT_EQ(filter.Input()->Connect(source), S_OK);
    }
    ~Display() { filter.Input()->Disconnect(); }

    void Show(Pixelbank::IRawImage2* image)
    {
        ATL::CComPtr<Strainexin::IFrame> frame;
        ASSERT_EQ(CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IFrame),
                                   reinterpret_cast<void**>(&frame)),
                  S_OK);
        ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
        ASSERT_EQ(setup->SetImage(image), S_OK);
        ASSERT_EQ(sink->PushFrame(frame, 0), S_OK);
        filter.Flush();
    }
};

void ExpectHistogram(const OpenGlImageData& d, const Truth& truth)
{
    EXPECT_EQ(d.histogram.minimum, truth.low);
    EXPECT_EQ(d.histogram.maximum, truth.high);
    EXPECT_EQ(d.histogram.bins, truth.bins);
    EXPECT_EQ(d.statistics.minimum, truth.minimum);
    EXPECT_EQ(d.statistics.maximum, truth.maximum);
    EXPECT_NEAR(d.statistics.mean, truth.mean, 1e-9 * std::max(1.0, std::abs(truth.mean)));
    EXPECT_NEAR(d.statistics.standardDeviation, truth.deviation, 1e-9 * std::max(1.0, truth.deviation));
}

TEST(CopyHandler, EightAndSixteenBitFramesAreCopiedInTheCountsJobAndKeepTheirHistogram)
{
    struct Row {
        const char* name;
        LONG width, height, bits;
        unsigned int bands;   // the handler's bands
        int runs;             // runner calls
    };
    const Row rows[] = {
        {"16 bits, 2048 x 1100, 32 bands (as many as the count's pieces)", 2048, 1100, 16, 32, 1},
        {"16 bits, 2048 x 1100, 7 bands (fewer than the count's pieces)", 2048, 1100, 16, 7, 1},
        {"16 bits, 2048 x 1100, 50 bands (more than the count's pieces)", 2048, 1100, 16, 50, 1},
        {"16 bits, 1500 x 700, one band", 1500, 700, 16, 1, 1},
        {"16 bits, 2048 x 600, the runner called twice", 2048, 600, 16, 8, 2},
        {"16 bits, 2048 x 600, the runner not called", 2048, 600, 16, 8, 0},
        {"8 bits, 5 x 3, 2 bands", 5, 3, 8, 2, 1},
        {"8 bits, 2000 x 600, 20 bands", 2000, 600, 8, 20, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Display display(true);
        display.bands = row.bands;
        display.runs = row.runs;
        // 12-bit values for the 16-bit frames (a span of 4096 over 1024 bins), all 256 values of
        // the 8-bit ones, in stripes that differ from one band of rows to the next.
        const auto value = [&](LONG x, LONG y) -> std::int64_t {
            if (row.bits == 8)
                return (x * 7 + y * 3 + (y / 50) * 11) & 0xFF;
            return (x * 31 + y * 17 + (y / 64) * 1000) & 0xFFF;
        };
        ATL::CComPtr<Pixelbank::IRawImage2> image =
            row.bits == 8 ? FrameOf<std::uint8_t>(row.width, row.height, 8, 0, [&](LONG x, LONG y) { return std::uint8_t(value(x, y)); })
                          : FrameOf<std::uint16_t>(row.width, row.height, 16, 0, [&](LONG x, LONG y) { return std::uint16_t(value(x, y)); });
        display.Show(image);

        std::vector<std::int64_t> values;
        std::vector<std::uint8_t> bytes;
        for (LONG y = 0; y < row.height; ++y)
            for (LONG x = 0; x < row.width; ++x) {
                values.push_back(value(x, y));
                const std::uint16_t v = static_cast<std::uint16_t>(value(x, y));
                bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
                if (row.bits == 16)
                    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        std::lock_guard lock(display.mutex);
        EXPECT_EQ(display.events, (std::vector<std::string>{"buffer", "copy", "data copied"}));
        ASSERT_EQ(display.data.size(), 1u);
        ExpectHistogram(display.data[0], TruthOf(values, 1024));
        for (unsigned int b = 0; b < row.bands; ++b)
            EXPECT_EQ(display.bandRuns[b].load(), row.runs) << "band " << b;
        EXPECT_EQ(display.bandRuns[row.bands].load(), 0);
        if (row.runs > 0)
            EXPECT_TRUE(display.copied == bytes) << "the copy made through the runner differs from the frame";
    }
}

TEST(CopyHandler, OtherFramesAndFiltersWithoutAHandlerAreCopiedByTheirListeners)
{
    {
        SCOPED_TRACE("32-bit floats with a handler");
        Display display(true);
        display.Show(FrameOf<float>(64, 32, 32, 2, [](LONG x, LONG y) { return float(x + 64 * y); }));
        std::lock_guard lock(display.mutex);
        EXPECT_EQ(display.events, (std::vector<std::string>{"buffer", "data"}));
    }
    {
        SCOPED_TRACE("16 bits without a handler");
        Display display(false);
        display.Show(FrameOf<std::uint16_t>(2048, 1100, 16, 0, [](LONG x, LONG y) { return std::uint16_t((x * 31 + y * 17) & 0xFFF); }));
        std::lock_guard lock(display.mutex);
        EXPECT_EQ(display.events, (std::vector<std::string>{"buffer", "data"}));
        ASSERT_EQ(display.data.size(), 1u);
        std::vector<std::int64_t> values;
        for (LONG y = 0; y < 1100; ++y)
            for (LONG x = 0; x < 2048; ++x)
                values.push_back((x * 31 + y * 17) & 0xFFF);
        ExpectHistogram(display.data[0], TruthOf(values, 1024));
    }
    {
        SCOPED_TRACE("a handler removed");
        Display display(true);
        display.filter.SetCopyHandler({});
        display.Show(FrameOf<std::uint8_t>(5, 3, 8, 0, [](LONG x, LONG y) { return std::uint8_t(x + 5 * y); }));
        std::lock_guard lock(display.mutex);
        EXPECT_EQ(display.events, (std::vector<std::string>{"buffer", "data"}));
    }
}

} // namespace CopyHandlerTests
