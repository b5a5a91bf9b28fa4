#pragma once
// A stored intensity and radial profile re-created through a feature of the network on one of its
// image outputs: each is a child of the feature, on the output's display, with the stored line,
// width and label; an output that is not one of the feature's makes nothing. The stored line runs
// along a row of pixel centres three pixels wide, so each of its samples is the mean of three
// whole pixels of a column: the profile's values are checked against those means.

#include "Displays/ImageDisplay.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Imaging/RawImages.h"
#include "Profiles/Profiles.h"

#include "ImagingTypes/ImagingTypes.h"
#include "pixelbank/Pixelbank.h"

#include <atlbase.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace StoredProfileChecks {

using namespace Qyr::Oskel::DataModel;

// The stored line on an image of `width` x `height` pixels (at least 8 x 8): from the centre of
// pixel (1, row) to that of pixel (width - 3, row), row = height / 2, three pixels wide.
struct StoredLine
{
    int width = 0;
    int height = 0;
    int rowShift = 0;   // 0 for the stored line; another value reads a neighbouring row
    int Row() const { return height / 2 + rowShift; }
    int First() const { return 1; }
    int Last() const { return width - 3; }
    IntensityProfileFeatureContext Context() const
    {
        IntensityProfileFeatureContext intensity;
        const double y = (Row() + 0.5) / height;
        intensity.start = {(First() + 0.5) / width, y};
        intensity.end = {(Last() + 0.5) / width, y};
        intensity.width = 3.0;
        intensity.label = L"stored line";
        return intensity;
    }
    // The profile read off the pixels (row order): per column from First to Last, the mean of the
    // pixels in the rows Row - 1, Row and Row + 1.
    std::vector<double> Expected(const std::vector<float>& pixels) const
    {
        std::vector<double> samples;
        if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
            return samples;
        for (int x = First(); x <= Last(); ++x) {
            double sum = 0.0;
            for (int y = Row() - 1; y <= Row() + 1; ++y)
                sum += pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            samples.push_back(sum / 3.0);
        }
        return samples;
    }
};

// The pixels of a scalar image in row order as floats (empty without an image or for a type that
// is not a scalar number).
inline std::vector<float> ScalarPixels(Pixelbank::IRawImage2* image)
{
    namespace PixelType = Qyr::Imaging::PixelType;
    std::vector<float> values;
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    if (!image || FAILED(image->LockRead(0, -1.0, &data)) || !data)
        return values;
    const auto raw = Qyr::Oskel::DataProcessing::FromComRawImage(image, data);
    const auto read = [&](const unsigned char* at) -> double {
        const auto as = [at]<class T>(T) {
            T value;
            std::memcpy(&value, at, sizeof(T));
            return static_cast<double>(value);
        };
        switch (raw.pixel_type) {
        case PixelType::UInt8: return as(std::uint8_t{});
        case PixelType::UInt16: return as(std::uint16_t{});
        case PixelType::UInt32: return as(std::uint32_t{});
        case PixelType::Int8: return as(std::int8_t{});
        case PixelType::Int16: return as(std::int16_t{});
        case PixelType::Int32: return as(std::int32_t{});
        case PixelType::Float32: return as(float{});
        case PixelType::Float64: return as(double{});
        default: return std::nan("");
        }
    };
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x) {
            const double v = read(static_cast<const unsigned char*>(raw.first_pixel()) + y * raw.row_stride + x * raw.pixel_stride);
            if (std::isnan(v))
                return {};
            values.push_back(static_cast<float>(v));
        }
    return values;
}

// `owner` is in `network`; `output` is one of its image outputs, shown by `display`, whose image
// has the size `line` gives. The re-created intensity profile stays in the network (`kept`); the
// radial one is removed.
inline void ExpectStoredProfilesRecreated(FeatureNetwork& network, Feature& owner, IImageOutput& output,
                                          ImageDisplay& display, const StoredLine& stored,
                                          IntensityProfileFeature*& kept)
{
    kept = nullptr;
    const auto before = network.GetFeatures().size();
    IntensityProfileFeatureContext intensity = stored.Context();
    IntensityProfileFeature* line = owner.CreateIntensityProfile(&output, intensity);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetParentFeature(), &owner);
    EXPECT_EQ(&line->GetSourceDisplay(), &display);
    EXPECT_DOUBLE_EQ(line->GetP1().x, intensity.start.x);
    EXPECT_DOUBLE_EQ(line->GetP1().y, intensity.start.y);
    EXPECT_DOUBLE_EQ(line->GetP2().x, intensity.end.x);
    EXPECT_DOUBLE_EQ(line->GetP2().y, intensity.end.y);
    EXPECT_DOUBLE_EQ(line->GetWidth(), 3.0);
    ASSERT_NE(line->GetLine(), nullptr);
    EXPECT_EQ(line->GetLine()->GetLabel(), L"stored line");

    RadialProfileFeatureContext radial;
    radial.start = {0.5, 0.5};
    radial.end = {0.875, 0.5};
    radial.width = 90.0;
    radial.label = L"stored arc";
    RadialProfileFeature* arc = owner.CreateRadialProfile(&output, radial);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->GetParentFeature(), &owner);
    EXPECT_EQ(&arc->GetSourceDisplay(), &display);
    EXPECT_DOUBLE_EQ(arc->GetP1().x, 0.5);
    EXPECT_DOUBLE_EQ(arc->GetP2().x, 0.875);
    EXPECT_DOUBLE_EQ(arc->GetWidth(), 90.0);
    ASSERT_NE(arc->GetArc(), nullptr);
    EXPECT_EQ(arc->GetArc()->GetLabel(), L"stored arc");
    EXPECT_EQ(network.GetFeatures().size(), before + 2);

    // An output of no image of the feature makes nothing.
    EXPECT_EQ(owner.CreateIntensityProfile(nullptr, intensity), nullptr);
    EXPECT_EQ(owner.CreateRadialProfile(nullptr, radial), nullptr);
    EXPECT_EQ(network.GetFeatures().size(), before + 2);
    network.RemoveFeature(arc);
    kept = line;
}

// The profile's samples equal the means the stored line reads off the image's pixels.
inline void ExpectProfileValues(const StoredLine& stored, const std::vector<float>& pixels, const std::vector<float>& profile)
{
    const auto expected = stored.Expected(pixels);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(stored.Last() - stored.First() + 1)) << "no image of that size";
    ASSERT_EQ(profile.size(), expected.size());
    double spread = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(profile[i], expected[i], 1e-4 * (1.0 + std::abs(expected[i]))) << "sample " << i;
        spread = std::max(spread, std::abs(expected[i] - expected.front()));
    }
    // An image flat along the line, or alike two rows away, would not tell the line's place.
    EXPECT_GT(spread, 0.0);
    StoredLine shifted = stored;
    shifted.rowShift = 2;
    EXPECT_NE(shifted.Expected(pixels), expected);
}

} // namespace StoredProfileChecks
