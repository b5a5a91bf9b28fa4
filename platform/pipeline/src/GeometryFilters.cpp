// The geometry filters: cut, scale and rotation. Each works on complete frames (region updates
// of a frame still being scanned are not passed on) and makes a new image; the received pixels
// are never written. Every pixel type is cut, and turned where each output pixel shows a whole
// source pixel (quarter and half turns of the grid, turns to the nearest pixel); scale and the
// other turns resample the scalar, complex and colour types component by component. A frame a
// filter cannot take is refused with its reason on the filter's refusal events.
#include "GeometryMetadata.h"
#include "PipelineRuntime.h"
#include "PixelAccess.h"

#include "MetadataLib/MetadataCopy.h"

#include "ImagingTypes/PixelUnits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>

namespace PipelineStandIn::detail {

// ---- metadata of a changed geometry -------------------------------------------------------------

namespace geometry {

// The unit text of one axis of a section's pixel size (empty without one).
std::wstring ReadUnit(MetadataLib::IBinaryResult* binary,
                      HRESULT (MetadataLib::IBinaryResult::*get)(QyrComTypesLib::IOptionalString**))
{
    ATL::CComPtr<QyrComTypesLib::IOptionalString> optional;
    VARIANT_BOOL present = VARIANT_FALSE;
    ATL::CComBSTR text;
    if (SUCCEEDED((binary->*get)(&optional)) && optional && SUCCEEDED(optional->get_HasValue(&present)) && present &&
        SUCCEEDED(optional->get_Value(&text)) && text)
        return std::wstring(text.m_str, text.Length());
    return {};
}

// Writes a unit text through the section's own optional object, handed back.
HRESULT WriteUnit(MetadataLib::IBinaryResult* binary,
                  HRESULT (MetadataLib::IBinaryResult::*get)(QyrComTypesLib::IOptionalString**),
                  HRESULT (MetadataLib::IBinaryResult::*put)(QyrComTypesLib::IOptionalString*), const std::wstring& unit)
{
    ATL::CComPtr<QyrComTypesLib::IOptionalString> optional;
    HRESULT hr = (binary->*get)(&optional);
    if (FAILED(hr) || !optional)
        return FAILED(hr) ? hr : E_FAIL;
    ATL::CComBSTR text(static_cast<int>(unit.size()), unit.data());
    if (FAILED(hr = optional->put_Value(text)))
        return hr;
    return (binary->*put)(optional);
}

PixelGeometry ReadGeometry(MetadataLib::IBinaryResult* binary)
{
    PixelGeometry g;
    ATL::CComPtr<QyrComTypesLib::IOptionalSize2DFloat> size;
    VARIANT_BOOL present = VARIANT_FALSE;
    ATL::CComPtr<QyrComTypesLib::ISize2DFloat> sizeValue;
    if (SUCCEEDED(binary->get_PixelSize(&size)) && size && SUCCEEDED(size->get_HasValue(&present)) && present &&
        SUCCEEDED(size->get_Value(&sizeValue)) && sizeValue) {
        g.hasSize = SUCCEEDED(sizeValue->get_Width(&g.width)) && SUCCEEDED(sizeValue->get_Height(&g.height));
    }
    ATL::CComPtr<QyrComTypesLib::IOptionalFloatVector2D> offset;
    ATL::CComPtr<QyrComTypesLib::IFloatVector2D> offsetValue;
    present = VARIANT_FALSE;
    if (SUCCEEDED(binary->get_Offset(&offset)) && offset && SUCCEEDED(offset->get_HasValue(&present)) && present &&
        SUCCEEDED(offset->get_Value(&offsetValue)) && offsetValue) {
        g.hasOffset = SUCCEEDED(offsetValue->get_X(&g.x)) && SUCCEEDED(offsetValue->get_Y(&g.y));
    }
    g.unitX = ReadUnit(binary, &MetadataLib::IBinaryResult::get_PixelSizeXUnit);
    g.unitY = ReadUnit(binary, &MetadataLib::IBinaryResult::get_PixelSizeYUnit);
    return g;
}

// Writes the values into a section that already holds both (a copy of the received metadata):
// through the section's own optional objects, handed back.
HRESULT WriteGeometry(MetadataLib::IBinaryResult* binary, const PixelGeometry& g)
{
    if (g.hasSize) {
        ATL::CComPtr<QyrComTypesLib::IOptionalSize2DFloat> optional;
        ATL::CComPtr<QyrComTypesLib::ISize2DFloat> value;
        HRESULT hr = binary->get_PixelSize(&optional);
        if (SUCCEEDED(hr) && optional)
            hr = optional->get_Value(&value);
        if (FAILED(hr) || !value)
            return FAILED(hr) ? hr : E_FAIL;
        value->put_Width(g.width);
        value->put_Height(g.height);
        hr = optional->put_Value(value);
        if (SUCCEEDED(hr))
            hr = binary->put_PixelSize(optional);
        if (FAILED(hr))
            return hr;
    }
    if (g.hasOffset) {
        ATL::CComPtr<QyrComTypesLib::IOptionalFloatVector2D> optional;
        ATL::CComPtr<QyrComTypesLib::IFloatVector2D> value;
        HRESULT hr = binary->get_Offset(&optional);
        if (SUCCEEDED(hr) && optional)
            hr = optional->get_Value(&value);
        if (FAILED(hr) || !value)
            return FAILED(hr) ? hr : E_FAIL;
        value->put_X(g.x);
        value->put_Y(g.y);
        hr = optional->put_Value(value);
        if (SUCCEEDED(hr))
            hr = binary->put_Offset(optional);
        if (FAILED(hr))
            return hr;
    }
    if (g.writeUnits) {
        using B = MetadataLib::IBinaryResult;
        HRESULT hr = WriteUnit(binary, &B::get_PixelSizeXUnit, &B::put_PixelSizeXUnit, g.unitX);
        if (SUCCEEDED(hr))
            hr = WriteUnit(binary, &B::get_PixelSizeYUnit, &B::put_PixelSizeYUnit, g.unitY);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

ATL::CComPtr<MetadataLib::IMetadata> WithGeometry(MetadataLib::IMetadata* source, const PixelGeometry& g)
{
    ATL::CComPtr<MetadataLib::IMetadata> copy;
    ATL::CComPtr<MetadataLib::IBinaryResult> copyBinary;
    if (!source || FAILED(MetadataStandIn::CloneMetadata(source, &copy)) || FAILED(copy->get_BinaryResult(&copyBinary)) ||
        !copyBinary || FAILED(WriteGeometry(copyBinary, g)))
        return nullptr;
    return copy;
}

// The metadata of a frame whose pixels were resampled by (scaleX, scaleY) (new pixel size = old
// × scale) and whose first pixel is the source's pixel (shiftX, shiftY): a copy with the pixel
// size and offset adjusted. Null when nothing changes (no metadata, no pixel size) or the copy
// fails; the frame then keeps the received metadata.
ATL::CComPtr<MetadataLib::IMetadata> AdjustedMetadata(MetadataLib::IMetadata* source, double scaleX, double scaleY,
                                                      double shiftX, double shiftY)
{
    if (!source)
        return nullptr;
    ATL::CComPtr<MetadataLib::IBinaryResult> binary;
    if (FAILED(source->get_BinaryResult(&binary)) || !binary)
        return nullptr;
    PixelGeometry g = ReadGeometry(binary);
    if (!g.hasSize)
        return nullptr;   // without a pixel size neither value can be adjusted
    const bool moves = g.hasOffset && (shiftX != 0 || shiftY != 0);
    if (scaleX == 1 && scaleY == 1 && !moves)
        return nullptr;
    if (moves) {
        g.x += shiftX * g.width;
        g.y += shiftY * g.height;
    } else {
        g.hasOffset = false;   // unchanged: the copy keeps it
    }
    g.width *= scaleX;
    g.height *= scaleY;
    return WithGeometry(source, g);
}

std::wstring ReciprocalUnit(const std::wstring& unit)
{
    // A known unit in any of its forms gets its reciprocal in the form the unit reader knows.
    if (auto known = Qyr::Imaging::PixelUnits::ReciprocalText(unit))
        return *known;
    if (unit.rfind(L"1/", 0) == 0 && unit.size() > 2)
        return unit.substr(2);
    return L"1/" + unit;
}

ATL::CComPtr<MetadataLib::IMetadata> ReciprocalMetadata(MetadataLib::IMetadata* source, int width, int height)
{
    ATL::CComPtr<MetadataLib::IBinaryResult> binary;
    if (!source || FAILED(source->get_BinaryResult(&binary)) || !binary)
        return nullptr;
    PixelGeometry g = ReadGeometry(binary);
    if (!g.hasSize || !(g.width > 0) || !(g.height > 0) || width < 1 || height < 1)
        return nullptr;
    g.width = 1.0 / (width * g.width);
    g.height = 1.0 / (height * g.height);
    // The origin of the other space: the zero frequency (or, turned back, the image at the
    // origin); a received real-space offset read as a frequency would mislead.
    g.x = 0;
    g.y = 0;
    g.unitX = ReciprocalUnit(g.unitX);
    g.unitY = ReciprocalUnit(g.unitY);
    g.writeUnits = true;
    return WithGeometry(source, g);
}

// The received metadata of a packet.
ATL::CComPtr<MetadataLib::IMetadata> MetadataOf(const Packet& packet)
{
    std::lock_guard lock(packet.core().mutex);
    return packet.core().metadata;
}

} // namespace geometry

// ---- cut ----------------------------------------------------------------------------------------

// Left, top, right, bottom (exclusive) of the part of a width × height frame to keep.
struct CutBox {
    LONG left, top, right, bottom;
};

class CutFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Strainex::ICutFilter, &__uuidof(Strainex::ICutFilter), &Strainex::LIBID_Strainex, 1, 0>,
      public RefusalEvents,
      public FilterCore {
public:
    BEGIN_COM_MAP(CutFilter)
        COM_INTERFACE_ENTRY(Strainex::ICutFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()
    // Each frame is transformed alone: linked late, the filter takes its source's current frame.
    bool TakesCurrentFrameOnLink() const override { return true; }

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT put_ScanArea(QyrComTypesLib::IRectangleInt* area) override
    {
        if (!area)
            return PipelineError(E_POINTER, L"null IRectangleInt");
        // Left, top, right, bottom (right and bottom exclusive); kept as left, top, width, height.
        LONG v[4] = {};
        area->get_Left(&v[0]);
        area->get_Top(&v[1]);
        area->get_Right(&v[2]);
        area->get_Bottom(&v[3]);
        const double width = static_cast<double>(v[2]) - v[0];
        const double height = static_cast<double>(v[3]) - v[1];
        if (width <= 0 || height <= 0)
            return PipelineError(E_INVALIDARG, L"The scan area needs a positive width and height.");
        SetArea(Mode::Pixels, {static_cast<double>(v[0]), static_cast<double>(v[1]), width, height});
        return S_OK;
    }
    HRESULT put_CropArea(QyrComTypesLib::IRectangleFloat* area) override
    {
        if (!area)
            return PipelineError(E_POINTER, L"null IRectangleFloat");
        // Left, top, right, bottom as fractions of the frame; kept as left, top, width, height.
        double v[4] = {};
        area->get_Left(&v[0]);
        area->get_Top(&v[1]);
        area->get_Right(&v[2]);
        area->get_Bottom(&v[3]);
        for (double d : v)
            if (!std::isfinite(d))
                return PipelineError(E_INVALIDARG, L"The crop area must be finite fractions of the frame.");
        v[2] -= v[0];
        v[3] -= v[1];
        if (!(v[2] > 0) || !(v[3] > 0))
            return PipelineError(E_INVALIDARG, L"The crop area needs a positive width and height.");
        SetArea(Mode::Fractions, {v[0], v[1], v[2], v[3]});
        return S_OK;
    }
    HRESULT Flush() override { return FlushFilter(); }

protected:
    void Process(const Packet& packet) override
    {
        if (packet.partial)
            return;
        Mode mode;
        Area area;
        {
            std::lock_guard lock(m_mutex);
            mode = m_mode;
            area = m_area;
        }
        Pixelbank::IRawImage2* image = packet.core().image;
        if (mode == Mode::None || !image) {
            Emit(packet);
            return;
        }
        PixelbankStandIn::RawImageLayout layout;
        BYTE* base = nullptr;
        if (FAILED(PixelbankStandIn::ReadLayout(image, layout, &base)) || !base) {
            Refuse(packet, L"The cut cannot read the frame's pixels.");
            return;
        }
        const CutBox box = Clamp(mode, area.data(), layout.width, layout.height);
        if (box.right <= box.left || box.bottom <= box.top) {
            Refuse(packet, L"The cut's area lies outside the " + std::to_wstring(layout.width) + L" x " +
                               std::to_wstring(layout.height) + L" frame: nothing of the frame is in it.");
            return;
        }
        ATL::CComPtr<Pixelbank::IRawImage2> cut;
        if (FAILED(PixelbankStandIn::CreatePackedImage(box.right - box.left, box.bottom - box.top, layout.bitsPerPixel,
                                                       layout.encoding, &cut))) {
            Refuse(packet, L"The cut could not make an image of its area.");
            return;
        }
        PixelbankStandIn::RawImageLayout cutLayout;
        BYTE* cutPixels = nullptr;
        PixelbankStandIn::ReadLayout(cut, cutLayout, &cutPixels);
        const LONG bytes = (layout.bitsPerPixel + 7) / 8;
        for (LONG y = box.top; y < box.bottom; ++y) {
            const BYTE* from = base + layout.dataOffset + y * layout.rowStride + box.left * layout.pixelStride;
            BYTE* to = cutPixels + (y - box.top) * cutLayout.rowStride;
            if (layout.pixelStride == bytes)
                std::memcpy(to, from, static_cast<size_t>(bytes) * static_cast<size_t>(box.right - box.left));
            else
                for (LONG x = 0; x < box.right - box.left; ++x)
                    std::memcpy(to + x * bytes, from + x * layout.pixelStride, static_cast<size_t>(bytes));
        }
        auto metadata = geometry::AdjustedMetadata(geometry::MetadataOf(packet), 1, 1, box.left, box.top);
        Emit(DerivedPacket(packet, cut, metadata));
    }

    void TellRefusal(LONG frameNumber, const std::wstring& reason) override { FireRefusal(frameNumber, reason); }

private:
    enum class Mode { None, Pixels, Fractions };
    using Area = std::array<double, 4>;   // left, top, width, height

    void SetArea(Mode mode, const Area& area)
    {
        std::lock_guard lock(m_mutex);
        Change(std::tie(m_mode, m_area), std::tuple(mode, area));
    }

    static CutBox Clamp(Mode mode, const double* area, LONG width, LONG height)
    {
        double l = area[0], t = area[1], w = area[2], h = area[3];
        if (mode == Mode::Fractions) {
            l *= width;
            t *= height;
            w *= width;
            h *= height;
        }
        auto clampTo = [](double v, LONG hi) { return static_cast<LONG>(std::clamp(std::floor(v + 0.5), 0.0, static_cast<double>(hi))); };
        CutBox box{clampTo(l, width), clampTo(t, height), clampTo(l + w, width), clampTo(t + h, height)};
        // An area narrower than a pixel that lies on the frame keeps the pixel it lies on (a crop
        // box drawn as a line on a large frame): rounded to nothing it would show nothing.
        auto atLeastOne = [](LONG& lo, LONG& hi, double from, double to, LONG size) {
            if (hi > lo || !(from < size) || !(to > 0))
                return;
            lo = static_cast<LONG>(std::clamp(std::floor((from + to) / 2), 0.0, static_cast<double>(size - 1)));
            hi = lo + 1;
        };
        atLeastOne(box.left, box.right, l, l + w, width);
        atLeastOne(box.top, box.bottom, t, t + h, height);
        return box;
    }

    std::mutex m_mutex;
    Mode m_mode = Mode::None;
    Area m_area = {};
};

// ---- scale --------------------------------------------------------------------------------------

// Resamples a line of n values to m: area average when shrinking, linear interpolation between
// pixel centres when enlarging. `stride` steps through the values of one line.
void ResampleLine(const double* in, size_t n, size_t inStride, double* out, size_t m, size_t outStride)
{
    if (m == n) {
        for (size_t i = 0; i < n; ++i)
            out[i * outStride] = in[i * inStride];
        return;
    }
    const double ratio = static_cast<double>(n) / static_cast<double>(m);
    if (m < n) {
        for (size_t j = 0; j < m; ++j) {
            const double from = j * ratio, to = (j + 1) * ratio;
            double sum = 0;
            for (size_t i = static_cast<size_t>(from); i < n && static_cast<double>(i) < to; ++i) {
                const double lo = std::max(from, static_cast<double>(i));
                const double hi = std::min(to, static_cast<double>(i + 1));
                sum += in[i * inStride] * (hi - lo);
            }
            out[j * outStride] = sum / ratio;
        }
        return;
    }
    for (size_t j = 0; j < m; ++j) {
        double x = (j + 0.5) * ratio - 0.5;
        x = std::clamp(x, 0.0, static_cast<double>(n - 1));
        const size_t i = std::min(static_cast<size_t>(x), n - 1);
        const double f = x - static_cast<double>(i);
        const double next = i + 1 < n ? in[(i + 1) * inStride] : in[i * inStride];
        out[j * outStride] = in[i * inStride] * (1 - f) + next * f;
    }
}

class ScaleFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Strainex::IScaleFilter, &__uuidof(Strainex::IScaleFilter), &Strainex::LIBID_Strainex, 1, 0>,
      public RefusalEvents,
      public FilterCore {
public:
    BEGIN_COM_MAP(ScaleFilter)
        COM_INTERFACE_ENTRY(Strainex::IScaleFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()
    // Each frame is transformed alone: linked late, the filter takes its source's current frame.
    bool TakesCurrentFrameOnLink() const override { return true; }

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT put_Size(QyrComTypesLib::ISize2DInt* size) override
    {
        if (!size)
            return PipelineError(E_POINTER, L"null ISize2DInt");
        LONG w = 0, h = 0;
        size->get_Width(&w);
        size->get_Height(&h);
        if (w < 0 || h < 0 || (w == 0) != (h == 0) || w > 65536 || h > 65536)
            return PipelineError(E_INVALIDARG, L"The size must be 0 × 0 (no scaling) or positive, at most 65536.");
        std::lock_guard lock(m_mutex);
        Change(std::tie(m_width, m_height), std::tuple(w, h));
        return S_OK;
    }
    HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) override
    {
        if (!size)
            return E_POINTER;
        *size = nullptr;
        HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                                      reinterpret_cast<void**>(size));
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        (*size)->put_Width(m_width);
        (*size)->put_Height(m_height);
        return S_OK;
    }
    HRESULT Flush() override { return FlushFilter(); }

protected:
    void Process(const Packet& packet) override
    {
        if (packet.partial)
            return;
        LONG w, h;
        {
            std::lock_guard lock(m_mutex);
            w = m_width;
            h = m_height;
        }
        Pixelbank::IRawImage2* image = packet.core().image;
        if (w == 0 || !image) {
            Emit(packet);
            return;
        }
        PixelView in;
        std::wstring why;
        if (FAILED(OpenComponents(image, in, &why))) {
            // A pixel type without components to average or interpolate: not passed on.
            Refuse(packet, L"The frame cannot be scaled to " + std::to_wstring(w) + L" x " + std::to_wstring(h) + L". " + why);
            return;
        }
        const size_t W = static_cast<size_t>(in.layout.width), H = static_cast<size_t>(in.layout.height);
        ATL::CComPtr<Pixelbank::IRawImage2> scaled;
        PixelView out;
        if (FAILED(NewImageLike(in, w, h, &scaled, out))) {
            Refuse(packet, L"The scale could not make an image of " + std::to_wstring(w) + L" x " + std::to_wstring(h) + L".");
            return;
        }
        for (int k = 0; k < in.components; ++k) {
            const std::vector<double> source = ReadAll(in, k);
            std::vector<double> rows(static_cast<size_t>(w) * H);
            for (size_t y = 0; y < H; ++y)
                ResampleLine(&source[y * W], W, 1, &rows[y * static_cast<size_t>(w)], static_cast<size_t>(w), 1);
            std::vector<double> result(static_cast<size_t>(w) * static_cast<size_t>(h));
            for (size_t x = 0; x < static_cast<size_t>(w); ++x)
                ResampleLine(&rows[x], H, static_cast<size_t>(w), &result[x], static_cast<size_t>(h), static_cast<size_t>(w));
            WriteAll(out, result, k);
        }
        auto metadata = geometry::AdjustedMetadata(geometry::MetadataOf(packet), static_cast<double>(W) / w,
                                                   static_cast<double>(H) / h, 0, 0);
        Emit(DerivedPacket(packet, scaled, metadata));
    }
    void TellRefusal(LONG frameNumber, const std::wstring& reason) override { FireRefusal(frameNumber, reason); }

private:
    std::mutex m_mutex;
    LONG m_width = 0;
    LONG m_height = 0;
};

// ---- rotation -----------------------------------------------------------------------------------

// How a frame is turned: its output size, and for each output pixel the source point it shows.
// Pixels are turned as they are (the pixel grid turned) when they are square, uncalibrated, or the
// turn is a quarter turn (or several); pixels that are not square turned by any other angle would
// come out as a sheared grid with no size of their own, so the frame is then resampled in the
// specimen's coordinates into square pixels of the smaller side, and the size is said in the
// metadata.
struct TurnPlan {
    LONG width = 0, height = 0;    // output
    double angle = 0;
    double scaleX = 1, scaleY = 1;   // source pixels per output pixel along the source's axes
    bool resampled = false;
    bool calibrated = false;
    geometry::PixelGeometry geometry;   // of the output (valid when calibrated)
};

TurnPlan PlanTurn(LONG width, LONG height, double angle, LONG mode, MetadataLib::IMetadata* metadata)
{
    namespace units = Qyr::Imaging::PixelUnits;
    TurnPlan plan;
    plan.angle = angle;
    geometry::PixelGeometry in;
    ATL::CComPtr<MetadataLib::IBinaryResult> binary;
    if (metadata && SUCCEEDED(metadata->get_BinaryResult(&binary)) && binary)
        in = geometry::ReadGeometry(binary);
    // The two sides compared in one unit.
    const auto factors = units::CommonFactors(units::Parse(in.unitX), units::Parse(in.unitY), in.unitX == in.unitY);
    const bool comparable = factors.has_value();
    const double fx = comparable ? factors->first : 1.0, fy = comparable ? factors->second : 1.0;
    plan.calibrated = in.hasSize && in.width > 0 && in.height > 0 && std::isfinite(in.width) && std::isfinite(in.height) &&
                      comparable;
    // The pixel's sides in one unit; an uncalibrated frame turns its pixel grid.
    const double sideX = plan.calibrated ? in.width * fx : 1.0, sideY = plan.calibrated ? in.height * fy : 1.0;
    const units::TurnedFrame frame = units::TurnFrame(width, height, sideX, sideY, angle, mode);
    plan.width = frame.width;
    plan.height = frame.height;
    plan.scaleX = frame.scaleX;
    plan.scaleY = frame.scaleY;
    plan.resampled = frame.resampled;
    geometry::PixelGeometry& out = plan.geometry;
    out = in;
    if (plan.calibrated) {
        if (frame.resampled) {
            // Square pixels of the smaller side, in that side's own unit.
            const bool xSmaller = sideX <= sideY;
            out.width = out.height = xSmaller ? in.width : in.height;
            out.unitX = out.unitY = xSmaller ? in.unitX : in.unitY;
        } else if (frame.swapped) {
            std::swap(out.width, out.height);
            std::swap(out.unitX, out.unitY);
        }
        out.writeUnits = out.unitX != in.unitX || out.unitY != in.unitY;
    }
    if (plan.calibrated && in.hasOffset) {
        // The corner in the common unit, then in the output's units.
        const auto outFactors = units::CommonFactors(units::Parse(out.unitX), units::Parse(out.unitY), out.unitX == out.unitY);
        const double fxOut = outFactors ? outFactors->first : 1.0, fyOut = outFactors ? outFactors->second : 1.0;
        const auto corner = units::TurnedCorner(in.x * fx, in.y * fy, width, height, sideX, sideY, frame.width, frame.height,
                                                frame.pixelWidth, frame.pixelHeight);
        out.x = corner.first / fxOut;
        out.y = corner.second / fyOut;
    }
    return plan;
}

double SnapToPixel(double v)
{
    const double r = std::nearbyint(v);
    return std::fabs(v - r) < 1e-9 ? r : v;
}

class RotationFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Strainex::IRotationFilter, &__uuidof(Strainex::IRotationFilter), &Strainex::LIBID_Strainex, 1, 0>,
      public RefusalEvents,
      public FilterCore {
public:
    BEGIN_COM_MAP(RotationFilter)
        COM_INTERFACE_ENTRY(Strainex::IRotationFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()
    // Each frame is transformed alone: linked late, the filter takes its source's current frame.
    bool TakesCurrentFrameOnLink() const override { return true; }

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutput(output); }
    HRESULT put_Interpolate(LONG on) override
    {
        if (on != 0 && on != 1)
            return PipelineError(E_INVALIDARG, L"Interpolation is 0 (nearest pixel) or 1 (bilinear).");
        m_interpolate = on;
        return S_OK;
    }
    HRESULT get_Interpolate(LONG* on) override
    {
        return ReadProperty(on, m_interpolate);
    }
    HRESULT get_Angle(double* radians) override
    {
        return ReadProperty(radians, m_angle);
    }
    HRESULT put_Angle(double radians) override
    {
        if (!std::isfinite(radians))
            return PipelineError(E_INVALIDARG, L"The angle must be a finite number of radians.");
        m_angle = radians;
        return S_OK;
    }
    HRESULT put_CropMode(LONG mode) override
    {
        if (mode < 0 || mode > 2)
            return PipelineError(E_INVALIDARG, L"The crop mode is 0, 1 or 2.");
        m_cropMode = mode;
        return S_OK;
    }
    HRESULT get_CropMode(LONG* mode) override
    {
        return ReadProperty(mode, m_cropMode);
    }
    HRESULT Flush() override { return FlushFilter(); }

protected:
    void Process(const Packet& packet) override
    {
        if (packet.partial)
            return;
        Pixelbank::IRawImage2* image = packet.core().image;
        const double angle = m_angle;
        if (!image || angle == 0) {
            // Not turned (every crop mode frames an unturned image as it is): the frame passes
            // as it came, whatever its pixels.
            Emit(packet);
            return;
        }
        PixelView in;
        std::wstring why;
        if (FAILED(OpenPixelBytes(image, in, &why))) {
            Refuse(packet, L"The frame cannot be turned. " + why);
            return;
        }
        const bool bilinear = m_interpolate == 1;
        const auto received = geometry::MetadataOf(packet);
        const TurnPlan plan = PlanTurn(in.layout.width, in.layout.height, angle, m_cropMode, received);
        const LONG ow = plan.width, oh = plan.height;
        ATL::CComPtr<Pixelbank::IRawImage2> turned;
        PixelView out;
        if (FAILED(NewImageLike(in, ow, oh, &turned, out))) {
            Refuse(packet, L"The turn could not make an image of " + std::to_wstring(ow) + L" x " + std::to_wstring(oh) + L".");
            return;
        }
        const LONG w = in.layout.width, h = in.layout.height;
        const double c = std::cos(angle), s = std::sin(angle);
        const double icx = (w - 1) / 2.0, icy = (h - 1) / 2.0;
        const double ocx = (ow - 1) / 2.0, ocy = (oh - 1) / 2.0;
        for (LONG y = 0; y < oh; ++y)
            for (LONG x = 0; x < ow; ++x) {
                // Output pixel (x, y) shows the source point turned onto it: the content turns
                // counter-clockwise on screen (y down), so the source point is the output point
                // turned clockwise, in the source's pixels.
                const double dx = x - ocx, dy = y - ocy;
                const double sx = SnapToPixel((c * dx - s * dy) * plan.scaleX + icx);
                const double sy = SnapToPixel((s * dx + c * dy) * plan.scaleY + icy);
                if (sx < -0.5 || sy < -0.5 || sx > w - 0.5 || sy > h - 0.5)
                    continue;   // outside the source: 0
                if (!bilinear || (sx == std::floor(sx) && sy == std::floor(sy))) {
                    // A whole source pixel (the nearest, or the one the point falls on), whatever
                    // its pixels hold.
                    CopyPixel(in, std::clamp<LONG>(std::lround(sx), 0, w - 1), std::clamp<LONG>(std::lround(sy), 0, h - 1), out, x, y);
                    continue;
                }
                if (!in.numeric()) {
                    wchar_t radians[32];
                    std::swprintf(radians, 32, L"%g", angle);
                    Refuse(packet, L"The turn by " + std::wstring(radians) + L" rad cannot interpolate " +
                                       DescribePixels(in.layout.encoding, in.layout.bitsPerPixel) +
                                       L": the number format of their two components is not known here. Quarter and half "
                                       L"turns of square pixels, and turns to the nearest pixel, move such pixels whole.");
                    return;
                }
                for (int k = 0; k < in.components; ++k)
                    WritePixel(out, x, y, Sample(in, sx, sy, k), k);
            }
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        if (plan.calibrated)
            metadata = geometry::WithGeometry(received, plan.geometry);
        Emit(DerivedPacket(packet, turned, metadata));
    }
    void TellRefusal(LONG frameNumber, const std::wstring& reason) override { FireRefusal(frameNumber, reason); }

private:
    // Bilinear at a point inside the source (within half a pixel of its outer pixels' centres,
    // where the outer pixels' values hold).
    static double Sample(const PixelView& in, double x, double y, int k)
    {
        const LONG w = in.layout.width, h = in.layout.height;
        x = std::clamp(x, 0.0, w - 1.0);
        y = std::clamp(y, 0.0, h - 1.0);
        const LONG x0 = static_cast<LONG>(x), y0 = static_cast<LONG>(y);
        const LONG x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const double fx = x - x0, fy = y - y0;
        const double top = ReadPixel(in, x0, y0, k) * (1 - fx) + (fx > 0 ? ReadPixel(in, x1, y0, k) * fx : 0);
        const double bottom =
            fy > 0 ? ReadPixel(in, x0, y1, k) * (1 - fx) + (fx > 0 ? ReadPixel(in, x1, y1, k) * fx : 0) : 0;
        return top * (1 - fy) + bottom * fy;
    }

    Setting<double> m_angle{*this, 0};
    Setting<LONG> m_cropMode{*this, 0};
    Setting<LONG> m_interpolate{*this, 1};
};

namespace {
struct GeometryClasses {
    GeometryClasses()
    {
        RegisterPipelineClass(Strainex::CLSID_CutFilter, &CreatePipelineObject<CutFilter>);
        RegisterPipelineClass(Strainex::CLSID_ScaleFilter, &CreatePipelineObject<ScaleFilter>);
        RegisterPipelineClass(Strainex::CLSID_RotationFilter, &CreatePipelineObject<RotationFilter>);
    }
} geometryClasses;
} // namespace

} // namespace PipelineStandIn::detail
