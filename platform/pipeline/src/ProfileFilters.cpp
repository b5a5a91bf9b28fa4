// The profile filters: the line profile samples a line of an image, the scope filter takes the
// means of its columns; both deliver a float pattern buffer with the samples' positions, of 64-bit
// floats for frames whose values a 32-bit float does not hold (integers of 32 and 64 bits, 64-bit
// floats), else of 32-bit floats.
#include "GeometryMetadata.h"
#include "NumericFilterCore.h"
#include "PixelAccess.h"

#include "motifset/Motifset.h"
#include "strainex/NumericFilters.h"

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace PipelineStandIn::detail::numeric {

namespace profile {

template <typename T>
ATL::CComPtr<T> CreateInProcess(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), reinterpret_cast<void**>(&object));
    return object;
}

// Whether a frame's pixels hold values a float does not: its profile then keeps doubles.
bool Wide(ScalarKind kind)
{
    return kind == ScalarKind::U32 || kind == ScalarKind::I32 || kind == ScalarKind::U64 || kind == ScalarKind::I64 ||
           kind == ScalarKind::F64;
}

// The pixels of a frame, row by row, as floats or as doubles.
template <typename T>
struct Grid {
    int width = 0;
    int height = 0;
    const T* pixels = nullptr;
    const T* row(int y) const { return pixels + static_cast<size_t>(y) * width; }
};

// A frame's pixels as the profile reads them: floats (`narrow`) for frames a float holds, else
// doubles (`wide`, each pixel as ReadPixel reads it: exactly, but for 64-bit integers beyond 2^53).
struct FramePixels {
    bool isWide = false;
    RealImage narrow;
    std::vector<double> wide;
    int width = 0, height = 0;
};

HRESULT ReadFrame(Pixelbank::IRawImage2* image, FramePixels& out, std::wstring* why)
{
    PixelView view;
    HRESULT hr = OpenPixels(image, view, why);
    if (FAILED(hr))
        return hr;
    out.isWide = Wide(view.kind);
    out.width = view.layout.width;
    out.height = view.layout.height;
    if (out.isWide) {
        out.wide = ReadAll(view);
        return S_OK;
    }
    return ReadReal(image, out.narrow, why);
}

// Calls f with the frame's Grid of its own precision.
template <typename F>
void WithGrid(const FramePixels& frame, F f)
{
    if (frame.isWide)
        f(Grid<double>{frame.width, frame.height, frame.wide.data()});
    else
        f(Grid<float>{frame.width, frame.height, frame.narrow.pixels.data()});
}

// Bilinear sample at (x, y) in pixel-centre coordinates; false outside the image. The image
// reaches half a pixel beyond its outer pixels' centres, where their values hold (as a turn reads
// it): a line drawn to the frame's edge reads the edge pixel there, not nothing.
template <typename T>
bool Sample(const Grid<T>& image, double x, double y, double& value)
{
    if (!(x >= -0.5 && y >= -0.5 && x <= image.width - 0.5 && y <= image.height - 0.5))
        return false;
    x = std::clamp(x, 0.0, image.width - 1.0);
    y = std::clamp(y, 0.0, image.height - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const double fx = x - x0, fy = y - y0;
    const T* r0 = image.row(y0);
    const T* r1 = image.row(y1);
    // In doubles: the difference of two neighbours is exact there for every float pixel.
    const double top = double(r0[x0]) + (double(r0[x1]) - double(r0[x0])) * fx;
    const double bottom = double(r1[x0]) + (double(r1[x1]) - double(r1[x0])) * fx;
    value = top + (bottom - top) * fy;
    return true;
}

uint16_t Fraction(double relative)
{
    return static_cast<uint16_t>(std::lround(std::clamp(relative, 0.0, 1.0) * 65535.0));
}

// A float pattern of the samples at their positions (fractions of the image), carrying the
// received frame's number and the metadata given: of 64-bit floats when `wide`, else of 32-bit.
bool MakeProfile(const Packet& from, const std::vector<double>& values, bool wide,
                 const std::vector<std::pair<double, double>>& positions, const ATL::CComPtr<MetadataLib::IMetadata>& metadata,
                 Packet& out)
{
    const LONG count = static_cast<LONG>(values.size());
    auto list = profile::CreateInProcess<Motifset::IPositionsList>(Motifset::CLSID_PositionsList);
    auto definition = profile::CreateInProcess<Motifset::IPatternDefinition>(Motifset::CLSID_PatternDefinition);
    auto factory = profile::CreateInProcess<Motifset::IPatternFactory>(Motifset::CLSID_PatternFactory);
    ATL::CComPtr<Motifset::IPositionEntries> entries;
    BYTE *begin = nullptr, *end = nullptr;
    if (!list || !definition || !factory || FAILED(list->put_Count(count)) || FAILED(list->get_Entries(&entries)) ||
        FAILED(entries->GetRange(0, count, &begin, &end)))
        return false;
    for (LONG i = 0; i < count; ++i) {
        // x and y as fractions of 65535, weight 1, flags 1 (a sample of the profile).
        const uint16_t entry[3] = {profile::Fraction(positions[static_cast<size_t>(i)].first),
                                   profile::Fraction(positions[static_cast<size_t>(i)].second), 1};
        std::memcpy(begin + 8 * i, entry, 6);
        begin[8 * i + 6] = 1;
        begin[8 * i + 7] = 0;
    }
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    void* samples = nullptr;
    if (FAILED(definition->SetPositions(list, Motifset::ScanType_Raster, Motifset::ScanDirection_Forward,
                                        Motifset::ScanOrientation_Horizontal, 1)) ||
        FAILED(factory->CreateBuffer(2, wide ? 64 : 32, definition, &buffer)) || FAILED(buffer->GetSamples(&samples)))
        return false;
    if (wide) {
        std::memcpy(samples, values.data(), values.size() * sizeof(double));
    } else {
        for (size_t i = 0; i < values.size(); ++i) {
            const float v = static_cast<float>(values[i]);
            std::memcpy(static_cast<BYTE*>(samples) + i * sizeof v, &v, sizeof v);
        }
    }
    if (metadata)
        buffer->put_Metadata(metadata);
    out = PatternPacketWith(from, buffer, count, metadata);
    return true;
}

// The metadata of a profile whose samples lie one pixel apart along the direction (ux, uy) (a
// unit vector in pixels) of a frame with this metadata: on pixels that are not square the pixel
// size becomes the length of that step, along x and y (a profile's length); square or
// uncalibrated pixels keep the frame's metadata.
ATL::CComPtr<MetadataLib::IMetadata> AlongTheLine(MetadataLib::IMetadata* frame, double ux, double uy)
{
    ATL::CComPtr<MetadataLib::IBinaryResult> binary;
    if (!frame || FAILED(frame->get_BinaryResult(&binary)) || !binary)
        return frame;
    const geometry::PixelGeometry g = geometry::ReadGeometry(binary);
    if (!g.hasSize || !(g.width > 0) || !(g.height > 0) || g.width == g.height)
        return frame;
    const double step = std::hypot(ux * g.width, uy * g.height);
    ATL::CComPtr<MetadataLib::IMetadata> adjusted = geometry::AdjustedMetadata(frame, step / g.width, step / g.height, 0, 0);
    return adjusted ? adjusted : ATL::CComPtr<MetadataLib::IMetadata>(frame);
}

} // namespace profile

class LineProfileFilter : public NumericFilter<Strainex::ILineProfileFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(LineProfileFilter, Strainex::ILineProfileFilter)

    // More samples than this are not made (a line across a 64k image).
    static constexpr LONG kMaxSamples = 1 << 17;

    HRESULT get_FirstPoint(QyrComTypesLib::IPoint2DFloat** point) override { return GivePoint(0, point); }
    HRESULT get_SecondPoint(QyrComTypesLib::IPoint2DFloat** point) override { return GivePoint(1, point); }
    HRESULT SetLine(QyrComTypesLib::IPoint2DFloat* first, QyrComTypesLib::IPoint2DFloat* second) override
    {
        if (!first || !second)
            return PipelineError(E_POINTER, L"null point");
        double v[4] = {};
        first->get_X(&v[0]);
        first->get_Y(&v[1]);
        second->get_X(&v[2]);
        second->get_Y(&v[3]);
        for (double d : v)
            if (!std::isfinite(d))
                return PipelineError(E_INVALIDARG, L"The line's end points must be numbers (relative image coordinates).");
        std::lock_guard lock(m_mutex);
        if (!std::equal(v, v + 4, m_line)) {
            std::copy(v, v + 4, m_line);
            SettingsChanged();
        }
        return S_OK;
    }
    HRESULT get_SampleCount(LONG* samples) override
    {
        return ReadProperty(samples, m_samples);
    }
    HRESULT get_Enabled(VARIANT_BOOL* enabled) override { return PutBool(enabled, m_enabled.load()); }
    HRESULT put_Enabled(VARIANT_BOOL enabled) override
    {
        m_enabled = enabled != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Width(double* pixels) override
    {
        return ReadProperty(pixels, m_width);
    }
    HRESULT put_Width(double pixels) override
    {
        if (!(pixels >= 0 && pixels <= 10000))
            return PipelineError(E_INVALIDARG, L"The line's width is 0 to 10000 pixels.");
        m_width = pixels;
        return S_OK;
    }

protected:
    void Compute(const Packet& packet) override
    {
        profile::FramePixels frame;
        std::wstring why;
        if (FAILED(profile::ReadFrame(ImageOf(packet), frame, &why))) {
            Refuse(packet, L"The line profile samples images of real pixels. " + why);
            return;
        }
        profile::WithGrid(frame, [&](const auto& image) { Profile(packet, image, frame.isWide); });
    }

private:
    template <typename T>
    void Profile(const Packet& packet, const profile::Grid<T>& image, bool wide)
    {
        double line[4];
        {
            std::lock_guard lock(m_mutex);
            std::copy(m_line, m_line + 4, line);
        }
        // Relative 0 is the outer edge of the first pixel, 1 that of the last: pixel centres lie
        // at (i + 0.5) / size.
        const double x0 = line[0] * image.width - 0.5, y0 = line[1] * image.height - 0.5;
        const double x1 = line[2] * image.width - 0.5, y1 = line[3] * image.height - 0.5;
        const double length = std::hypot(x1 - x0, y1 - y0);
        // One sample a pixel from the first end point: a line a whole number of pixels long has
        // one at each end, also when its length comes out a rounding error short of that number
        // (59.999999 for a line of 60 pixels drawn at 60 degrees); the last then lies on the
        // second end point itself.
        const double steps = std::floor(length + 1e-9 * (1 + length));
        const LONG count = static_cast<LONG>(std::min<double>(kMaxSamples, steps + 1));
        const double ux = length > 0 ? (x1 - x0) / length : 1, uy = length > 0 ? (y1 - y0) / length : 0;
        const int across = std::max(1, static_cast<int>(std::lround(m_width.load())));
        std::vector<double> values(static_cast<size_t>(count));
        std::vector<std::pair<double, double>> positions(static_cast<size_t>(count));
        for (LONG i = 0; i < count; ++i) {
            const bool end = i > 0 && i >= length;
            const double cx = end ? x1 : x0 + ux * i, cy = end ? y1 : y0 + uy * i;
            double sum = 0;
            int taken = 0;
            for (int j = 0; j < across; ++j) {
                const double offset = j - (across - 1) / 2.0;   // perpendicular, one pixel apart
                double v = 0;
                if (profile::Sample(image, cx - uy * offset, cy + ux * offset, v)) {
                    sum += v;
                    ++taken;
                }
            }
            values[static_cast<size_t>(i)] = taken > 0 ? sum / taken : 0.0;
            positions[static_cast<size_t>(i)] = {(cx + 0.5) / image.width, (cy + 0.5) / image.height};
        }
        Packet out;
        if (profile::MakeProfile(packet, values, wide, positions, profile::AlongTheLine(MetadataOfPacket(packet), ux, uy), out)) {
            m_samples = count;
            Emit(out);
        }
    }

    HRESULT GivePoint(int which, QyrComTypesLib::IPoint2DFloat** point)
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        auto copy = profile::CreateInProcess<QyrComTypesLib::IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
        if (!copy)
            return E_OUTOFMEMORY;
        std::lock_guard lock(m_mutex);
        copy->put_X(m_line[2 * which]);
        copy->put_Y(m_line[2 * which + 1]);
        *point = copy.Detach();
        return S_OK;
    }

    std::mutex m_mutex;
    double m_line[4] = {0, 0.5, 1, 0.5};   // first x, y, second x, y: the middle row by default
    Setting<double> m_width{*this, 1.0};
    std::atomic<LONG> m_samples{0};
};

// The scope's profile: the mean of every column of a scalar image, at the row's middle.
class ScopeFilter : public NumericFilter<Strainex::IScopeFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(ScopeFilter, Strainex::IScopeFilter)

protected:
    void Compute(const Packet& packet) override
    {
        profile::FramePixels frame;
        std::wstring why;
        if (FAILED(profile::ReadFrame(ImageOf(packet), frame, &why))) {
            Refuse(packet, L"The scope profiles images of real pixels. " + why);
            return;
        }
        profile::WithGrid(frame, [&](const auto& image) {
            // Sums of doubles in long doubles: the sum of a column of 64-bit integers or of
            // large 32-bit ones keeps its last digits.
            using Pixel = std::remove_cvref_t<decltype(*image.pixels)>;
            using Sum = std::conditional_t<std::is_same_v<Pixel, double>, long double, double>;
            std::vector<Sum> sums(static_cast<size_t>(image.width), Sum(0));
            for (int y = 0; y < image.height; ++y) {
                const auto* row = image.row(y);
                for (int x = 0; x < image.width; ++x)
                    sums[static_cast<size_t>(x)] += row[x];
            }
            std::vector<double> means(sums.size());
            std::vector<std::pair<double, double>> positions(sums.size());
            for (size_t x = 0; x < sums.size(); ++x) {
                means[x] = static_cast<double>(sums[x] / image.height);
                positions[x] = {(x + 0.5) / image.width, 0.5};
            }
            // Its samples are the columns: the frame's pixel size along x is theirs.
            Packet out;
            if (profile::MakeProfile(packet, means, frame.isWide, positions, MetadataOfPacket(packet), out))
                Emit(out);
        });
    }
};

namespace {
struct ProfileFilterClasses {
    ProfileFilterClasses()
    {
        RegisterPipelineClass(Strainex::CLSID_LineProfileFilter, &CreatePipelineObject<LineProfileFilter>);
        RegisterPipelineClass(Strainex::CLSID_ScopeFilter, &CreatePipelineObject<ScopeFilter>);
    }
} profileFilterClasses;
} // namespace

} // namespace PipelineStandIn::detail::numeric
