// The arithmetic of the numerical filters. Transforms go through OpenCV's dft; everything else
// runs over contiguous float rows so that the compiler can vectorise the inner loops.
#include "NumericKernels.h"

#include "PipelineRuntime.h"
#include "PixelAccess.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace PipelineStandIn::detail::numeric {

// ---- raw images ---------------------------------------------------------------------------------

HRESULT ReadReal(Pixelbank::IRawImage2* image, RealImage& out)
{
    PixelView view;
    HRESULT hr = OpenPixels(image, view);
    if (FAILED(hr))
        return hr;
    out.width = view.layout.width;
    out.height = view.layout.height;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        float* to = out.row(y);
        if (view.kind == ScalarKind::F32 && view.layout.pixelStride == 4) {
            std::memcpy(to, view.at(0, y), static_cast<size_t>(out.width) * sizeof(float));
            continue;
        }
        for (int x = 0; x < out.width; ++x)
            to[x] = static_cast<float>(ReadPixel(view, x, y));
    }
    return S_OK;
}

HRESULT ViewReal(Pixelbank::IRawImage2* image, FloatPixels& out)
{
    PixelView view;
    HRESULT hr = OpenPixels(image, view);
    if (FAILED(hr))
        return hr;
    out.width = view.layout.width;
    out.height = view.layout.height;
    if (view.kind == ScalarKind::F32 && view.layout.pixelStride == 4 && view.layout.rowStride == 4LL * out.width) {
        out.data = reinterpret_cast<const float*>(view.pixels);
        return S_OK;
    }
    RealImage copy;
    hr = ReadReal(image, copy);
    if (FAILED(hr))
        return hr;
    out.storage = std::move(copy.pixels);
    out.data = out.storage.data();
    return S_OK;
}

HRESULT NewRealImage(int width, int height, Pixelbank::IRawImage2** image, float** pixels)
{
    HRESULT hr = PixelbankStandIn::CreatePackedImage(width, height, 32, 2, image);
    if (FAILED(hr))
        return hr;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* base = nullptr;
    PixelbankStandIn::ReadLayout(*image, layout, &base);
    *pixels = reinterpret_cast<float*>(base + layout.dataOffset);
    return S_OK;
}

HRESULT NewComplexImage(int width, int height, Pixelbank::IRawImage2** image, Complex** pixels)
{
    HRESULT hr = PixelbankStandIn::CreatePackedImage(width, height, 64, kComplexEncoding, image);
    if (FAILED(hr))
        return hr;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* base = nullptr;
    PixelbankStandIn::ReadLayout(*image, layout, &base);
    *pixels = reinterpret_cast<Complex*>(base + layout.dataOffset);
    return S_OK;
}

bool IsComplex(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    return image && SUCCEEDED(PixelbankStandIn::ReadLayout(image, layout, nullptr)) && layout.encoding == kComplexEncoding &&
           (layout.bitsPerPixel == 64 || layout.bitsPerPixel == 128);
}

HRESULT ReadComplex(Pixelbank::IRawImage2* image, ComplexImage& out)
{
    if (!image)
        return PipelineError(E_POINTER, L"null IRawImage2");
    PixelbankStandIn::RawImageLayout layout;
    BYTE* base = nullptr;
    HRESULT hr = PixelbankStandIn::ReadLayout(image, layout, &base);
    if (FAILED(hr))
        return hr;
    if (layout.encoding != kComplexEncoding || (layout.bitsPerPixel != 64 && layout.bitsPerPixel != 128))
        return PipelineError(E_INVALIDARG, L"Unsupported pixel type: a complex image (encoding 10, 64 or 128 bits) is needed.");
    if (!base)
        return PipelineError(E_POINTER, L"The image has no pixel memory.");
    out.width = layout.width;
    out.height = layout.height;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    const BYTE* first = base + layout.dataOffset;
    for (int y = 0; y < out.height; ++y) {
        const BYTE* row = first + y * layout.rowStride;
        Complex* to = out.pixels.data() + static_cast<size_t>(y) * out.width;
        for (int x = 0; x < out.width; ++x) {
            const BYTE* p = row + x * layout.pixelStride;
            if (layout.bitsPerPixel == 64) {
                float v[2];
                std::memcpy(v, p, sizeof v);
                to[x] = {v[0], v[1]};
            } else {
                double v[2];
                std::memcpy(v, p, sizeof v);
                to[x] = {static_cast<float>(v[0]), static_cast<float>(v[1])};
            }
        }
    }
    return S_OK;
}

HRESULT MakeReal(const RealImage& image, Pixelbank::IRawImage2** out)
{
    HRESULT hr = PixelbankStandIn::CreatePackedImage(image.width, image.height, 32, 2, out);
    if (FAILED(hr))
        return hr;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* base = nullptr;
    PixelbankStandIn::ReadLayout(*out, layout, &base);
    std::memcpy(base + layout.dataOffset, image.pixels.data(), image.pixels.size() * sizeof(float));
    return S_OK;
}

HRESULT MakeComplex(const ComplexImage& image, Pixelbank::IRawImage2** out)
{
    HRESULT hr = PixelbankStandIn::CreatePackedImage(image.width, image.height, 64, kComplexEncoding, out);
    if (FAILED(hr))
        return hr;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* base = nullptr;
    PixelbankStandIn::ReadLayout(*out, layout, &base);
    std::memcpy(base + layout.dataOffset, image.pixels.data(), image.pixels.size() * sizeof(Complex));
    return S_OK;
}

// ---- windows ------------------------------------------------------------------------------------

namespace windows {

// The rising half of each window: its value at fraction s (0 to 0.5) of its full length.
double RisingHalf(int code, double s)
{
    constexpr double pi = std::numbers::pi;
    switch (code) {
    case 1:   // Hann
    case 4:   // Tukey: a Hann taper over the tapering fraction
        return 0.5 - 0.5 * std::cos(2 * pi * s);
    case 2:
        return 0.54 - 0.46 * std::cos(2 * pi * s);
    case 3:
        return 2 * s;
    case 5:
        return 0.35875 - 0.48829 * std::cos(2 * pi * s) + 0.14128 * std::cos(4 * pi * s) - 0.01168 * std::cos(6 * pi * s);
    default:
        return 1;
    }
}

} // namespace windows

double WindowValue(int code, double tapering, int i, int n)
{
    if (code == 0 || n <= 1 || tapering <= 0)
        return 1;
    const double u = static_cast<double>(i) / (n - 1);   // 0 at the first sample, 1 at the last
    const double edge = std::min(u, 1 - u);
    if (edge >= tapering / 2)
        return 1;
    return windows::RisingHalf(code, edge / tapering);
}

void ApplyWindow(RealImage& image, int code, double tapering)
{
    if (code == 0)
        return;
    std::vector<float> wx(static_cast<size_t>(image.width));
    for (int x = 0; x < image.width; ++x)
        wx[static_cast<size_t>(x)] = static_cast<float>(WindowValue(code, tapering, x, image.width));
    for (int y = 0; y < image.height; ++y) {
        const float wy = static_cast<float>(WindowValue(code, tapering, y, image.height));
        float* row = image.row(y);
        for (int x = 0; x < image.width; ++x)
            row[x] *= wx[static_cast<size_t>(x)] * wy;
    }
}

// ---- transforms ---------------------------------------------------------------------------------

ComplexImage ForwardFull(const RealImage& image)
{
    ComplexImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(image.pixels.size());
    const cv::Mat in(image.height, image.width, CV_32F, const_cast<float*>(image.pixels.data()));
    cv::Mat spectrum(image.height, image.width, CV_32FC2, out.pixels.data());
    cv::dft(in, spectrum, cv::DFT_COMPLEX_OUTPUT);
    return out;
}

RealImage InverseFullReal(const ComplexImage& spectrum)
{
    RealImage out;
    out.width = spectrum.width;
    out.height = spectrum.height;
    out.pixels.resize(spectrum.pixels.size());
    const cv::Mat in(spectrum.height, spectrum.width, CV_32FC2, const_cast<Complex*>(spectrum.pixels.data()));
    cv::Mat result(spectrum.height, spectrum.width, CV_32F, out.pixels.data());
    cv::dft(in, result, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    return out;
}

void ForwardFoldedInto(const float* pixels, int width, int height, Complex* folded)
{
    const cv::Mat in(height, width, CV_32F, const_cast<float*>(pixels));
    cv::Mat full;
    cv::dft(in, full, cv::DFT_COMPLEX_OUTPUT);
    const int w = width / 2 + 1;
    for (int y = 0; y < height; ++y)
        std::memcpy(folded + static_cast<size_t>(y) * w, full.ptr<Complex>(y), static_cast<size_t>(w) * sizeof(Complex));
}

namespace fourier {

// The full spectrum in natural order from the folded half.
ComplexImage CompleteHermitian(const ComplexImage& folded)
{
    ComplexImage full;
    full.width = 2 * folded.width - 2;
    full.height = folded.height;
    full.pixels.resize(static_cast<size_t>(full.width) * full.height);
    const int w = folded.width, width = full.width, height = full.height;
    for (int y = 0; y < height; ++y) {
        const Complex* from = folded.pixels.data() + static_cast<size_t>(y) * w;
        const Complex* mirror = folded.pixels.data() + static_cast<size_t>((height - y) % height) * w;
        Complex* to = full.pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < w; ++x)
            to[x] = from[x];
        for (int x = w; x < width; ++x)
            to[x] = std::conj(mirror[width - x]);
    }
    return full;
}

} // namespace fourier

RealImage InverseFolded(const ComplexImage& folded)
{
    if (folded.width < 2)
        return {};
    return InverseFullReal(fourier::CompleteHermitian(folded));
}

ComplexImage Unfold(const ComplexImage& folded)
{
    ComplexImage natural = fourier::CompleteHermitian(folded);
    ComplexImage centred;
    centred.width = natural.width;
    centred.height = natural.height;
    centred.pixels.resize(natural.pixels.size());
    for (int y = 0; y < natural.height; ++y) {
        const int ty = UnfoldedY(y, natural.height);
        for (int x = 0; x < natural.width; ++x)
            centred.pixels[static_cast<size_t>(ty) * natural.width + UnfoldedX(x, natural.width)] =
                natural.pixels[static_cast<size_t>(y) * natural.width + x];
    }
    return centred;
}

// ---- convolution --------------------------------------------------------------------------------

namespace convolution {

// Mirror index without repeating the edge sample (dcb|abcd|cba), for any distance.
int Mirror(int i, int n)
{
    if (n == 1)
        return 0;
    const int period = 2 * n - 2;
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

} // namespace convolution

void ConvolveSeparable(const float* in, int width, int height, const std::vector<float>& taps, float* out)
{
    const int n = static_cast<int>(taps.size());
    const int anchor = n / 2;
    RealImage rows;
    rows.width = width;
    rows.height = height;
    rows.pixels.assign(static_cast<size_t>(width) * height, 0.0f);
    std::vector<float> padded(static_cast<size_t>(width + n - 1));
    std::vector<int> xIndex(padded.size());
    for (int j = 0; j < static_cast<int>(padded.size()); ++j)
        xIndex[static_cast<size_t>(j)] = convolution::Mirror(j - anchor, width);
    for (int y = 0; y < height; ++y) {
        const float* src = in + static_cast<size_t>(y) * width;
        for (size_t j = 0; j < padded.size(); ++j)
            padded[j] = src[xIndex[j]];
        float* dst = rows.row(y);
        for (int k = 0; k < n; ++k) {
            const float t = taps[static_cast<size_t>(k)];
            const float* p = padded.data() + k;
            for (int x = 0; x < width; ++x)
                dst[x] += t * p[x];
        }
    }
    // Columns: each output row accumulates the n source rows in blocks that stay in L1.
    constexpr int block = 512;
    std::vector<const float*> sources(static_cast<size_t>(n));
    for (int y = 0; y < height; ++y) {
        for (int k = 0; k < n; ++k)
            sources[static_cast<size_t>(k)] = rows.row(convolution::Mirror(y + k - anchor, height));
        float* dst = out + static_cast<size_t>(y) * width;
        for (int x0 = 0; x0 < width; x0 += block) {
            const int span = std::min(block, width - x0);
            float acc[block];
            const float t0 = taps[0];
            const float* s0 = sources[0] + x0;
            for (int x = 0; x < span; ++x)
                acc[x] = t0 * s0[x];
            for (int k = 1; k < n; ++k) {
                const float t = taps[static_cast<size_t>(k)];
                const float* src = sources[static_cast<size_t>(k)] + x0;
                for (int x = 0; x < span; ++x)
                    acc[x] += t * src[x];
            }
            std::memcpy(dst + x0, acc, static_cast<size_t>(span) * sizeof(float));
        }
    }
}

// ---- frequencies --------------------------------------------------------------------------------

namespace frequency {

// Signed frequency index of element i of n (natural order).
inline int Signed(int i, int n)
{
    return i <= n / 2 ? i : i - n;
}

// Radius in fractions of Nyquist per axis.
inline double Radius(int u, int v, int width, int height)
{
    const double fx = width > 1 ? Signed(u, width) / (width / 2.0) : 0;
    const double fy = height > 1 ? Signed(v, height) / (height / 2.0) : 0;
    return std::sqrt(fx * fx + fy * fy);
}

} // namespace frequency

// ---- radial Wiener ------------------------------------------------------------------------------

RealImage RadialWiener(const RealImage& image, double highestFrequency, double edgeSmoothing)
{
    const int width = image.width, height = image.height;
    RealImage soft = image;
    double mean = 0;
    for (float v : image.pixels)
        mean += v;
    mean /= std::max<size_t>(1, image.pixels.size());
    if (edgeSmoothing > 0) {
        const double tapering = std::min(1.0, 2 * edgeSmoothing);
        for (int y = 0; y < height; ++y) {
            const double wy = WindowValue(1, tapering, y, height);
            float* row = soft.row(y);
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<float>(mean + (row[x] - mean) * wy * WindowValue(1, tapering, x, width));
        }
    }
    ComplexImage spectrum = ForwardFull(soft);
    // Rings one frequency step wide (of the shorter axis), radius in fractions of Nyquist.
    const double steps = std::max(1.0, std::min(width, height) / 2.0);
    const int rings = static_cast<int>(std::ceil(std::sqrt(2.0) * steps)) + 2;
    std::vector<double> power(static_cast<size_t>(rings), 0.0);
    std::vector<double> count(static_cast<size_t>(rings), 0.0);
    std::vector<int> ringOf(spectrum.pixels.size());
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            const size_t i = static_cast<size_t>(v) * width + u;
            const int ring = std::min(rings - 1, static_cast<int>(std::lround(frequency::Radius(u, v, width, height) * steps)));
            ringOf[i] = ring;
            power[static_cast<size_t>(ring)] += std::norm(spectrum.pixels[i]);
            count[static_cast<size_t>(ring)] += 1;
        }
    double noise = 0, noiseRings = 0;
    for (int r = 1; r < rings; ++r) {
        if (count[static_cast<size_t>(r)] == 0)
            continue;
        power[static_cast<size_t>(r)] /= count[static_cast<size_t>(r)];
        if (r / steps > highestFrequency) {
            noise += power[static_cast<size_t>(r)];
            noiseRings += 1;
        }
    }
    noise = noiseRings > 0 ? noise / noiseRings : 0;
    std::vector<float> gain(static_cast<size_t>(rings), 1.0f);
    for (int r = 1; r < rings; ++r) {
        const double p = power[static_cast<size_t>(r)];
        gain[static_cast<size_t>(r)] = p > 0 ? static_cast<float>(std::max(0.0, (p - noise) / p)) : 0.0f;
    }
    for (size_t i = 0; i < spectrum.pixels.size(); ++i)
        spectrum.pixels[i] *= gain[static_cast<size_t>(ringOf[i])];
    return InverseFullReal(spectrum);
}

// ---- cross-correlation --------------------------------------------------------------------------

ComplexImage CorrelationSpectrum(const RealImage& image, const CorrelationSettings& settings)
{
    RealImage prepared = image;
    double mean = 0;
    for (float v : prepared.pixels)
        mean += v;
    mean /= std::max<size_t>(1, prepared.pixels.size());
    for (float& v : prepared.pixels)
        v = static_cast<float>(v - mean);
    if (settings.tapering > 0)
        ApplyWindow(prepared, 1, std::min(1.0, settings.tapering));
    return ForwardFull(prepared);
}

namespace correlation {

// The vertex of the parabola through (-1, l), (0, c), (1, r), within half a step.
double ParabolaVertex(double l, double c, double r)
{
    const double d = l - 2 * c + r;
    if (!(d < 0))
        return 0;
    return std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
}

// Refines the integer peak (px, py) (signed shifts) by evaluating the band-limited correlation
// of the product spectrum on a grid of 1/upsampling pixels over +-0.75 pixel around it (a
// matrix-multiply DFT: rows first, then columns), then a parabola on that fine grid.
void RefinePeak(const ComplexImage& product, double& px, double& py)
{
    constexpr int upsampling = 10;
    constexpr int count = 3 * upsampling / 2 + 1;   // +-0.75 pixel
    const int width = product.width, height = product.height;
    const double twoPi = 2 * std::numbers::pi;
    auto offset = [&](int j) { return static_cast<double>(j - count / 2) / upsampling; };
    // Row kernels: e^{i 2 pi u dx / W} for every grid column j and frequency u.
    std::vector<Complex> rowKernel(static_cast<size_t>(count) * width);
    for (int j = 0; j < count; ++j)
        for (int u = 0; u < width; ++u) {
            const double phase = twoPi * frequency::Signed(u, width) * (px + offset(j)) / width;
            rowKernel[static_cast<size_t>(j) * width + u] = Complex(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
        }
    std::vector<std::complex<double>> partial(static_cast<size_t>(height) * count);
    for (int v = 0; v < height; ++v) {
        const Complex* row = product.pixels.data() + static_cast<size_t>(v) * width;
        for (int j = 0; j < count; ++j) {
            const Complex* kernel = rowKernel.data() + static_cast<size_t>(j) * width;
            float re = 0, im = 0;
            for (int u = 0; u < width; ++u) {
                re += row[u].real() * kernel[u].real() - row[u].imag() * kernel[u].imag();
                im += row[u].real() * kernel[u].imag() + row[u].imag() * kernel[u].real();
            }
            partial[static_cast<size_t>(v) * count + j] = {re, im};
        }
    }
    std::vector<double> fine(static_cast<size_t>(count) * count, 0.0);
    for (int i = 0; i < count; ++i) {
        const double dy = py + offset(i);
        for (int v = 0; v < height; ++v) {
            const double phase = twoPi * frequency::Signed(v, height) * dy / height;
            const std::complex<double> e(std::cos(phase), std::sin(phase));
            for (int j = 0; j < count; ++j)
                fine[static_cast<size_t>(i) * count + j] += (e * partial[static_cast<size_t>(v) * count + j]).real();
        }
    }
    const auto best = static_cast<int>(std::max_element(fine.begin(), fine.end()) - fine.begin());
    const int bi = best / count, bj = best % count;
    auto at = [&](int i, int j) { return fine[static_cast<size_t>(std::clamp(i, 0, count - 1)) * count + std::clamp(j, 0, count - 1)]; };
    const double c = at(bi, bj);
    const double fx = bj > 0 && bj < count - 1 ? ParabolaVertex(at(bi, bj - 1), c, at(bi, bj + 1)) : 0;
    const double fy = bi > 0 && bi < count - 1 ? ParabolaVertex(at(bi - 1, bj), c, at(bi + 1, bj)) : 0;
    px += offset(bj) + fx / upsampling;
    py += offset(bi) + fy / upsampling;
}

} // namespace correlation

ShiftEstimate MeasureShift(const ComplexImage& reference, const ComplexImage& frame, const CorrelationSettings& settings,
                           RealImage* correlationOut)
{
    ShiftEstimate estimate;
    const int width = frame.width, height = frame.height;
    if (reference.width != width || reference.height != height || width < 2 || height < 2)
        return estimate;
    ComplexImage product;
    product.width = width;
    product.height = height;
    product.pixels.resize(frame.pixels.size());
    const double lowPass = settings.lowPass;
    const double exponent = settings.function == 1 ? 1.0 : settings.alpha;
    // The Gaussian low-pass is separable: exp(-ln2 (fx^2 + fy^2) / lp^2) = gx(u) gy(v).
    std::vector<float> gainX(static_cast<size_t>(width), 1.0f), gainY(static_cast<size_t>(height), 1.0f);
    if (lowPass > 0 && lowPass < 1) {
        for (int u = 0; u < width; ++u) {
            const double f = width > 1 ? frequency::Signed(u, width) / (width / 2.0) / lowPass : 0;
            gainX[static_cast<size_t>(u)] = static_cast<float>(std::exp(-std::numbers::ln2 * f * f));
        }
        for (int v = 0; v < height; ++v) {
            const double f = height > 1 ? frequency::Signed(v, height) / (height / 2.0) / lowPass : 0;
            gainY[static_cast<size_t>(v)] = static_cast<float>(std::exp(-std::numbers::ln2 * f * f));
        }
    }
    const int highPass2 = settings.highPass * settings.highPass;
    for (int v = 0; v < height; ++v) {
        const int sv = frequency::Signed(v, height);
        const float gy = gainY[static_cast<size_t>(v)];
        const Complex* f = frame.pixels.data() + static_cast<size_t>(v) * width;
        const Complex* r = reference.pixels.data() + static_cast<size_t>(v) * width;
        Complex* out = product.pixels.data() + static_cast<size_t>(v) * width;
        for (int u = 0; u < width; ++u) {
            Complex c = f[u] * std::conj(r[u]);
            if (settings.highPass > 0) {
                const int su = frequency::Signed(u, width);
                if (su * su + sv * sv <= highPass2) {
                    out[u] = 0;
                    continue;
                }
            }
            float scale = gy * gainX[static_cast<size_t>(u)];
            if (exponent != 0) {
                const float magnitude = std::abs(c);
                if (!(magnitude > 1e-30f)) {
                    out[u] = 0;
                    continue;
                }
                scale /= exponent == 1 ? magnitude : static_cast<float>(std::pow(magnitude, exponent));
            }
            out[u] = c * scale;
        }
    }
    RealImage corr = InverseFullReal(product);
    // Peak search, around zero shift within the search radius.
    int best = -1;
    float bestValue = -std::numeric_limits<float>::infinity();
    for (int y = 0; y < height; ++y) {
        const int sy = frequency::Signed(y, height);
        if (settings.searchRadius >= 0 && std::abs(sy) > settings.searchRadius)
            continue;
        const float* row = corr.row(y);
        for (int x = 0; x < width; ++x) {
            if (settings.searchRadius >= 0 && std::abs(frequency::Signed(x, width)) > settings.searchRadius)
                continue;
            if (row[x] > bestValue) {
                bestValue = row[x];
                best = y * width + x;
            }
        }
    }
    double sum = 0, squares = 0;
    for (float v : corr.pixels) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(corr.pixels.size());
    const double mean = sum / n;
    const double deviation = std::sqrt(std::max(0.0, squares / n - mean * mean));
    if (best >= 0 && std::isfinite(bestValue) && deviation > 0) {
        const int px = best % width, py = best / width;
        auto at = [&](int x, int y) { return static_cast<double>(corr.row((y + height) % height)[(x + width) % width]); };
        const double c = at(px, py);
        estimate.x = frequency::Signed(px, width);
        estimate.y = frequency::Signed(py, height);
        if (settings.refine) {
            correlation::RefinePeak(product, estimate.x, estimate.y);
        } else {
            estimate.x += correlation::ParabolaVertex(at(px - 1, py), c, at(px + 1, py));
            estimate.y += correlation::ParabolaVertex(at(px, py - 1), c, at(px, py + 1));
        }
        estimate.quality = (c - mean) / deviation;
        estimate.found = true;
    }
    if (correlationOut) {
        correlationOut->width = width;
        correlationOut->height = height;
        correlationOut->pixels.resize(corr.pixels.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                correlationOut->pixels[static_cast<size_t>(UnfoldedY(y, height)) * width + UnfoldedX(x, width)] =
                    corr.pixels[static_cast<size_t>(y) * width + x];
    }
    return estimate;
}

namespace correlation {

// The image moved by (sx, sy) through a phase ramp: out(x) = image(x - s), periodic.
RealImage FourierShift(const RealImage& image, double sx, double sy)
{
    ComplexImage spectrum = ForwardFull(image);
    const int width = image.width, height = image.height;
    const double twoPi = 2 * std::numbers::pi;
    // The ramp is separable: e^{-i 2 pi (u sx / W + v sy / H)} = rx(u) ry(v).
    std::vector<Complex> rx(static_cast<size_t>(width)), ry(static_cast<size_t>(height));
    for (int u = 0; u < width; ++u)
        rx[static_cast<size_t>(u)] = std::polar(1.0f, static_cast<float>(-twoPi * frequency::Signed(u, width) * sx / width));
    for (int v = 0; v < height; ++v)
        ry[static_cast<size_t>(v)] = std::polar(1.0f, static_cast<float>(-twoPi * frequency::Signed(v, height) * sy / height));
    for (int v = 0; v < height; ++v) {
        const bool nyquistY = height % 2 == 0 && v == height / 2;
        Complex* row = spectrum.pixels.data() + static_cast<size_t>(v) * width;
        for (int u = 0; u < width; ++u) {
            const bool nyquistX = width % 2 == 0 && u == width / 2;
            const Complex ramp = rx[static_cast<size_t>(u)] * ry[static_cast<size_t>(v)];
            // Nyquist bins keep their symmetry: only the real part of the ramp applies.
            row[u] *= nyquistX || nyquistY ? Complex(ramp.real(), 0) : ramp;
        }
    }
    return InverseFullReal(spectrum);
}

} // namespace correlation

ShiftEstimate MeasureShiftRefined(const RealImage& reference, const ComplexImage& referenceSpectrum, const RealImage& frame,
                                  const CorrelationSettings& settings, RealImage* correlationOut)
{
    const ComplexImage frameSpectrum = CorrelationSpectrum(frame, settings);
    CorrelationSettings coarse = settings;
    coarse.refine = false;   // the pass below refines
    ShiftEstimate estimate = MeasureShift(referenceSpectrum, frameSpectrum, coarse, correlationOut);
    if (!estimate.found || reference.width != frame.width || reference.height != frame.height)
        return estimate;
    // The edge window stays where it is while the content moves, which pulls the peak towards
    // zero; correlating again against the reference moved by the first estimate leaves a small
    // residual, measured without that pull. The residual is found by plain cross-correlation,
    // which the whitening of phase correlation would make sensitive to the wrapped borders of
    // the moved reference.
    CorrelationSettings near = settings;
    near.searchRadius = 2;
    near.function = 0;
    near.alpha = 0;
    {
        const RealImage moved = correlation::FourierShift(reference, estimate.x, estimate.y);
        const ShiftEstimate residual = MeasureShift(CorrelationSpectrum(moved, settings), frameSpectrum, near, nullptr);
        if (!residual.found)
            return estimate;
        estimate.x += residual.x;
        estimate.y += residual.y;
    }
    return estimate;
}

// ---- shifting -----------------------------------------------------------------------------------

void AccumulateShifted(const RealImage& image, double dx, double dy, std::vector<double>& sum, std::vector<double>& weight)
{
    const int width = image.width, height = image.height;
    for (int y = 0; y < height; ++y) {
        const double sy = y + dy;
        if (sy < 0 || sy > height - 1)
            continue;
        const int y0 = static_cast<int>(sy);
        const int y1 = std::min(y0 + 1, height - 1);
        const double fy = sy - y0;
        const float* r0 = image.row(y0);
        const float* r1 = image.row(y1);
        for (int x = 0; x < width; ++x) {
            const double sx = x + dx;
            if (sx < 0 || sx > width - 1)
                continue;
            const int x0 = static_cast<int>(sx);
            const int x1 = std::min(x0 + 1, width - 1);
            const double fx = sx - x0;
            const double top = r0[x0] + (r0[x1] - r0[x0]) * fx;
            const double bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
            const size_t i = static_cast<size_t>(y) * width + x;
            sum[i] += top + (bottom - top) * fy;
            weight[i] += 1;
        }
    }
}

// ---- gradients ----------------------------------------------------------------------------------

RealImage IntegrateGradient(const RealImage& gx, const RealImage& gy)
{
    const int width = gx.width, height = gx.height;
    ComplexImage fx = ForwardFull(gx);
    const ComplexImage fy = ForwardFull(gy);
    const double twoPi = 2 * std::numbers::pi;
    for (int v = 0; v < height; ++v) {
        const double ky = static_cast<double>(frequency::Signed(v, height)) / height;
        for (int u = 0; u < width; ++u) {
            const double kx = static_cast<double>(frequency::Signed(u, width)) / width;
            const size_t i = static_cast<size_t>(v) * width + u;
            const double k2 = kx * kx + ky * ky;
            if (k2 == 0) {
                fx.pixels[i] = 0;
                continue;
            }
            // phi = -i (kx Gx + ky Gy) / (2 pi k^2)
            const std::complex<double> g = std::complex<double>(fx.pixels[i]) * kx + std::complex<double>(fy.pixels[i]) * ky;
            const std::complex<double> phi = std::complex<double>(0, -1) * g / (twoPi * k2);
            fx.pixels[i] = Complex(static_cast<float>(phi.real()), static_cast<float>(phi.imag()));
        }
    }
    return InverseFullReal(fx);
}

RealImage Divergence(const RealImage& gx, const RealImage& gy)
{
    const int width = gx.width, height = gx.height;
    RealImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(gx.pixels.size(), 0.0f);
    for (int y = 0; y < height; ++y) {
        const int yu = std::max(0, y - 1), yd = std::min(height - 1, y + 1);
        const float* row = gx.row(y);
        float* to = out.row(y);
        for (int x = 0; x < width; ++x) {
            const int xl = std::max(0, x - 1), xr = std::min(width - 1, x + 1);
            const float dx = xr > xl ? (row[xr] - row[xl]) / static_cast<float>(xr - xl) : 0.0f;
            const float dy = yd > yu ? (gy.row(yd)[x] - gy.row(yu)[x]) / static_cast<float>(yd - yu) : 0.0f;
            to[x] = dx + dy;
        }
    }
    return out;
}

} // namespace PipelineStandIn::detail::numeric
