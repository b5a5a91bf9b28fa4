#include "chromaline/Chromaline.h"
#include "chromaline/SpectrumCubeStore.h"
#include "chromaline/StreamRemainingLength.h"

#include "ComEvents/CComObjectEx.h"
#include "spectrum/SpectrumImageView.h"
#include "spectrum/ZeroRunCodec.h"

#include <atlbase.h>
#include <atlcom.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace ChromalineTesting {

using namespace Chromaline;
using ATL::CComPtr;

// A stream over a byte vector: writes append, reads consume from the front.
class CVectorStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ISequentialStream {
public:
    BEGIN_COM_MAP(CVectorStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    ULONG mostPerRead = ~ULONG{0};   // a stream that hands out shorter pieces than asked

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>({cb, mostPerRead, bytes.size() - position}));
        std::memcpy(pv, bytes.data() + position, n);
        position += n;
        if (read)
            *read = n;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
    {
        const auto* p = static_cast<const unsigned char*>(pv);
        bytes.insert(bytes.end(), p, p + cb);
        if (written)
            *written = cb;
        return S_OK;
    }
};

struct Library : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override
    {
        ChromalineTest::SetNativeViewOffered(true);
        ::CoUninitialize();
    }

    CComPtr<ISpectrumImageFactory> Factory()
    {
        CComPtr<ISpectrumImageFactory> factory;
        EXPECT_EQ(::CoCreateInstance(CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL, __uuidof(ISpectrumImageFactory),
                                     reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    CComPtr<ICompressedSpectrumImage> Image(int width, int height, int bins)
    {
        auto factory = Factory();
        CComPtr<QyrComTypesLib::ISize2DInt> size;
        ::CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ISize2DInt),
                           reinterpret_cast<void**>(&size));
        size->put_Width(width);
        size->put_Height(height);
        CComPtr<ISpectrumInfo> info;
        factory->CreateSpectrumInfo(&info);
        info->put_Dispersion(10.0);
        info->put_Offset(-100.0);
        info->put_StopEnergy(-100.0 + 10.0 * bins);
        CComPtr<ICompressedSpectrumImage> image;
        EXPECT_EQ(factory->CreateCompressedSpectrumImage(SpectrumEncoding_UInt16, bins, size, info, VARIANT_FALSE, &image),
                  S_OK);
        return image;
    }

    // An n x 3 event array: x, y, bin per event.
    static SAFEARRAY* Events(const std::vector<std::array<std::uint16_t, 3>>& events)
    {
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(events.size()), 0}, {3, 0}};
        SAFEARRAY* array = ::SafeArrayCreate(VT_UI2, 2, bounds);
        for (std::size_t i = 0; i < events.size(); ++i) {
            for (LONG c = 0; c < 3; ++c) {
                LONG index[2] = {static_cast<LONG>(i), c};
                std::uint16_t value = events[i][static_cast<std::size_t>(c)];
                ::SafeArrayPutElement(array, index, &value);
            }
        }
        return array;
    }

    static std::vector<std::uint16_t> Region(ICompressedSpectrumImage* image, LONG left, LONG top, LONG right,
                                             LONG bottom, LONG first, LONG end)
    {
        CComPtr<QyrComTypesLib::IRectangleInt> area;
        ::CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, CLSCTX_ALL,
                           __uuidof(QyrComTypesLib::IRectangleInt), reinterpret_cast<void**>(&area));
        area->put_Left(left);
        area->put_Top(top);
        area->put_Right(right);
        area->put_Bottom(bottom);
        CComPtr<QyrComTypesLib::IRangeInt> bins;
        ::CoCreateInstance(QyrComTypesLib::CLSID_RangeInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IRangeInt),
                           reinterpret_cast<void**>(&bins));
        bins->put_Begin(first);
        bins->put_End(end);
        CComPtr<ISpectrumImage> region;
        EXPECT_EQ(image->CopyRegion(area, bins, 0, &region), S_OK);
        if (!region)
            return {};
        CComPtr<ISpectrumBuffer> buffer;
        region->get_Buffer(&buffer);
        void* data = nullptr;
        buffer->GetData(&data);
        const auto* values = static_cast<const std::uint16_t*>(data);
        return {values, values + (right - left) * (bottom - top) * (end - first)};
    }
};

TEST_F(Library, EventsAddAndSubtractPerPixelAndBin)
{
    auto image = Image(3, 2, 8);
    LONG bins = 0;
    image->get_BinCount(&bins);
    EXPECT_EQ(bins, 8);
    LONGLONG held = -1;
    image->get_DataSize(&held);
    EXPECT_EQ(held, 0);

    SAFEARRAY* events = Events({{0, 0, 1}, {0, 0, 1}, {2, 1, 7}, {1, 0, 3}});
    EXPECT_EQ(image->AddEvents(events, 12), S_OK);
    EXPECT_EQ(Region(image, 0, 0, 3, 2, 0, 8)[1], 2);
    EXPECT_EQ(Region(image, 2, 1, 3, 2, 7, 8), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(Region(image, 1, 0, 2, 1, 2, 5), (std::vector<std::uint16_t>{0, 1, 0}));
    image->get_DataSize(&held);
    EXPECT_GT(held, 0);

    // Subtracting never goes below zero.
    EXPECT_EQ(image->SubtractEvents(events, 12), S_OK);
    EXPECT_EQ(image->SubtractEvents(events, 12), S_OK);
    const auto cleared = Region(image, 0, 0, 3, 2, 0, 8);
    EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](std::uint16_t v) { return v == 0; }));

    // Counts that do not match, and events outside the image, change nothing.
    EXPECT_EQ(image->AddEvents(events, 13), E_INVALIDARG);
    SAFEARRAY* outside = Events({{0, 0, 1}, {3, 0, 1}});
    EXPECT_TRUE(FAILED(image->AddEvents(outside, 6)));
    EXPECT_EQ(Region(image, 0, 0, 1, 1, 1, 2), (std::vector<std::uint16_t>{0}));
    ::SafeArrayDestroy(events);
    ::SafeArrayDestroy(outside);
}

TEST_F(Library, SerializedImageReadsBackWithItsCalibration)
{
    auto image = Image(4, 4, 16);
    SAFEARRAY* events = Events({{0, 0, 0}, {3, 3, 15}, {3, 3, 15}, {1, 2, 5}});
    image->AddEvents(events, 12);
    ::SafeArrayDestroy(events);

    auto stream = Qyr::CreateComObjectEx<CVectorStream>();
    ASSERT_EQ(image->WriteToStream(stream), S_OK);
    CComPtr<ICompressedSpectrumImage> copy;
    ASSERT_EQ(Factory()->ReadCompressedSpectrumImage(stream, &copy), S_OK);
    EXPECT_EQ(Region(copy, 0, 0, 4, 4, 0, 16), Region(image, 0, 0, 4, 4, 0, 16));
    CComPtr<ISpectrumInfo> info;
    copy->get_SpectrumInfo(&info);
    double offset = 0;
    info->get_Offset(&offset);
    EXPECT_DOUBLE_EQ(offset, -100.0);
    CComPtr<QyrComTypesLib::ISize2DInt> size;
    copy->get_Size(&size);
    LONG width = 0;
    size->get_Width(&width);
    EXPECT_EQ(width, 4);

    // A stream that ends early is refused.
    auto truncated = Qyr::CreateComObjectEx<CVectorStream>();
    truncated->bytes.assign(stream->bytes.begin(), stream->bytes.end() - 3);
    CComPtr<ICompressedSpectrumImage> broken;
    EXPECT_TRUE(FAILED(Factory()->ReadCompressedSpectrumImage(truncated, &broken)));
    EXPECT_EQ(broken, nullptr);
}

TEST_F(Library, NativeViewAndTestControls)
{
    auto image = Image(2, 2, 4);
    SAFEARRAY* events = Events({{1, 1, 2}});
    image->AddEvents(events, 3);
    ::SafeArrayDestroy(events);
    CComPtr<INativeSpectrumImageView> native;
    ASSERT_EQ(image->QueryInterface(__uuidof(INativeSpectrumImageView), reinterpret_cast<void**>(&native)), S_OK);
    Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
    native->GetNativeView(&view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetBinCount(), 4);
    const auto slice = view->GetSlice({1, 1, 2, 2}, {0, 4}, nullptr);
    EXPECT_EQ(slice.get_spectrum_image_data<std::uint16_t>().at(0, 0, 2), 1);

    ChromalineTest::SetNativeViewOffered(false);
    auto plain = Image(2, 2, 4);
    CComPtr<INativeSpectrumImageView> none;
    EXPECT_EQ(plain->QueryInterface(__uuidof(INativeSpectrumImageView), reinterpret_cast<void**>(&none)), E_NOINTERFACE);

    ChromalineTest::FailNext(L"ICompressedSpectrumImage.get_DataSize", E_ACCESSDENIED, L"refused");
    LONGLONG held = 0;
    EXPECT_EQ(image->get_DataSize(&held), E_ACCESSDENIED);
    EXPECT_EQ(image->get_DataSize(&held), S_OK);
}

TEST_F(Library, AcquisitionInfoPartsByQueryInterface)
{
    auto factory = Factory();
    struct Row {
        const char* name;
        bool edx;
        bool eels;
    };
    for (const Row& row : {Row{"EDX", true, false}, Row{"EELS", false, true}, Row{"both", true, true}, Row{"none", false, false}}) {
        CComPtr<ISpectrumAcquisitionInfo> info;
        ASSERT_EQ(factory->CreateAcquisitionInfo(row.edx ? VARIANT_TRUE : VARIANT_FALSE,
                                                 row.eels ? VARIANT_TRUE : VARIANT_FALSE, &info),
                  S_OK);
        CComPtr<IEdxSpectrumAcquisitionInfo> edx;
        CComPtr<IEelsSpectrumAcquisitionInfo> eels;
        EXPECT_EQ(SUCCEEDED(info->QueryInterface(__uuidof(IEdxSpectrumAcquisitionInfo), reinterpret_cast<void**>(&edx))),
                  row.edx)
            << row.name;
        EXPECT_EQ(SUCCEEDED(info->QueryInterface(__uuidof(IEelsSpectrumAcquisitionInfo), reinterpret_cast<void**>(&eels))),
                  row.eels)
            << row.name;
        if (edx) {
            double noise = 0;
            edx->get_ElectronicNoise(&noise);
            EXPECT_DOUBLE_EQ(noise, 28.6);
            SAFEARRAY* azimuths = nullptr;
            edx->get_Azimuths(&azimuths);
            LONG upper = -1;
            ::SafeArrayGetUBound(azimuths, 1, &upper);
            EXPECT_EQ(upper, 0);
            ::SafeArrayDestroy(azimuths);
        }
    }
}

TEST(SpectrumCubeStore, RefusesBadGeometryAndDamagedBlocks)
{
    using Qyr::Imaging::Spectrum::UInt16;
    EXPECT_THROW(SpectrumCubeStore(UInt16, -1, {2, 2}, {}), std::invalid_argument);
    EXPECT_THROW(SpectrumCubeStore(static_cast<Qyr::Imaging::Spectrum::SpectrumEncoding>(9), 4, {2, 2}, {}),
                 std::exception);
    SpectrumCubeStore store(UInt16, 4, {1, 1}, {});
    std::stringstream bytes;
    store.Write(bytes);
    std::string text = bytes.str();
    // The only block's length claims more than a pixel can hold.
    text[text.size() - 4] = 100;
    std::stringstream damaged(text);
    EXPECT_THROW(SpectrumCubeStore::Read(damaged), std::runtime_error);
}

// A cube of no bins is a valid (empty) cube: it is created, read in regions, written and read back
// without ever handing the decoder a null buffer.
TEST(SpectrumCubeStore, ACubeOfNoBinsReadsEmptyRegions)
{
    using Qyr::Imaging::Spectrum::UInt16;
    SpectrumCubeStore store(UInt16, 0, {2, 2}, {});
    std::uint16_t untouched = 7;
    store.ReadRegion(0, 0, 2, 2, 0, 0, &untouched);
    EXPECT_EQ(untouched, 7);
    std::stringstream bytes;
    store.Write(bytes);
    const auto reread = SpectrumCubeStore::Read(bytes);
    reread->ReadRegion(0, 0, 2, 2, 0, 0, &untouched);
    EXPECT_EQ(untouched, 7);
}

// Many changes of the same pixels, whole-pixel writes in between: the counts, the data size,
// copies and the serialized form all keep every event.
TEST(SpectrumCubeStore, RepeatedChangesKeepEveryCount)
{
    using Qyr::Imaging::Spectrum::UInt16;
    constexpr int Bins = 512;
    SpectrumCubeStore store(UInt16, Bins, {3, 2}, {});
    std::vector<std::uint16_t> expected(3 * 2 * Bins, 0);
    for (int round = 0; round < 3000; ++round) {
        const std::uint16_t x = static_cast<std::uint16_t>(round % 3);
        const std::uint16_t y = static_cast<std::uint16_t>((round / 3) % 2);
        const std::uint16_t bin = static_cast<std::uint16_t>((round * 37) % Bins);
        store.AddEvents(&x, &y, &bin, 1, 1, +1);
        ++expected[(y * 3 + x) * Bins + bin];
        if (round % 500 == 499) {
            // A pixel written whole in between, then cleared again.
            std::vector<std::uint16_t> ones(Bins, 1);
            store.WritePixel(2, 1, ones.data());
            std::vector<std::uint16_t> back(Bins);
            store.ReadRegion(2, 1, 3, 2, 0, Bins, back.data());
            EXPECT_EQ(back, ones);
            const std::vector<std::uint16_t> restore(expected.begin() + 5 * Bins, expected.begin() + 6 * Bins);
            store.WritePixel(2, 1, restore.data());
        }
    }
    std::vector<std::uint16_t> all(expected.size());
    store.ReadRegion(0, 0, 3, 2, 0, Bins, all.data());
    EXPECT_EQ(all, expected);

    const SpectrumCubeStore copy(store);
    EXPECT_EQ(copy.DataSize(), store.DataSize());
    std::stringstream bytes;
    copy.Write(bytes);
    const auto reread = SpectrumCubeStore::Read(bytes);
    EXPECT_EQ(reread->DataSize(), store.DataSize());
    std::vector<std::uint16_t> again(expected.size());
    reread->ReadRegion(0, 0, 3, 2, 0, Bins, again.data());
    EXPECT_EQ(again, expected);
    // The serialized size is the blocks in use and their lengths: what was left behind is gone.
    EXPECT_LT(bytes.str().size(), store.DataSize() + 6 * 4 + 4096);
    // The data size is the bytes of the blocks the serialized form holds.
    const std::size_t header = Qyr::Imaging::Spectrum::WriteSpectrumHeader(store.Header());
    EXPECT_EQ(store.DataSize(), bytes.str().size() - header - 6 * 4);
}

// Images whose records fill several chunks (dense and empty pixels, a record larger than a whole
// first chunk): read back, they write the same bytes again, through the store and through the COM
// factory over a stream that hands out short pieces; nothing behind the image is consumed; changes
// after the load and copies keep every count; a stream cut anywhere is refused.
TEST_F(Library, LoadedImagesWriteTheirBytesBackAndTakeChanges)
{
    using Qyr::Imaging::Spectrum::UInt16;
    struct Row {
        const char* name;
        int width, height, bins;
    };
    const Row rows[] = {{"many pixels over several chunks", 64, 64, 512}, {"a record larger than a chunk", 2, 1, 20000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bins = static_cast<std::size_t>(row.bins);
        SpectrumCubeStore store(UInt16, row.bins, {row.width, row.height}, {});
        std::vector<std::uint16_t> expected(static_cast<std::size_t>(row.width * row.height) * bins, 0);
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                const auto pixel = static_cast<std::size_t>(y * row.width + x);
                std::uint16_t* values = expected.data() + pixel * bins;
                for (std::size_t b = 0; b < bins; ++b) {
                    if (pixel % 17 == 0)
                        break;   // all zero: no bytes
                    const bool dense = pixel % 5 == 1;
                    values[b] = dense || (pixel * 31 + b * 7) % 9 == 0 ? static_cast<std::uint16_t>((pixel * 13 + b * 3) % 4001 + 1) : 0;
                }
                store.WritePixel(x, y, values);
            }
        }
        std::stringstream written;
        store.Write(written);
        const std::string bytes = written.str();

        std::stringstream withTail(bytes + "TAIL");
        const auto loaded = SpectrumCubeStore::Read(withTail);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(withTail), {}), "TAIL");
        std::stringstream again;
        loaded->Write(again);
        EXPECT_EQ(again.str(), bytes);
        EXPECT_EQ(loaded->DataSize(), store.DataSize());

        auto stream = Qyr::CreateComObjectEx<CVectorStream>();
        stream->bytes.assign(bytes.begin(), bytes.end());
        stream->mostPerRead = 1000;
        CComPtr<ICompressedSpectrumImage> image;
        ASSERT_EQ(Factory()->ReadCompressedSpectrumImage(stream, &image), S_OK);
        auto out = Qyr::CreateComObjectEx<CVectorStream>();
        ASSERT_EQ(image->WriteToStream(out), S_OK);
        EXPECT_EQ(std::string(out->bytes.begin(), out->bytes.end()), bytes);

        // Changes after the load: events on a loaded pixel, a pixel written whole, one cleared.
        const std::uint16_t ex[] = {1, 1}, ey[] = {0, 0}, eb[] = {3, 3};
        loaded->AddEvents(ex, ey, eb, 2, 1, +1);
        expected[1 * bins + 3] = static_cast<std::uint16_t>(expected[1 * bins + 3] + 2);
        std::vector<std::uint16_t> zeros(bins, 0);
        loaded->WritePixel(0, 0, zeros.data());
        std::fill_n(expected.begin(), bins, std::uint16_t{0});
        std::vector<std::uint16_t> all(expected.size());
        loaded->ReadRegion(0, 0, row.width, row.height, 0, row.bins, all.data());
        EXPECT_EQ(all, expected);
        const SpectrumCubeStore copy(*loaded);
        std::stringstream changed, copied;
        loaded->Write(changed);
        copy.Write(copied);
        EXPECT_EQ(copied.str(), changed.str());
        const auto reread = SpectrumCubeStore::Read(changed);
        std::fill(all.begin(), all.end(), std::uint16_t{0});
        reread->ReadRegion(0, 0, row.width, row.height, 0, row.bins, all.data());
        EXPECT_EQ(all, expected);

        // Cut in a length, inside a block, one byte short.
        const std::size_t header = Qyr::Imaging::Spectrum::WriteSpectrumHeader(store.Header());
        for (const std::size_t keep : {header + 2, header + 4 + 10, bytes.size() / 2, bytes.size() - 1}) {
            std::stringstream cut(bytes.substr(0, keep));
            EXPECT_THROW(SpectrumCubeStore::Read(cut), std::runtime_error) << keep;
        }
    }
}

// Codes written otherwise than the encoder writes them (read from a file of another writer): a
// group of zeros short of 256 followed by another, the last group's count byte left out. After
// an event, such a pixel holds the code its values encode to, like every other pixel.
TEST(SpectrumCubeStore, CountedEventsRewriteCodesTheEncoderWouldNotWrite)
{
    using Qyr::Imaging::Spectrum::UInt16;
    struct Row {
        const char* name;
        std::vector<unsigned char> code;      // of 8 values
        std::vector<std::uint16_t> values;    // what it decodes to
        std::uint16_t bin;                    // one event here
    };
    const Row rows[] = {
        {"two short groups of zeros in a row", {5, 0, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 2}, {5, 0, 0, 0, 7, 0, 0, 0}, 6},
        {"the last count byte left out (a group of one)", {5, 0, 0, 0, 4, 7, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 7, 0}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SpectrumCubeStore shape(UInt16, 8, {1, 1}, {});
        std::stringstream bytes;
        Qyr::Imaging::Spectrum::WriteSpectrumHeader(bytes, shape.Header());
        const auto length = static_cast<std::uint32_t>(row.code.size());
        const unsigned char prefix[4] = {static_cast<unsigned char>(length), 0, 0, 0};
        bytes.write(reinterpret_cast<const char*>(prefix), 4);
        bytes.write(reinterpret_cast<const char*>(row.code.data()), static_cast<std::streamsize>(row.code.size()));
        const auto store = SpectrumCubeStore::Read(bytes);
        std::vector<std::uint16_t> read(8);
        store->ReadRegion(0, 0, 1, 1, 0, 8, read.data());
        ASSERT_EQ(read, row.values);

        const std::uint16_t x = 0, y = 0;
        store->AddEvents(&x, &y, &row.bin, 1, 1, +1);
        std::vector<std::uint16_t> counted = row.values;
        ++counted[row.bin];
        SpectrumCubeStore written(UInt16, 8, {1, 1}, {});
        written.WritePixel(0, 0, counted.data());
        std::stringstream a, b;
        store->Write(a);
        written.Write(b);
        EXPECT_EQ(a.str(), b.str());
    }
}

// Events change the pixels' codes in place of decoding them: the result must be the very code
// that writing the counted values gives (same bytes, so the same size and serialized form), also
// for runs of zeros longer than one group, events at both ends, counts that saturate at the
// type's largest value or stop at zero, and pixels emptied again.
TEST(SpectrumCubeStore, CountedEventsGiveTheCodeOfTheCountedValues)
{
    constexpr int Bins = 700, W = 3, H = 2;
    const auto check = [](auto sample, Qyr::Imaging::Spectrum::SpectrumEncoding encoding) {
        using T = decltype(sample);
        SpectrumCubeStore counted(encoding, Bins, {W, H}, {});
        std::vector<int> expected(W * H * Bins, 0);
        // Beyond 16 bits the counts here never come near the largest value.
        const int largest = static_cast<int>(std::min<double>(std::numeric_limits<T>::max(), 1e9));
        std::mt19937 random(7);
        const auto add = [&](std::uint16_t x, std::uint16_t y, std::uint16_t bin, int sign) {
            counted.AddEvents(&x, &y, &bin, 1, 1, sign);
            int& value = expected[(y * W + x) * Bins + bin];
            value = sign > 0 ? std::min(value + 1, largest) : std::max(value - 1, 0);
        };
        for (int round = 0; round < 4000; ++round) {
            const auto x = static_cast<std::uint16_t>(random() % W);
            const auto y = static_cast<std::uint16_t>(random() % H);
            // Mostly a few bins, so runs of zeros stay long; the ends now and then.
            const int pick = static_cast<int>(random() % 10);
            const auto bin = static_cast<std::uint16_t>(pick == 0 ? 0 : pick == 1 ? Bins - 1 : 300 + random() % 5);
            add(x, y, bin, random() % 4 == 0 ? -1 : +1);
        }
        // Pixel (0, 0): one bin past the largest value; pixel (2, 1): emptied again.
        for (int k = 0; k < largest + 3 && k < 300; ++k)
            add(0, 0, 1, +1);
        for (int b = 0; b < Bins; ++b)
            for (int k = expected[(1 * W + 2) * Bins + b]; k > 0; --k)
                add(2, 1, static_cast<std::uint16_t>(b), -1);
        add(2, 1, 5, -1);   // below zero stays zero

        // Batches of events in one call, in no particular order, over every pixel: a few (sorted
        // by comparison) and many (sorted by their digits, several passes).
        for (const int batch : {600, 5000}) {
            std::vector<std::uint16_t> rows;
            for (int k = 0; k < batch; ++k) {
                const auto x = static_cast<std::uint16_t>(random() % W), y = static_cast<std::uint16_t>(random() % H);
                const auto bin = static_cast<std::uint16_t>(random() % Bins);
                rows.insert(rows.end(), {x, y, bin});
                int& value = expected[(y * W + x) * Bins + bin];
                value = std::min(value + 1, largest);
            }
            counted.AddEvents(rows.data(), rows.data() + 1, rows.data() + 2, static_cast<std::size_t>(batch), 3, +1);
        }

        SpectrumCubeStore written(encoding, Bins, {W, H}, {});
        std::vector<T> values(Bins);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                for (int b = 0; b < Bins; ++b)
                    values[b] = static_cast<T>(expected[(y * W + x) * Bins + b]);
                written.WritePixel(x, y, values.data());
            }
        std::vector<T> read(W * H * Bins);
        counted.ReadRegion(0, 0, W, H, 0, Bins, read.data());
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_EQ(static_cast<int>(read[i]), expected[i]) << i;
        std::stringstream a, b;
        counted.Write(a);
        written.Write(b);
        EXPECT_EQ(counted.DataSize(), written.DataSize());
        EXPECT_EQ(a.str(), b.str()) << "the codes differ from the encoded values";
    };
    check(std::uint8_t{}, Qyr::Imaging::Spectrum::UInt8);
    check(std::uint16_t{}, Qyr::Imaging::Spectrum::UInt16);
    check(std::uint32_t{}, Qyr::Imaging::Spectrum::UInt32);
    check(float{}, Qyr::Imaging::Spectrum::Float32);
}

// The serialized form built here from its description, for the pixel-major values of a
// width x height image: the header, then for each pixel in raster order the length of its block
// (4 bytes, little-endian) and the block, the codec's code of the pixel's values (no bytes for a
// pixel of zeros).
template <class T>
std::string SerializedFromValues(const Qyr::Imaging::Spectrum::SpectrumHeader& header, const std::vector<T>& values)
{
    std::ostringstream out;
    Qyr::Imaging::Spectrum::WriteSpectrumHeader(out, header);
    const auto bins = static_cast<std::size_t>(header.bin_count);
    const auto pixels = static_cast<std::size_t>(header.size.width) * static_cast<std::size_t>(header.size.height);
    std::vector<unsigned char> code(2 * bins * sizeof(T));
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const T* first = values.data() + pixel * bins;
        const bool zeros = std::all_of(first, first + bins, [](T v) { return v == T{}; });
        const std::size_t length = zeros ? 0 : Qyr::Imaging::Spectrum::ZreCompress(first, 1, bins, code.data());
        const unsigned char prefix[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                         static_cast<unsigned char>(length >> 16),
                                         static_cast<unsigned char>(length >> 24)};
        out.write(reinterpret_cast<const char*>(prefix), 4);
        out.write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(length));
    }
    return out.str();
}

// Writes of images whose pixels hold blocks of their own (as an acquired cube's do), of images
// read back from their bytes (whose records lie in chunks) and of both mixed, against the
// serialized form built from the values; the length each write announces before its first byte.
TEST(SpectrumCubeStore, WritesHoldEveryBlockAndAnnounceTheirLengthFirst)
{
    using namespace Qyr::Imaging::Spectrum;
    struct Row {
        const char* name;
        Qyr::Imaging::Spectrum::SpectrumEncoding encoding;
        int width, height, bins;
        int emptyEvery;   // every n-th pixel holds only zeros
    };
    const Row rows[] = {
        {"no pixels", UInt16, 0, 0, 64, 1},
        {"every pixel empty", UInt16, 8, 8, 64, 1},
        {"blocks over several write pieces, empty ones among them", UInt16, 96, 96, 600, 7},
        {"a block larger than a write piece beside an empty one", Float64, 3, 1, 300000, 2},
    };
    const auto run = [](const Row& row, auto sample) {
        using T = decltype(sample);
        const auto bins = static_cast<std::size_t>(row.bins);
        const auto pixels = static_cast<std::size_t>(row.width * row.height);
        SpectrumHeader header;
        header.size = {row.width, row.height};
        header.bin_count = row.bins;
        header.encoding = row.encoding;
        header.dimensionality = 2;
        SpectrumCubeStore store(row.encoding, row.bins, {row.width, row.height}, {});
        EXPECT_EQ(store.Header(), header);
        // Dense pixels (every value a count), so that the blocks are as long as they get.
        std::vector<T> values(pixels * bins, T{});
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            if (pixel % static_cast<std::size_t>(row.emptyEvery) != 1 % static_cast<std::size_t>(row.emptyEvery))
                for (std::size_t b = 0; b < bins; ++b)
                    values[pixel * bins + b] = static_cast<T>(1 + (pixel * 7 + b * 3) % 200);
            const int x = static_cast<int>(pixel % static_cast<std::size_t>(row.width));
            const int y = static_cast<int>(pixel / static_cast<std::size_t>(row.width));
            store.WritePixel(x, y, values.data() + pixel * bins);
        }
        // Written, heard of first.
        const auto written = [](const SpectrumCubeStore& image) {
            std::ostringstream out;
            std::vector<std::pair<std::uint64_t, std::streamoff>> heard;
            image.Write(out, [&](std::uint64_t bytes) {
                heard.emplace_back(bytes, static_cast<std::streamoff>(out.tellp()));
            });
            const std::string bytes = out.str();
            EXPECT_EQ(heard, (std::vector<std::pair<std::uint64_t, std::streamoff>>{{bytes.size(), 0}}));
            EXPECT_EQ(image.SerializedSize(), bytes.size());
            return bytes;
        };
        std::string expected = SerializedFromValues(header, values);
        const std::size_t headerBytes = WriteSpectrumHeader(header);
        EXPECT_TRUE(written(store) == expected) << "the pixels' own blocks were written otherwise";
        EXPECT_EQ(store.DataSize(), expected.size() - headerBytes - 4 * pixels);

        std::istringstream in(expected);
        const auto loaded = SpectrumCubeStore::Read(in);
        EXPECT_TRUE(written(*loaded) == expected) << "the records read back were written otherwise";
        // Every third pixel changed after the load: runs of records and blocks of their own by turns.
        for (std::size_t pixel = 0; pixel < pixels; pixel += 3) {
            for (std::size_t b = 0; b < bins; ++b)
                values[pixel * bins + b] = static_cast<T>(b % 5 == 0 ? 9 : 0);
            loaded->WritePixel(static_cast<int>(pixel % static_cast<std::size_t>(row.width)),
                               static_cast<int>(pixel / static_cast<std::size_t>(row.width)),
                               values.data() + pixel * bins);
        }
        expected = SerializedFromValues(header, values);
        EXPECT_TRUE(written(*loaded) == expected) << "records and own blocks mixed were written otherwise";
        EXPECT_EQ(loaded->DataSize(), expected.size() - headerBytes - 4 * pixels);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.encoding == Float64)
            run(row, double{});
        else
            run(row, std::uint16_t{});
    }
}

// A stream that can make room is told the image's length before its first byte, and the image's
// bytes are the same whatever it answers; a stream without the offer gets the same bytes.
class CAnnouncedStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                         public ISequentialStream,
                         public IStreamLengthHint {
public:
    BEGIN_COM_MAP(CAnnouncedStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
        COM_INTERFACE_ENTRY(IStreamLengthHint)
    END_COM_MAP()

    std::vector<unsigned char> bytes;
    std::vector<std::pair<ULONGLONG, std::size_t>> heard;   // each length, and the bytes come by then
    HRESULT answer = S_OK;

    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
    {
        const auto* p = static_cast<const unsigned char*>(pv);
        bytes.insert(bytes.end(), p, p + cb);
        if (written)
            *written = cb;
        return S_OK;
    }
    HRESULT ExpectLength(ULONGLONG length) override
    {
        heard.emplace_back(length, bytes.size());
        return answer;
    }
};

TEST_F(Library, AStreamThatMakesRoomHearsTheLengthBeforeTheFirstByte)
{
    // An image with blocks of its own (events), and the same read back from its bytes.
    auto image = Image(40, 30, 256);
    std::vector<std::array<std::uint16_t, 3>> events;
    for (std::uint16_t i = 0; i < 6000; ++i)
        events.push_back({static_cast<std::uint16_t>(i % 40), static_cast<std::uint16_t>(i / 7 % 30),
                          static_cast<std::uint16_t>(i * 13 % 256)});
    SAFEARRAY* array = Events(events);
    ASSERT_EQ(image->AddEvents(array, static_cast<LONG>(3 * events.size())), S_OK);
    ::SafeArrayDestroy(array);
    auto plain = Qyr::CreateComObjectEx<CVectorStream>();
    ASSERT_EQ(image->WriteToStream(plain), S_OK);
    const std::vector<unsigned char> expected = plain->bytes;
    CComPtr<ICompressedSpectrumImage> reread;
    ASSERT_EQ(Factory()->ReadCompressedSpectrumImage(plain, &reread), S_OK);

    for (ICompressedSpectrumImage* source : {image.p, reread.p}) {
        for (const HRESULT answer : {S_OK, E_FAIL}) {
            auto stream = Qyr::CreateComObjectEx<CAnnouncedStream>();
            stream->answer = answer;
            ASSERT_EQ(source->WriteToStream(stream), S_OK);
            EXPECT_EQ(stream->heard, (std::vector<std::pair<ULONGLONG, std::size_t>>{{expected.size(), 0}}));
            EXPECT_TRUE(stream->bytes == expected) << "answer " << answer;
        }
    }
}

// A stream that holds the image alone and tells how many bytes it still holds is read in large
// pieces to its end; one that tells too few bytes, or fails to tell, gives the same image.
class CToldLengthStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                          public ISequentialStream,
                          public IStreamRemainingLength {
public:
    BEGIN_COM_MAP(CToldLengthStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
        COM_INTERFACE_ENTRY(IStreamRemainingLength)
    END_COM_MAP()

    std::vector<unsigned char> bytes;
    std::size_t position = 0;
    std::size_t reads = 0;
    ULONGLONG shortBy = 0;   // told that many bytes fewer than it holds
    HRESULT answer = S_OK;

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        ++reads;
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(cb, bytes.size() - position));
        std::memcpy(pv, bytes.data() + position, n);
        position += n;
        if (read)
            *read = n;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT GetRemainingLength(ULONGLONG* length) override
    {
        *length = bytes.size() - position - std::min<ULONGLONG>(shortBy, bytes.size() - position);
        return answer;
    }
};

TEST_F(Library, AStreamThatTellsItsLengthIsReadInLargePieces)
{
    // Many pixels of small blocks: an image's rest holds at least 4 bytes a pixel, far fewer
    // than it really holds.
    constexpr int Width = 128, Height = 128, Bins = 256;
    auto image = Image(Width, Height, Bins);
    std::vector<std::array<std::uint16_t, 3>> events;
    for (int i = 0; i < Width * Height * 24; ++i)
        events.push_back({static_cast<std::uint16_t>(i % Width), static_cast<std::uint16_t>(i / Width % Height),
                          static_cast<std::uint16_t>((i * 37 + i / (Width * Height) * 11) % Bins)});
    SAFEARRAY* array = Events(events);
    ASSERT_EQ(image->AddEvents(array, static_cast<LONG>(3 * events.size())), S_OK);
    ::SafeArrayDestroy(array);
    auto plain = Qyr::CreateComObjectEx<CVectorStream>();
    ASSERT_EQ(image->WriteToStream(plain), S_OK);
    const std::vector<unsigned char> expected = plain->bytes;
    ASSERT_GT(expected.size(), std::size_t{4 * 4 * Width * Height});   // four times the least

    struct Row {
        const char* name;
        ULONGLONG shortBy;
        HRESULT answer;
        bool largePieces;
    };
    const Row rows[] = {{"told its length", 0, S_OK, true},
                        {"told half its length", expected.size() / 2, S_OK, false},
                        {"failing to tell", 0, E_FAIL, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stream = Qyr::CreateComObjectEx<CToldLengthStream>();
        stream->bytes = expected;
        stream->shortBy = row.shortBy;
        stream->answer = row.answer;
        CComPtr<ICompressedSpectrumImage> reread;
        ASSERT_EQ(Factory()->ReadCompressedSpectrumImage(stream, &reread), S_OK);
        auto out = Qyr::CreateComObjectEx<CVectorStream>();
        ASSERT_EQ(reread->WriteToStream(out), S_OK);
        EXPECT_TRUE(out->bytes == expected);
        EXPECT_EQ(stream->position, expected.size());
        // Pieces of 64 KiB or more (the last one aside) once the length is known.
        if (row.largePieces)
            EXPECT_LE(stream->reads, expected.size() / 65536 + 2);
        else
            EXPECT_GT(stream->reads, expected.size() / 65536 + 2);
    }
}

} // namespace ChromalineTesting
