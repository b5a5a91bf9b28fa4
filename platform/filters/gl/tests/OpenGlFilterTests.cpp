// The OpenGL filter stand-in's complex conversion on a frame that no other follows: a new
// conversion draws the last complex frame again, converted the new way; the same code, or a real
// frame received last, draws nothing more. Every pixel type the data model carries is shown (with
// the pixels, statistics and histogram worked out here) or refused with the reason a user reads.
#include "filters/OpenGlFilter.h"

#include "pixelbank/Pixelbank.h"
#include "strainexin/Strainexin.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace OpenGlFilterTests {

using Qyr::Oskel::Filters::OpenGlFilter;
using Qyr::Oskel::Filters::OpenGlImageData;

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// A 4 x 2 image of 64-bit complex pixels (two floats) z(x, y) = (x + 1) + i (y - 0.5).
ATL::CComPtr<Pixelbank::IRawImage2> ComplexFrame()
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(4, 2, 64, 10, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x) {
            const float parts[2] = {float(x + 1), float(y - 0.5)};
            std::memcpy(pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, parts, sizeof parts);
        }
    return image;
}

ATL::CComPtr<Pixelbank::IRawImage2> RealFrame()
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(4, 2, 32, 2, &image), S_OK);
    return image;
}

// The converted frames the filter drew, in order.
struct Drawn {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<float>> frames;
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

void Push(Strainexin::IFrameSink* sink, Pixelbank::IRawImage2* image)
{
    ATL::CComPtr<Strainexin::IFrame> frame;
    ASSERT_EQ(CoCreateInstance(Strainexin::CLSID_ImageFrame, nullptr, CLSCTX_ALL, __uuidof(Strainexin::IFrame),
                               reinterpret_cast<void**>(&frame)),
              S_OK);
    ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
    ASSERT_EQ(setup->SetImage(image), S_OK);
    ASSERT_EQ(sink->PushFrame(frame, 0), S_OK);
}

TEST(OpenGlFilterConversion, ANewConversionDrawsTheLastComplexFrameAgainConvertedTheNewWay)
{
    Mta mta;
    OpenGlFilter filter;
    Drawn drawn;
    auto connection = filter.ConnectImageData([&](const OpenGlImageData& data) {
        std::vector<float> values;
        for (unsigned int y = 0; y < data.image.size.height; ++y)
            for (unsigned int x = 0; x < data.image.size.width; ++x) {
                float v;
                std::memcpy(&v, data.image.PixelAddress(x, y), sizeof v);
                values.push_back(v);
            }
        std::lock_guard lock(drawn.mutex);
        drawn.frames.push_back(values);
        drawn.changed.notify_all();
    });
    ATL::CComPtr<Flumen::IPipelineSource> source;
    ASSERT_EQ(PipelineStandIn::CreateOutputEnd(&source), S_OK);
    ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    ASSERT_EQ(internal->GetFrameSink(&sink), S_OK);
    ASSERT_EQ(filter.Input()->Connect(source), S_OK);
    Push(sink, ComplexFrame());
    ASSERT_TRUE(drawn.WaitFor(1));
    const auto expected = [](int code) {
        std::vector<float> values;
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 4; ++x) {
                const std::complex<double> z(x + 1.0, y - 0.5);
                values.push_back(float(code == 0 ? z.real() : code == 1 ? std::arg(z) : code == 3 ? z.imag() : std::abs(z)));
            }
        return values;
    };
    {
        std::lock_guard lock(drawn.mutex);
        EXPECT_EQ(drawn.frames[0], expected(2));   // the modulus at first
    }
    filter.SetComplexConversion(1);   // phase
    ASSERT_TRUE(drawn.WaitFor(2));
    filter.SetComplexConversion(1);   // the same: nothing more
    filter.SetComplexConversion(0);   // real part
    ASSERT_TRUE(drawn.WaitFor(3));
    filter.Flush();
    {
        std::lock_guard lock(drawn.mutex);
        ASSERT_EQ(drawn.frames.size(), 3u);
        EXPECT_EQ(drawn.frames[1], expected(1));
        EXPECT_EQ(drawn.frames[2], expected(0));
    }
    // A real frame last: a new conversion draws nothing again.
    Push(sink, RealFrame());
    ASSERT_TRUE(drawn.WaitFor(4));
    filter.SetComplexConversion(3);
    filter.Flush();
    EXPECT_EQ(drawn.Count(), 4u);
    filter.Input()->Disconnect();
}

// What the filter handed on: the frames it showed (pixel type, size, pixel bytes row by row,
// statistics, histogram) and the reasons of the frames it refused.
struct Handed {
    struct Shown {
        Qyr::Imaging::PixelType::type type;
        unsigned int width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
        Qyr::Oskel::Filters::Statistics statistics;
        Qyr::Oskel::Filters::Histogram histogram;
    };
    std::mutex mutex;
    std::vector<Shown> shown;
    std::vector<std::wstring> reasons;
    std::vector<long> refusedFrames;
};

// A filter linked to an output end whose frames the test pushes.
struct Display {
    Mta mta;
    OpenGlFilter filter;
    Handed handed;
    ATL::CComPtr<Flumen::IPipelineSource> source;
    ATL::CComPtr<Strainexin::IFrameSink> sink;
    fastsignals::scoped_connection data, refused;

    // Bytes a pixel of the type takes as the filter hands it on.
    static unsigned int BytesOf(Qyr::Imaging::PixelType::type type)
    {
        switch (type) {
        case 0: case 4: return 1;
        case 1: case 5: return 2;
        case 2: case 6: case 8: return 4;
        case 3: case 7: case 9: return 8;
        case 16: case 18: return 3;
        default: ADD_FAILURE() << "handed on as pixel type " << int(type); return 0;
        }
    }

    explicit Display(unsigned int bins)
    {
        filter.SetHistogramSize(bins);
        data = filter.ConnectImageData([this](const OpenGlImageData& d) {
            Handed::Shown shown{d.image.pixel_type, d.image.size.width, d.image.size.height, {}, d.statistics, d.histogram};
            const unsigned int bytes = BytesOf(d.image.pixel_type);
            for (unsigned int y = 0; y < d.image.size.height; ++y)
                for (unsigned int x = 0; x < d.image.size.width; ++x) {
                    const std::uint8_t* p = d.image.PixelAddress(x, y);
                    shown.bytes.insert(shown.bytes.end(), p, p + bytes);
                }
            std::lock_guard lock(handed.mutex);
            handed.shown.push_back(std::move(shown));
        });
        refused = filter.ConnectRefused([this](long frame, const std::wstring& reason) {
            std::lock_guard lock(handed.mutex);
            handed.reasons.push_back(reason);
            handed.refusedFrames.push_back(frame);
        });
        EXPECT_EQ(PipelineStandIn::CreateOutputEnd(&source), S_OK);
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
        EXPECT_EQ(internal->GetFrameSink(&sink), S_OK);
        EXPECT_EQ(filter.Input()->Connect(source), S_OK);
    }
    ~Display() { filter.Input()->Disconnect(); }
    void Show(Pixelbank::IRawImage2* image)
    {
        Push(sink, image);
        filter.Flush();
    }
};

// A packed image whose pixel i (row by row) holds the bytes `pixels[i]`.
ATL::CComPtr<Pixelbank::IRawImage2> Frame(LONG width, LONG height, LONG bits, LONG encoding,
                                          const std::vector<std::vector<std::uint8_t>>& pixels)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, encoding, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* data = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &data);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const auto& pixel = pixels[std::size_t(y * width + x)];
            std::memcpy(data + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, pixel.data(), pixel.size());
        }
    return image;
}

template <class T>
std::vector<std::uint8_t> BytesOf(T value)
{
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

template <class T>
std::vector<std::vector<std::uint8_t>> PixelsOf(const std::vector<T>& values)
{
    std::vector<std::vector<std::uint8_t>> pixels;
    for (const T& v : values)
        pixels.push_back(BytesOf(v));
    return pixels;
}

template <class T>
std::vector<std::vector<std::uint8_t>> ComplexPixelsOf(const std::vector<std::complex<T>>& values)
{
    std::vector<std::vector<std::uint8_t>> pixels;
    for (const auto& z : values) {
        auto bytes = BytesOf(z.real());
        const auto imaginary = BytesOf(z.imag());
        bytes.insert(bytes.end(), imaginary.begin(), imaginary.end());
        pixels.push_back(bytes);
    }
    return pixels;
}

std::vector<std::uint8_t> Flat(const std::vector<std::vector<std::uint8_t>>& pixels)
{
    std::vector<std::uint8_t> flat;
    for (const auto& p : pixels)
        flat.insert(flat.end(), p.begin(), p.end());
    return flat;
}

// Every pixel type of the raw images' table, a camera's 12- and 14-bit depths and a pair outside
// the table, in 3 x 2 frames of known pixels: each is shown as the pixels it holds (complex ones as
// their modulus, RGBA and BGRA as RGB without the alpha), with the statistics of its values
// (colour frames: of their luma 0.2126 R + 0.7152 G + 0.0722 B, worked out by hand below), or
// refused with a reason naming its pixels, and never left without a word.
TEST(OpenGlFilterPixels, EveryPixelTypeIsShownAsItsPixelsOrRefusedWithTheReason)
{
    using PT = Qyr::Imaging::PixelType::type;
    struct Row {
        const char* name;
        LONG bits, encoding;
        std::vector<std::vector<std::uint8_t>> pixels;
        // Shown: the type and bytes handed on, and the statistics of the values (min, max, mean,
        // standard deviation of the six values, worked out by hand).
        bool shown;
        PT type;
        std::vector<std::uint8_t> bytes;
        double minimum, maximum, mean, deviation;
        const wchar_t* named;   // refused: what the reason says of the pixels
    };
    // The six values 0, 1, 2, 3, 4, 5 in any scalar type: mean 2.5, deviation sqrt(35/12).
    const double d = std::sqrt(35.0 / 12.0);
    auto scalar = [&](const char* name, LONG bits, LONG encoding, auto zero, PT type) {
        using T = decltype(zero);
        const std::vector<T> values{T(3), T(0), T(5), T(1), T(4), T(2)};
        const auto pixels = PixelsOf(values);
        return Row{name, bits, encoding, pixels, true, type, Flat(pixels), 0, 5, 2.5, d, L""};
    };
    // Moduli 5, 13, 0, 1, 25, 10 (3-4-5, 5-12-13, 7-24-25, 6-8-10): mean 9, mean of squares
    // 920 / 6, deviation sqrt(920 / 6 - 81).
    const std::vector<std::complex<double>> complexValues{{3, 4}, {-5, 12}, {0, 0}, {0, -1}, {7, 24}, {-6, -8}};
    std::vector<std::complex<float>> complexFloats;
    for (const auto& z : complexValues)
        complexFloats.emplace_back(float(z.real()), float(z.imag()));
    std::vector<std::uint8_t> moduli;
    for (float m : {5.0f, 13.0f, 0.0f, 1.0f, 25.0f, 10.0f}) {
        const auto bytes = BytesOf(m);
        moduli.insert(moduli.end(), bytes.begin(), bytes.end());
    }
    // Colours (R, G, B) red, green, blue, (10, 20, 30), grey 128, black. Their luma by hand:
    // 54.213, 182.376, 18.411, 2.126 + 14.304 + 2.166 = 18.596, 128, 0; sum 401.596, mean
    // 66.932666..., mean of squares (2939.049369 + 33261.005376 + 338.964921 + 345.811216 + 16384)
    // / 6 = 53268.830882 / 6.
    const std::vector<std::array<std::uint8_t, 3>> colours{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {128, 128, 128}, {0, 0, 0}};
    const double lumaMean = 401.596 / 6;
    const double lumaDeviation = std::sqrt(53268.830882 / 6 - lumaMean * lumaMean);
    std::vector<std::vector<std::uint8_t>> rgb, rgba, bgr, bgra;
    for (const auto& c : colours) {
        rgb.push_back({c[0], c[1], c[2]});
        rgba.push_back({c[0], c[1], c[2], 77});
        bgr.push_back({c[2], c[1], c[0]});
        bgra.push_back({c[2], c[1], c[0], 0});
    }
    auto opaque = [](LONG bytes) {
        std::vector<std::vector<std::uint8_t>> pixels;
        for (int i = 0; i < 6; ++i)
            pixels.push_back(std::vector<std::uint8_t>(std::size_t(bytes), std::uint8_t(i + 1)));
        return pixels;
    };
    const Row rows[] = {
        scalar("unsigned 8-bit", 8, 0, std::uint8_t{}, PT::UInt8),
        scalar("unsigned 12-bit", 12, 0, std::uint16_t{}, PT::UInt16),
        scalar("unsigned 14-bit", 14, 0, std::uint16_t{}, PT::UInt16),
        scalar("unsigned 16-bit", 16, 0, std::uint16_t{}, PT::UInt16),
        scalar("unsigned 32-bit", 32, 0, std::uint32_t{}, PT::UInt32),
        scalar("unsigned 64-bit", 64, 0, std::uint64_t{}, PT::UInt64),
        scalar("signed 8-bit", 8, 1, std::int8_t{}, PT::Int8),
        scalar("signed 12-bit", 12, 1, std::int16_t{}, PT::Int16),
        scalar("signed 16-bit", 16, 1, std::int16_t{}, PT::Int16),
        scalar("signed 32-bit", 32, 1, std::int32_t{}, PT::Int32),
        scalar("signed 64-bit", 64, 1, std::int64_t{}, PT::Int64),
        scalar("32-bit float", 32, 2, float{}, PT::Float32),
        scalar("64-bit float", 64, 2, double{}, PT::Float64),
        {"complex of two 32-bit floats", 64, 10, ComplexPixelsOf(complexFloats), true, PT::Float32, moduli, 0, 25, 9, std::sqrt(920.0 / 6 - 81), L""},
        {"complex of two 64-bit floats", 128, 10, ComplexPixelsOf(complexValues), true, PT::Float32, moduli, 0, 25, 9, std::sqrt(920.0 / 6 - 81), L""},
        {"complex encoding 12, 64 bits", 64, 12, opaque(8), false, PT::UInt8, {}, 0, 0, 0, 0, L"complex pixels of encoding 12 (64 bits)"},
        {"complex encoding 17, 64 bits", 64, 17, opaque(8), false, PT::UInt8, {}, 0, 0, 0, 0, L"complex pixels of encoding 17 (64 bits)"},
        {"complex encoding 12, 128 bits", 128, 12, opaque(16), false, PT::UInt8, {}, 0, 0, 0, 0, L"complex pixels of encoding 12 (128 bits)"},
        {"complex encoding 17, 128 bits", 128, 17, opaque(16), false, PT::UInt8, {}, 0, 0, 0, 0, L"complex pixels of encoding 17 (128 bits)"},
        {"RGB", 24, 3, rgb, true, PT::RGB24, Flat(rgb), 0, 182.376, lumaMean, lumaDeviation, L""},
        {"RGBA", 32, 4, rgba, true, PT::RGB24, Flat(rgb), 0, 182.376, lumaMean, lumaDeviation, L""},
        {"BGR", 24, 5, bgr, true, PT::BGR24, Flat(bgr), 0, 182.376, lumaMean, lumaDeviation, L""},
        {"BGRA", 32, 13, bgra, true, PT::RGB24, Flat(rgb), 0, 182.376, lumaMean, lumaDeviation, L""},
        {"24 bits of encoding 0 (no pixel type)", 24, 0, opaque(3), false, PT::UInt8, {}, 0, 0, 0, 0, L"unsigned 24-bit integers: they are no pixel type of raw images"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on its own: a failed row ends only itself.
        [&] {
        // 183 bins: one a unit wide for the colour frames' luma, from 0 to ceil(182.376).
        Display display(183);
        display.Show(Frame(3, 2, row.bits, row.encoding, row.pixels));
        std::lock_guard lock(display.handed.mutex);
        if (!row.shown) {
            EXPECT_TRUE(display.handed.shown.empty()) << "nothing is drawn";
            ASSERT_EQ(display.handed.reasons.size(), 1u) << "the user is told why";
            const std::wstring& reason = display.handed.reasons[0];
            EXPECT_NE(reason.find(row.named), std::wstring::npos) << std::string(reason.begin(), reason.end());
            return;
        }
        EXPECT_TRUE(display.handed.reasons.empty());
        ASSERT_EQ(display.handed.shown.size(), 1u);
        const auto& shown = display.handed.shown[0];
        EXPECT_EQ(shown.type, row.type);
        EXPECT_EQ(shown.width, 3u);
        EXPECT_EQ(shown.height, 2u);
        EXPECT_EQ(shown.bytes, row.bytes) << "the pixels shown are the frame's";
        EXPECT_NEAR(shown.statistics.minimum, row.minimum, 1e-9);
        EXPECT_NEAR(shown.statistics.maximum, row.maximum, 1e-9);
        EXPECT_NEAR(shown.statistics.mean, row.mean, 1e-9);
        EXPECT_NEAR(shown.statistics.standardDeviation, row.deviation, 1e-6);
        if (row.type == PT::RGB24 || row.type == PT::BGR24) {
            // One bin a unit wide from 0: each luma in the bin of its integer part.
            ASSERT_EQ(shown.histogram.bins.size(), 183u);
            EXPECT_EQ(shown.histogram.minimum, 0);
            EXPECT_EQ(shown.histogram.maximum, 183);
            std::vector<std::uint32_t> expected(183, 0);
            for (int bin : {54, 182, 18, 18, 128, 0})
                ++expected[std::size_t(bin)];
            EXPECT_EQ(shown.histogram.bins, expected);
        }
        }();
    }
}

// A stream of frames the display cannot show says so once, not at every frame; a frame shown in
// between, or another reason, tells it again, with the refused frame's number.
TEST(OpenGlFilterPixels, ARefusalIsToldOnceForARunOfFramesAndAgainAfterAFrameWasShown)
{
    Display display(16);
    const auto opaque12 = Frame(2, 1, 64, 12, {std::vector<std::uint8_t>(8, 1), std::vector<std::uint8_t>(8, 2)});
    const auto opaque17 = Frame(2, 1, 128, 17, {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 2)});
    const auto colour = Frame(2, 1, 24, 3, {{1, 2, 3}, {4, 5, 6}});
    for (auto* image : {opaque12.p, opaque12.p, opaque12.p, colour.p, opaque12.p, opaque17.p, opaque17.p})
        display.Show(image);
    std::lock_guard lock(display.handed.mutex);
    EXPECT_EQ(display.handed.shown.size(), 1u);
    ASSERT_EQ(display.handed.reasons.size(), 3u) << "encoding 12 (three in a row), again after a colour frame, encoding 17";
    EXPECT_EQ(display.handed.reasons[1], display.handed.reasons[0]);
    EXPECT_NE(display.handed.reasons[2].find(L"encoding 17 (128 bits)"), std::wstring::npos);
}

} // namespace OpenGlFilterTests
