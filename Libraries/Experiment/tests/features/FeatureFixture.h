#pragma once
// What the feature tests share: the test experiment on its worker, generated images (a sine
// grating, a ramp, a square) and their opening as external-image features, and a pixel reader.

#include "camexport/CamExportSupport.h"

#include "Features/ExternalImageFeature.h"
#include "Features/FeatureNetwork.h"
#include "Layout/IDisplayLayout.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace FeatureFixture {

using namespace CamExportSupport;

// A grating along x with `period` pixels, values 100 + 50 sin(2 pi x / period).
inline ATL::CComPtr<Pixelbank::IRawImage2> SineGrating(LONG size, double period)
{
    return FloatImage(size, size, [period](LONG x, LONG) { return 100.0 + 50.0 * std::sin(2.0 * std::numbers::pi * x / period); });
}

// Rising by `step` per pixel along x.
inline ATL::CComPtr<Pixelbank::IRawImage2> Ramp(LONG size, double step)
{
    return FloatImage(size, size, [step](LONG x, LONG) { return step * x; });
}

// A bright centred square of half the image's side on a dark ground.
inline ATL::CComPtr<Pixelbank::IRawImage2> Square(LONG size)
{
    return FloatImage(size, size, [size](LONG x, LONG y) {
        const bool inside = x >= size / 4 && x < 3 * size / 4 && y >= size / 4 && y < 3 * size / 4;
        return inside ? 200.0 : 20.0;
    });
}

class FeatureTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override
    {
        OnWorker([&] { experiment.reset(); });
        CoUninitialize();
    }
    void OnWorker(const std::function<void()>& work) { experiment->GetBackgroundWorker().Call(work); }
    Threading::BackgroundWorker& worker() { return experiment->GetBackgroundWorker(); }

    // Opens the frames as the host opens an image file: an external-image feature, added and
    // announced. Call on the worker.
    ExternalImageFeature& Open(Filters::MemoryImageData& frames, const std::wstring& path)
    {
        ExternalImageFeatureCreateContext context;
        context.inputOperation.image = experiment->CreateImageSeries({&frames});
        context.externalImagePath = path;
        auto feature = std::make_unique<ExternalImageFeature>(*experiment, worker(), context);
        ExternalImageFeature* raw = feature.get();
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        experiment->GetFeatureNetwork().FireFeatureCreatedSignal(*raw);
        return *raw;
    }

    // Frames for the experiment's images; they outlive the experiment.
    Filters::MemoryImageData& NewFrames()
    {
        return *stores.emplace_back(std::make_unique<Filters::MemoryImageData>());
    }

    std::vector<std::unique_ptr<Filters::MemoryImageData>> stores;
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
};

} // namespace FeatureFixture
