// The line-profile filter: a ramp gives a straight profile, the width averages across the line,
// the positions of the samples, the length of a step across pixels that are not square, and
// refused parameters. The scope filter: the column means.
#include "NumericTestSupport.h"

#include "MetadataCom/MetadataConversion.h"

#include <optional>

namespace PipelineTests {

namespace {

ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> Point(double x, double y)
{
    auto point = Create<QyrComTypesLib::IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
    EXPECT_EQ(point->put_X(x), S_OK);
    EXPECT_EQ(point->put_Y(y), S_OK);
    return point;
}

struct Profile {
    std::vector<double> values;
    std::vector<std::pair<double, double>> positions;   // relative
};

// The profile the chain's snapshot holds, whose samples are floats of `bits` bits (32 for a
// frame a float holds, 64 for one it does not).
Profile ProfileIn(Chain& chain, LONG expectedBits = 32)
{
    Profile out;
    ATL::CComPtr<IUnknown> data;
    EXPECT_EQ(chain.snapshot->GetData(&data), S_OK);
    ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(data);
    if (!buffer) {
        ADD_FAILURE() << "no profile";
        return out;
    }
    LONG count = 0, kind = 0, bits = 0;
    buffer->get_SampleCount(&count);
    buffer->get_SampleKind(&kind);
    buffer->get_BitsPerSample(&bits);
    EXPECT_EQ(kind * 256 + bits, 2 * 256 + expectedBits);
    void* samples = nullptr;
    buffer->GetSamples(&samples);
    if (bits == 64)
        out.values.assign(static_cast<double*>(samples), static_cast<double*>(samples) + count);
    else
        out.values.assign(static_cast<float*>(samples), static_cast<float*>(samples) + count);
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    ATL::CComPtr<Motifset::IPositionsList> positions;
    ATL::CComPtr<Motifset::IPositionEntries> entries;
    buffer->get_Definition(&definition);
    definition->get_Positions(&positions);
    positions->get_Entries(&entries);
    BYTE *begin = nullptr, *end = nullptr;
    EXPECT_EQ(entries->GetRange(0, count, &begin, &end), S_OK);
    for (LONG i = 0; i < count; ++i) {
        uint16_t xy[2];
        std::memcpy(xy, begin + 8 * i, 4);
        out.positions.emplace_back(xy[0] / 65535.0, xy[1] / 65535.0);
    }
    return out;
}

// Metadata whose pixel size (when given) is in nm.
ATL::CComPtr<MetadataLib::IMetadata> InNanometres(const std::optional<std::pair<double, double>>& pixel)
{
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = pixel;
    record.BinaryResult.PixelSizeXUnit = "nm";
    record.BinaryResult.PixelSizeYUnit = "nm";
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

template <class Filter>
Profile ProfileThrough(const ATL::CComPtr<Filter>& filter, Pixelbank::IRawImage2* image, LONG expectedBits = 32)
{
    Chain chain(filter.p);
    chain.Run(image);
    return ProfileIn(chain, expectedBits);
}

// A packed scalar image of the encoding (0 unsigned, 1 signed, 2 floating point) and bits whose
// pixel (x, y) is value(x, y), written exactly.
ATL::CComPtr<Pixelbank::IRawImage2> ExactImage(LONG width, LONG height, LONG encoding, LONG bits,
                                               const std::function<long double(LONG, LONG)>& value)
{
    return PackedImage(width, height, bits, encoding, [&](LONG x, LONG y, BYTE* pixel) {
        const long double v = value(x, y);
        const auto put = [&](auto typed) { std::memcpy(pixel, &typed, sizeof typed); };
        if (encoding == 2)
            return bits == 64 ? put(static_cast<double>(v)) : put(static_cast<float>(v));
        if (encoding == 0)
            return bits == 64 ? put(static_cast<uint64_t>(v)) : bits == 32 ? put(static_cast<uint32_t>(v)) : put(static_cast<uint16_t>(v));
        return bits == 64 ? put(static_cast<int64_t>(v)) : bits == 32 ? put(static_cast<int32_t>(v)) : put(static_cast<int16_t>(v));
    });
}

} // namespace

TEST(LineProfile, ALinearRampGivesAStraightProfile)
{
    MtaScope mta;
    auto filter = Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
    const LONG width = 100, height = 80;
    auto ramp = [](double x, double y) { return 2 * x + 3 * y + 5; };
    struct Case {
        const char* name;
        double x0, y0, x1, y1;
    };
    for (const Case c : {Case{"diagonal", 0.1, 0.2, 0.9, 0.7}, Case{"backwards", 0.8, 0.6, 0.15, 0.1}, Case{"vertical", 0.5, 0.05, 0.5, 0.95}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(filter->SetLine(Point(c.x0, c.y0), Point(c.x1, c.y1)), S_OK);
        const Profile p = ProfileThrough(filter, FloatImage(width, height, [&](LONG x, LONG y) { return ramp(x, y); }));
        const double length = std::hypot((c.x1 - c.x0) * width, (c.y1 - c.y0) * height);
        ASSERT_EQ(p.values.size(), static_cast<size_t>(std::floor(length)) + 1);
        // One-pixel steps along the line: the profile rises by the same amount each sample.
        const double ux = (c.x1 - c.x0) * width / length, uy = (c.y1 - c.y0) * height / length;
        const double first = ramp(c.x0 * width - 0.5, c.y0 * height - 0.5);
        for (size_t i = 0; i < p.values.size(); ++i)
            EXPECT_NEAR(p.values[i], first + i * (2 * ux + 3 * uy), 1e-3) << i;
        EXPECT_NEAR(p.positions.front().first, c.x0, 1e-4);
        EXPECT_NEAR(p.positions.front().second, c.y0, 1e-4);
        LONG count = 0;
        filter->get_SampleCount(&count);
        EXPECT_EQ(count, static_cast<LONG>(p.values.size()));
    }
}

TEST(LineProfile, TheWidthAveragesAcrossTheLine)
{
    MtaScope mta;
    auto filter = Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
    const LONG size = 64;
    auto image = FloatImage(size, size, [](LONG, LONG y) { return static_cast<double>(y) * y; });
    // A horizontal line through the centre of row 30.
    ASSERT_EQ(filter->SetLine(Point(0.2, 30.5 / size), Point(0.8, 30.5 / size)), S_OK);
    struct Case {
        double width;
        double expected;   // mean of (30 + o)^2 over the offsets o across the line
    };
    for (const Case c : {Case{1, 900}, Case{3, 900 + 2.0 / 3}, Case{5, 902}}) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(filter->put_Width(c.width), S_OK);
        const Profile p = ProfileThrough(filter, image);
        ASSERT_FALSE(p.values.empty());
        for (float v : p.values)
            EXPECT_NEAR(v, c.expected, 1e-3);
    }
}

TEST(LineProfile, BadParametersAreRefusedAndThePointsReadBack)
{
    MtaScope mta;
    auto filter = Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
    ASSERT_EQ(filter->SetLine(Point(0.25, 0.5), Point(0.75, 0.125)), S_OK);
    EXPECT_EQ(filter->SetLine(Point(std::nan(""), 0), Point(1, 1)), E_INVALIDARG);
    EXPECT_EQ(filter->SetLine(nullptr, Point(1, 1)), E_POINTER);
    EXPECT_EQ(filter->put_Width(-1), E_INVALIDARG);
    EXPECT_EQ(filter->put_Width(std::nan("")), E_INVALIDARG);
    ATL::CComPtr<QyrComTypesLib::IPoint2DFloat> second;
    ASSERT_EQ(filter->get_SecondPoint(&second), S_OK);
    double x = 0, y = 0;
    second->get_X(&x);
    second->get_Y(&y);
    EXPECT_EQ(x, 0.75);
    EXPECT_EQ(y, 0.125);
}

// The profile's pixel size is the length of one step along the line: across pixels of 1 x 2 nm
// a line along x steps 1 nm, along y 2 nm, at 30 degrees (on the specimen) the length of a
// one-pixel step in that direction. The last sample then lies (count - 1) / l of the way along a
// line of l pixels and L nm, L measured between its end points in nm. Square pixels and frames
// without a pixel size keep the frame's metadata.
TEST(LineProfile, ThePixelSizeOfTheProfileIsTheLengthOfAStepAlongItsOwnLine)
{
    MtaScope mta;
    const LONG width = 100, height = 60;
    const auto image = FloatImage(width, height, [](LONG x, LONG y) { return x + 100.0 * y; });
    const double pi = std::acos(-1.0);
    struct Row {
        const char* name;
        std::optional<std::pair<double, double>> pixel;   // nm
        double x0, y0;                                    // first end point, pixels (centres at i + 0.5)
        double angle;                                     // of the line on the specimen (radians)
        double pixels;                                    // its length in pixels
    };
    const Row rows[] = {
        {"2:1 pixels along x", std::pair{1.0, 2.0}, 10.5, 30.5, 0.0, 60.0},
        {"2:1 pixels along y", std::pair{1.0, 2.0}, 50.5, 5.5, pi / 2, 40.0},
        {"2:1 pixels at 30 degrees", std::pair{1.0, 2.0}, 5.5, 5.5, pi / 6, 36.25},
        {"1:2 pixels at 30 degrees", std::pair{2.0, 1.0}, 5.5, 5.5, pi / 6, 36.25},
        {"square pixels at 30 degrees", std::pair{1.5, 1.5}, 5.5, 5.5, pi / 6, 36.25},
        {"no pixel size", std::nullopt, 5.5, 5.5, pi / 6, 36.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [px, py] = row.pixel.value_or(std::pair{1.0, 1.0});
        // The direction in pixels of a line at `angle` on the specimen.
        const double dx = std::cos(row.angle) / px, dy = std::sin(row.angle) / py;
        const double norm = std::hypot(dx, dy);
        const double x1 = row.x0 + row.pixels * dx / norm, y1 = row.y0 + row.pixels * dy / norm;
        auto filter = Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
        ASSERT_EQ(filter->SetLine(Point(row.x0 / width, row.y0 / height), Point(x1 / width, y1 / height)), S_OK);
        const auto metadata = InNanometres(row.pixel);
        Chain chain(filter.p);
        chain.input->put_Metadata(metadata);
        chain.Run(image);
        ATL::CComPtr<MetadataLib::IMetadata> out;
        ASSERT_EQ(chain.snapshot->GetMetadata(&out), S_OK);
        LONG count = 0;
        filter->get_SampleCount(&count);
        ASSERT_EQ(count, static_cast<LONG>(std::floor(row.pixels + 1e-9)) + 1);
        if (!row.pixel || px == py) {
            EXPECT_EQ(out.p, metadata.p);
            continue;
        }
        const auto profile = Qyr::MetadataLib::Com::Conversion::FromComMetadata(out);
        ASSERT_TRUE(profile.BinaryResult.PixelSize);
        const double length = std::hypot((x1 - row.x0) * px, (y1 - row.y0) * py);   // nm
        const double lastSample = length * (count - 1) / row.pixels;
        EXPECT_NEAR((count - 1) * profile.BinaryResult.PixelSize->first, lastSample, 1e-9 * lastSample);
        EXPECT_EQ(profile.BinaryResult.PixelSize->first, profile.BinaryResult.PixelSize->second);
        EXPECT_EQ(profile.BinaryResult.PixelSizeXUnit, "nm");
    }
}

// A line a whole number of pixels long has a sample at each of its ends: l + 1 samples for l
// pixels, the first at the first end point and the last at the second, each reading the image
// there (a ramp, exact under bilinear interpolation, and at the frame's outer edge the edge
// pixel's own value, as a turn reads it), and the profile's axis reaching the line's length on
// the specimen. Square and non-square pixels, lines at 0, 60 and 90 degrees on the specimen,
// lines between pixel centres and from edge to edge.
TEST(LineProfile, ALineOfAWholeNumberOfPixelsHasASampleAtEachEnd)
{
    MtaScope mta;
    const LONG width = 100, height = 90;
    const auto ramp = [](double x, double y) { return 2 * x + 3 * y + 5; };   // x, y: pixel centres
    const auto image = FloatImage(width, height, [&](LONG x, LONG y) { return ramp(x, y); });
    const double pi = std::acos(-1.0);
    struct Row {
        const char* name;
        std::pair<double, double> pixel;   // nm
        double x0, y0;                     // first end point, pixel-centre coordinates
        double degrees;                    // the line's angle on the specimen
        double pixels;                     // its length in pixels
    };
    const Row rows[] = {
        {"60 px at 60 degrees on 1 x 2 nm", {1, 2}, 10, 5, 60, 60},
        {"60 px at 60 degrees on 1 x 2 nm, from (19.5, 9.5)", {1, 2}, 19.5, 9.5, 60, 60},
        {"40 px at 60 degrees on 2 x 1 nm", {2, 1}, 10, 5, 60, 40},
        {"40 px at 60 degrees on 2 x 1 nm, from (9.5, 8.5)", {2, 1}, 9.5, 8.5, 60, 40},
        {"60 px at 60 degrees on square pixels", {1.5, 1.5}, 10, 5, 60, 60},
        {"50 px at 60 degrees on square pixels, from (30.5, 12.5)", {1, 1}, 30.5, 12.5, 60, 50},
        {"70 px at 0 degrees on 1 x 2 nm", {1, 2}, 10.25, 7.5, 0, 70},
        {"70 px at 0 degrees on square pixels", {1, 1}, 3, 40, 0, 70},
        {"80 px at 90 degrees on 2 x 1 nm", {2, 1}, 33, 4.5, 90, 80},
        {"80 px at 90 degrees on square pixels", {1, 1}, 7, 2, 90, 80},
        {"45 px at 60 degrees on 1 x 3 nm", {1, 3}, 0, 0, 60, 45},
        {"from the first pixel's centre to the last's", {1, 1}, 0, 30, 0, width - 1.0},
        {"from the first pixel's centre to the last's, upwards", {1, 2}, 20, height - 1.0, -90, height - 1.0},
        {"from edge to edge", {1, 1}, -0.5, 30, 0, static_cast<double>(width)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on its own: a failed row ends only itself.
        [&] {
        const auto [px, py] = row.pixel;
        const double angle = row.degrees * pi / 180;
        // The direction in pixels of a line at `angle` on the specimen, and the second end point.
        const double dx = std::cos(angle) / px, dy = std::sin(angle) / py;
        const double norm = std::hypot(dx, dy);
        const double x1 = row.x0 + row.pixels * dx / norm, y1 = row.y0 + row.pixels * dy / norm;
        auto filter = Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
        ASSERT_EQ(filter->SetLine(Point((row.x0 + 0.5) / width, (row.y0 + 0.5) / height), Point((x1 + 0.5) / width, (y1 + 0.5) / height)),
                  S_OK);
        const auto metadata = InNanometres(row.pixel);
        Chain chain(filter.p);
        chain.input->put_Metadata(metadata);
        chain.Run(image);
        const Profile p = ProfileIn(chain);
        const size_t expected = static_cast<size_t>(std::lround(row.pixels)) + 1;
        ASSERT_EQ(p.values.size(), expected) << "one sample a pixel, one at each end";
        LONG count = 0;
        filter->get_SampleCount(&count);
        EXPECT_EQ(count, static_cast<LONG>(expected));
        // The ends: their places, and the image there (clamped to the frame's pixel centres).
        const auto inside = [](double v, double n) { return std::clamp(v, 0.0, n - 1); };
        EXPECT_NEAR(p.positions.front().first, (row.x0 + 0.5) / width, 2e-5);
        EXPECT_NEAR(p.positions.front().second, (row.y0 + 0.5) / height, 2e-5);
        EXPECT_NEAR(p.positions.back().first, (x1 + 0.5) / width, 2e-5);
        EXPECT_NEAR(p.positions.back().second, (y1 + 0.5) / height, 2e-5);
        EXPECT_NEAR(p.values.front(), ramp(inside(row.x0, width), inside(row.y0, height)), 1e-3);
        EXPECT_NEAR(p.values.back(), ramp(inside(x1, width), inside(y1, height)), 1e-3);
        // The axis: the last sample lies at the line's length on the specimen.
        ATL::CComPtr<MetadataLib::IMetadata> out;
        ASSERT_EQ(chain.snapshot->GetMetadata(&out), S_OK);
        const auto profile = Qyr::MetadataLib::Com::Conversion::FromComMetadata(out);
        ASSERT_TRUE(profile.BinaryResult.PixelSize);
        const double length = std::hypot((x1 - row.x0) * px, (y1 - row.y0) * py);
        EXPECT_NEAR((expected - 1) * profile.BinaryResult.PixelSize->first, length, 1e-9 * length);
        }();
    }
}

// A frame of pixels that are not real numbers (colour, complex: the intensity profile operation
// puts a complex conversion in front) is not profiled, and the filter says why, naming them.
TEST(LineProfile, AFrameOfPixelsThatAreNotRealIsRefusedWithTheReason)
{
    MtaScope mta;
    struct Row {
        LONG encoding, bits;
        const wchar_t* named;
    };
    for (const Row row : {Row{3, 24, L"RGB colour pixels"}, Row{10, 64, L"complex pixels of two 32-bit floats"},
                          Row{12, 128, L"complex pixels of encoding 12 (128 bits)"}}) {
        SCOPED_TRACE(row.bits);
        auto filter = Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
        Advised refusals(filter, __uuidof(Strainex::IFrameRefusalEvents));
        Chain chain(filter.p);
        chain.Run(PackedImage(16, 8, row.bits, row.encoding, [](LONG, LONG, BYTE*) {}));
        LONG received = -1;
        chain.snapshot->get_ReceivedFrames(&received);
        EXPECT_EQ(received, 0);
        const auto calls = refusals.sink->Calls(0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(std::wstring(calls[0].args[1].bstrVal).find(row.named), std::wstring::npos);
    }
}

// A profile keeps the precision of its frame: along the pixel centres of a row of 32- and 64-bit
// integers at 2^24 + 1, 2^25 + 1, 2e9, 3e9 and the limits of their type, and of doubles whose
// detail lies far below their level, every sample is its pixel exactly (64-bit float samples);
// frames a float holds keep 32-bit float samples. The scope's column means likewise.
TEST(LineProfile, AProfileKeepsThePrecisionOfItsFrame)
{
    MtaScope mta;
    struct Row {
        const char* name;
        LONG encoding, bits;
        long double level, step;   // pixel (x, y) holds level + step (x + 3 y)
        LONG sampleBits;
    };
    const Row rows[] = {
        {"int32 at 2^25 + 1", 1, 32, 33554433.0L, 1, 64},
        {"int32 at 2^24 + 1", 1, 32, 16777217.0L, 1, 64},
        {"int32 at 2e9", 1, 32, 2000000000.0L, 1, 64},
        {"int32 at -2^31", 1, 32, -2147483648.0L, 1, 64},
        {"int32 near 2^31", 1, 32, 2147483647.0L - 40, 1, 64},
        {"uint32 at 0", 0, 32, 0, 1, 64},
        {"uint32 at 3e9", 0, 32, 3000000000.0L, 1, 64},
        {"uint32 near 2^32", 0, 32, 4294967295.0L - 40, 1, 64},
        {"int64 at 2^52", 1, 64, 4503599627370496.0L, 1, 64},
        {"uint64 at 2^53 - 40", 0, 64, 9007199254740992.0L - 40, 1, 64},
        {"double at 1 in steps of 2^-40", 2, 64, 1.0L, 0x1p-40L, 64},
        {"double at 3e9 in steps of 2^-21", 2, 64, 3e9L, 0x1p-21L, 64},
        {"float at 2^24 in steps of 2", 2, 32, 16777216.0L, 2, 32},
        {"uint16 at 65000", 0, 16, 65000, 1, 32},
    };
    constexpr LONG W = 9, H = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto value = [&](LONG x, LONG y) { return row.level + row.step * (x + 3 * y); };
        const auto image = ExactImage(W, H, row.encoding, row.bits, value);
        auto line = Create<Strainex::ILineProfileFilter>(Strainex::CLSID_LineProfileFilter);
        // The middle row, from the outer edge of its first pixel to that of its last: one sample
        // at each pixel centre.
        ASSERT_EQ(line->SetLine(Point(0.5 / W, 1.5 / H), Point(1 - 0.5 / W, 1.5 / H)), S_OK);
        const Profile p = ProfileThrough(line, image, row.sampleBits);
        ASSERT_EQ(p.values.size(), static_cast<size_t>(W));
        for (LONG x = 0; x < W; ++x)
            EXPECT_EQ(p.values[static_cast<size_t>(x)], static_cast<double>(value(x, 1))) << x;
        auto scope = Create<Strainex::IScopeFilter>(Strainex::CLSID_ScopeFilter);
        const Profile means = ProfileThrough(scope, image, row.sampleBits);
        ASSERT_EQ(means.values.size(), static_cast<size_t>(W));
        for (LONG x = 0; x < W; ++x)   // rows 0, 1, 2 of column x: their mean is row 1's pixel
            EXPECT_EQ(means.values[static_cast<size_t>(x)], static_cast<double>(value(x, 1))) << "column " << x;
    }
}

TEST(ScopeFilter, EachColumnBecomesItsMeanAtTheColumnsCentre)
{
    MtaScope mta;
    auto filter = Create<Strainex::IScopeFilter>(Strainex::CLSID_ScopeFilter);
    // Column x holds 10x + y for rows 0..2: its mean is 10x + 1.
    const Profile p = ProfileThrough(filter, FloatImage(4, 3, [](LONG x, LONG y) { return 10.0 * x + y; }));
    ASSERT_EQ(p.values.size(), 4u);
    for (size_t x = 0; x < 4; ++x) {
        EXPECT_FLOAT_EQ(p.values[x], 10.0f * x + 1) << x;
        EXPECT_NEAR(p.positions[x].first, (x + 0.5) / 4, 1e-4) << x;
        EXPECT_NEAR(p.positions[x].second, 0.5, 1e-4) << x;
    }
}

} // namespace PipelineTests
