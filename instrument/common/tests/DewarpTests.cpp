#include "ApartmentTestSupport.h"
#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/VistrelDewarp.h"

#include <pixelbank/Dewarp.h>
#include <pixelbank/Pixelbank.h>

#include <atlcom.h>
#include <atldispatch.h>
#include <comstandin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace DewarpTests {

using namespace Qyr::Tem::Kelvo;
using Qyr::Imaging::coordinate;
using Qyr::Imaging::size_2d;

namespace {

Qyr::MtaComPtr<Pixelbank::IRawImage2> MakeImage(LONG width, LONG height, LONG bits, LONG encoding)
{
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, encoding, &raw), S_OK);
    return Qyr::MtaComPtr<Pixelbank::IRawImage2>(raw);
}

PixelbankStandIn::RawImageLayout LayoutOf(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image, BYTE** pixels = nullptr)
{
    PixelbankStandIn::RawImageLayout layout;
    EXPECT_EQ(PixelbankStandIn::ReadLayout(image.Get(), layout, pixels), S_OK);
    return layout;
}

// Lines the dewarper itself wrote.
std::size_t DewarperLines(const KeelsonTest::LogFixture& fixture)
{
    std::size_t n = 0;
    for (const auto& record : fixture.Records())
        n += record.source == "VistrelImageDewarper" ? 1 : 0;
    return n;
}

} // namespace

TEST(VistrelDewarpParameters, MappedPoints)
{
    struct Row {
        bool first;
        coordinate<double> point;
        coordinate<double> expected;
        double tolerance;
    };
    const Row rows[] = {
        {true, {0.5, 0.67}, {0.0, 0.029}, 1e-12},
        {false, {0.5, 0.88}, {0.0, 0.13}, 1e-12},
        {true, {0.0, 0.0}, {-0.53421, -0.50299}, 1e-5},
        {false, {0.0, 0.0}, {-0.47212, -0.48901}, 1e-5},
    };
    for (const Row& row : rows) {
        const auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(row.first);
        const auto mapped = parameters.CameraToGlowpaneCoordinate(row.point);
        EXPECT_NEAR(mapped.x, row.expected.x, row.tolerance);
        EXPECT_NEAR(mapped.y, row.expected.y, row.tolerance);
        for (double x : {0.0, 0.3, 1.0})
            for (double y : {0.0, 0.5, 0.75}) {
                const auto a = parameters.CameraToGlowpaneCoordinate(x, y);
                const auto b = parameters.CameraToGlowpaneCoordinate(coordinate<double>{x, y});
                EXPECT_EQ(a.x, b.x);
                EXPECT_EQ(a.y, b.y);
            }
    }
    const auto turned = VistrelDewarpParameters(7.775, 10.462, {0.5, 0.67}, 0.3, {0.0, 0.029}, -0.2, 2.0);
    EXPECT_NEAR(turned.CameraToGlowpaneCoordinate(0.5, 0.67).y, 0.058, 1e-12);   // offsetOut times scaling
    EXPECT_EQ(turned.GetRotateIn(), 0.3);
    EXPECT_EQ(turned.GetScaling(), 2.0);
}

TEST(VistrelDewarpParameters, ValidityAndSquareSizes)
{
    struct Valid {
        VistrelDewarpParameters parameters;
        size_2d<int> size;
        bool valid;
    };
    const Valid valid[] = {
        {VistrelDewarpParameters(), {1024, 1024}, false},
        {VistrelDewarpParameters::GetDefaultDewarpParameters(true), {0, 1024}, false},
        {VistrelDewarpParameters::GetDefaultDewarpParameters(true), {1024, 1024}, true},
        {VistrelDewarpParameters::GetDefaultDewarpParameters(true), {2048, 2048}, true},
        {VistrelDewarpParameters::GetDefaultDewarpParameters(true), {1024, 768}, true},
        {VistrelDewarpParameters::GetDefaultDewarpParameters(false), {1024, 1024}, true},
        {VistrelDewarpParameters::GetDefaultDewarpParameters(false), {2048, 2048}, true},
        {VistrelDewarpParameters::GetDefaultDewarpParameters(false), {1024, 768}, true},
    };
    for (const auto& row : valid)
        EXPECT_EQ(row.parameters.NumericallyValid(row.size), row.valid) << row.size.width << "x" << row.size.height;

    struct Square {
        bool first;
        size_2d<int> size;
        int edge;
    };
    const Square squares[] = {
        {true, {1024, 1024}, 546}, {true, {2048, 2048}, 1092}, {true, {1024, 768}, 136}, {false, {1024, 1024}, 450}};
    for (const auto& row : squares) {
        auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(row.first);
        EXPECT_EQ(parameters.MaximumSquareImageSize(row.size), (size_2d<int>{row.edge, row.edge}));
    }
    // A frame taller than wide: the square stays within the frame's smaller side, and is even.
    auto first = VistrelDewarpParameters::GetDefaultDewarpParameters(true);
    const auto tall = first.MaximumSquareImageSize({768, 1024});
    EXPECT_LE(tall.width, 768);
    EXPECT_EQ(tall.width % 2, 0);
}

TEST(VistrelDewarpParameters, CornersAtInfinityOrBeyondIntegersAreRefused)
{
    // Both sets pass the validity test, but a corner of the frame meets the pole of the
    // perspective divisor (a² = b² = 4 > h / w = 1), or the scaling makes the edge overflow.
    VistrelDewarpParameters pole(2.0, 2.0, {0.0, 3.0}, 0.0, {0.0, 0.0}, 0.0, 1.0);
    VistrelDewarpParameters near(7.775, 10.462, {0.5, 0.67}, 0.0, {0.0, 0.029}, 0.0, 1e12);
    for (auto* parameters : {&pole, &near}) {
        ASSERT_TRUE(parameters->NumericallyValid({100, 100}));
        EXPECT_THROW(parameters->MaximumSquareImageSize({100, 100}), DewarpArgumentException);
    }
}

// The dewarper's names of the raw-image library's pixel-type table: every code's (bits, encoding),
// the way back, and the texts of the refusals.
TEST(DewarpPixelTypes, EveryCodeMapsToItsRawDescriptionAndBack)
{
    struct Row {
        int code;
        int bits;
        int encoding;
    };
    const Row rows[] = {
        {0, 8, 0},     {1, 16, 0},    {2, 32, 0},    {3, 64, 0},   {4, 8, 1},    {5, 16, 1},   {6, 32, 1},
        {7, 64, 1},    {8, 32, 2},    {9, 64, 2},    {10, 64, 10}, {11, 64, 12}, {12, 64, 17}, {13, 128, 10},
        {14, 128, 12}, {15, 128, 17}, {16, 24, 3},   {17, 32, 4},  {18, 24, 5},  {19, 32, 13},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(DewarpPixelTypes::GetRawImageBits(row.code), row.bits);
        EXPECT_EQ(DewarpPixelTypes::EncodingOfPixelType(row.code), row.encoding);
        EXPECT_EQ(DewarpPixelTypes::PixelTypeFromEncoding(row.encoding, row.bits), row.code);
    }
    for (int bits = 9; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(DewarpPixelTypes::PixelTypeFromEncoding(0, bits), 1);
        EXPECT_EQ(DewarpPixelTypes::PixelTypeFromEncoding(1, bits), 5);
    }

    const auto text = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "no exception";
    };
    for (int code : {-1, 20, 264}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(text([&] { DewarpPixelTypes::GetRawImageBits(code); }), "GetRawImageBits: unknown pixel_type");
        EXPECT_EQ(text([&] { DewarpPixelTypes::EncodingOfPixelType(code); }), "GetRawImageEncoding: unknown pixel_type");
    }
    const std::pair<int, int> refused[] = {{0, 7}, {0, 17}, {0, 264}, {1, 128}, {2, 16}, {3, 32}, {6, 8}, {-1, 8}};
    for (const auto& [encoding, bits] : refused) {
        SCOPED_TRACE(std::to_string(encoding) + "/" + std::to_string(bits));
        EXPECT_EQ(text([&] { DewarpPixelTypes::PixelTypeFromEncoding(encoding, bits); }), "Unsupported RawImage encoding/bits");
    }
}

TEST(VistrelImageDewarper, OutputFormatTable)
{
    struct Row {
        const char* name;
        LONG bits;
        LONG encoding;
        LONG outputBits;
        LONGLONG bytesPerPixel;
        const char* failure;   // what() of the refusal, or null
    };
    const Row rows[] = {
        {"8-bit", 8, 0, 8, 1, nullptr},
        {"12-bit", 12, 0, 12, 2, nullptr},
        {"16-bit signed", 16, 1, 16, 2, nullptr},
        {"float", 32, 2, 32, 4, nullptr},
        {"24-bit", 24, 0, 0, 0, "Unsupported RawImage encoding/bits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeelsonTest::LogFixture fixture;
        auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(true);
        auto input = MakeImage(256, 256, row.bits, row.encoding);
        const int n = parameters.MaximumSquareImageSize({256, 256}).width;
        if (!row.failure) {
            auto output = VistrelImageDewarper::DewarpVistrelImage(input, parameters);
            const auto layout = LayoutOf(output);
            EXPECT_EQ(layout.width, n);
            EXPECT_EQ(layout.height, n);
            EXPECT_EQ(layout.bitsPerPixel, row.outputBits);
            EXPECT_EQ(layout.encoding, row.encoding);
            EXPECT_EQ(layout.pixelStride, row.bytesPerPixel);
            EXPECT_EQ(layout.rowStride, row.bytesPerPixel * n);
            EXPECT_EQ(DewarperLines(fixture), 0u);
        } else {
            try {
                VistrelImageDewarper::DewarpVistrelImage(input, parameters);
                ADD_FAILURE();
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), row.failure);
            }
            EXPECT_EQ(DewarperLines(fixture), 1u);
            EXPECT_EQ(fixture.Count(row.failure), 1u);
        }
    }
}

TEST(VistrelImageDewarper, InputRefusalsAreNotLoggedByTheDewarper)
{
    KeelsonTest::LogFixture fixture;
    auto first = VistrelDewarpParameters::GetDefaultDewarpParameters(true);
    VistrelDewarpParameters unit;
    const Qyr::MtaComPtr<Pixelbank::IRawImage2> empty;
    auto square = MakeImage(64, 64, 8, 0);
    struct Row {
        std::function<void()> call;
        const char* message;
    };
    const Row rows[] = {
        {[&] { VistrelImageDewarper::DewarpVistrelImage(empty, first); }, "no value for Image defined."},
        {[&] { VistrelImageDewarper::CheckInputValidity(square, first, 0, 64); }, "zero-sized image supplied."},
        {[&] { VistrelImageDewarper::DewarpVistrelImage(square, unit); }, "Illegal dewarp parameters, could lead to division by zeros."},
    };
    for (const Row& row : rows) {
        try {
            row.call();
            ADD_FAILURE() << row.message;
        } catch (const DewarpArgumentException& e) {
            EXPECT_STREQ(e.what(), row.message);
            EXPECT_EQ(e.ErrorCode(), 4002);
        }
    }
    EXPECT_EQ(DewarperLines(fixture), 0u);
    EXPECT_NO_THROW(VistrelImageDewarper::CheckInputValidity(square, first, 64, 64));
}

// Renders a camera frame of a square grid lying on the screen plane (through the forward model),
// dewarps it from a thread outside the MTA, and finds the grid lines straight and evenly spaced.
TEST(VistrelImageDewarper, GridLinesComeOutStraightAndEvenlySpaced)
{
    KeelsonTest::LogFixture fixture;
    constexpr LONG kWidth = 512;
    constexpr LONG kHeight = 512;
    constexpr double kSpacing = 24.0;
    constexpr double kSigma = 1.2;
    auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(true);
    const int n = parameters.MaximumSquareImageSize({kWidth, kHeight}).width;
    ASSERT_GT(n, 100);
    // Distance of a screen coordinate (output pixels, centre n/2) to the nearest grid line.
    const auto lineDistance = [&](double v) {
        const double t = (v - n / 2.0) / kSpacing;
        return std::fabs(t - std::round(t)) * kSpacing;
    };
    Qyr::MtaComPtr<Pixelbank::IRawImage2> input = MakeImage(kWidth, kHeight, 32, 2);
    BYTE* pixels = nullptr;
    const auto layout = LayoutOf(input, &pixels);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            const auto g = parameters.CameraToGlowpaneCoordinate(double(x) / kWidth, double(y) / kWidth);
            const double sx = g.x * kWidth + n / 2.0;
            const double sy = g.y * kWidth + n / 2.0;
            const double dx = lineDistance(sx), dy = lineDistance(sy);
            const float value = float(1000.0 * (std::exp(-dx * dx / (2 * kSigma * kSigma)) + std::exp(-dy * dy / (2 * kSigma * kSigma))));
            std::memcpy(pixels + layout.rowStride * y + layout.pixelStride * x, &value, sizeof value);
        }
    Qyr::MtaComPtr<Pixelbank::IRawImage2> output;
    KeelsonTest::RunInApartment(COINIT_APARTMENTTHREADED, [&] { output = VistrelImageDewarper::DewarpVistrelImage(input, parameters); });
    BYTE* outPixels = nullptr;
    const auto out = LayoutOf(output, &outPixels);
    ASSERT_EQ(out.width, n);
    const auto at = [&](int x, int y) {
        float v;
        std::memcpy(&v, outPixels + out.rowStride * y + out.pixelStride * x, sizeof v);
        return double(v);
    };
    // For each vertical line and each row away from the horizontal lines: the centroid across
    // the line lies within one pixel of its place.
    int checked = 0;
    const int half = int(kSpacing / 2) - 2;
    for (double line = n / 2.0 - std::floor((n / 2.0 - 6) / kSpacing) * kSpacing; line < n - 6; line += kSpacing) {
        for (int y = 6; y < n - 6; ++y) {
            if (lineDistance(y) < 5.0)
                continue;
            double sum = 0, weighted = 0;
            for (int x = int(std::round(line)) - half; x <= int(std::round(line)) + half; ++x) {
                if (x < 0 || x >= n)
                    continue;
                sum += at(x, y);
                weighted += at(x, y) * x;
            }
            ASSERT_GT(sum, 0.0) << "line " << line << " row " << y;
            EXPECT_NEAR(weighted / sum, line, 1.0) << "line " << line << " row " << y;
            // The same for the horizontal line through the transposed position.
            double sumT = 0, weightedT = 0;
            for (int yy = int(std::round(line)) - half; yy <= int(std::round(line)) + half; ++yy) {
                if (yy < 0 || yy >= n)
                    continue;
                sumT += at(y, yy);
                weightedT += at(y, yy) * yy;
            }
            ASSERT_GT(sumT, 0.0);
            EXPECT_NEAR(weightedT / sumT, line, 1.0) << "horizontal line " << line << " column " << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
}

// A dewarp component that stands in front of the library's (a later class registration takes
// precedence): its operation records what the dewarper hands it and returns the output image as
// the result. Through the type library it sits at the same positions as the library's.
namespace RecordingDewarp {

struct Call {
    double a = 0, b = 0, rotateIn = 0, rotateOut = 0, scaling = 0;
    double inX = 0, inY = 0, outX = 0, outY = 0;
    LONG width = 0, height = 0;
    VARTYPE interpolationType = VT_EMPTY;
    LONG interpolation = -1;
    int calls = 0;
};
Call g_call;

template <class Itf>
using Dual = ATL::IDispatchImpl<Itf, &__uuidof(Itf), &Pixelbank::LIBID_Pixelbank, 1, 0>;

class Operation : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Dual<Pixelbank::IDewarpOperation> {
public:
    BEGIN_COM_MAP(Operation)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpOperation)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    HRESULT get_A(double*) override { return E_NOTIMPL; }
    HRESULT put_A(double) override { return E_NOTIMPL; }
    HRESULT get_B(double*) override { return E_NOTIMPL; }
    HRESULT put_B(double) override { return E_NOTIMPL; }
    HRESULT get_RotateIn(double*) override { return E_NOTIMPL; }
    HRESULT put_RotateIn(double) override { return E_NOTIMPL; }
    HRESULT get_RotateOut(double*) override { return E_NOTIMPL; }
    HRESULT put_RotateOut(double) override { return E_NOTIMPL; }
    HRESULT get_Scaling(double*) override { return E_NOTIMPL; }
    HRESULT put_Scaling(double) override { return E_NOTIMPL; }
    HRESULT Dewarp(Pixelbank::IRawImage2*, double a, double b, Pixelbank::IDewarpPoint* inputCentre, double rotateIn,
                   Pixelbank::IDewarpPoint* outputCentre, double rotateOut, double scaling, Pixelbank::IDewarpSize* size,
                   VARIANT interpolation, Pixelbank::IRawImage2* output, Pixelbank::IRawImage2** result) override
    {
        g_call = {a, b, rotateIn, rotateOut, scaling};
        inputCentre->get_X(&g_call.inX);
        inputCentre->get_Y(&g_call.inY);
        outputCentre->get_X(&g_call.outX);
        outputCentre->get_Y(&g_call.outY);
        size->get_Width(&g_call.width);
        size->get_Height(&g_call.height);
        g_call.interpolationType = interpolation.vt;
        g_call.interpolation = interpolation.lVal;
        ++g_call.calls;
        output->AddRef();
        *result = output;
        return S_OK;
    }
    HRESULT InputPoint(double, double, Pixelbank::IDewarpPoint*, Pixelbank::IDewarpPoint*, Pixelbank::IDewarpPoint**) override
    {
        return E_NOTIMPL;
    }
};

class Component : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Dual<Pixelbank::IDewarpComponent> {
public:
    BEGIN_COM_MAP(Component)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpComponent)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_InterpolationCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetInterpolationName(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT IsOutputFormatSupported(LONG, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CreatePoint(double, double, Pixelbank::IDewarpPoint**) override { return E_NOTIMPL; }
    HRESULT CreateSize(LONG, LONG, Pixelbank::IDewarpSize**) override { return E_NOTIMPL; }
    HRESULT get_OutsideValue(double*) override { return E_NOTIMPL; }
    HRESULT put_OutsideValue(double) override { return E_NOTIMPL; }
    HRESULT get_Operation(Pixelbank::IDewarpOperation** operation) override
    {
        ATL::CComObject<Operation>* object = nullptr;
        const HRESULT hr = ATL::CComObject<Operation>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        return object->QueryInterface(__uuidof(Pixelbank::IDewarpOperation), reinterpret_cast<void**>(operation));
    }
};

HRESULT Create(REFIID iid, void** ppv)
{
    ATL::CComObject<Component>* object = nullptr;
    const HRESULT hr = ATL::CComObject<Component>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    return object->QueryInterface(iid, ppv);
}

} // namespace RecordingDewarp

// The first built-in set on a 1024 x 1024 frame: the component receives a and b times the width,
// the centres in pixels and a 546 x 546 size, with bilinear interpolation (VT_I4 0).
TEST(VistrelImageDewarper, TheComponentReceivesTheParametersInPixelsOfTheInputWidth)
{
    KeelsonTest::LogFixture fixture;
    ComStandIn::ClassInfo info;
    info.clsid = Pixelbank::CLSID_DewarpComponent;
    info.create = &RecordingDewarp::Create;
    const ComStandIn::ClassRegistration recording(info);
    RecordingDewarp::g_call = {};
    auto input = MakeImage(1024, 1024, 8, 0);
    auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(true);
    auto output = VistrelImageDewarper::DewarpVistrelImage(input, parameters);
    const RecordingDewarp::Call& call = RecordingDewarp::g_call;
    ASSERT_EQ(call.calls, 1);
    EXPECT_NEAR(call.a, 7961.6, 1e-9);
    EXPECT_NEAR(call.b, 10713.088, 1e-9);
    EXPECT_NEAR(call.inX, 512.0, 1e-9);
    EXPECT_NEAR(call.inY, 686.08, 1e-9);
    EXPECT_NEAR(call.outX, 273.0, 1e-9);
    EXPECT_NEAR(call.outY, 302.696, 1e-9);
    EXPECT_EQ(call.rotateIn, 0.0);
    EXPECT_EQ(call.rotateOut, 0.0);
    EXPECT_EQ(call.scaling, 1.0);
    EXPECT_EQ(call.width, 546);
    EXPECT_EQ(call.height, 546);
    EXPECT_EQ(call.interpolationType, VT_I4);
    EXPECT_EQ(call.interpolation, 0);
    const auto layout = LayoutOf(output);
    EXPECT_EQ(layout.width, 546);
    EXPECT_EQ(layout.bitsPerPixel, 8);
    EXPECT_EQ(layout.rowStride, 546);
}

} // namespace DewarpTests
