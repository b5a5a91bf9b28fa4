// The arithmetic of the numerical filters. Transforms go through FFTW plans (FourierPlans.cpp) on
// half spectra; everything else runs over contiguous float rows so that the compiler can
// vectorise the inner loops.
#include "NumericKernels.h"

#include "PipelineRuntime.h"
#include "PixelAccess.h"

#include "strainexin/Strainexin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace PipelineStandIn::detail::numeric {

// ---- raw images ---------------------------------------------------------------------------------

namespace realrows {

// One row of packed pixels of type T as floats, through double as ReadPixel reads them (the
// conversion of a 64-bit integer to double rounds first, as it does there).
template <typename T>
void ConvertRow(const BYTE* from, int width, float* to)
{
    for (int x = 0; x < width; ++x) {
        T v;
        // Copying the bytes out lets a row start at an address that is not aligned for T, which a
        // read through a T pointer would not allow.
        std::memcpy(&v, from + static_cast<size_t>(x) * sizeof(T), sizeof v);
        // Values of 16 bits and fewer are floats exactly: the way through double changes nothing.
        if constexpr (sizeof(T) <= 2)
            to[x] = static_cast<float>(v);
        else
            to[x] = static_cast<float>(static_cast<double>(v));
    }
}

// The same of 16-bit pixels (a camera's), in the wider lanes where the processor has them.
QYR_NUMERIC_CLONES void ConvertU16Row(const BYTE* from, int width, float* to)
{
    ConvertRow<uint16_t>(from, width, to);
}

// Converts row y of a packed scalar image (pixel stride the pixel's size) in one typed loop;
// false for other layouts, which go pixel by pixel.
bool ConvertPackedRow(const PixelView& view, int y, int width, float* to)
{
    const BYTE* from = view.at(0, y);
    const LONG stride = view.layout.pixelStride;
    // Each case converts only when the pixels lie back to back. The comma expression then yields
    // true, while a wider stride stops at the && and returns false. A U16 image with a stride of 6
    // is therefore left to ReadPixel. F32 has no case because ReadRealRow hands out packed float
    // rows before it gets here.
    switch (view.kind) {
    case ScalarKind::U8: return stride == 1 && (ConvertRow<uint8_t>(from, width, to), true);
    case ScalarKind::U16: return stride == 2 && (ConvertU16Row(from, width, to), true);
    case ScalarKind::U32: return stride == 4 && (ConvertRow<uint32_t>(from, width, to), true);
    case ScalarKind::U64: return stride == 8 && (ConvertRow<uint64_t>(from, width, to), true);
    case ScalarKind::I8: return stride == 1 && (ConvertRow<int8_t>(from, width, to), true);
    case ScalarKind::I16: return stride == 2 && (ConvertRow<int16_t>(from, width, to), true);
    case ScalarKind::I32: return stride == 4 && (ConvertRow<int32_t>(from, width, to), true);
    case ScalarKind::I64: return stride == 8 && (ConvertRow<int64_t>(from, width, to), true);
    case ScalarKind::F64: return stride == 8 && (ConvertRow<double>(from, width, to), true);
    default: return false;
    }
}

} // namespace realrows

// Returns a pointer into the image itself when its pixels are packed floats, and otherwise fills
// scratch and returns that. A caller must use the returned pointer, not scratch, and keep the
// pixel memory alive while it reads. Scratch needs room for one full row in either case, since the
// layout is not known beforehand.
const float* ReadRealRow(const PixelView& view, int y, float* scratch)
{
    const int width = view.layout.width;
    if (view.kind == ScalarKind::F32 && view.layout.pixelStride == 4)
        return reinterpret_cast<const float*>(view.at(0, y));
    if (!realrows::ConvertPackedRow(view, y, width, scratch))
        for (int x = 0; x < width; ++x)
            scratch[x] = static_cast<float>(ReadPixel(view, x, y));
    return scratch;
}

// Copies an image of a readable scalar type into out as tightly packed floats. On failure the
// error of OpenPixels comes back and out keeps what it held.
HRESULT ReadReal(Pixelbank::IRawImage2* image, RealImage& out, std::wstring* why)
{
    PixelView view;
    HRESULT hr = OpenPixels(image, view, why);
    if (FAILED(hr))
        return hr;
    out.width = view.layout.width;
    out.height = view.layout.height;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    ForRowBands(out.height, out.width, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            float* to = out.row(y);
            // The destination row doubles as the scratch row, so converted pixels land in place.
            // Only a row borrowed from a packed float image comes back at another address and
            // still has to be copied.
            const float* row = ReadRealRow(view, y, to);
            if (row != to)
                std::memcpy(to, row, static_cast<size_t>(out.width) * sizeof(float));
        }
    });
    return S_OK;
}

HRESULT RealRowsOf(Pixelbank::IRawImage2* image, int& width, int& height, RealRowOf& rows, std::wstring* why)
{
    PixelView view;
    HRESULT hr = OpenPixels(image, view, why);
    if (FAILED(hr))
        return hr;
    width = view.layout.width;
    height = view.layout.height;
    // The view is captured by value because the reader is called after this function has returned.
    // Rows are converted only when asked for, so no full float copy of the image is made.
    rows = [view](int y, float* scratch) { return ReadRealRow(view, y, scratch); };
    return S_OK;
}

HRESULT ViewReal(Pixelbank::IRawImage2* image, FloatPixels& out, std::wstring* why)
{
    PixelView view;
    HRESULT hr = OpenPixels(image, view, why);
    if (FAILED(hr))
        return hr;
    out.width = view.layout.width;
    out.height = view.layout.height;
    // Borrowing needs rows that follow each other without padding, since out.data is one unbroken
    // block. A float image 3 pixels wide with a row stride of 16 has 12 bytes of pixels per row
    // and takes the copying path. The 4LL keeps the product from overflowing an int.
    if (view.kind == ScalarKind::F32 && view.layout.pixelStride == 4 && view.layout.rowStride == 4LL * out.width) {
        out.data = reinterpret_cast<const float*>(view.pixels);
        return S_OK;
    }
    RealImage copy;
    hr = ReadReal(image, copy, why);
    if (FAILED(hr))
        return hr;
    // The pointer is taken after the move, so it refers to the buffer that out now owns and not to
    // the local copy.
    out.storage = std::move(copy.pixels);
    out.data = out.storage.data();
    return S_OK;
}

namespace realrows {

// Takes the result of the creation call as its first argument, so that call has finished before
// the body reads *image. A failure is passed on and *pixels stays untouched. The pointer handed
// out lies inside the image and is good only as long as the image is.
HRESULT PixelsOf(HRESULT made, Pixelbank::IRawImage2** image, float** pixels)
{
    if (FAILED(made))
        return made;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* base = nullptr;
    PixelbankStandIn::ReadLayout(*image, layout, &base);
    *pixels = reinterpret_cast<float*>(base + layout.dataOffset);
    return S_OK;
}

} // namespace realrows

HRESULT NewRealImage(int width, int height, Pixelbank::IRawImage2** image, float** pixels)
{
    return realrows::PixelsOf(PixelbankStandIn::CreatePackedImage(width, height, 32, 2, image), image, pixels);
}

HRESULT NewRealImageToFill(int width, int height, Pixelbank::IRawImage2** image, float** pixels)
{
    return realrows::PixelsOf(PixelbankStandIn::CreatePackedImageToFill(width, height, 32, 2, image), image, pixels);
}

// A pixel of 64 bits is a pair of floats, real part first, which is what the cast to Complex
// relies on. The pointer stays tied to the lifetime of the image.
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
    // No base pointer is asked for because the layout alone decides. A null image is simply not
    // complex. Both widths accepted here are the ones ReadComplex can read.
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
    // The pixel type is settled before any memory is touched, because the loop below treats
    // everything that is not 64 bits as a pair of doubles.
    if (layout.encoding != kComplexEncoding || (layout.bitsPerPixel != 64 && layout.bitsPerPixel != 128))
        return PipelineError(E_INVALIDARG, L"Unsupported pixel type: a complex image (encoding 10, 64 or 128 bits) is needed.");
    if (!base)
        return PipelineError(E_POINTER, L"The image has no pixel memory.");
    out.width = layout.width;
    out.height = layout.height;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    const BYTE* first = base + layout.dataOffset;
    for (int y = 0; y < out.height; ++y) {
        // Rows and pixels are reached through their strides, so padded images are read correctly,
        // while the destination is always packed.
        const BYTE* row = first + y * layout.rowStride;
        Complex* to = out.pixels.data() + static_cast<size_t>(y) * out.width;
        for (int x = 0; x < out.width; ++x) {
            const BYTE* p = row + x * layout.pixelStride;
            if (layout.bitsPerPixel == 64) {
                float v[2];
                std::memcpy(v, p, sizeof v);
                to[x] = {v[0], v[1]};
            } else {
                // A 128-bit pixel is two doubles, narrowed here to floats, so precision beyond a
                // float is lost.
                double v[2];
                std::memcpy(v, p, sizeof v);
                to[x] = {static_cast<float>(v[0]), static_cast<float>(v[1])};
            }
        }
    }
    return S_OK;
}

// The new image is packed, so one copy moves all rows at once. This needs image.pixels to hold
// exactly width × height values; a longer vector would write past the new image.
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

// Works as MakeReal does, with 8 bytes per pixel: the two floats of a Complex are copied as they
// lie in memory.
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
    // Codes 1, 3 and 4 rise from 0 at s = 0 to 1 at s = 0.5. Code 2 starts at 0.54 - 0.46 = 0.08
    // and code 5 at 0.00006, so neither quite reaches zero at the edge. A code not listed gives 1
    // and leaves the samples as they are.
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

// The tapering is the share of the whole length that both edges take together. With n = 101,
// tapering 0.5 and position 10, u is 0.1, which lies below 0.25, so a Hann window is read at s =
// 0.1 / 0.5 = 0.2 and gives about 0.345. The position may fall between samples.
double WindowAt(int code, double tapering, double position, int n)
{
    // A length of 1 has to leave here, since the next step divides by n - 1.
    if (code == 0 || n <= 1 || tapering <= 0)
        return 1;
    const double u = position / (n - 1);   // 0 at the first sample, 1 at the last
    // Written as a negated range test so that a position that is not a number also gives 0.
    if (!(u >= 0 && u <= 1))
        return 0;
    // The distance to the nearer end makes the window symmetric, so only a rising half is needed.
    const double edge = std::min(u, 1 - u);
    // Past this test edge / tapering is below 0.5, the range RisingHalf is defined for.
    if (edge >= tapering / 2)
        return 1;
    return windows::RisingHalf(code, edge / tapering);
}

double WindowValue(int code, double tapering, int i, int n)
{
    return WindowAt(code, tapering, i, n);
}

// The window is the product of a column weight and a row weight. The column weights are the same
// for every row, so they are worked out once and the cosines are not repeated per pixel.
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

void WindowedCopy(const float* in, int inWidth, int width, int height, int code, double tapering, float* out)
{
    // Takes the top left width × height part of an image whose rows are inWidth floats long, so
    // inWidth must be at least width. The window spans the copied part, not the whole input, and
    // its edges therefore fall on the edges of the crop.
    std::vector<float> wx(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        wx[static_cast<size_t>(x)] = static_cast<float>(WindowValue(code, tapering, x, width));
    for (int y = 0; y < height; ++y) {
        const float* src = in + static_cast<size_t>(y) * inWidth;
        float* dst = out + static_cast<size_t>(y) * width;
        if (code == 0) {
            std::memcpy(dst, src, static_cast<size_t>(width) * sizeof(float));
            continue;
        }
        const float wy = static_cast<float>(WindowValue(code, tapering, y, height));
        // The two weights are multiplied first, as in ApplyWindow, so that both functions round
        // alike.
        for (int x = 0; x < width; ++x)
            dst[x] = src[x] * (wx[static_cast<size_t>(x)] * wy);
    }
}

// Applies no scaling of its own. InverseHalf carries the whole factor 1 / (width × height), so a
// spectrum changed in between must not be scaled a second time.
HalfSpectrum ForwardHalf(const float* pixels, int width, int height)
{
    HalfSpectrum out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(out.columns()) * static_cast<size_t>(height));
    RealToHalf(pixels, width, height, out.pixels.data());
    return out;
}

namespace fourier {

// The real image of a half spectrum's size, not yet filled.
RealImage RealOfSize(const HalfSpectrum& spectrum)
{
    RealImage out;
    out.width = spectrum.width;
    out.height = spectrum.height;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    return out;
}

// The inverse transform's result scaled by 1 / (width × height).
void ScaleInverse(RealImage& out)
{
    // One factor is turned into a double first, since the product of two large int sizes could
    // overflow.
    const auto scale = static_cast<float>(1.0 / (static_cast<double>(out.width) * out.height));
    ForRowBands(out.height, out.width, [&](int first, int last) {
        // Rows are contiguous, so a band is treated as one long run starting at its first row.
        float* row = out.row(first);
        const size_t count = static_cast<size_t>(last - first) * static_cast<size_t>(out.width);
        for (size_t i = 0; i < count; ++i)
            row[i] *= scale;
    });
}

} // namespace fourier

// Owns its spectrum because FFTW's multi-dimensional complex-to-real transforms may overwrite
// their input. Callers that no longer need the spectrum move it in and save a copy.
RealImage InverseHalf(HalfSpectrum spectrum)
{
    RealImage out = fourier::RealOfSize(spectrum);
    // An empty image leaves before the transform and before the scale would divide by zero.
    if (out.pixels.empty())
        return out;
    HalfToReal(spectrum.pixels.data(), out.width, out.height, out.pixels.data());
    fourier::ScaleInverse(out);
    return out;
}

// The folded buffer belongs to the caller and must hold the half spectrum's columns for each of
// the height rows. The values are in the transform's own order, the layout InverseFolded expects.
void ForwardFoldedInto(const float* pixels, int width, int height, Complex* folded)
{
    RealToHalf(pixels, width, height, folded);
}

RealImage InverseFolded(ComplexImage folded)
{
    // Without a single column there is no full width to derive, so the result is an empty image.
    if (folded.width < 1)
        return {};
    HalfSpectrum half;
    // The full width has to be derived, since a half spectrum of w columns fits both 2w - 2 and 2w
    // - 1. An image whose real width differs from what UnfoldedWidth gives does not come back in
    // its own size.
    half.width = UnfoldedWidth(folded.width);
    half.height = folded.height;
    half.pixels = std::move(folded.pixels);
    return InverseHalf(std::move(half));
}

namespace fourier {

// The full spectrum in natural order from the folded half.
ComplexImage CompleteHermitian(const ComplexImage& folded)
{
    ComplexImage full;
    full.width = UnfoldedWidth(folded.width);
    full.height = folded.height;
    full.pixels.resize(static_cast<size_t>(full.width) * full.height);
    const int w = folded.width, width = full.width, height = full.height;
    for (int y = 0; y < height; ++y) {
        const Complex* from = folded.pixels.data() + static_cast<size_t>(y) * w;
        // The spectrum of a real image satisfies F(-x, -y) = conj F(x, y), so the missing right
        // part of row y comes from row -y. The remainder sends row 0 to itself; with a height of
        // 4, row 1 reads row 3.
        const Complex* mirror = folded.pixels.data() + static_cast<size_t>((height - y) % height) * w;
        Complex* to = full.pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < w; ++x)
            to[x] = from[x];
        // With a full width of 8 and 5 stored columns, column 5 is taken from column 3 and column
        // 7 from column 1, each conjugated.
        for (int x = w; x < width; ++x)
            to[x] = std::conj(mirror[width - x]);
    }
    return full;
}

} // namespace fourier

// Works in two steps: the missing half is filled in while the order is still the transform's,
// where the mirror rule is simple, and then each value moves to its place in the centred picture.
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
    // A single sample would give a period of 0, and the remainder below would divide by zero.
    if (n == 1)
        return 0;
    // The mirrored pattern repeats after 2n - 2 samples because neither end is doubled. With n = 4
    // the period is 6: index -1 becomes 5 and then 1, index 4 becomes 2, and index 9 becomes 3.
    const int period = 2 * n - 2;
    i %= period;
    // The remainder of a negative number is negative or zero in C++, so it is lifted into the
    // range 0 to period - 1.
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

// out[x] = sum over k of taps[k] rows[k][x], for x below span (at most kBlock). Eight outputs
// at a time stay in a register while every tap adds its share; symmetric taps add their two rows
// first and multiply once.
constexpr int kBlock = 512;

QYR_NUMERIC_CLONES void WeightedSum(const float* const* rows, const float* taps, int n, bool symmetric, int span, float* out)
{
    using Lanes = float __attribute__((vector_size(32)));
    constexpr int lanes = 8;
    // Symmetric taps are handled as half pairs plus, for an odd count, the middle one: 5 taps give
    // 2 pairs and tap 2 alone, 4 taps give 2 pairs and no middle. Without symmetry half is 0 and
    // the middle loop runs over all taps.
    const int half = symmetric ? n / 2 : 0;
    const bool centre = !symmetric || n % 2 != 0;
    int x = 0;
    for (; x + lanes <= span; x += lanes) {
        Lanes sum = {};
        Lanes a, b;
        for (int k = 0; k < half; ++k) {
            // The row pointers start at arbitrary floats, so the lanes are loaded by copying bytes
            // rather than through a pointer that would have to be aligned to 32 bytes.
            std::memcpy(&a, rows[k] + x, sizeof a);
            std::memcpy(&b, rows[n - 1 - k] + x, sizeof b);
            sum += taps[k] * (a + b);
        }
        if (centre) {
            for (int k = half; k < n - half; ++k) {
                std::memcpy(&a, rows[k] + x, sizeof a);
                sum += taps[k] * a;
            }
        }
        std::memcpy(out + x, &sum, sizeof sum);
    }
    // The columns left over when span is not a multiple of 8, for example the last 5 of 13, go one
    // at a time with the same order of additions.
    for (; x < span; ++x) {
        float sum = 0;
        for (int k = 0; k < half; ++k)
            sum += taps[k] * (rows[k][x] + rows[n - 1 - k][x]);
        for (int k = half; k < n - half; ++k)
            sum += taps[k] * rows[k][x];
        out[x] = sum;
    }
}

// The taps and what the passes share.
struct Kernel {
    // Held by reference, so a Kernel must not outlive the taps it was made from. The rows, in
    // contrast, are working space that is overwritten for every block, by the row pass and the
    // column pass in turn.
    const std::vector<float>& taps;
    bool symmetric;
    std::vector<const float*> rows;   // one per tap
};

// Filters one row with the taps into dst: the row is padded by its mirror images into `padded`
// (width + taps - 1, indices in xIndex), then summed block by block.
void FilterRow(const float* src, int width, Kernel& kernel, const std::vector<int>& xIndex, std::vector<float>& padded, float* dst)
{
    const int n = static_cast<int>(kernel.taps.size());
    // Looking the border samples up beforehand means the summing loop needs no bounds tests.
    for (size_t j = 0; j < padded.size(); ++j)
        padded[j] = src[xIndex[j]];
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        // Giving tap k the same row shifted by k samples turns the horizontal filter into the
        // weighted sum of rows used for the columns. With 3 taps on at least 2 columns, output 0
        // is taps[0] src[1] + taps[1] src[0] + taps[2] src[1].
        for (int k = 0; k < n; ++k)
            kernel.rows[static_cast<size_t>(k)] = padded.data() + x0 + k;
        WeightedSum(kernel.rows.data(), kernel.taps.data(), n, kernel.symmetric, std::min(kBlock, width - x0), dst + x0);
    }
}

} // namespace convolution

// Filters along the rows, then down the columns, with the same taps, which are applied in their
// given order and not reversed. The buffers in and out must not overlap: near the bottom border
// the mirrored source rows are read after their output rows have been written.
void ConvolveSeparable(const float* in, int width, int height, const std::vector<float>& taps, float* out)
{
    const int n = static_cast<int>(taps.size());
    // For an even count the extra tap lies on the left or upper side: 4 taps cover x - 2 to x + 1.
    const int anchor = n / 2;
    // Only taps that are exactly equal count as symmetric, because the paired sum uses the first
    // tap of each pair for both rows.
    bool symmetric = true;
    for (int k = 0; k < n / 2; ++k)
        symmetric = symmetric && taps[static_cast<size_t>(k)] == taps[static_cast<size_t>(n - 1 - k)];
    convolution::Kernel kernel{taps, symmetric, std::vector<const float*>(static_cast<size_t>(n))};
    std::vector<float> padded(static_cast<size_t>(width + n - 1));
    std::vector<int> xIndex(padded.size());
    for (int j = 0; j < static_cast<int>(padded.size()); ++j)
        xIndex[static_cast<size_t>(j)] = convolution::Mirror(j - anchor, width);
    // Row-filtered source rows are kept in a ring of n rows: output row y needs the rows
    // y - anchor ... y - anchor + n - 1 (mirrored at the borders), one new row per output row, so
    // the ring stays in cache and no second full image is written. A kernel as tall as the
    // image filters every row once instead.
    const bool ring = n < height;
    const int slots = ring ? n : height;
    WorkVector<float> filtered(static_cast<size_t>(slots) * width);
    auto slotRow = [&](int slot) { return filtered.data() + static_cast<size_t>(slot) * width; };
    // A ring slot is the row number modulo n, made non-negative because the first rows lie above
    // the image: with 5 taps, row -2 goes to slot 3. Any n consecutive rows fall into n different
    // slots. Without the ring each image row has its own slot and the mirroring happens here
    // instead.
    auto slotOf = [&](int j) { return ring ? ((j % n) + n) % n : convolution::Mirror(j, height); };
    auto filterInto = [&](int sourceRow, int slot) {
        convolution::FilterRow(in + static_cast<size_t>(sourceRow) * width, width, kernel, xIndex, padded, slotRow(slot));
    };
    if (ring) {
        // Fills all but the last of the rows that output row 0 needs; the main loop adds that one.
        // With 5 taps these are rows -2 to 1, and y = 0 then brings in row 2.
        for (int j = -anchor; j < n - 1 - anchor; ++j)
            filterInto(convolution::Mirror(j, height), slotOf(j));
    } else {
        for (int y = 0; y < height; ++y)
            filterInto(y, y);
    }
    std::vector<const float*> sources(static_cast<size_t>(n));
    for (int y = 0; y < height; ++y) {
        if (ring) {
            // The new row overwrites the slot of row y - 1 - anchor, which the previous output row
            // was the last to use. Output rows must therefore be made in ascending order.
            const int newest = y - anchor + n - 1;
            filterInto(convolution::Mirror(newest, height), slotOf(newest));
        }
        // The tap order moves round the ring with every output row, so the pointers are set anew
        // each time.
        for (int k = 0; k < n; ++k)
            sources[static_cast<size_t>(k)] = slotRow(slotOf(y + k - anchor));
        // Columns: the output row sums its n filtered rows, block by block.
        float* dst = out + static_cast<size_t>(y) * width;
        for (int x0 = 0; x0 < width; x0 += convolution::kBlock) {
            for (int k = 0; k < n; ++k)
                kernel.rows[static_cast<size_t>(k)] = sources[static_cast<size_t>(k)] + x0;
            convolution::WeightedSum(kernel.rows.data(), taps.data(), n, symmetric, std::min(convolution::kBlock, width - x0), dst + x0);
        }
    }
}

// ---- frequencies --------------------------------------------------------------------------------

namespace frequency {

// Radius in fractions of Nyquist per axis.
inline double Radius(int u, int v, int width, int height)
{
    // Half the size is the Nyquist frequency, so with a width of 8 the signed frequency 2 gives
    // 0.5. The corner of the spectrum reaches √2. An axis of one sample has only the frequency
    // zero.
    const double fx = width > 1 ? Signed(u, width) / (width / 2.0) : 0;
    const double fy = height > 1 ? Signed(v, height) / (height / 2.0) : 0;
    return std::sqrt(fx * fx + fy * fy);
}

} // namespace frequency

// ---- radial Wiener ------------------------------------------------------------------------------

RealImage RadialWiener(const RealImage& image, double highestFrequency, double edgeSmoothing)
{
    // Averages the spectral power over rings of equal frequency, takes the mean of the rings above
    // highestFrequency as the noise level, and weakens each ring by the share of its power that is
    // noise. The tapering of the edges, when asked for, remains in the result.
    const int width = image.width, height = image.height;
    RealImage soft = image;
    double mean = 0;
    for (float v : image.pixels)
        mean += v;
    mean /= std::max<size_t>(1, image.pixels.size());
    if (edgeSmoothing > 0) {
        // The smoothing is given per edge and the window wants both edges together, so 0.1 becomes
        // a tapering of 0.2. The cap of 1 lets the two edges meet in the middle at most.
        const double tapering = std::min(1.0, 2 * edgeSmoothing);
        for (int y = 0; y < height; ++y) {
            const double wy = WindowValue(1, tapering, y, height);
            float* row = soft.row(y);
            // The edges fade to the mean and not to zero, so a bright image gets no dark frame
            // that would add power of its own to the spectrum.
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<float>(mean + (row[x] - mean) * wy * WindowValue(1, tapering, x, width));
        }
    }
    HalfSpectrum spectrum = ForwardHalf(soft);
    const int columns = spectrum.columns();
    // Rings one frequency step wide (of the shorter axis), radius in fractions of Nyquist.
    const double steps = std::max(1.0, std::min(width, height) / 2.0);
    // The largest radius is √2 Nyquist. For 256 × 256 pixels steps is 128 and the highest ring
    // 181, while this gives 182 + 2 = 184 rings. The clamp below keeps an index in range whatever
    // the rounding does.
    const int rings = static_cast<int>(std::ceil(std::sqrt(2.0) * steps)) + 2;
    std::vector<double> power(static_cast<size_t>(rings), 0.0);
    std::vector<double> count(static_cast<size_t>(rings), 0.0);
    WorkVector<int> ringOf(spectrum.pixels.size());
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < columns; ++u) {
            const size_t i = static_cast<size_t>(v) * columns + u;
            const int ring = std::min(rings - 1, static_cast<int>(std::lround(frequency::Radius(u, v, width, height) * steps)));
            // Only half of the spectrum is stored. The weight lets a coefficient count for its
            // unstored mirror image as well, so the ring averages are those of the full spectrum.
            const int weight = frequency::HalfWeight(u, width);
            ringOf[i] = ring;
            power[static_cast<size_t>(ring)] += weight * std::norm(spectrum.pixels[i]);
            count[static_cast<size_t>(ring)] += weight;
        }
    double noise = 0, noiseRings = 0;
    // Ring 0 holds the mean, and on a longer axis also the frequencies that round down to it. It
    // stays out of the noise estimate and keeps its gain of 1, so the brightness survives.
    for (int r = 1; r < rings; ++r) {
        // A ring without coefficients is skipped: it would divide by zero, and counting it would
        // lower the noise level.
        if (count[static_cast<size_t>(r)] == 0)
            continue;
        power[static_cast<size_t>(r)] /= count[static_cast<size_t>(r)];
        if (r / steps > highestFrequency) {
            noise += power[static_cast<size_t>(r)];
            noiseRings += 1;
        }
    }
    // When no ring lies above the limit the noise is 0, and every ring with power passes
    // unchanged.
    noise = noiseRings > 0 ? noise / noiseRings : 0;
    std::vector<float> gain(static_cast<size_t>(rings), 1.0f);
    for (int r = 1; r < rings; ++r) {
        const double p = power[static_cast<size_t>(r)];
        // A ring of power 5 over a noise of 2 keeps 3 / 5 = 0.6 of its amplitude. A ring weaker
        // than the noise would come out negative and is set to 0 instead.
        gain[static_cast<size_t>(r)] = p > 0 ? static_cast<float>(std::max(0.0, (p - noise) / p)) : 0.0f;
    }
    for (size_t i = 0; i < spectrum.pixels.size(); ++i)
        spectrum.pixels[i] *= gain[static_cast<size_t>(ringOf[i])];
    return InverseHalf(std::move(spectrum));
}

// ---- shifting -----------------------------------------------------------------------------------

namespace shifting {

// Where column x of the sum samples the image: between columns x0 and x1, at fraction f.
struct Column {
    // In the last column there is no right neighbour, so x1 equals x0 there. Columns whose sample
    // lies outside the image keep these zeros and must not be used.
    int x0 = 0;
    int x1 = 0;
    double f = 0;
};

// One row of the sum where column x samples columns x + offset and x + offset + 1 (n columns from
// the row's first): the same arithmetic as the pixel-by-pixel loop, over contiguous columns so
// that it vectorises.
QYR_NUMERIC_CLONES void AccumulateRow(const float* r0, const float* r1, const double* fx, double fy, int n, double* sum, std::int32_t* weight)
{
    // Reads n + 1 values of each row, one more than it writes. The caller passes only columns that
    // have a right neighbour, which keeps the last read inside the row.
    for (int i = 0; i < n; ++i) {
        const double top = r0[i] + (r0[i + 1] - r0[i]) * fx[i];
        const double bottom = r1[i] + (r1[i + 1] - r1[i]) * fx[i];
        sum[i] += top + (bottom - top) * fy;
        weight[i] += 1;
    }
}

} // namespace shifting

// Adds one frame, sampled between its pixels at (x + dx, y + dy), to the running sum and counts
// the contribution in weight. Samples outside the frame add to neither, so sum / weight is the
// mean of the frames that cover a pixel. Both vectors must already hold width × height entries.
// When given, rowDone is called once for every output row, including rows the frame does not
// reach.
void AccumulateShifted(int width, int height, const RealRowOf& rowOf, double dx, double dy, WorkVector<double>& sum, WorkVector<std::int32_t>& weight,
                       const std::function<void(int)>* rowDone, bool zeroFirst)
{
    // The columns depend on x alone: worked out once. The columns whose sample lies inside the
    // image are one run [first, last) (x + dx grows with x); within it, a run [first, fastEnd)
    // where every column samples x + offset and its right neighbour goes through AccumulateRow.
    std::vector<shifting::Column> columns(static_cast<size_t>(std::max(0, width)));
    int first = width, last = 0;
    for (int x = 0; x < width; ++x) {
        const double sx = x + dx;
        if (sx < 0 || sx > width - 1)
            continue;
        shifting::Column& c = columns[static_cast<size_t>(x)];
        // The sample position is not negative here, so cutting off the fraction rounds down as the
        // interpolation needs.
        c.x0 = static_cast<int>(sx);
        c.x1 = std::min(c.x0 + 1, width - 1);
        c.f = sx - c.x0;
        first = std::min(first, x);
        last = x + 1;
    }
    bool contiguous = first < last;
    for (int x = first; x < last && contiguous; ++x) {
        const double sx = x + dx;
        contiguous = !(sx < 0 || sx > width - 1);
    }
    // Also the case when no column lies inside the image. The empty run switches the fast path
    // off, and the loop over single pixels then tests every column itself.
    if (!contiguous)
        first = last = 0;
    // With dx = 2.25 column 0 samples from column 2, an offset of 2. With dx = -1.5 the first
    // column inside is 2, it samples from column 0, and the offset is -2.
    const int offset = first < last ? columns[static_cast<size_t>(first)].x0 - first : 0;
    int fastEnd = first;
    // The run stops where rounding shifts a sample by a column or where the right neighbour is
    // clamped. With dx = 0 and a width of 4, columns 0 to 2 go the fast way and column 3 is left
    // for the loop over single pixels.
    while (fastEnd < last && columns[static_cast<size_t>(fastEnd)].x0 == fastEnd + offset &&
           columns[static_cast<size_t>(fastEnd)].x1 == fastEnd + offset + 1)
        ++fastEnd;
    std::vector<double> fractions(static_cast<size_t>(std::max(0, fastEnd - first)));
    for (int x = first; x < fastEnd; ++x)
        fractions[static_cast<size_t>(x - first)] = columns[static_cast<size_t>(x)].f;
    ForRowBands(height, 2.0 * width, [&](int firstRow, int lastRow) {
    // Room for two rows, made inside the band so that bands never share it.
    std::vector<float> scratch(2 * static_cast<size_t>(std::max(0, width)));
    // The frame's row read last (its index, where rowOf gave it, which half of the scratch it may
    // be in): the next output row reads it again, as its upper row.
    int lastIndex = -1, lastHalf = 0;
    const float* lastRead = nullptr;
    // Reads a row into the half of the scratch that avoid does not name, so that a row still in
    // use is not overwritten. When output row 5 has used rows 3 and 4, row 6 finds row 4 kept, and
    // row 5 is read into the other half.
    const auto read = [&](int index, int avoid) {
        if (index == lastIndex)
            return lastRead;
        lastHalf = 1 - avoid;
        lastRead = rowOf(index, scratch.data() + static_cast<size_t>(lastHalf) * width);
        lastIndex = index;
        return lastRead;
    };
    for (int y = firstRow; y < lastRow; ++y) {
        const size_t rowStart = static_cast<size_t>(y) * width;
        // Clearing comes before the test for rows outside the frame, so that such rows do not keep
        // old sums.
        if (zeroFirst) {
            std::fill(sum.begin() + static_cast<std::ptrdiff_t>(rowStart), sum.begin() + static_cast<std::ptrdiff_t>(rowStart + width), 0.0);
            std::fill(weight.begin() + static_cast<std::ptrdiff_t>(rowStart), weight.begin() + static_cast<std::ptrdiff_t>(rowStart + width), 0);
        }
        const double sy = y + dy;
        if (sy < 0 || sy > height - 1) {
            if (rowDone)
                (*rowDone)(y);
            continue;
        }
        const int y0 = static_cast<int>(sy);
        const int y1 = std::min(y0 + 1, height - 1);
        const double fy = sy - y0;
        // The upper row may go anywhere, since no earlier row is needed any more; asking to avoid
        // half 1 is arbitrary.
        const float* r0 = read(y0, 1);
        // Remembered before the next read, which changes lastHalf. It names the half that must
        // survive, also when the upper row was not read anew.
        const int r0Half = lastHalf;
        // At the last row of the image there is no lower neighbour. Both pointers are then the
        // same and fy is 0.
        const float* r1 = y1 == y0 ? r0 : read(y1, r0Half);
        if (fastEnd > first)
            shifting::AccumulateRow(r0 + first + offset, r1 + first + offset, fractions.data(), fy, fastEnd - first,
                                    sum.data() + rowStart + first, weight.data() + rowStart + first);
        // Finishes what the fast run left, or does the whole row when there was no run. The
        // arithmetic must stay the same as in AccumulateRow, or a seam would show where the two
        // meet.
        for (int x = contiguous ? fastEnd : 0; x < width; ++x) {
            const double sx = x + dx;
            if (sx < 0 || sx > width - 1)
                continue;
            const int x0 = static_cast<int>(sx);
            const int x1 = std::min(x0 + 1, width - 1);
            const double fx = sx - x0;
            const double top = r0[x0] + (r0[x1] - r0[x0]) * fx;
            const double bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
            const size_t i = rowStart + x;
            sum[i] += top + (bottom - top) * fy;
            weight[i] += 1;
        }
        if (rowDone)
            (*rowDone)(y);
    }
    });
}

// ---- gradients ----------------------------------------------------------------------------------

RealImage IntegrateGradient(const RealImage& gx, const RealImage& gy)
{
    // Finds the image whose gradient fits gx and gy best in the least squares sense, by dividing
    // in the frequency domain. Both inputs must have the same size, and the transform treats them
    // as repeating at their borders.
    const int width = gx.width, height = gx.height;
    HalfSpectrum fx = ForwardHalf(gx);
    const HalfSpectrum fy = ForwardHalf(gy);
    const int columns = fx.columns();
    const double twoPi = 2 * std::numbers::pi;
    for (int v = 0; v < height; ++v) {
        // Frequencies are in cycles per pixel: row 1 of 4 gives 0.25. A derivative along y then
        // multiplies the spectrum by 2 pi i ky, which the formula below undoes.
        const double ky = static_cast<double>(frequency::Signed(v, height)) / height;
        Complex* fxRow = fx.row(v);
        const Complex* fyRow = fy.row(v);
        for (int u = 0; u < columns; ++u) {
            const double kx = static_cast<double>(frequency::Signed(u, width)) / width;
            const double k2 = kx * kx + ky * ky;
            // A gradient says nothing about a constant offset, and the formula would divide zero
            // by zero here. Setting the term to 0 gives a result with a mean of zero.
            if (k2 == 0) {
                fxRow[u] = 0;
                continue;
            }
            // phi = -i (kx Gx + ky Gy) / (2 pi k^2)
            const std::complex<double> g = std::complex<double>(fxRow[u]) * kx + std::complex<double>(fyRow[u]) * ky;
            const std::complex<double> phi = std::complex<double>(0, -1) * g / (twoPi * k2);
            fxRow[u] = Complex(static_cast<float>(phi.real()), static_cast<float>(phi.imag()));
        }
    }
    // The spectrum of gx was overwritten with the solution, so no third spectrum is needed.
    return InverseHalf(std::move(fx));
}

RealImage Divergence(const RealImage& gx, const RealImage& gy)
{
    const int width = gx.width, height = gx.height;
    RealImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(gx.pixels.size(), 0.0f);
    for (int y = 0; y < height; ++y) {
        // Clamping the neighbours turns the central difference into a one-sided one at the
        // borders.
        const int yu = std::max(0, y - 1), yd = std::min(height - 1, y + 1);
        const float* row = gx.row(y);
        float* to = out.row(y);
        for (int x = 0; x < width; ++x) {
            const int xl = std::max(0, x - 1), xr = std::min(width - 1, x + 1);
            // Dividing by the real distance keeps the slope right: for the row 1, 4, 9 the middle
            // gives (9 - 1) / 2 = 4 and the left end (4 - 1) / 1 = 3. In an image one column wide
            // both neighbours coincide, and the slope is 0 instead of a division by zero.
            const float dx = xr > xl ? (row[xr] - row[xl]) / static_cast<float>(xr - xl) : 0.0f;
            const float dy = yd > yu ? (gy.row(yd)[x] - gy.row(yu)[x]) / static_cast<float>(yd - yu) : 0.0f;
            to[x] = dx + dy;
        }
    }
    return out;
}

} // namespace PipelineStandIn::detail::numeric
