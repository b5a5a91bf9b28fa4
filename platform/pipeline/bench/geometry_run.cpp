// The geometry and Fourier filters' wider run: random frames of every pixel type the raw images'
// table holds (integers of 8 to 64 bits and the 12- and 14-bit depths, floats, complex pixels of
// the encodings 10, 12 and 17, colour pixels), random sizes from 1 x 1 up, through a bilinear turn
// by a random angle in a random crop mode, a quarter or half turn, a turn to the nearest pixel, a
// binning by random whole factors and the FFT. Every result is checked against a truth worked out
// here, not by the filters' code: each numeric component holds a linear function of the position
// (exact under bilinear interpolation and under a block's mean), the FFT against its definition,
// and a whole-pixel move byte for byte. A frame a filter cannot take must be refused with a reason
// that names its pixels. Per pixel type and operation: right (passed and right, or refused and
// said why), wrong (a wrong value, nothing passed without a word, a refusal of pixels the filter
// takes). Not a test: run `platform_pipeline_geometry_run [trials per class, default 40] [seed]`.
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"
#include "pixelbank/Pixelbank.h"
#include "strainex/NumericFilters.h"
#include "strainex/Strainex.h"

#include <atlcom.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace GeometryRun {

template <typename T>
ATL::CComPtr<T> Create(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object));
    return object;
}

// The reasons a filter's refusal events carry.
class Reasons : public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != __uuidof(Strainex::IFrameRefusalEvents))
            return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Arguments arrive last first: the reason is rgvarg[0].
        if (id == 0 && params && params->cArgs == 2 && params->rgvarg[0].vt == VT_BSTR) {
            std::lock_guard lock(m_mutex);
            texts.emplace_back(params->rgvarg[0].bstrVal);
        }
        return S_OK;
    }
    std::vector<std::wstring> Texts()
    {
        std::lock_guard lock(m_mutex);
        return texts;
    }

private:
    std::atomic<ULONG> m_refs{0};
    std::mutex m_mutex;
    std::vector<std::wstring> texts;
};

struct Advised {
    ATL::CComPtr<Reasons> sink{new Reasons};
    ATL::CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    explicit Advised(IUnknown* filter)
    {
        ATL::CComQIPtr<IConnectionPointContainer> container(filter);
        if (container && SUCCEEDED(container->FindConnectionPoint(__uuidof(Strainex::IFrameRefusalEvents), &point)))
            point->Advise(sink, &cookie);
    }
    ~Advised()
    {
        if (cookie)
            point->Unadvise(cookie);
    }
};

// Sends one image through one filter into a snapshot; what came out (null for nothing).
template <typename Filter>
ATL::CComPtr<Pixelbank::IRawImage2> Through(Filter* filter, Pixelbank::IRawImage2* image)
{
    auto input = Create<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto snapshot = Create<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    ATL::CComPtr<Flumen::IPipelineSource> source, output;
    input->get_Output(&source);
    ATL::CComPtr<Flumen::IPipelineInput> in, snap;
    filter->get_Input(&in);
    in->Connect(source);
    filter->get_Output(&output);
    snapshot->get_Input(&snap);
    snap->Connect(output);
    input->SendImage(image);
    filter->Flush();
    snapshot->Flush();
    ATL::CComPtr<Pixelbank::IRawImage2> result;
    snapshot->get_Image(&result);
    in->Disconnect();
    snap->Disconnect();
    return result;
}

enum class Store { U8, U16, U32, U64, I8, I16, I32, I64, F32, F64, Opaque };

struct Kind {
    const char* name;
    LONG encoding, bits;
    int components;
    Store store;
    double lo, hi;          // the component's range the values keep to
    const wchar_t* named;   // what a refusal's reason says of the pixels
    bool numeric() const { return store != Store::Opaque; }
    bool integer() const { return store != Store::F32 && store != Store::F64 && store != Store::Opaque; }
    int componentBytes() const { return (bits + 7) / 8 / components; }
};

const Kind kKinds[] = {
    {"u8", 0, 8, 1, Store::U8, 0, 255, L"unsigned 8-bit"},
    {"u12", 0, 12, 1, Store::U16, 0, 4095, L"unsigned 12-bit"},
    {"u14", 0, 14, 1, Store::U16, 0, 16383, L"unsigned 14-bit"},
    {"u16", 0, 16, 1, Store::U16, 0, 65535, L"unsigned 16-bit"},
    {"u32", 0, 32, 1, Store::U32, 0, 4.0e9, L"unsigned 32-bit"},
    {"u64", 0, 64, 1, Store::U64, 0, 1.0e15, L"unsigned 64-bit"},
    {"i8", 1, 8, 1, Store::I8, -128, 127, L"signed 8-bit"},
    {"i12", 1, 12, 1, Store::I16, -2048, 2047, L"signed 12-bit"},
    {"i16", 1, 16, 1, Store::I16, -32768, 32767, L"signed 16-bit"},
    {"i32", 1, 32, 1, Store::I32, -2.0e9, 2.0e9, L"signed 32-bit"},
    {"i64", 1, 64, 1, Store::I64, -1.0e15, 1.0e15, L"signed 64-bit"},
    {"f32", 2, 32, 1, Store::F32, -100, 100, L"32-bit floats"},
    {"f64", 2, 64, 1, Store::F64, -100, 100, L"64-bit floats"},
    {"c64", 10, 64, 2, Store::F32, -100, 100, L"two 32-bit floats"},
    {"c128", 10, 128, 2, Store::F64, -100, 100, L"two 64-bit floats"},
    {"c12/64", 12, 64, 2, Store::Opaque, 0, 0, L"encoding 12 (64 bits)"},
    {"c17/64", 17, 64, 2, Store::Opaque, 0, 0, L"encoding 17 (64 bits)"},
    {"c12/128", 12, 128, 2, Store::Opaque, 0, 0, L"encoding 12 (128 bits)"},
    {"c17/128", 17, 128, 2, Store::Opaque, 0, 0, L"encoding 17 (128 bits)"},
    {"rgb", 3, 24, 3, Store::U8, 0, 255, L"RGB colour"},
    {"rgba", 4, 32, 4, Store::U8, 0, 255, L"RGBA colour"},
    {"bgr", 5, 24, 3, Store::U8, 0, 255, L"BGR colour"},
    {"bgra", 13, 32, 4, Store::U8, 0, 255, L"BGRA colour"},
};

double Load(Store store, const BYTE* p)
{
    auto as = [p](auto v) {
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    };
    switch (store) {
    case Store::U8: return as(uint8_t{});
    case Store::U16: return as(uint16_t{});
    case Store::U32: return as(uint32_t{});
    case Store::U64: return as(uint64_t{});
    case Store::I8: return as(int8_t{});
    case Store::I16: return as(int16_t{});
    case Store::I32: return as(int32_t{});
    case Store::I64: return as(int64_t{});
    case Store::F32: return as(float{});
    case Store::F64: return as(double{});
    case Store::Opaque: break;
    }
    return 0;
}

void Put(Store store, BYTE* p, double v)
{
    auto as = [p](auto typed) { std::memcpy(p, &typed, sizeof typed); };
    const double r = std::round(v);
    switch (store) {
    case Store::U8: as(static_cast<uint8_t>(r)); break;
    case Store::U16: as(static_cast<uint16_t>(r)); break;
    case Store::U32: as(static_cast<uint32_t>(r)); break;
    case Store::U64: as(static_cast<uint64_t>(r)); break;
    case Store::I8: as(static_cast<int8_t>(r)); break;
    case Store::I16: as(static_cast<int16_t>(r)); break;
    case Store::I32: as(static_cast<int32_t>(r)); break;
    case Store::I64: as(static_cast<int64_t>(r)); break;
    case Store::F32: as(static_cast<float>(v)); break;
    case Store::F64: as(v); break;
    case Store::Opaque: break;
    }
}

struct Layout {
    LONG width = 0, height = 0, encoding = 0, bits = 0;
    BYTE* first = nullptr;
    LONG pixelStride = 0, rowStride = 0;
    const BYTE* at(LONG x, LONG y) const { return first + y * rowStride + x * pixelStride; }
};

Layout LayoutOf(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout l;
    BYTE* base = nullptr;
    PixelbankStandIn::ReadLayout(image, l, &base);
    return {l.width, l.height, l.encoding, l.bitsPerPixel, base + l.dataOffset, l.pixelStride, l.rowStride};
}

// A frame whose component k at (x, y) is a + bx x + by y + k * dk (numeric kinds), kept inside the
// kind's range over the frame; random bytes for an opaque kind.
struct Frame {
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    double a = 0, bx = 0, by = 0, dk = 0;
    double value(double x, double y, int k) const { return a + bx * x + by * y + k * dk; }
};

Frame MakeFrame(const Kind& kind, LONG w, LONG h, std::mt19937& random)
{
    Frame f;
    PixelbankStandIn::CreatePackedImage(w, h, kind.bits, kind.encoding, &f.image);
    const Layout l = LayoutOf(f.image);
    std::uniform_real_distribution<double> unit(0, 1);
    if (kind.numeric()) {
        // The span of the values, a quarter of the range at most, and the slopes that keep them in.
        const double span = (kind.hi - kind.lo) / 4;
        f.bx = (unit(random) - 0.5) * span / std::max<LONG>(w, 1);
        f.by = (unit(random) - 0.5) * span / std::max<LONG>(h, 1);
        f.dk = kind.components > 1 ? span / (2 * kind.components) : 0;
        f.a = kind.lo + (kind.hi - kind.lo) / 2 - span / 2;
    }
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = const_cast<BYTE*>(l.at(x, y));
            for (int k = 0; k < kind.components; ++k) {
                if (kind.numeric())
                    Put(kind.store, p + k * kind.componentBytes(), f.value(x, y, k));
                else
                    for (int b = 0; b < kind.componentBytes(); ++b)
                        p[k * kind.componentBytes() + b] = static_cast<BYTE>(random());
            }
        }
    return f;
}

// A numeric frame's own values (integers as they were stored: rounded).
double Stored(const Kind& kind, const Frame& f, LONG x, LONG y, int k)
{
    return Load(kind.store, LayoutOf(f.image).at(x, y) + k * kind.componentBytes());
}

struct Tally {
    int right = 0, refused = 0, wrong = 0;
    std::string firstWrong;
};

// Refused, and said why, naming the pixels.
bool RefusedNaming(Reasons& reasons, const Kind& kind)
{
    const auto texts = reasons.Texts();
    return texts.size() == 1 && texts[0].find(kind.named) != std::wstring::npos;
}

// A turned frame against the turn's definition: output pixel (x, y) shows the source point
// turned clockwise on screen about the frame's centre (the content turns counter-clockwise), in
// pixels (square pixels, no calibration). `nearest`: the nearest source pixel's bytes.
std::string CheckTurn(const Kind& kind, const Frame& f, LONG w, LONG h, double angle, bool nearest, Pixelbank::IRawImage2* out)
{
    const Layout o = LayoutOf(out), s = LayoutOf(f.image);
    if (o.encoding != kind.encoding || o.bits != kind.bits)
        return "pixel type changed";
    const double c = std::cos(angle), sn = std::sin(angle);
    const double icx = (w - 1) / 2.0, icy = (h - 1) / 2.0, ocx = (o.width - 1) / 2.0, ocy = (o.height - 1) / 2.0;
    const size_t bytes = static_cast<size_t>((kind.bits + 7) / 8);
    const std::vector<BYTE> zero(bytes, 0);
    for (LONG y = 0; y < o.height; ++y)
        for (LONG x = 0; x < o.width; ++x) {
            const double dx = x - ocx, dy = y - ocy;
            double sx = c * dx - sn * dy + icx, sy = sn * dx + c * dy + icy;
            if (std::fabs(sx - std::round(sx)) < 1e-9)
                sx = std::round(sx);
            if (std::fabs(sy - std::round(sy)) < 1e-9)
                sy = std::round(sy);
            if (sx < -0.5 || sy < -0.5 || sx > w - 0.5 || sy > h - 0.5) {
                if (std::memcmp(o.at(x, y), zero.data(), bytes) != 0)
                    return "not 0 outside the source at " + std::to_string(x) + ", " + std::to_string(y);
                continue;
            }
            const bool whole = nearest || (sx == std::floor(sx) && sy == std::floor(sy));
            if (whole) {
                const LONG px = std::clamp<LONG>(std::lround(sx), 0, w - 1), py = std::clamp<LONG>(std::lround(sy), 0, h - 1);
                // A point halfway between two pixels may round either way: either is the nearest.
                if (std::memcmp(o.at(x, y), s.at(px, py), bytes) == 0)
                    continue;
                if (nearest && (std::fabs(std::fabs(sx - std::floor(sx)) - 0.5) < 1e-6 || std::fabs(std::fabs(sy - std::floor(sy)) - 0.5) < 1e-6))
                    continue;
                return "not the source pixel's bytes at " + std::to_string(x) + ", " + std::to_string(y);
            }
            if (!kind.numeric())
                return "interpolated pixels of no number format";
            for (int k = 0; k < kind.components; ++k) {
                const double got = Load(kind.store, o.at(x, y) + k * kind.componentBytes());
                const double truth = f.value(std::clamp(sx, 0.0, w - 1.0), std::clamp(sy, 0.0, h - 1.0), k);
                // Stored integers are rounded, so the source's values are a rounding off the function.
                const double tolerance = kind.integer() ? 1.0 + 1e-9 * std::fabs(truth) : 1e-4 * (1 + std::fabs(truth));
                if (!(std::fabs(got - truth) <= tolerance))
                    return "value " + std::to_string(got) + " for " + std::to_string(truth) + " at " + std::to_string(x) + ", " +
                           std::to_string(y);
            }
        }
    return {};
}

void Note(Tally& t, const std::string& wrong, const std::string& what)
{
    if (wrong.empty()) {
        ++t.right;
        return;
    }
    ++t.wrong;
    if (t.firstWrong.empty())
        t.firstWrong = what + ": " + wrong;
}

// A bilinear turn by the angle in the crop mode: the turned frame against the turn's definition,
// or, for pixels of no number format, a refusal naming them.
void TurnTrial(const Kind& kind, const Frame& f, LONG w, LONG h, double angle, LONG mode, Tally& t, const std::string& what)
{
    auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    rotation->put_Angle(angle);
    rotation->put_CropMode(mode);
    Advised refusals(rotation);
    auto out = Through(rotation.p, f.image);
    const std::string at = what + " by " + std::to_string(angle) + " mode " + std::to_string(mode);
    if (out)
        Note(t, CheckTurn(kind, f, w, h, angle, false, out), at);
    else if (!kind.numeric() && RefusedNaming(*refusals.sink, kind))
        ++t.refused;
    else
        Note(t, "nothing passed", at);
}

int Run(int trials, unsigned seed)
{
    std::mt19937 random(seed);
    const char* ops[] = {"turn", "quarter", "nearest", "binning", "fft"};
    std::map<std::pair<std::string, std::string>, Tally> tallies;
    std::uniform_int_distribution<LONG> size(1, 24);
    std::uniform_real_distribution<double> unit(0, 1);
    long long pixels = 0;
    for (const Kind& kind : kKinds) {
        for (int trial = 0; trial < trials; ++trial) {
            const LONG w = size(random), h = size(random);
            const Frame f = MakeFrame(kind, w, h, random);
            pixels += w * h;
            const std::string what = std::to_string(w) + " x " + std::to_string(h);
            // A bilinear turn by an angle that is no multiple of a quarter turn, in a crop mode.
            double angle = unit(random) * 2 * std::numbers::pi;
            if (std::fabs(std::remainder(angle, std::numbers::pi / 2)) < 1e-3)
                angle += 0.01;
            TurnTrial(kind, f, w, h, angle, static_cast<LONG>(random() % 3), tallies[{kind.name, ops[0]}], what);
            // A quarter, half or three-quarter turn in a crop mode (its grid may fall between whole
            // pixels: odd and even sides in crop mode 0, say).
            TurnTrial(kind, f, w, h, static_cast<double>(1 + random() % 3) * std::numbers::pi / 2, static_cast<LONG>(random() % 3),
                      tallies[{kind.name, ops[1]}], what);
            // A turn to the nearest pixel by any angle: every pixel type.
            {
                const double angle = unit(random) * 2 * std::numbers::pi;
                auto rotation = Create<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
                rotation->put_Angle(angle);
                rotation->put_Interpolate(0);
                auto out = Through(rotation.p, f.image);
                Tally& t = tallies[{kind.name, ops[2]}];
                Note(t, out ? CheckTurn(kind, f, w, h, angle, true, out) : "nothing passed", what + " by " + std::to_string(angle));
            }
            // A binning by whole factors (of the frame's own sides).
            {
                std::vector<LONG> fxs, fys;
                for (LONG d = 1; d <= w; ++d)
                    if (w % d == 0)
                        fxs.push_back(d);
                for (LONG d = 1; d <= h; ++d)
                    if (h % d == 0)
                        fys.push_back(d);
                const LONG fx = fxs[random() % fxs.size()], fy = fys[random() % fys.size()];
                auto scale = Create<Strainex::IScaleFilter>(Strainex::CLSID_ScaleFilter);
                auto target = Create<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
                target->put_Width(w / fx);
                target->put_Height(h / fy);
                scale->put_Size(target);
                Advised refusals(scale);
                auto out = Through(scale.p, f.image);
                Tally& t = tallies[{kind.name, ops[3]}];
                const std::string at = what + " by " + std::to_string(fx) + " x " + std::to_string(fy);
                if (!out) {
                    if (!kind.numeric() && RefusedNaming(*refusals.sink, kind))
                        ++t.refused;
                    else
                        Note(t, "nothing passed", at);
                } else {
                    std::string wrong;
                    const Layout o = LayoutOf(out);
                    if (!kind.numeric() || o.width != w / fx || o.height != h / fy || o.bits != kind.bits)
                        wrong = "a binned frame of another size or type";
                    for (LONG y = 0; wrong.empty() && y < o.height; ++y)
                        for (LONG x = 0; wrong.empty() && x < o.width; ++x)
                            for (int k = 0; wrong.empty() && k < kind.components; ++k) {
                                double mean = 0;
                                for (LONG j = 0; j < fy; ++j)
                                    for (LONG i = 0; i < fx; ++i)
                                        mean += Stored(kind, f, x * fx + i, y * fy + j, k);
                                mean /= static_cast<double>(fx * fy);
                                const double got = Load(kind.store, o.at(x, y) + k * kind.componentBytes());
                                const double tolerance = kind.integer() ? 0.5 + 1e-9 * std::fabs(mean) : 1e-5 * (1 + std::fabs(mean));
                                if (!(std::fabs(got - mean) <= tolerance))
                                    wrong = "mean " + std::to_string(got) + " for " + std::to_string(mean);
                            }
                    Note(t, wrong, at);
                }
            }
            // The FFT: real scalar pixels against the definition; the others refused.
            {
                auto fft = Create<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
                Advised refusals(fft);
                auto out = Through(fft.p, f.image);
                Tally& t = tallies[{kind.name, ops[4]}];
                const bool real = kind.numeric() && kind.components == 1;
                if (!out) {
                    if (!real && RefusedNaming(*refusals.sink, kind))
                        ++t.refused;
                    else
                        Note(t, real ? "nothing passed" : "refused without naming the pixels", what);
                } else if (!real) {
                    Note(t, "a transform of pixels that are not real", what);
                } else {
                    const LONG W = w == 1 ? 1 : w - w % 2, folded = W / 2 + 1;
                    const Layout o = LayoutOf(out);
                    std::string wrong = o.width == folded && o.height == h && o.encoding == 10 ? "" : "a transform of another size";
                    double sum = 0;
                    for (LONG y = 0; y < h; ++y)
                        for (LONG x = 0; x < W; ++x)
                            sum += std::fabs(Stored(kind, f, x, y, 0));
                    for (LONG ky = 0; wrong.empty() && ky < h; ++ky)
                        for (LONG kx = 0; wrong.empty() && kx < folded; ++kx) {
                            std::complex<double> truth = 0;
                            for (LONG y = 0; y < h; ++y)
                                for (LONG x = 0; x < W; ++x)
                                    truth += Stored(kind, f, x, y, 0) *
                                             std::polar(1.0, -2 * std::numbers::pi * (double(kx) * x / W + double(ky) * y / h));
                            float v[2];
                            std::memcpy(v, o.at(kx, ky), 8);
                            if (!(std::abs(std::complex<double>(v[0], v[1]) - truth) <= 1e-6 * sum + 1e-9))
                                wrong = "element " + std::to_string(kx) + ", " + std::to_string(ky);
                        }
                    Note(t, wrong, what);
                }
            }
        }
    }
    std::printf("%d frames of each of %zu pixel types (%lld pixels), seed %u: right / refused with the reason / wrong\n", trials,
                std::size(kKinds), pixels, seed);
    std::printf("%-9s", "");
    for (const char* op : ops)
        std::printf(" %16s", op);
    std::printf("\n");
    int wrong = 0;
    for (const Kind& kind : kKinds) {
        std::printf("%-9s", kind.name);
        for (const char* op : ops) {
            const Tally& t = tallies[{kind.name, op}];
            std::printf(" %6d/%4d/%4d", t.right, t.refused, t.wrong);
            wrong += t.wrong;
        }
        std::printf("\n");
    }
    for (const auto& [key, t] : tallies)
        if (!t.firstWrong.empty())
            std::printf("first wrong, %s %s: %s\n", key.first.c_str(), key.second.c_str(), t.firstWrong.c_str());
    std::printf("wrong in all: %d\n", wrong);
    return wrong == 0 ? 0 : 1;
}

} // namespace GeometryRun

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int trials = argc > 1 ? std::atoi(argv[1]) : 40;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 169u;
    const int result = GeometryRun::Run(trials, seed);
    CoUninitialize();
    return result;
}
