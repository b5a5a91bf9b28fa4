#pragma once
// The arithmetic behind the numerical filters, on contiguous float rows: image conversion to and
// from raw images, windows, Fourier transforms (FFTW plans), separable convolution, the radial
// Wiener gain, sub-pixel shifting and Fourier integration of a gradient field (the shift measure
// has its own, ShiftMeasure.h). Nothing here knows about frames or COM filters.

#include "pixelbank/Pixelbank.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace PipelineStandIn::detail::numeric {

using Complex = std::complex<float>;

// The hottest loops are compiled twice, for AVX2 and for the baseline, and the loader picks the
// one the processor runs. The attribute goes on the definition only: the clones are local to the
// file that defines them, and a declaration carrying it elsewhere would make that file's calls
// name the clones themselves (left undefined when the files compile apart).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QYR_NUMERIC_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QYR_NUMERIC_CLONES
#endif

// Working memory of the filters. Blocks of a megabyte and more are kept when freed (by any
// thread, up to a bound) and handed out again for the next block of the same size: a filter
// computes every frame of a stream with the same few sizes, filters made for the next run
// compute the same sizes again, and first touching fresh pages costs more than most of the
// arithmetic. Smaller blocks come from the heap.
void* TakeWorkBlock(size_t bytes);
void GiveWorkBlock(void* block, size_t bytes);

template <typename T>
struct WorkAllocator {
    using value_type = T;
    WorkAllocator() = default;
    template <typename U>
    WorkAllocator(const WorkAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(TakeWorkBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { GiveWorkBlock(p, n * sizeof(T)); }
    // Numbers added by resize(n) or made by WorkVector(n) are left as the memory holds them:
    // every such array is written in full before it is read, and zeroing megabytes first would
    // cost as much as the arithmetic. Give the value where one is needed (assign(n, 0)).
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        if constexpr (!(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>))
            ::new (static_cast<void*>(p)) U();
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const WorkAllocator<U>&) const noexcept
    {
        return true;
    }
};
template <typename T>
using WorkVector = std::vector<T, WorkAllocator<T>>;

// Rows of large images computed in bands at once: body(first, last) is called for bands of rows
// that together cover [0, rows) once each, on this thread and on up to seven kept helper threads
// (one fewer than the cores the process may run on), and ForRowBands returns when every band is done. An image
// is split when its work (rows × rowCost, about the arithmetic per row) reaches kRowBandWork per
// band, into bands of at least kRowBandRowsAtLeast rows. Every row's arithmetic is the same
// whichever band computes it; sums over rows are made per row in the bands and added in row order
// afterwards.
inline constexpr unsigned int kRowBandsAtMost = 8;
inline constexpr double kRowBandWork = 1 << 14;
inline constexpr int kRowBandRowsAtLeast = 8;
int RowBandCount(int rows, double rowCost);
void ForRowBands(int rows, double rowCost, const std::function<void(int, int)>& body);
// Work handed to a kept helper while this thread goes on with its own: Finish() returns once it
// is done (computed on this thread then where no helper took it meanwhile) and throws what it
// threw. The destructor finishes it too. The work may hand out bands of its own.
class Beside {
public:
    explicit Beside(std::function<void()> work);
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    ~Beside();
    void Finish();

private:
    std::function<void()> m_work;
    std::function<void(unsigned int)> m_band;
    std::exception_ptr m_error;
    std::shared_ptr<void> m_job;
};

// While one lives, the helpers spin up to kAwakeSpin between jobs (not kSpin) before they sleep:
// a computation that hands out bands every few hundred microseconds (a frame's shift measure,
// deciding on one thread between them) keeps them awake, where waking a sleeping helper costs
// as long again on a virtual machine's cores. Other work keeps the short spin.
class HelpersAwake {
public:
    HelpersAwake();
    HelpersAwake(const HelpersAwake&) = delete;
    HelpersAwake& operator=(const HelpersAwake&) = delete;
    ~HelpersAwake();
};

struct RealImage {
    int width = 0;
    int height = 0;
    WorkVector<float> pixels;   // row by row
    float* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const float* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

struct ComplexImage {
    int width = 0;
    int height = 0;
    WorkVector<Complex> pixels;
};

// Encodings of the raw images: 0 unsigned, 1 signed, 2 floating point, 10 complex (64 bits: two
// floats; 128 bits: two doubles).
inline constexpr LONG kComplexEncoding = 10;

// The pixels of a scalar image as floats; E_INVALIDARG (with error information, whose text `why`
// receives when given) for another type.
HRESULT ReadReal(Pixelbank::IRawImage2* image, RealImage& out, std::wstring* why = nullptr);
// The pixels of a complex image (64 or 128 bits) as complex floats; E_INVALIDARG for another type.
HRESULT ReadComplex(Pixelbank::IRawImage2* image, ComplexImage& out);
// The pixels of a scalar image as contiguous float rows: the frame's own memory when it holds
// packed 32-bit floats (frames are not written once passed on), otherwise a converted copy.
struct FloatPixels {
    int width = 0;
    int height = 0;
    const float* data = nullptr;
    WorkVector<float> storage;
};
HRESULT ViewReal(Pixelbank::IRawImage2* image, FloatPixels& out, std::wstring* why = nullptr);
// The rows of a scalar image as floats, one at a time, as ReadReal has them: `rows` gives row y,
// the frame's own memory or converted into the scratch row it is handed (valid while the image
// lives); E_INVALIDARG (as ReadReal) for another type.
using RealRowOf = std::function<const float*(int y, float* scratch)>;
HRESULT RealRowsOf(Pixelbank::IRawImage2* image, int& width, int& height, RealRowOf& rows, std::wstring* why = nullptr);
// New packed 32-bit float and 64-bit complex raw images and their pixel memory, to fill.
HRESULT NewRealImage(int width, int height, Pixelbank::IRawImage2** image, float** pixels);
// The same not zeroed, for a caller that writes every pixel before it passes the image on.
HRESULT NewRealImageToFill(int width, int height, Pixelbank::IRawImage2** image, float** pixels);
HRESULT NewComplexImage(int width, int height, Pixelbank::IRawImage2** image, Complex** pixels);
// True when the image holds complex pixels.
bool IsComplex(Pixelbank::IRawImage2* image);
// New 32-bit float and 64-bit complex raw images holding the values.
HRESULT MakeReal(const RealImage& image, Pixelbank::IRawImage2** out);
HRESULT MakeComplex(const ComplexImage& image, Pixelbank::IRawImage2** out);

// Window codes: 0 none, 1 Hann, 2 Hamming, 3 Bartlett, 4 Tukey, 5 Blackman-Harris.
inline constexpr int kWindowCodes = 6;
// The window of length n at sample i with the tapering (0, 1]: the window's own shape over the
// first and last tapering / 2 of the length, 1 between. Code 0 is 1 everywhere.
double WindowValue(int code, double tapering, int i, int n);
// The same at any position: 0 outside 0 .. n - 1 (unless the window is 1 everywhere).
double WindowAt(int code, double tapering, double position, int n);
// Multiplies the image by the separable window w(x) w(y).
void ApplyWindow(RealImage& image, int code, double tapering);

// FFTW single-precision transforms through plans made once per size and shared by all threads.
// Real-to-complex: height rows of width floats into height rows of width / 2 + 1 complex values
// (non-negative x frequencies, rows in natural order); the input is left as it was.
void RealToHalf(const float* in, int width, int height, Complex* out);
// Complex-to-real, unnormalised (the round trip multiplies by width × height); overwrites `in`.
void HalfToReal(Complex* in, int width, int height, float* out);
// The same one dimension at a time, on the calling thread (for bands computed at once): the
// real-to-complex transform of `count` rows of width floats, one after another, into `count` rows
// of width / 2 + 1 complex values; its inverse (unnormalised; overwrites `in`); and the complex
// transform, forward or inverse (unnormalised), along `count` columns from `first` of height rows
// of `columns` complex values, in place. The column transform of the rows' transforms is the half
// spectrum RealToHalf gives. Rows and columns are taken in batches of kFourierBatch at fixed places
// from the first, so that each one's transform is the same whichever band computes it;
// TransformColumns transforms every column so, in bands.
inline constexpr int kFourierBatch = 8;
// The batches (blocks) of count rows (columns), the last one shorter where count is no multiple.
inline int FourierBatches(int count) { return (count + kFourierBatch - 1) / kFourierBatch; }
// Each of those batches in bands (ForRowBands, batchCost the work of a whole one): each(first, n)
// for the batch of n rows (columns) from `first`, on the band's thread.
void ForFourierBatches(int count, double batchCost, const std::function<void(int first, int n)>& each);
void RowsToHalf(const float* in, int width, int count, Complex* out);
void HalfRowsToReal(Complex* in, int width, int count, float* out);
void ColumnsInPlace(Complex* data, int columns, int height, int first, int count, bool inverse);
void TransformColumns(Complex* data, int columns, int height, bool inverse);

// The value std::nth_element(values, values + n / 2, values + n) leaves at values[n / 2] (n >= 1),
// the middle of n values (the upper one of the two for n even). Values that are all 0 or more and
// none NaN or -0 (a spectrum's powers) are ranked by their bits, a byte at a time (a count of each
// byte's values, then only those with the middle's byte kept), `scratch` holding their bits: a few
// passes without a branch on the values, where nth_element's comparisons go either way at random.
// Any other value among them: nth_element itself. `values` may be reordered.
float RankedMiddle(float* values, size_t n, std::vector<std::uint32_t>& scratch);

// The half spectrum of a real image of width × height.
struct HalfSpectrum {
    int width = 0;    // of the real image
    int height = 0;
    WorkVector<Complex> pixels;   // height rows of columns()
    int columns() const { return width / 2 + 1; }
    Complex* row(int v) { return pixels.data() + static_cast<size_t>(v) * columns(); }
    const Complex* row(int v) const { return pixels.data() + static_cast<size_t>(v) * columns(); }
};
HalfSpectrum ForwardHalf(const float* pixels, int width, int height);
inline HalfSpectrum ForwardHalf(const RealImage& image) { return ForwardHalf(image.pixels.data(), image.width, image.height); }
// The real image back, scaled so that the round trip gives the input back; consumes the spectrum.
RealImage InverseHalf(HalfSpectrum spectrum);

// Frequencies of a spectrum in natural order.
namespace frequency {
// The signed frequency index of element i of n.
inline int Signed(int i, int n)
{
    return i <= n / 2 ? i : i - n;
}
// How often column u of a half spectrum of the given width stands in the full spectrum: the
// zero and (even widths) Nyquist columns once, every other column also for its mirror image.
inline int HalfWeight(int u, int width)
{
    return u == 0 || (width % 2 == 0 && u == width / 2) ? 1 : 2;
}
} // namespace frequency

// Real-to-complex transform of width x height floats (W even, or 1) into the folded spectrum: the
// W/2 + 1 columns of non-negative x frequency, rows in natural order (row 0 is zero y frequency).
void ForwardFoldedInto(const float* pixels, int width, int height, Complex* folded);
// The width of the real image a folded spectrum of width w stands for: 2w - 2, and 1 for w = 1
// (a frame one pixel wide, transformed along its one column).
inline int UnfoldedWidth(int folded) { return folded == 1 ? 1 : 2 * folded - 2; }
// The inverse of ForwardFoldedInto: the real image of width UnfoldedWidth(w), scaled so that the
// round trip gives the input back.
RealImage InverseFolded(ComplexImage folded);
// The full spectrum, zero frequency at (W/2, H/2), completed by Hermitian symmetry.
ComplexImage Unfold(const ComplexImage& folded);
// Unfolded position of folded element (kx, row): x = (kx + W/2) mod W, y = (row + H/2) mod H.
inline int UnfoldedX(int kx, int width) { return (kx + width / 2) % width; }
inline int UnfoldedY(int row, int height) { return (row + height / 2) % height; }

// The rows of `in` (inWidth floats each) cut to `width` and multiplied by the separable window.
void WindowedCopy(const float* in, int inWidth, int width, int height, int code, double tapering, float* out);

// Separable convolution with mirror border (dcb|abcd|cba): rows, then columns. Taps are applied
// as correlation, centred on the middle tap (odd count) or the one right of the middle (even).
void ConvolveSeparable(const float* in, int width, int height, const std::vector<float>& taps, float* out);

// Radial Wiener filter (the pipeline README gives the details).
RealImage RadialWiener(const RealImage& image, double highestFrequency, double edgeSmoothing);

// Adds image(x + dx, y + dy) (bilinear) of a width x height image, whose row y `rowOf` gives as
// floats (RealRowsOf) where it is added, into sum and 1 into weight (the count of frames added
// there) wherever the sample lies inside the image. `rowDone`, where given, is called with each
// row y of the sum once that row is complete (on the band's thread, while the row is still in its
// cache), for every row. With `zeroFirst` each row of sum and weight is set to 0 first (the first
// frame of a sum whose arrays were only sized: no pass over them beforehand).
void AccumulateShifted(int width, int height, const RealRowOf& rowOf, double dx, double dy, WorkVector<double>& sum, WorkVector<std::int32_t>& weight,
                       const std::function<void(int)>* rowDone = nullptr, bool zeroFirst = false);

// Integrates the gradient field (gx = d phi / dx, gy = d phi / dy) in the Fourier domain; zero mean.
RealImage IntegrateGradient(const RealImage& gx, const RealImage& gy);
// The divergence d gx / dx + d gy / dy with central differences (one-sided at the borders).
RealImage Divergence(const RealImage& gx, const RealImage& gy);

} // namespace PipelineStandIn::detail::numeric
