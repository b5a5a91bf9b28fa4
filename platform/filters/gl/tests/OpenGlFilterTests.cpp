// The OpenGL filter stand-in's complex conversion on a frame that no other follows: a new
// conversion draws the last complex frame again, converted the new way; the same code, or a real
// frame received last, draws nothing more.
#include "filters/OpenGlFilter.h"

#include "pixelbank/Pixelbank.h"
#include "strainexin/Strainexin.h"

#include <atlbase.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

} // namespace OpenGlFilterTests
