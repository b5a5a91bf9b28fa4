// The filters that combine inputs: image arithmetic (images or profiles), the image sum, DPC and
// the surface reconstruction (iDPC, dDPC).
#include "NumericFilterCore.h"
#include "PixelAccess.h"

#include "motifset/Motifset.h"
#include "strainex/NumericFilters.h"

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace PipelineStandIn::detail::numeric {

namespace combining {

// The samples of a pattern buffer as long doubles, which hold every sample kind exactly (kind 0
// signed, 1 unsigned, 2 floating point); `wide` is set when a float would not hold them (integers
// of 32 bits and more, 64-bit floats).
bool ReadSamples(Motifset::IRawPatternAcquisitionBuffer* buffer, std::vector<long double>& out, bool& wide)
{
    void* samples = nullptr;
    LONG count = 0, kind = -1, bits = 0;
    if (!buffer || FAILED(buffer->GetSamples(&samples)) || FAILED(buffer->get_SampleCount(&count)) ||
        FAILED(buffer->get_SampleKind(&kind)) || FAILED(buffer->get_BitsPerSample(&bits)) || (!samples && count > 0))
        return false;
    out.resize(static_cast<size_t>(count));
    const BYTE* p = static_cast<const BYTE*>(samples);
    for (LONG i = 0; i < count; ++i) {
        auto load = [&](auto type) {
            decltype(type) v;
            std::memcpy(&v, p + static_cast<size_t>(i) * sizeof v, sizeof v);
            return static_cast<long double>(v);
        };
        long double v = 0;
        if (kind == 2 && bits == 32) v = load(float{});
        else if (kind == 2 && bits == 64) v = load(double{});
        else if (kind == 0 && bits == 8) v = load(int8_t{});
        else if (kind == 0 && bits == 16) v = load(int16_t{});
        else if (kind == 0 && bits == 32) v = load(int32_t{});
        else if (kind == 0 && bits == 64) v = load(int64_t{});
        else if (kind == 1 && bits == 8) v = load(uint8_t{});
        else if (kind == 1 && bits == 16) v = load(uint16_t{});
        else if (kind == 1 && bits == 32) v = load(uint32_t{});
        else if (kind == 1 && bits == 64) v = load(uint64_t{});
        else return false;
        out[static_cast<size_t>(i)] = v;
    }
    if (bits >= 32 && !(kind == 2 && bits == 32))
        wide = true;
    return true;
}

// Whether pixels of the kind hold values a float does not (integers of 32 bits and more, 64-bit
// floats): the arithmetic on them computes and delivers 64-bit floats.
bool Wide(ScalarKind kind)
{
    return kind == ScalarKind::U32 || kind == ScalarKind::I32 || kind == ScalarKind::U64 || kind == ScalarKind::I64 ||
           kind == ScalarKind::F64;
}

// The bits of magnitude an integer operand may have (0 for a float): pixels of their type, a
// scalar of its whole value.
int IntegerBits(ScalarKind kind)
{
    switch (kind) {
    case ScalarKind::U8:
    case ScalarKind::I8: return 8;
    case ScalarKind::U16:
    case ScalarKind::I16: return 16;
    case ScalarKind::U32:
    case ScalarKind::I32: return 32;
    case ScalarKind::U64:
    case ScalarKind::I64: return 64;
    default: return 0;
    }
}

int IntegerBits(double scalar)
{
    if (scalar != std::floor(scalar) || std::fabs(scalar) >= 0x1p64)
        return 0;
    return std::max(1, std::ilogb(std::fabs(scalar) + 1.0) + 1);
}

// One row of a scalar image's pixels as E, each exactly where E holds it (doubles hold every
// pixel type but 64-bit integers beyond 2^53, long doubles every one).
template <typename E>
void ReadRow(const PixelView& view, LONG y, LONG width, E* to)
{
    const auto row = [&](auto type) {
        using T = decltype(type);
        for (LONG x = 0; x < width; ++x) {
            T v;
            std::memcpy(&v, view.at(x, y), sizeof v);
            to[x] = static_cast<E>(v);
        }
    };
    switch (view.kind) {
    case ScalarKind::U8: return row(uint8_t{});
    case ScalarKind::U16: return row(uint16_t{});
    case ScalarKind::U32: return row(uint32_t{});
    case ScalarKind::U64: return row(uint64_t{});
    case ScalarKind::I8: return row(int8_t{});
    case ScalarKind::I16: return row(int16_t{});
    case ScalarKind::I32: return row(int32_t{});
    case ScalarKind::I64: return row(int64_t{});
    case ScalarKind::F32: return row(float{});
    case ScalarKind::F64: return row(double{});
    default:
        for (LONG x = 0; x < width; ++x)
            to[x] = static_cast<E>(ReadPixel(view, x, y));
    }
}

// The operation's result: 0 add, 1 subtract, 2 multiply, 3 divide (a zero divisor gives 0).
template <typename E>
inline E Apply(LONG operation, E a, E b)
{
    switch (operation) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    default: return b != 0 ? a / b : E(0);
    }
}

// The operation on images of which one may be missing (the scalar stands for it), in E, into a
// packed image of 64-bit floats (`out`, rows `outStride` bytes apart).
template <typename E>
void CombineWide(LONG operation, const PixelView* a, const PixelView* b, E scalar, LONG width, LONG height, BYTE* out,
                 LONG outStride)
{
    ForRowBands(height, 4.0 * width, [&](int firstRow, int lastRow) {
        std::vector<E> x(static_cast<size_t>(width), scalar), y(static_cast<size_t>(width), scalar);
        for (int row = firstRow; row < lastRow; ++row) {
            if (a)
                ReadRow<E>(*a, row, width, x.data());
            if (b)
                ReadRow<E>(*b, row, width, y.data());
            double* to = reinterpret_cast<double*>(out + static_cast<std::ptrdiff_t>(row) * outStride);
            for (LONG i = 0; i < width; ++i)
                to[i] = static_cast<double>(Apply<E>(operation, x[static_cast<size_t>(i)], y[static_cast<size_t>(i)]));
        }
    });
}

ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> PatternOf(const Packet* packet)
{
    if (!packet)
        return nullptr;
    std::lock_guard lock(packet->core().mutex);
    if (!packet->core().pattern)
        return nullptr;
    ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(packet->core().patternData);
    return ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer>(buffer.p);
}

// A new float pattern frame with the definition of `like`, numbered and stamped as `from`: of
// 64-bit floats when `wide`, else of 32-bit ones.
bool MakePatternPacket(const Packet& from, Motifset::IRawPatternAcquisitionBuffer* like, const std::vector<long double>& values,
                       bool wide, Packet& out)
{
    ATL::CComPtr<Motifset::IPatternDefinition> definition;
    ATL::CComPtr<Motifset::IPatternFactory> factory;
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    void* samples = nullptr;
    LONG count = 0;
    if (FAILED(like->get_Definition(&definition)) ||
        FAILED(CoCreateInstance(Motifset::CLSID_PatternFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Motifset::IPatternFactory),
                                reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateBuffer(2, wide ? 64 : 32, definition, &buffer)) || FAILED(buffer->get_SampleCount(&count)) ||
        count != static_cast<LONG>(values.size()) || FAILED(buffer->GetSamples(&samples)))
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (wide) {
            const double v = static_cast<double>(values[i]);
            std::memcpy(static_cast<BYTE*>(samples) + i * sizeof v, &v, sizeof v);
        } else {
            const float v = static_cast<float>(values[i]);
            std::memcpy(static_cast<BYTE*>(samples) + i * sizeof v, &v, sizeof v);
        }
    }
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    if (SUCCEEDED(like->get_Metadata(&metadata)) && metadata)
        buffer->put_Metadata(metadata);
    out = PatternPacketWith(from, buffer, count);
    return true;
}

// (x, y) rotated by the angle: the detector's components in the image's frame.
inline void Rotate(float angle, WorkVector<float>& x, WorkVector<float>& y)
{
    const float c = std::cos(angle), s = std::sin(angle);
    for (size_t i = 0; i < x.size(); ++i) {
        const float a = x[i], b = y[i];
        x[i] = a * c - b * s;
        y[i] = a * s + b * c;
    }
}

// The size of an image in a reason: "W x H".
std::wstring SizeText(LONG width, LONG height)
{
    return std::to_wstring(width) + L" x " + std::to_wstring(height);
}

} // namespace combining

// The two-input filter of interface Itf: its pins at 7, its output at 8; frames it cannot combine
// are refused with their reason on its refusal events.
template <typename Itf>
class PairingFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                      public ATL::IDispatchImpl<Itf, &__uuidof(Itf), &Strainex::LIBID_Strainex, 1, 0>,
                      public RefusalEvents,
                      public PairingCore {
public:
    HRESULT FinalConstruct() { return PairingConstruct(); }
    void FinalRelease() { PairingRelease(); }

    HRESULT get_Inputs(Flumen::IPipelinePins** pins) override { return GetInputs(pins); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override { return GetOutputEnd(output); }
    HRESULT Flush() override { return FlushPairing(); }

protected:
    void TellRefusal(LONG frameNumber, const std::wstring& reason) override { FireRefusal(frameNumber, reason); }
};

// ---- image arithmetic ---------------------------------------------------------------------------

class ImageArithmeticFilter : public PairingFilter<Strainex::IImageArithmeticFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(ImageArithmeticFilter, Strainex::IImageArithmeticFilter)

    HRESULT get_Enabled(VARIANT_BOOL* enabled) override { return PutBool(enabled, m_enabled.load()); }
    HRESULT put_Enabled(VARIANT_BOOL enabled) override
    {
        m_enabled = enabled != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Operation(LONG* code) override
    {
        return ReadProperty(code, m_operation);
    }
    HRESULT put_Operation(LONG code) override
    {
        if (code < 0 || code > 3)
            return PipelineError(E_INVALIDARG, L"The operation is 0 (add), 1 (subtract), 2 (multiply) or 3 (divide).");
        m_operation = code;
        return S_OK;
    }
    HRESULT SetScalar(double value, LONG operand) override
    {
        if (operand < -1 || operand > 1)
            return PipelineError(E_INVALIDARG, L"The scalar replaces operand 0 or 1; -1 removes it.");
        if (operand >= 0 && !std::isfinite(value))
            return PipelineError(E_INVALIDARG, L"The scalar must be a number.");
        std::lock_guard lock(m_mutex);
        // Without a scalar (operand -1) its value is not used: changing it alone changes nothing.
        const bool changed = operand != m_scalarOperand || (operand >= 0 && value != m_scalar);
        m_scalar = value;
        m_scalarOperand = operand;
        if (changed)
            SettingsChanged();
        return S_OK;
    }

protected:
    LONG ScalarOperand() override
    {
        std::lock_guard lock(m_mutex);
        return m_scalarOperand;
    }
    bool Bypass(LONG pin, const Packet& packet) override
    {
        if (m_enabled.load())
            return false;
        if (pin == 0)
            Emit(packet);   // disabled: input 0 passes unchanged, input 1 is not used
        return true;
    }
    void ComputePair(const Packet& current, const Packet* first, const Packet* second) override
    {
        double scalar;
        {
            std::lock_guard lock(m_mutex);
            scalar = m_scalar;
        }
        const LONG operation = m_operation;
        auto combine = [operation](float a, float b) -> float {
            switch (operation) {
            case 0: return a + b;
            case 1: return a - b;
            case 2: return a * b;
            default: return b != 0 ? a / b : 0.0f;   // a zero divisor gives 0
            }
        };
        const Packet* any = first ? first : second;
        auto pattern = combining::PatternOf(any);
        if (first && second && !pattern != !combining::PatternOf(second)) {
            Refuse(current, L"The arithmetic combines two profiles or two images, not a profile and an image.");
            return;
        }
        // Operands a float holds (pixels and samples of up to 16-bit integers and 32-bit floats, a
        // scalar that is a float) are combined in floats into floats; any other makes the result
        // 64-bit floats, computed in doubles (in long doubles for 64-bit integers), so that every
        // digit of the operands takes part.
        const bool scalarUsed = !first || !second;
        const bool wideScalar = scalarUsed && static_cast<double>(static_cast<float>(scalar)) != scalar;
        if (pattern) {
            std::vector<long double> a, b;
            bool wide = wideScalar;
            const wchar_t* unreadable = L"The arithmetic cannot read the samples of the profile (their kind or size is not known).";
            if (!first || !second) {
                if (!combining::ReadSamples(pattern, first ? a : b, wide)) {
                    Refuse(current, unreadable);
                    return;
                }
                (first ? b : a).assign((first ? a : b).size(), static_cast<long double>(scalar));
            } else {
                auto other = combining::PatternOf(second);
                if (!combining::ReadSamples(pattern, a, wide) || !combining::ReadSamples(other, b, wide)) {
                    Refuse(current, unreadable);
                    return;
                }
                if (a.size() != b.size()) {
                    Refuse(current, L"The arithmetic combines profiles of one length; these have " + std::to_wstring(a.size()) +
                                        L" and " + std::to_wstring(b.size()) + L" samples.");
                    return;
                }
            }
            for (size_t i = 0; i < a.size(); ++i)
                a[i] = wide ? combining::Apply<long double>(operation, a[i], b[i])
                            : combine(static_cast<float>(a[i]), static_cast<float>(b[i]));
            Packet out;
            if (combining::MakePatternPacket(current, pattern, a, wide, out))
                Emit(out);
            return;
        }
        PixelView va, vb;
        std::wstring why;
        if ((first && FAILED(OpenPixels(ImageOf(*first), va, &why))) || (second && FAILED(OpenPixels(ImageOf(*second), vb, &why)))) {
            Refuse(current, L"The arithmetic combines images of real pixels. " + why);
            return;
        }
        const PixelView& shapeView = first ? va : vb;
        if (first && second && (va.layout.width != vb.layout.width || va.layout.height != vb.layout.height)) {
            Refuse(current, L"The arithmetic combines images of one size; these are " +
                                combining::SizeText(va.layout.width, va.layout.height) + L" and " +
                                combining::SizeText(vb.layout.width, vb.layout.height) + L" pixels.");
            return;
        }
        // A product of integers that may need more than a float's 24 bits (16-bit pixels times
        // 16-bit pixels) is wide too.
        const int bitsA = first ? combining::IntegerBits(va.kind) : combining::IntegerBits(scalar);
        const int bitsB = second ? combining::IntegerBits(vb.kind) : combining::IntegerBits(scalar);
        const bool wideProduct = operation == 2 && bitsA > 0 && bitsB > 0 && bitsA + bitsB > 24;
        if (wideScalar || wideProduct || (first && combining::Wide(va.kind)) || (second && combining::Wide(vb.kind))) {
            const LONG width = shapeView.layout.width, height = shapeView.layout.height;
            ATL::CComPtr<Pixelbank::IRawImage2> raw;
            PixelbankStandIn::RawImageLayout layout;
            BYTE* base = nullptr;
            if (FAILED(PixelbankStandIn::CreatePackedImageToFill(width, height, 64, 2, &raw)) ||
                FAILED(PixelbankStandIn::ReadLayout(raw, layout, &base)) || !base) {
                Refuse(current, L"The arithmetic could not make an image of " + combining::SizeText(width, height) + L" pixels.");
                return;
            }
            const bool integers64 = (first && (va.kind == ScalarKind::I64 || va.kind == ScalarKind::U64)) ||
                                    (second && (vb.kind == ScalarKind::I64 || vb.kind == ScalarKind::U64));
            const PixelView* pa = first ? &va : nullptr;
            const PixelView* pb = second ? &vb : nullptr;
            if (integers64)
                combining::CombineWide<long double>(operation, pa, pb, static_cast<long double>(scalar), width, height,
                                                    base + layout.dataOffset, layout.rowStride);
            else
                combining::CombineWide<double>(operation, pa, pb, scalar, width, height, base + layout.dataOffset,
                                               layout.rowStride);
            Emit(PacketWith(current, raw, MetadataOfPacket(*any)));
            return;
        }
        FloatPixels a, b;
        if ((first && FAILED(ViewReal(ImageOf(*first), a, &why))) || (second && FAILED(ViewReal(ImageOf(*second), b, &why)))) {
            Refuse(current, L"The arithmetic combines images of real pixels. " + why);
            return;
        }
        const FloatPixels& shape = first ? a : b;
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        float* out = nullptr;
        if (FAILED(NewRealImage(shape.width, shape.height, &raw, &out))) {
            Refuse(current, L"The arithmetic could not make an image of " + combining::SizeText(shape.width, shape.height) +
                                L" pixels.");
            return;
        }
        const size_t count = static_cast<size_t>(shape.width) * shape.height;
        const float s = static_cast<float>(scalar);
        auto run = [&](auto op) {
            if (first && second)
                for (size_t i = 0; i < count; ++i)
                    out[i] = op(a.data[i], b.data[i]);
            else if (first)
                for (size_t i = 0; i < count; ++i)
                    out[i] = op(a.data[i], s);
            else
                for (size_t i = 0; i < count; ++i)
                    out[i] = op(s, b.data[i]);
        };
        switch (operation) {
        case 0: run([](float x, float y) { return x + y; }); break;
        case 1: run([](float x, float y) { return x - y; }); break;
        case 2: run([](float x, float y) { return x * y; }); break;
        default: run([](float x, float y) { return y != 0 ? x / y : 0.0f; }); break;   // a zero divisor gives 0
        }
        Emit(PacketWith(current, raw, MetadataOfPacket(*any)));
    }

private:
    Setting<bool> m_enabled{*this, true};
    Setting<LONG> m_operation{*this, 0};
    std::mutex m_mutex;
    double m_scalar = 0;
    LONG m_scalarOperand = -1;
};

// ---- phase contrast -----------------------------------------------------------------------------

// DPC and surface reconstruction: X and Y components on pins 0 and 1, turned by the detector
// rotation angle (radians).
template <typename Itf>
class RotatedComponentsFilter : public PairingFilter<Itf> {
public:
    HRESULT put_Angle(float radians) override
    {
        if (!std::isfinite(radians))
            return PipelineError(E_INVALIDARG, L"The detector rotation angle must be a number (radians).");
        m_angle = radians;
        return S_OK;
    }
    HRESULT get_Angle(float* radians) override
    {
        return ReadProperty(radians, m_angle);
    }

protected:
    // What the filter is, in a reason: "The DPC".
    virtual const wchar_t* Name() const = 0;
    // Both components of one size (at least 2 × 2), rotated; false while one has not come, and,
    // refused with the reason, when they cannot be read or do not fit.
    bool RotatedComponents(const Packet& current, const Packet* first, const Packet* second, RealImage& x, RealImage& y)
    {
        if (!first || !second)
            return false;
        std::wstring why;
        if (FAILED(ReadReal(ImageOf(*first), x, &why)) || FAILED(ReadReal(ImageOf(*second), y, &why))) {
            this->Refuse(current, std::wstring(Name()) + L" takes X and Y components of real pixels. " + why);
            return false;
        }
        if (x.width != y.width || x.height != y.height) {
            this->Refuse(current, std::wstring(Name()) + L" takes X and Y components of one size; these are " +
                                      combining::SizeText(x.width, x.height) + L" and " + combining::SizeText(y.width, y.height) +
                                      L" pixels.");
            return false;
        }
        if (x.width < 2 || x.height < 2) {
            this->Refuse(current, std::wstring(Name()) + L" needs components of 2 x 2 pixels or more; these are " +
                                      combining::SizeText(x.width, x.height) + L".");
            return false;
        }
        combining::Rotate(m_angle.load(), x.pixels, y.pixels);
        return true;
    }

private:
    Setting<float> m_angle{*this, 0};
};

class DpcFilter : public RotatedComponentsFilter<Strainex::IDpcFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(DpcFilter, Strainex::IDpcFilter)

protected:
    const wchar_t* Name() const override { return L"The DPC"; }
    void ComputePair(const Packet& current, const Packet* first, const Packet* second) override
    {
        RealImage x, y;
        if (!RotatedComponents(current, first, second, x, y))
            return;
        ComplexImage out{x.width, x.height, WorkVector<Complex>(x.pixels.size())};
        for (size_t i = 0; i < x.pixels.size(); ++i)
            out.pixels[i] = {x.pixels[i], y.pixels[i]};
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        if (SUCCEEDED(MakeComplex(out, &raw)))
            Emit(PacketWith(current, raw, MetadataOfPacket(*first)));
    }
};

class SurfaceReconstructionFilter : public RotatedComponentsFilter<Strainex::ISurfaceReconstructionFilter> {
public:
    QYR_NUMERIC_FILTER_MAP(SurfaceReconstructionFilter, Strainex::ISurfaceReconstructionFilter)

    HRESULT get_Integrate(VARIANT_BOOL* on) override { return PutBool(on, m_integrate.load()); }
    HRESULT put_Integrate(VARIANT_BOOL on) override
    {
        m_integrate = on != 0;
        return S_OK;
    }

protected:
    const wchar_t* Name() const override { return L"The surface reconstruction"; }
    void ComputePair(const Packet& current, const Packet* first, const Packet* second) override
    {
        RealImage x, y;
        if (!RotatedComponents(current, first, second, x, y))
            return;
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        if (SUCCEEDED(MakeReal(m_integrate.load() ? IntegrateGradient(x, y) : Divergence(x, y), &raw)))
            Emit(PacketWith(current, raw, MetadataOfPacket(*first)));
    }

private:
    Setting<bool> m_integrate{*this, true};
};

// ---- image sum ----------------------------------------------------------------------------------

namespace combining {

// An input of the image sum as it keeps it: floats for pixels a float holds, doubles for the other
// kinds but 64-bit integers, long doubles for those (every value exactly).
struct SumOperand {
    int width = 0;
    int height = 0;
    bool wide = false;
    RealImage floats;
    std::vector<double> doubles;
    std::vector<long double> longs;
};

HRESULT ReadSumOperand(Pixelbank::IRawImage2* image, SumOperand& out, std::wstring* why)
{
    PixelView view;
    HRESULT hr = OpenPixels(image, view, why);
    if (FAILED(hr))
        return hr;
    out.width = view.layout.width;
    out.height = view.layout.height;
    out.wide = Wide(view.kind);
    if (!out.wide)
        return ReadReal(image, out.floats, why);
    const size_t pixels = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    const bool integers64 = view.kind == ScalarKind::I64 || view.kind == ScalarKind::U64;
    if (integers64)
        out.longs.resize(pixels);
    else
        out.doubles.resize(pixels);
    for (int y = 0; y < out.height; ++y) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(out.width);
        if (integers64)
            ReadRow<long double>(view, y, out.width, out.longs.data() + at);
        else
            ReadRow<double>(view, y, out.width, out.doubles.data() + at);
    }
    return S_OK;
}

// Adds an operand into the sum of E.
template <typename E>
void AddInto(std::vector<E>& sum, const SumOperand& operand)
{
    const auto add = [&](const auto* values) {
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += static_cast<E>(values[i]);
    };
    if (!operand.longs.empty())
        add(operand.longs.data());
    else if (!operand.doubles.empty())
        add(operand.doubles.data());
    else
        add(operand.floats.pixels.data());
}

} // namespace combining

// The sum of the latest image of every input pin; images it cannot add are refused with their
// reason on its refusal events.
class ImageSumFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                       public ATL::IDispatchImpl<Strainex::IImageSumFilter, &__uuidof(Strainex::IImageSumFilter), &Strainex::LIBID_Strainex, 1, 0>,
                       public RefusalEvents,
                       protected RefusingCore {
public:
    QYR_NUMERIC_FILTER_MAP(ImageSumFilter, Strainex::IImageSumFilter)

    HRESULT FinalConstruct()
    {
        try {
            m_pins = Qyr::CreateComObjectEx<PipelinePins>();
            m_outputEnd = Qyr::CreateComObjectEx<OutputEnd>();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // No pins at first: callers add as many as they connect.
        // The sum of the latest images: a pin linked late takes its source's current frame.
        return StartQueuedInputs(*m_pins, m_worker, 0, [this](const Packet& packet) { Arrive(packet); }, OnLink::CurrentFrame);
    }
    void FinalRelease()
    {
        if (m_pins)
            m_pins->Close();
        m_worker.Stop();
    }

    HRESULT get_Inputs(Flumen::IPipelinePins** pins) override { return HandOut(static_cast<Flumen::IPipelinePins*>(m_pins.p), pins); }
    HRESULT get_Output(Flumen::IPipelineSource** output) override
    {
        return HandOut(static_cast<Flumen::IPipelineSource*>(m_outputEnd.p), output);
    }
    HRESULT Flush() override
    {
        m_worker.Flush();
        return S_OK;
    }

private:
    bool Linked(LONG index)
    {
        ATL::CComPtr<IDispatch> item;
        if (FAILED(m_pins->get_Item(index, &item)) || !item)
            return false;
        ATL::CComQIPtr<Flumen::IPipelineInput> input(item);
        ATL::CComPtr<Flumen::IPipelineSource> source;
        return input && SUCCEEDED(input->get_Source(&source)) && source;
    }

    void Arrive(const Packet& packet)
    {
        if (packet.partial)
            return;
        const LONG count = m_pins->Count();
        if (static_cast<LONG>(m_latest.size()) != count)
            m_latest.assign(static_cast<size_t>(count), std::nullopt);   // pins were added or removed: start again
        if (packet.pin < 0 || packet.pin >= count)
            return;
        combining::SumOperand image;
        std::wstring why;
        if (FAILED(combining::ReadSumOperand(ImageOf(packet), image, &why))) {
            Refuse(packet, L"The image sum adds images of real pixels. " + why);
            return;
        }
        m_latest[static_cast<size_t>(packet.pin)] = std::move(image);
        // The inputs to add: every connected one must have delivered, all of one size.
        std::vector<const combining::SumOperand*> operands;
        for (LONG i = 0; i < count; ++i) {
            const auto& latest = m_latest[static_cast<size_t>(i)];
            if (!latest) {
                if (Linked(i))
                    return;   // a connected input has not delivered yet
                continue;
            }
            if (!operands.empty() && (latest->width != operands.front()->width || latest->height != operands.front()->height)) {
                // Inputs of different sizes: nothing until they agree.
                Refuse(packet, L"The image sum adds images of one size; these are " +
                                   combining::SizeText(operands.front()->width, operands.front()->height) + L" and " +
                                   combining::SizeText(latest->width, latest->height) + L" pixels.");
                return;
            }
            operands.push_back(&*latest);
        }
        if (operands.empty())
            return;
        // Inputs a float holds are added in floats into floats; any other makes the sum 64-bit
        // floats, added in doubles (long doubles where a 64-bit integer takes part).
        bool wide = false, longs = false;
        for (const auto* operand : operands) {
            wide = wide || operand->wide;
            longs = longs || !operand->longs.empty();
        }
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        const int width = operands.front()->width, height = operands.front()->height;
        if (!wide) {
            RealImage sum = operands.front()->floats;
            for (size_t k = 1; k < operands.size(); ++k)
                for (size_t p = 0; p < sum.pixels.size(); ++p)
                    sum.pixels[p] += operands[k]->floats.pixels[p];
            if (FAILED(MakeReal(sum, &raw)))
                return;
        } else {
            PixelbankStandIn::RawImageLayout layout;
            BYTE* base = nullptr;
            if (FAILED(PixelbankStandIn::CreatePackedImageToFill(width, height, 64, 2, &raw)) ||
                FAILED(PixelbankStandIn::ReadLayout(raw, layout, &base)) || !base)
                return;
            const auto write = [&](const auto& sum) {
                for (int y = 0; y < height; ++y) {
                    double* to = reinterpret_cast<double*>(base + layout.dataOffset + static_cast<std::ptrdiff_t>(y) * layout.rowStride);
                    for (int x = 0; x < width; ++x)
                        to[x] = static_cast<double>(sum[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
                }
            };
            const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
            if (longs) {
                std::vector<long double> sum(pixels, 0.0L);
                for (const auto* operand : operands)
                    combining::AddInto(sum, *operand);
                write(sum);
            } else {
                std::vector<double> sum(pixels, 0.0);
                for (const auto* operand : operands)
                    combining::AddInto(sum, *operand);
                write(sum);
            }
        }
        Passed();
        m_outputEnd->Deliver(PacketWith(packet, raw));
    }

    void TellRefusal(LONG frameNumber, const std::wstring& reason) override { FireRefusal(frameNumber, reason); }

    ATL::CComPtr<Qyr::CComObjectEx<PipelinePins>> m_pins;
    ATL::CComPtr<Qyr::CComObjectEx<OutputEnd>> m_outputEnd;
    FrameWorker m_worker;
    std::vector<std::optional<combining::SumOperand>> m_latest;   // touched on the worker only
};

namespace {
struct CombiningFilterClasses {
    CombiningFilterClasses()
    {
        RegisterPipelineClass(Strainex::CLSID_ImageArithmeticFilter, &CreatePipelineObject<ImageArithmeticFilter>);
        RegisterPipelineClass(Strainex::CLSID_DpcFilter, &CreatePipelineObject<DpcFilter>);
        RegisterPipelineClass(Strainex::CLSID_SurfaceReconstructionFilter, &CreatePipelineObject<SurfaceReconstructionFilter>);
        RegisterPipelineClass(Strainex::CLSID_ImageSumFilter, &CreatePipelineObject<ImageSumFilter>);
    }
} combiningFilterClasses;
} // namespace

} // namespace PipelineStandIn::detail::numeric
