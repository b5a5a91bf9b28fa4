// The file-backed spectrum-image store: its file holds exactly the bytes of the image stored last
// (a first store into a new file, a smaller and a larger image over it) and no room beyond them;
// a store whose writes the file system refuses midway, or whose process is killed midway, leaves
// a file holding only the bytes that reached it, which no reader takes for an image, and no
// stored image.
#include "filters/SpectrumImageData.h"

#include "ComEvents/CComObjectEx.h"
#include "chromaline/Chromaline.h"

#include <filefaults.h>
#include <win32testing.h>

#include <atlbase.h>
#include <atlcom.h>
#include <objbase.h>
#include <oleauto.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectrumImageStoreTests {

using ATL::CComPtr;
using Chromaline::ICompressedSpectrumImage;
using Qyr::Oskel::Filters::SpectrumImageStore;
using Bytes = std::vector<unsigned char>;

struct Mta {
    Mta() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { ::CoUninitialize(); }
};

template <class I>
CComPtr<I> Make(const CLSID& clsid)
{
    CComPtr<I> object;
    EXPECT_EQ(::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(I), reinterpret_cast<void**>(&object)), S_OK);
    return object;
}

// A stream over a byte vector that offers nothing beyond ISequentialStream: writes append, reads
// consume from the front.
class CBytes : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ISequentialStream {
public:
    BEGIN_COM_MAP(CBytes)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    Bytes bytes;
    std::size_t position = 0;

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        const auto n = static_cast<ULONG>(std::min<std::size_t>(cb, bytes.size() - position));
        if (n)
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

// A UInt16 image of width x height pixels: `perPixel` counts at random bins in each pixel, none
// in every seventh (whose blocks are empty). Its pixels hold blocks of their own, as a cube being
// acquired does.
CComPtr<ICompressedSpectrumImage> Image(int width, int height, int bins, int perPixel, unsigned seed)
{
    auto factory = Make<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    auto size = Make<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(10.0);
    info->put_StopEnergy(10.0 * bins);
    CComPtr<ICompressedSpectrumImage> image;
    EXPECT_EQ(factory->CreateCompressedSpectrumImage(Chromaline::SpectrumEncoding_UInt16, bins, size, info, VARIANT_FALSE,
                                                     &image),
              S_OK);
    std::vector<std::uint16_t> xs, ys, bs;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> bin(0, bins - 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int n = 0; (y * width + x) % 7 != 3 && n < perPixel; ++n) {
                xs.push_back(static_cast<std::uint16_t>(x));
                ys.push_back(static_cast<std::uint16_t>(y));
                bs.push_back(static_cast<std::uint16_t>(bin(random)));
            }
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(xs.size()), 0}, {3, 0}};
    SAFEARRAY* events = ::SafeArrayCreate(VT_UI2, 2, bounds);
    auto* words = static_cast<std::uint16_t*>(events->pvData);
    std::copy(xs.begin(), xs.end(), words);
    std::copy(ys.begin(), ys.end(), words + xs.size());
    std::copy(bs.begin(), bs.end(), words + 2 * xs.size());
    EXPECT_EQ(image->AddEvents(events, static_cast<LONG>(3 * xs.size())), S_OK);
    ::SafeArrayDestroy(events);
    return image;
}

// What the image writes into a plain memory stream.
Bytes Serialized(ICompressedSpectrumImage* image)
{
    auto stream = Qyr::CreateComObjectEx<CBytes>();
    EXPECT_EQ(image->WriteToStream(stream), S_OK);
    return stream->bytes;
}

Bytes FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The bytes of the blocks the file system gives the file.
std::uint64_t Allocated(const std::filesystem::path& file)
{
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

// What the file system allocates for these bytes written plainly into a new file of the folder.
std::uint64_t AllocatedForPlainWrite(const std::filesystem::path& folder, const Bytes& bytes)
{
    const auto file = folder / "plain.bin";
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::uint64_t allocated = Allocated(file);
    std::filesystem::remove(file);
    return allocated;
}

bool ReadsAsImage(const Bytes& bytes)
{
    auto factory = Make<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    auto stream = Qyr::CreateComObjectEx<CBytes>();
    stream->bytes = bytes;
    CComPtr<ICompressedSpectrumImage> image;
    return SUCCEEDED(factory->ReadCompressedSpectrumImage(stream, &image)) && image;
}

Bytes Prefix(const Bytes& bytes, std::size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// The filtered image as the store reads it back.
Bytes StoredFiltered(const SpectrumImageStore& store)
{
    Bytes bytes(static_cast<std::size_t>(store.GetFilteredCubeSize()));
    store.ReadFilteredCube(bytes, 0, bytes.size());
    return bytes;
}

// The file holds the image's bytes and nothing more, and no more room than a plain write of them
// takes (a block of slack for the file system's bookkeeping); the store reads the same back.
void ExpectFileHolds(const SpectrumImageStore& store, const std::filesystem::path& folder, const Bytes& expected)
{
    const auto file = folder / "filtered.cube";
    ASSERT_TRUE(store.HasFilteredCube());
    EXPECT_EQ(store.GetFilteredCubeSize(), expected.size());
    EXPECT_EQ(std::filesystem::file_size(file), expected.size());
    EXPECT_TRUE(FileBytes(file) == expected) << "the file differs from the image stored";
    EXPECT_TRUE(StoredFiltered(store) == expected) << "the store reads other bytes than the image's";
    EXPECT_LE(Allocated(file), AllocatedForPlainWrite(folder, expected) + 4096) << "room left beyond the image";
}

// Several of the store's 2 MiB write pieces long (about 3.9 MB), and a small one.
CComPtr<ICompressedSpectrumImage> LargeImage() { return Image(64, 64, 1024, 300, 1); }
CComPtr<ICompressedSpectrumImage> SmallImage() { return Image(12, 9, 256, 20, 2); }

TEST(SpectrumImageStore, TheFileHoldsExactlyTheImageStoredLast)
{
    Mta mta;
    Win32Testing::ScratchFolder scratch;
    const auto large = LargeImage(), small = SmallImage();
    const Bytes largeBytes = Serialized(large), smallBytes = Serialized(small);
    ASSERT_GT(largeBytes.size(), 3u << 20);
    ASSERT_LT(smallBytes.size(), 1u << 20);
    SpectrumImageStore store(scratch.Path());
    struct Row {
        const char* name;
        ICompressedSpectrumImage* image;
        const Bytes& bytes;
    };
    const Row rows[] = {{"a first store into a new file", large, largeBytes},
                        {"a smaller image over it", small, smallBytes},
                        {"a larger image over the smaller file", large, largeBytes},
                        {"the same image once more", large, largeBytes}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store.StoreFilteredCube(row.image);
        ExpectFileHolds(store, scratch.Path(), row.bytes);
    }
    // The unfiltered image goes the same way into its own file; the memory store holds the same.
    store.StoreUnfilteredCube(small, {});
    EXPECT_TRUE(FileBytes(scratch.Path() / "unfiltered.cube") == smallBytes);
    SpectrumImageStore memory;
    memory.StoreFilteredCube(large);
    EXPECT_TRUE(StoredFiltered(memory) == largeBytes);
}

TEST(SpectrumImageStore, AWriteRefusedMidwayLeavesOnlyTheBytesThatReachedTheFile)
{
    Mta mta;
    const auto large = LargeImage(), small = SmallImage();
    const Bytes largeBytes = Serialized(large), smallBytes = Serialized(small);
    struct Row {
        const char* name;
        std::uint64_t limit;   // the byte at which the file system refuses more
        bool overEarlierImage;
    };
    const Row rows[] = {{"refused inside the first write", 10, false},
                        {"refused after several whole writes", (5u << 20) / 2 + 123, false},
                        {"refused over an earlier, larger image", 5000 + 7, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Win32Testing::ScratchFolder scratch;
        const auto file = scratch.Path() / "filtered.cube";
        SpectrumImageStore store(scratch.Path());
        const Bytes* expected = &largeBytes;
        if (row.overEarlierImage) {
            store.StoreFilteredCube(large);
            expected = &smallBytes;
        }
        ASSERT_LT(row.limit, expected->size());
        {
            Win32Testing::ScopedFileSizeLimit limit(row.limit);
            if (!limit.Active())
                GTEST_SKIP() << "the file size limit cannot be set here";
            EXPECT_THROW(store.StoreFilteredCube(row.overEarlierImage ? small.p : large.p), std::runtime_error);
        }
        EXPECT_FALSE(store.HasFilteredCube());
        Bytes one(1);
        EXPECT_THROW(store.ReadFilteredCube(one, 0, 1), std::out_of_range);
        // The file ends where the file system stopped taking bytes: what came before is the
        // image's, nothing of the earlier image and no room for the rest is left behind them.
        EXPECT_EQ(std::filesystem::file_size(file), row.limit);
        const Bytes left = FileBytes(file);
        EXPECT_TRUE(left == Prefix(*expected, row.limit)) << "the file holds other bytes than the image's first";
        EXPECT_FALSE(ReadsAsImage(left));
        EXPECT_LE(Allocated(file), AllocatedForPlainWrite(scratch.Path(), left) + 4096) << "room left beyond the bytes";
        // The next store, with room again, is whole.
        store.StoreFilteredCube(large);
        ExpectFileHolds(store, scratch.Path(), largeBytes);
    }
}

// Writes an image as `inner` writes itself, through a stream that hands on the first `handOn`
// bytes and then kills the process, as a crash or a kill from outside would midway through a
// store. What the store's stream offers besides the bytes (the length announced first) reaches
// it as it would from the image itself.
class CKilledMidway : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ICompressedSpectrumImage {
public:
    BEGIN_COM_MAP(CKilledMidway)
        COM_INTERFACE_ENTRY(ICompressedSpectrumImage)
        COM_INTERFACE_ENTRY(Chromaline::ISpectrumImageBase)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    CComPtr<ICompressedSpectrumImage> inner;
    std::uint64_t handOn = 0;

    HRESULT GetTypeInfoCount(UINT* count) override { return inner->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_Encoding(Chromaline::SpectrumEncoding* encoding) override { return inner->get_Encoding(encoding); }
    HRESULT get_BinCount(LONG* bins) override { return inner->get_BinCount(bins); }
    HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) override { return inner->get_Size(size); }
    HRESULT get_SpectrumInfo(Chromaline::ISpectrumInfo** info) override { return inner->get_SpectrumInfo(info); }
    HRESULT get_DataSize(LONGLONG* bytes) override { return inner->get_DataSize(bytes); }
    HRESULT CopyRegion(IDispatch* area, IDispatch* bins, LONG flags, Chromaline::ISpectrumImage** region) override
    {
        return inner->CopyRegion(area, bins, flags, region);
    }
    HRESULT AddEvents(SAFEARRAY* events, LONG count) override { return inner->AddEvents(events, count); }
    HRESULT SubtractEvents(SAFEARRAY* events, LONG count) override { return inner->SubtractEvents(events, count); }
    HRESULT WriteToStream(ISequentialStream* stream) override
    {
        auto relay = Qyr::CreateComObjectEx<CRelay>();
        relay->to = stream;
        relay->left = handOn;
        return inner->WriteToStream(relay);
    }

private:
    class CRelay : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                   public ISequentialStream,
                   public Chromaline::IStreamLengthHint {
    public:
        BEGIN_COM_MAP(CRelay)
            COM_INTERFACE_ENTRY(ISequentialStream)
            COM_INTERFACE_ENTRY(Chromaline::IStreamLengthHint)
        END_COM_MAP()

        CComPtr<ISequentialStream> to;
        std::uint64_t left = 0;

        HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
        HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
        {
            const auto n = static_cast<ULONG>(std::min<std::uint64_t>(cb, left));
            ULONG passed = 0;
            const HRESULT hr = to->Write(pv, n, &passed);
            left -= n;
            if (left == 0)
                ::raise(SIGKILL);
            if (written)
                *written = passed;
            return hr;
        }
        HRESULT ExpectLength(ULONGLONG bytes) override
        {
            CComPtr<Chromaline::IStreamLengthHint> hint;
            if (FAILED(to->QueryInterface(__uuidof(Chromaline::IStreamLengthHint), reinterpret_cast<void**>(&hint))) ||
                !hint)
                return E_NOINTERFACE;
            return hint->ExpectLength(bytes);
        }
    };
};

TEST(SpectrumImageStore, AStoreKilledMidwayLeavesAFileNoReaderTakesForAnImage)
{
    Mta mta;
    const auto large = LargeImage();
    const Bytes largeBytes = Serialized(large);
    for (const std::uint64_t handOn : {std::uint64_t{1000}, std::uint64_t{(5u << 20) / 2 + 123}}) {
        SCOPED_TRACE(handOn);
        Win32Testing::ScratchFolder scratch;
        const auto file = scratch.Path() / "filtered.cube";
        auto killed = Qyr::CreateComObjectEx<CKilledMidway>();
        killed->inner = large;
        killed->handOn = handOn;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_DUMPABLE, 0);   // no core file
            SpectrumImageStore store(scratch.Path());
            try {
                store.StoreFilteredCube(killed.p);
            } catch (...) {
            }
            ::_exit(3);   // not reached: the process is killed inside the store
        }
        const auto status = Win32Testing::WaitForChild(child);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        // The file holds the image's first bytes, at most those handed to the store, and is no
        // longer than they are: no reader takes it for an image.
        ASSERT_TRUE(std::filesystem::exists(file));
        const Bytes left = FileBytes(file);
        EXPECT_LE(left.size(), handOn);
        EXPECT_TRUE(left == Prefix(largeBytes, left.size())) << "the file holds other bytes than the image's first";
        EXPECT_FALSE(ReadsAsImage(left));
        // A store of the next session into the same folder is whole and leaves no room beyond.
        SpectrumImageStore next(scratch.Path());
        next.StoreFilteredCube(large);
        ExpectFileHolds(next, scratch.Path(), largeBytes);
    }
}

} // namespace SpectrumImageStoreTests
