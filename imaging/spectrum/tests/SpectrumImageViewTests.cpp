// Spectrum-image references and views: slicing, typed access, SetSlice and its checks, the
// defaults of the view interface, single-spectrum references, IPP status checks, and a whole
// image compressed pixel by pixel and decompressed through a contiguous view.

#include "spectrum/IppStatus.h"
#include "spectrum/SpectrumImageView.h"
#include "spectrum/SpectrumRef.h"
#include "spectrum/ZeroRunCodec.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Each test file keeps its helpers and using-directives in a namespace of its own.
namespace SpectrumImageViewTests {

using namespace Qyr::Imaging::Spectrum;
using Qyr::Imaging::range;
using Qyr::Imaging::rectangle;

namespace {

// A dense image of T whose value at (x, y, b) is x * 10000 + y * 100 + b (wrapped to T).
template <class T>
struct DenseImage {
    // The order in values is bins fastest, then x, then y, so (x, y, k) sits at (y * width + x) *
    // bins + k. The strides in Ref() must follow this same order.
    int width, height, bins;
    std::vector<T> values;
    // Values are exact only while they fit T: uint8_t keeps them modulo 256, so (1, 0, 0) holds
    // 10000 % 256 = 16, while a 5 x 4 x 6 uint16_t image peaks at 40305 and does not wrap.
    DenseImage(int w, int h, int b) : width(w), height(h), bins(b), values(std::size_t(w) * h * b)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < b; ++k)
                    values[(std::size_t(y) * w + x) * b + k] = static_cast<T>(x * 10000 + y * 100 + k);
    }
    // The returned reference points into values and is given no owner, so the image has to outlive
    // every reference and view built on it. Strides are in bytes: a 6 x 7 x 12 float image has a
    // pixel stride of 48 and a row stride of 288.
    dynamic_spectrum_image_ref Ref()
    {
        layout_2d layout{width, height, std::int64_t(bins) * std::int64_t(sizeof(T)), std::int64_t(width) * bins * std::int64_t(sizeof(T))};
        return dynamic_spectrum_image_ref(values.data(), EncodingOf<T>, bins, layout, spectrum_info{});
    }
};

// Returns the text of the exception that run raises, or an empty string when it returns normally,
// which lets one comparison cover both accepted and refused calls. Anything not derived from
// std::exception passes through to the test framework.
std::string Message(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

const char* const kInvalidRectangle = "dynamic_spectrum_image_ref::slice: invalid rectangle";
const char* const kImageTypecast = "dynamic_spectrum_image_ref::get_spectrum_image_data(): invalid typecast";

} // namespace

TEST(SpectrumImageRef, SliceAddressesTheSubBlockWithTheViewsStridesAndNoOwner)
{
    DenseImage<float> image(6, 7, 12);
    dynamic_spectrum_image_ref ref = image.Ref();
    // The source gets an owner here so that the null owner expected on the slices shows that the
    // third GetSlice argument decides it, not the source reference.
    ref.owner = std::make_shared<UniqueArrayRef<unsigned char>>(4);
    ContiguousSpectrumImageView view(ref);
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    // The rectangle reads left, top, right, bottom and both ranges are half open: {1, 2, 3, 4}
    // with bins {5, 9} gives 2 x 2 pixels of 4 bins. The overloads with and without a pool must
    // agree.
    for (const dynamic_spectrum_image_ref& part : {view.GetSlice({1, 2, 3, 4}, {5, 9}, nullptr),
                                                   view.GetSlice(pool, {1, 2, 3, 4}, {5, 9}, nullptr)}) {
        EXPECT_EQ(part.width, 2);
        EXPECT_EQ(part.height, 2);
        EXPECT_EQ(part.bin_count, 4);
        // A slice only moves the start and shrinks the extents. Its neighbouring pixels are still
        // a whole source pixel apart, 48 bytes here, although just 16 bytes of each belong to the
        // slice.
        EXPECT_EQ(part.stride_x, ref.stride_x);
        EXPECT_EQ(part.stride_y, ref.stride_y);
        // This 4 is the size of a float in bytes, not the bin count that happens to be equal.
        EXPECT_EQ(part.stride_bin, 4);
        EXPECT_FALSE(part.owner);
        const auto typed = part.get_spectrum_image_data<float>();
        // Slice coordinates restart at zero, so (0, 0, 0) is source pixel (1, 2) at bin 5, value
        // 10205, and (1, 1, 3) below is pixel (2, 3) at bin 8, value 20308.
        EXPECT_EQ(typed.at(0, 0, 0), 1 * 10000 + 2 * 100 + 5);
        EXPECT_EQ(typed.at(1, 1, 3), 2 * 10000 + 3 * 100 + 8);
    }
}

TEST(SpectrumImageRef, SliceAcceptsEmptyAndFullExtentsAndRefusesTheRest)
{
    DenseImage<std::uint8_t> image(4, 3, 5);
    const dynamic_spectrum_image_ref ref = image.Ref();
    struct Row { const char* name; rectangle<int> area; range<int> bins; bool accepted; };
    // Each refused row breaks exactly one bound of the 4 x 3 x 5 image, so a dropped check shows
    // up under its own name. Equal edges count as a valid empty extent, and right, bottom and end
    // may equal the image size.
    const Row rows[] = {
        {"zero width", {2, 0, 2, 3}, {0, 5}, true},
        {"zero height", {0, 1, 4, 1}, {0, 5}, true},
        {"whole", {0, 0, 4, 3}, {0, 5}, true},
        {"right beyond width", {0, 0, 5, 3}, {0, 5}, false},
        {"bottom beyond height", {0, 0, 4, 4}, {0, 5}, false},
        {"left after right", {3, 0, 2, 3}, {0, 5}, false},
        {"negative left", {-1, 0, 2, 3}, {0, 5}, false},
        {"negative top", {0, -1, 2, 3}, {0, 5}, false},
        {"negative begin", {0, 0, 2, 3}, {-1, 2}, false},
        {"end beyond bin count", {0, 0, 2, 3}, {0, 6}, false},
        {"begin after end", {0, 0, 2, 3}, {3, 2}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Message([&] { ref.slice(row.area, row.bins); }), row.accepted ? "" : kInvalidRectangle);
    }
}

TEST(SpectrumImageRef, TypedAccessChecksTheEncoding)
{
    DenseImage<std::uint16_t> image(2, 2, 3);
    const dynamic_spectrum_image_ref ref = image.Ref();
    EXPECT_EQ(Message([&] { ref.get_spectrum_image_data<std::uint8_t>(); }), kImageTypecast);
    EXPECT_EQ(ref.get_spectrum_image_data<std::uint16_t>().at(1, 1, 2), 10102);

    std::vector<double> values(4, 2.5);
    const spectrum_ref spectrum{values.data(), Float64, 4, {}};
    EXPECT_EQ(Message([&] { spectrum.get_spectrum_data<float>(); }), "spectrum::get_spectrum_data(): invalid typecast");
    EXPECT_EQ(spectrum.get_spectrum_data<double>()[3], 2.5);
}

TEST(SpectrumImageRef, MoveHandsOverTheOwnerAndTheAcquisitionParts)
{
    DenseImage<std::uint8_t> image(1, 1, 1);
    dynamic_spectrum_image_ref ref = image.Ref();
    ref.owner = std::make_shared<UniqueArrayRef<unsigned char>>(1);
    ref.info.acquisition.edx.Engage();
    // The copy is taken before the move because ref gives up its owner there; it shares that owner
    // and serves as the reference value afterwards.
    const dynamic_spectrum_image_ref copy = ref;
    EXPECT_EQ(copy.owner, ref.owner);
    const dynamic_spectrum_image_ref moved = std::move(ref);
    EXPECT_EQ(moved.owner, copy.owner);
    // Reading ref after the move is deliberate: the move has to leave a null owner and a cleared
    // edx flag behind, so that two references never both claim the parts.
    EXPECT_FALSE(ref.owner);
    EXPECT_FALSE(ref.info.acquisition.edx.initialized);
    EXPECT_TRUE(moved.info.acquisition.edx.initialized);
}

TEST(ContiguousSpectrumImageView, SetSliceCopiesIntoTheAreaAndBins)
{
    DenseImage<std::uint16_t> target(5, 4, 6);
    ContiguousSpectrumImageView view(target.Ref());
    // Twelve values, 900 to 911, for a patch 2 wide, 3 high and 2 bins deep.
    std::vector<std::uint16_t> patch(2 * 3 * 2, 0);
    std::iota(patch.begin(), patch.end(), 900);
    // Byte strides of the packed patch: 2 bins of 2 bytes make 4 per pixel, and 2 pixels make 8
    // per row.
    layout_2d layout{2, 3, 2 * 2, 2 * 2 * 2};
    view.SetSlice({3, 1, 5, 4}, {2, 4}, dynamic_spectrum_image_ref(patch.data(), UInt16, 2, layout, {}));
    // A fresh reference to the target's own memory, so the checks below see what the view wrote
    // through to the image.
    const auto data = target.Ref().get_spectrum_image_data<std::uint16_t>();
    EXPECT_EQ(data.at(3, 1, 2), 900);
    EXPECT_EQ(data.at(3, 1, 3), 901);
    EXPECT_EQ(data.at(4, 1, 2), 902);
    // Target (4, 3, 3) is patch position (1, 2, 1), index (2 * 2 + 1) * 2 + 1 = 11, hence 911, the
    // last value copied.
    EXPECT_EQ(data.at(4, 3, 3), 911);
    EXPECT_EQ(data.at(3, 1, 1), 30101);   // bins outside the range keep their values
    EXPECT_EQ(data.at(2, 1, 2), 20102);   // so do pixels outside the area
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(view.GetSize(), (Qyr::Imaging::size_2d<int>{5, 4}));
    EXPECT_EQ(view.GetBinCount(), 6);
    EXPECT_EQ(view.GetEncoding(), UInt16);
    spectrum_info info;
    info.dispersion = 5;
    view.SetSpectrumInfo(info);
    EXPECT_EQ(view.GetSpectrumInfo().dispersion, 5);
}

TEST(ContiguousSpectrumImageView, SetSliceRefusesWhatWouldTouchOutsideEitherBufferAndChangesNothing)
{
    DenseImage<std::uint8_t> target(4, 4, 4);
    const std::vector<std::uint8_t> original = target.values;
    ContiguousSpectrumImageView view(target.Ref());
    DenseImage<std::uint8_t> small(2, 2, 2);
    DenseImage<std::uint16_t> wide(2, 2, 2);
    struct Row { const char* name; rectangle<int> area; range<int> bins; dynamic_spectrum_image_ref source; const char* message; };
    const char* outside = "ContiguousSpectrumImageView::SetSlice: area or bins outside the view";
    const char* tooSmall = "ContiguousSpectrumImageView::SetSlice: source smaller than the area";
    // Apart from its one defect each row is well formed: the wrong-encoding row fits in size, and
    // the rows with a source that is too small stay inside the 4 x 4 x 4 view. The expected
    // message therefore identifies which check refused it.
    const Row rows[] = {
        {"wrong encoding", {0, 0, 2, 2}, {0, 2}, wide.Ref(), kImageTypecast},
        {"area beyond the view", {3, 3, 5, 5}, {0, 2}, small.Ref(), outside},
        {"negative left", {-1, 0, 1, 2}, {0, 2}, small.Ref(), outside},
        {"bins beyond the view", {0, 0, 2, 2}, {3, 5}, small.Ref(), outside},
        {"source narrower than the area", {0, 0, 3, 2}, {0, 2}, small.Ref(), tooSmall},
        {"source with fewer bins", {0, 0, 2, 2}, {0, 3}, small.Ref(), tooSmall},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Message([&] { view.SetSlice(row.area, row.bins, row.source); }), row.message);
        EXPECT_EQ(target.values, original);
    }
    // An empty area or bin range copies nothing, whatever the source.
    view.SetSlice({1, 1, 1, 3}, {0, 2}, small.Ref());
    // Begin equal to end selects no bins; the line before does the same with a zero-width area.
    view.SetSlice({0, 0, 2, 2}, {2, 2}, small.Ref());
    EXPECT_EQ(target.values, original);
}

TEST(SpectrumImageView, OperationsAViewDoesNotOfferSayNotImplemented)
{
    DenseImage<float> image(2, 2, 2);
    ContiguousSpectrumImageView view(image.Ref());
    // Calling through the base interface makes both the plain and the pool overloads visible,
    // whatever names the concrete view declares.
    SpectrumImageView& base = view;
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    DynamicSparseMatrix matrix;
    EXPECT_FALSE(base.IsSparse());
    EXPECT_EQ(Message([&] { base.GetSparseRow(0, matrix); }), "Not implemented");
    EXPECT_EQ(Message([&] { base.GetSparseRow(pool, 0, matrix); }), "Not implemented");
    EXPECT_EQ(Message([&] { base.GetSparseRowTransposed(0, matrix); }), "Not implemented");
    EXPECT_EQ(Message([&] { base.GetSparseRowTransposed(pool, 0, matrix); }), "Not implemented");
}

TEST(SpectrumRefs, StlSpectrumOwnsZeroedValuesAndProfilesHandOutTheirSpectra)
{
    SpectrumHeader header;
    header.encoding = UInt32;
    header.bin_count = 8;
    header.info.dispersion = 2.5;
    StlSpectrum spectrum(header);
    auto values = spectrum.get_spectrum_data<std::uint32_t>();
    EXPECT_EQ(values.bin_count, 8);
    EXPECT_EQ(std::accumulate(values.begin(), values.end(), 0u), 0u);
    // The typed spectrum refers to the storage of the StlSpectrum, so this write is what the copy
    // and the moved object are later checked for.
    values[3] = 42;
    const StlSpectrum copy = spectrum;
    // Copying allocates separate storage, unlike copying a spectrum image reference, which shares
    // its owner.
    EXPECT_NE(copy.data, spectrum.data);
    EXPECT_EQ(copy.get_spectrum_data<std::uint32_t>()[3], 42u);
    EXPECT_EQ(copy.info.dispersion, 2.5);
    StlSpectrum moved = std::move(spectrum);
    EXPECT_EQ(moved.get_spectrum_data<std::uint32_t>()[3], 42u);
    EXPECT_EQ(Message([] { StlSpectrum(9, 4, spectrum_info{}); }), "SWITCH_SPECTRUMENCODING: Encoding not implemented");

    std::vector<float> samples(3 * 4);
    std::iota(samples.begin(), samples.end(), 0.0f);
    const spectrum_profile_ref profile{samples.data(), 4, 3, Float32};
    // Three spectra of 4 bins lie back to back, so spectrum 2, bin 1 is sample 2 * 4 + 1 = 9.
    // Valid indices run from 0 to 2, and 3 raises.
    EXPECT_EQ(profile.spectrum(2, {}).get_spectrum_data<float>()[1], 9.0f);
    EXPECT_THROW(profile.spectrum(3, {}), std::out_of_range);
}

TEST(CheckIppStatus, SuccessPassesAndEveryOtherStatusRaisesWithItsText)
{
    EXPECT_NO_THROW(Qyr::Imaging::CheckIppStatus(0));
    EXPECT_EQ(Message([] { Qyr::Imaging::CheckIppStatus(-8); }), "Ipp error -8 (ippStsNullPtrErr: Null pointer error)");
    // Positive statuses raise too; only zero counts as success.
    EXPECT_EQ(Message([] { Qyr::Imaging::CheckIppStatus(6); }),
              "Ipp error 6 (ippStsDivByZero: Zero value(s) for the divisor in the Div function)");
    // A status without a known text still reports its own number.
    EXPECT_EQ(Message([] { Qyr::Imaging::CheckIppStatus(-777); }), "Ipp error -777 (ippStsUnknownStatus: Unknown status code)");
}

namespace {
// Every pixel of a random sparse image compressed on its own, then decompressed into a second
// image through a contiguous view's SetSlice: the two images are equal.
template <class T>
void CompressPixelsAndDecompressThroughAView()
{
    const int width = 9, height = 7, bins = 300;
    // A fixed seed per encoding makes the data repeatable while the encodings get different
    // images.
    std::mt19937 random(EncodingOf<T> + 1);
    std::vector<T> original(std::size_t(width) * height * bins);
    // About 4 in 100 bins are nonzero, roughly 12 of a pixel's 300. The values 1 to 250 fit even
    // uint8_t, so the cast never wraps one to zero.
    for (T& v : original)
        v = random() % 100 < 4 ? static_cast<T>(1 + random() % 250) : T(0);
    const layout_2d layout{width, height, std::int64_t(bins) * std::int64_t(sizeof(T)), std::int64_t(width) * bins * std::int64_t(sizeof(T))};
    ContiguousSpectrumImageView source(dynamic_spectrum_image_ref(original.data(), EncodingOf<T>, bins, layout, {}));

    std::vector<std::vector<unsigned char>> codes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto pixel = source.GetSlice({x, y, x + 1, y + 1}, {0, bins}, nullptr).template get_spectrum_image_data<T>();
            // The code length is unknown until ZreCompress returns, so the buffer starts at twice
            // the raw pixel size, 600 bytes for uint8_t and 4800 for double, and is then cut to
            // the returned length. That length is needed again for decompression.
            std::vector<unsigned char> code(2 * bins * sizeof(T));
            code.resize(ZreCompress(pixel.pixel(0, 0), 1, bins, code.data()));
            codes.push_back(std::move(code));
        }
    }
    // Filled with ones because the original is mostly zeros: a bin that is never written back
    // would go unnoticed in a zeroed image.
    std::vector<T> decoded(original.size(), T(1));
    ContiguousSpectrumImageView target(dynamic_spectrum_image_ref(decoded.data(), EncodingOf<T>, bins, layout, {}));
    // One buffer serves all pixels, so decompression has to write the zero bins as well, or values
    // of the previous pixel would remain.
    std::vector<T> pixel(bins);
    const layout_2d one{1, 1, std::int64_t(bins) * std::int64_t(sizeof(T)), std::int64_t(bins) * std::int64_t(sizeof(T))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Codes were appended row by row, so the index must use the same order, y * width + x.
            const auto& code = codes[std::size_t(y) * width + x];
            ZreDecompress(code.data(), pixel.data(), bins, code.size());
            // SetSlice has to copy the values at once, since the next round overwrites pixel.
            target.SetSlice({x, y, x + 1, y + 1}, {0, bins}, dynamic_spectrum_image_ref(pixel.data(), EncodingOf<T>, bins, one, {}));
        }
    }
    // Exact comparison also holds for float and double, because the values are small whole numbers
    // and the code is expected to be lossless.
    EXPECT_EQ(decoded, original);
}
} // namespace

TEST(ZeroRunCode, AnImageCompressedPixelByPixelComesBackThroughAContiguousViewInAllEncodings)
{
    // Element sizes of 1, 2, 4 and 8 bytes are covered, with 4 bytes both as integer and as
    // floating point.
    CompressPixelsAndDecompressThroughAView<std::uint8_t>();
    CompressPixelsAndDecompressThroughAView<std::uint16_t>();
    CompressPixelsAndDecompressThroughAView<std::uint32_t>();
    CompressPixelsAndDecompressThroughAView<float>();
    CompressPixelsAndDecompressThroughAView<double>();
}

} // namespace SpectrumImageViewTests
