/*
 * Exercises the cube of an experiment end to end: its locks, its hand-over to filters, its
 * storage, and the streams that carry its bytes. The fixture gives each cube test a COM apartment,
 * an experiment that owns the cubes, and an in-memory store; small helpers build the COM arguments
 * and turn exceptions into strings for comparison. Stream tests run without the fixture, against a
 * store that yields a computed byte pattern. The last two tests join the parts: events go into a
 * cube under a write access, the cube is saved, a second cube loads it from the store, and the
 * counts are compared with independently computed ones.
 */
#include "ExperimentLogCapture.h"
#include "Spectra/CubeStreams.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumStream.h"
#include "TestExperiment.h"

#include "CheckedCoCreateInstance.h"
#include "ComEvents/CComObjectEx.h"
#include "conduvia/EdxQuantification.h"
#include "filters/SpectrumImageData.h"
#include "filters/SpectrumStreamData.h"
#include "spectrum/SpectrumImageView.h"

#include <objbase.h>
#include <unistd.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectrumCubeTesting {

using namespace Qyr::Oskel::DataModel;
using ATL::CComPtr;
using Qyr::Oskel::Filters::SpectrumImageStore;

// Marks the step to the next pixel in a stream of event words; a word of any other value is the
// bin of one event at the current pixel.
constexpr std::uint16_t M = 0xFFFF;

// Ties COM initialisation to a scope. An instance has to be declared before the COM objects of
// that scope, since locals and members are destroyed in reverse order and the objects must be
// released before CoUninitialize runs.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

CComPtr<QyrComTypesLib::ISize2DInt> Size(int width, int height)
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// The stop energy is derived, so the three energies agree: offset -10, dispersion 5 and 16 bins
// give -10 + 5 * 16 = 70.
CComPtr<Chromaline::ISpectrumInfo> Info(double offset, double dispersion, int bins)
{
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(offset);
    info->put_Dispersion(dispersion);
    info->put_StopEnergy(offset + dispersion * bins);
    return info;
}

// Each call makes a new filter that has been given no cube, so tests that look into a filter
// afterwards have to keep the pointer instead of passing the call's result straight on.
CComPtr<Conduvia::IEdxQuantificationFilter> Filter()
{
    return Qyr::CheckedCoCreateInstance<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
}

CComPtr<MetadataLib::IMetadata> ComMetadata()
{
    return Qyr::CheckedCoCreateInstance<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
}

int Width(Chromaline::ICompressedSpectrumImage* image)
{
    CComPtr<QyrComTypesLib::ISize2DInt> size;
    image->get_Size(&size);
    LONG width = 0;
    size->get_Width(&width);
    return width;
}

// Turns the outcome of a call into a string, so that tables can list refusals and successes alike:
// the exception's text, or an empty string when nothing was thrown. Something thrown that is not a
// std::exception passes through and fails the test.
std::string Error(const std::function<void()>& act)
{
    try {
        act();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

struct CubeFixture : ::testing::Test {
    // Declared first so that COM is up before the experiment is constructed and goes down only
    // after the experiment has been destroyed.
    ComApartment apartment;
    Testing::TestExperiment experiment;
    SpectrumImageStore store;

    // Makes a cube with an empty image and no store. The experiment owns it, so the reference
    // holds until RemoveSpectrumCube or the end of the test. Tests that compare sizes pass
    // dimensions that differ from each other, so a mix-up would show.
    SpectrumCube& NewCube(bool filtered = false, int width = 4, int height = 3, int bins = 16)
    {
        auto* cube = experiment.CreateSpectrumCube(nullptr, filtered);
        cube->Create(Size(width, height), bins, Chromaline::SpectrumEncoding_UInt16, Info(-10.0, 5.0, bins), ComMetadata());
        return *cube;
    }
};

// ---- locking

TEST_F(CubeFixture, LockingRules)
{
    // One lock scenario: the sequence runs on a fresh cube and returns the text of the refusal,
    // where an empty expected text means that the last step is allowed.
    struct Row {
        const char* name;
        std::function<std::string(SpectrumCube&)> sequence;
        std::string expected;
    };
    const Row rows[] = {
        {"two readers, then a writer",
         [](SpectrumCube& c) {
             // Both accesses live until the lambda returns, so the writer is tried while two
             // readers are counted.
             auto a = c.GetReadAccess();
             auto b = c.GetReadAccess();
             return Error([&] { c.GetWriteAccess(); });
         },
         "Cube locked for reading"},
        {"writer after the readers left",
         [](SpectrumCube& c) {
             {
                 // The inner block ends both read accesses before the writer asks; if only one of
                 // the two were given back, the write would still be refused.
                 auto a = c.GetReadAccess();
                 auto b = c.GetReadAccess();
             }
             return Error([&] { auto w = c.GetWriteAccess(); });
         },
         ""},
        {"second writer",
         [](SpectrumCube& c) {
             auto w = c.GetWriteAccess();
             return Error([&] { c.GetWriteAccess(); });
         },
         "Cube already locked for writing"},
        {"reader during a write",
         [](SpectrumCube& c) {
             auto w = c.GetWriteAccess();
             return Error([&] { c.GetReadAccess(); });
         },
         "Cube locked for writing"},
        {"quantification during a write",
         [](SpectrumCube& c) {
             auto w = c.GetWriteAccess();
             return Error([&] { c.GetQuantificationAccess(Filter()); });
         },
         "Cube locked for writing"},
        {"acquisition during a write",
         [](SpectrumCube& c) {
             auto w = c.GetWriteAccess();
             return Error([&] { c.GetAcquisitionAccess(Filter()); });
         },
         "Cube locked for writing"},
        {"reset during a write",
         [](SpectrumCube& c) {
             auto w = c.GetWriteAccess();
             return Error([&] { c.Reset(); });
         },
         "Cube locked for writing"},
        {"release without a reader", [](SpectrumCube& c) { return Error([&] { c.ReleaseReadAccess(); }); },
         "Cube not locked for reading"},
        {"release without a writer", [](SpectrumCube& c) { return Error([&] { c.ReleaseWriteAccess(); }); },
         "Cube not locked for writing"},
        {"acquisition while reading",
         [](SpectrumCube& c) {
             // An acquisition access is the one request here that is granted beside a reader. The
             // filter it attaches is empty, and both accesses are given back at the end of the
             // lambda.
             auto r = c.GetReadAccess();
             return Error([&] { auto a = c.GetAcquisitionAccess(Filter()); });
         },
         ""},
    };
    for (const auto& row : rows) {
        // A new cube for each row keeps a lock left over by one scenario from changing the result
        // of the next.
        auto& cube = NewCube();
        EXPECT_EQ(row.sequence(cube), row.expected) << row.name;
        experiment.RemoveSpectrumCube(&cube);
    }
}

TEST_F(CubeFixture, EmptyCube)
{
    // Create is never called on this cube, so it has neither an image nor a store to load one
    // from.
    auto* cube = experiment.CreateSpectrumCube(nullptr, false);
    EXPECT_FALSE(cube->HasData());
    {
        // Reading an empty cube is not an error: the access is granted and holds a null image, so
        // callers have to test the pointer before they use it.
        auto read = cube->GetReadAccess();
        EXPECT_EQ(read.get(), nullptr);
    }
    EXPECT_EQ(Error([&] { cube->ReleaseReadAccess(); }), "Cube not locked for reading");
    // Without data there is no size and nothing to clear: refused, nothing changes.
    EXPECT_EQ(Error([&] { cube->GetSize(); }), "No data");
    // Clear builds its new image from the size and bins of the present one, so it has nothing to
    // go by here.
    EXPECT_EQ(Error([&] { cube->Clear(Chromaline::SpectrumEncoding_UInt32); }), "No data");
    EXPECT_FALSE(cube->HasData());
    // A refused quantification leaves the filter attached.
    EXPECT_EQ(Error([&] { cube->GetQuantificationAccess(Filter()); }), "No data");
    // HasData now answers true although no image was ever created: an attached filter counts as
    // data. Code that needs an image must therefore check the pointer from a read access.
    EXPECT_TRUE(cube->HasData());
}

TEST_F(CubeFixture, AccessReleasesOnce)
{
    auto& cube = NewCube();
    auto read = cube.GetReadAccess();
    read.Release();
    // The second call must not reach the cube. If it did, it would be refused with an exception
    // here, or take away another reader's lock where there is one.
    read.Release();
    EXPECT_EQ(Error([&] { cube.ReleaseReadAccess(); }), "Cube not locked for reading");
}

// ---- hand-over

TEST_F(CubeFixture, QuantificationMovesCubeAndMetadataAndBringsThemBack)
{
    auto& cube = NewCube();
    CComPtr<Chromaline::ICompressedSpectrumImage> original;
    {
        auto read = cube.GetReadAccess();
        // This takes a reference of its own, so the address cannot be reused by another image and
        // the pointer comparisons below do prove identity.
        original = read.get();
    }
    const auto metadata = cube.GetMetadata();
    auto filter = Filter();
    {
        // The image itself moves into the filter for as long as this access lives; nothing is
        // copied, as the equal pointers show. The end of the block hands it back.
        auto access = cube.GetQuantificationAccess(filter);
        CComPtr<Chromaline::ICompressedSpectrumImage> held;
        filter->GetCurrentCube(&held);
        EXPECT_EQ(held, original);
        EXPECT_EQ(cube.GetMetadata(), metadata);   // the filter's
        EXPECT_TRUE(cube.HasData());
    }
    // The same object is back in the cube, and the filter has let go of it. Had the filter kept
    // its pointer, two owners could change one image.
    auto read = cube.GetReadAccess();
    EXPECT_EQ(read.get(), original);
    CComPtr<Chromaline::ICompressedSpectrumImage> left;
    filter->GetCurrentCube(&left);
    EXPECT_EQ(left, nullptr);
}

TEST_F(CubeFixture, AcquisitionFilterIsCopiedOnTheFirstRead)
{
    auto* cube = experiment.CreateSpectrumCube(nullptr, false);
    auto filter = Filter();
    // The temporary read access ends with this statement, but its cube stays in the experiment and
    // goes on holding the image.
    auto acquired = NewCube(false, 5, 2, 8).GetReadAccess().get();
    filter->TakeCube(acquired, ComMetadata());
    {
        // Giving back the access does not detach the filter: the cube still reports data below,
        // and that data can only come from the filter.
        auto access = cube->GetAcquisitionAccess(filter);
    }
    EXPECT_TRUE(cube->HasData());
    auto read = cube->GetReadAccess();
    ASSERT_NE(read.get(), nullptr);
    // The read takes a copy, because the acquisition may go on filling its own image. The width of
    // 5 shows that the copy was made from the filter's image, and the filter keeps the one it was
    // given.
    EXPECT_NE(read.get(), acquired);   // a copy
    EXPECT_EQ(Width(read.get()), 5);
    CComPtr<Chromaline::ICompressedSpectrumImage> kept;
    filter->GetCurrentCube(&kept);
    EXPECT_EQ(kept, acquired);
}

// The delivery the acquisition access was given runs while the acquisition's filter fills the
// cube, and no longer once a read took the cube from the filter, a quantification access replaced
// the acquisition, the cube was reset, or no filter was attached.
TEST_F(CubeFixture, QueuedSpectraAreDeliveredOnlyWhileTheAcquisitionFillsTheCube)
{
    // The step named after runs between attaching the delivery and asking for it, and deliveries
    // is how often the callback may then have run.
    struct Row
    {
        const char* name;
        std::function<void(SpectrumCube&)> after;
        int deliveries;
    };
    const Row rows[] = {
        {"attached", [](SpectrumCube&) {}, 1},
        {"after a read", [](SpectrumCube& c) { c.GetReadAccess().Release(); }, 0},
        {"after a quantification access", [](SpectrumCube& c) { auto a = c.GetQuantificationAccess(Filter()); }, 0},
        {"after a reset", [](SpectrumCube& c) { c.Reset(); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& cube = NewCube(false, 4, 3, 8);
        auto filter = Filter();
        // The filter needs an image of its own, so that the read in the second row has something
        // to take over. It has the same dimensions as the cube under test.
        filter->TakeCube(NewCube(false, 4, 3, 8).GetReadAccess().get(), ComMetadata());
        int deliveries = 0;
        // The access is released at once, yet the first row still expects one delivery: the
        // callback belongs to the attached filter and not to the lifetime of the access.
        cube.GetAcquisitionAccess(filter, [&] { ++deliveries; }).Release();
        row.after(cube);
        cube.DeliverQueuedSpectra();
        EXPECT_EQ(deliveries, row.deliveries);
    }
    auto* bare = experiment.CreateSpectrumCube(nullptr, false);
    int deliveries = 0;
    // A null filter is accepted without an error, but the callback given with it is not kept.
    bare->GetAcquisitionAccess(nullptr, [&] { ++deliveries; }).Release();
    bare->DeliverQueuedSpectra();
    EXPECT_EQ(deliveries, 0);
}

TEST_F(CubeFixture, CreateClearAndResetKeepWhatTheyShould)
{
    auto& cube = NewCube(false, 6, 2, 32);
    // Neither Clear nor Reset takes frame positions as an argument, so finding {2, 5} at the end
    // shows that both leave them alone.
    cube.SetFramePositions({2, 5});
    // Only the encoding changes. Size, bin count and spectrum info have to be carried over from
    // the old image, which the checks that follow read back one by one.
    cube.Clear(Chromaline::SpectrumEncoding_UInt32);
    auto read = cube.GetReadAccess();
    Chromaline::SpectrumEncoding encoding{};
    read.get()->get_Encoding(&encoding);
    EXPECT_EQ(encoding, Chromaline::SpectrumEncoding_UInt32);
    LONG bins = 0;
    read.get()->get_BinCount(&bins);
    EXPECT_EQ(bins, 32);
    CComPtr<Chromaline::ISpectrumInfo> info;
    read.get()->get_SpectrumInfo(&info);
    double offset = 0;
    info->get_Offset(&offset);
    EXPECT_DOUBLE_EQ(offset, -10.0);
    read.Release();
    EXPECT_EQ(cube.GetSize(), (Qyr::Imaging::size_2d<int>{6, 2}));

    const auto metadata = cube.GetMetadata();
    // Reset drops the image alone. Metadata is compared by pointer, so it must be the same object
    // and not an equal one.
    cube.Reset();
    EXPECT_FALSE(cube.HasData());
    EXPECT_EQ(cube.GetMetadata(), metadata);
    EXPECT_EQ(cube.GetFramePositions(), (Qyr::Imaging::range<unsigned int>{2, 5}));
}

TEST_F(CubeFixture, WriterWinsOverCreate)
{
    auto& cube = NewCube(false, 3, 3, 8);
    auto write = cube.GetWriteAccess();
    const auto writers = write.get();
    // Create is not refused during a write, but its 7 x 7 image does not last: releasing the write
    // puts the writer's image in place. Whoever wants a new image has to end the write access
    // first.
    cube.Create(Size(7, 7), 8, Chromaline::SpectrumEncoding_UInt16, Info(0, 1, 8), ComMetadata());
    write.Release();
    auto read = cube.GetReadAccess();
    EXPECT_EQ(read.get(), writers);
}

TEST_F(CubeFixture, ReleasingAWriteMarksTheExperimentOnlyWithAStore)
{
    auto document = std::make_shared<Qyr::Oskel::DataModel::LoadHandle>();
    Testing::TestExperiment loaded(document);
    document.reset();
    auto* unstored = loaded.CreateSpectrumCube(nullptr, false);
    unstored->Create(Size(2, 2), 4, Chromaline::SpectrumEncoding_UInt16, Info(0, 1, 4), ComMetadata());
    // This cube has no store, so there is nowhere to save the change and the experiment stays
    // unmodified. The second cube goes through the same steps and differs only in having a store.
    unstored->GetWriteAccess().Release();
    EXPECT_FALSE(loaded.IsModified());
    auto* stored = loaded.CreateSpectrumCube(&store, false);
    stored->Create(Size(2, 2), 4, Chromaline::SpectrumEncoding_UInt16, Info(0, 1, 4), ComMetadata());
    stored->GetWriteAccess().Release();
    EXPECT_TRUE(loaded.IsModified());
}

// ---- storage

TEST_F(CubeFixture, StorageSinkCases)
{
    // A store without cubes: no data, frame positions {0, 0}, no error.
    auto* empty = experiment.CreateSpectrumCube(&store, false);
    EXPECT_FALSE(empty->HasData());
    EXPECT_EQ(empty->GetFramePositions(), (Qyr::Imaging::range<unsigned int>{0, 0}));

    // A store that holds no cube keeps the cached cube and receives it (the stored bytes against
    // the cube's own: SIFeatureRealResults compares the counts of a scanned cube).
    auto& source = NewCube(false, 4, 4, 16);
    // Giving a store to a cube that has data writes the image at once; the checks below find it
    // there before any call of Save.
    source.SetSpectrumImageStorageSink(&store);
    EXPECT_TRUE(source.HasData());
    ASSERT_TRUE(store.HasUnfilteredCube());
    {
        // Loading happens while the cube is created, so data is available without a further call.
        auto* reloaded = experiment.CreateSpectrumCube(&store, false);
        auto read = reloaded->GetReadAccess();
        ASSERT_TRUE(read.get());
        EXPECT_EQ(Width(read.get()), 4);
        LONG bins = 0;
        read.get()->get_BinCount(&bins);
        EXPECT_EQ(bins, 16);
    }
    source.Create(Size(4, 4), 16, Chromaline::SpectrumEncoding_UInt16, Info(-10.0, 5.0, 16), ComMetadata());
    source.SetFramePositions({1, 3});
    source.Save();
    ASSERT_TRUE(store.HasUnfilteredCube());
    EXPECT_EQ(store.GetFramePositions(), (Qyr::Imaging::range<unsigned int>{1, 3}));

    // A filtered cube given the store reads the unfiltered cube into its cache.
    auto* filtered = experiment.CreateSpectrumCube(nullptr, true);
    // Both connections raise this one counter: the filtered cube given the store, the lent cube
    // given the store and the filtered cube given null make the 3 expected at the end.
    int fires = 0;
    auto connection = filtered->ConnectSpectrumImageStorageSinkChangedSignal([&] { ++fires; });
    filtered->SetSpectrumImageStorageSink(&store);
    EXPECT_TRUE(filtered->HasData());
    EXPECT_EQ(filtered->GetFramePositions(), (Qyr::Imaging::range<unsigned int>{1, 3}));
    // With a filter attached nothing is loaded, and a null sink loads nothing; both still notify.
    auto* lent = experiment.CreateSpectrumCube(nullptr, false);
    // The access is held in a variable so that the filter is attached when the store is set.
    auto acquisition = lent->GetAcquisitionAccess(Filter());
    auto lentConnection = lent->ConnectSpectrumImageStorageSinkChangedSignal([&] { ++fires; });
    lent->SetSpectrumImageStorageSink(&store);
    filtered->SetSpectrumImageStorageSink(nullptr);
    EXPECT_EQ(fires, 3);
}

TEST_F(CubeFixture, FilteredCubeThatFailsToLoadIsDropped)
{
    // Three bytes do not make a readable cube. The first argument picks the kind: true replaces
    // the filtered bytes, false the unfiltered ones.
    store.ReplaceStoredBytes(true, {1, 2, 3});
    // Has to exist before the cube is created, because the failed load is logged during creation.
    Testing::LogCapture capture;
    auto* cube = experiment.CreateSpectrumCube(&store, true);
    EXPECT_FALSE(cube->HasData());
    bool traced = false;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test; the text of the underlying error follows the prefix and is left open.
    for (const auto& message : capture.Messages())
        traced |= message.rfind("Prefiltered cube could not be loaded. It will be recalculated. Error was: ", 0) == 0;
    EXPECT_TRUE(traced);

    // An unfiltered cube that cannot be read is the caller's error.
    store.ReplaceStoredBytes(false, {1, 2, 3});
    EXPECT_ANY_THROW(experiment.CreateSpectrumCube(&store, false));
    // The store's own message has to reach the caller unchanged. Unlike a filtered cube, an
    // unfiltered one cannot be recalculated, so its failure must not be swallowed.
    store.FailNextRead();
    EXPECT_EQ(Error([&] { experiment.CreateSpectrumCube(&store, false); }), "Stored cube could not be read.");
}

TEST_F(CubeFixture, SaveWhileAFilterHoldsTheCube)
{
    auto& cube = NewCube(false, 3, 2, 8);
    cube.SetSpectrumImageStorageSink(&store);
    cube.Create(Size(3, 2), 8, Chromaline::SpectrumEncoding_UInt16, Info(0, 1, 8), ComMetadata());
    auto filter = Filter();
    // From here on the filter holds the image and the cube does not, so Save has to get it from
    // the filter and leave it there.
    auto access = cube.GetQuantificationAccess(filter);
    cube.Save();
    EXPECT_TRUE(store.HasUnfilteredCube());
    CComPtr<Chromaline::ICompressedSpectrumImage> still;
    filter->GetCurrentCube(&still);
    EXPECT_NE(still, nullptr);
    EXPECT_TRUE(cube.HasData());

    // A cube without data and without a filter writes nothing.
    SpectrumImageStore untouched;
    // Uses a store of its own, since the fixture's store already contains the cube saved above.
    auto* empty = experiment.CreateSpectrumCube(&untouched, false);
    empty->Save();
    EXPECT_FALSE(untouched.HasUnfilteredCube());
}

TEST_F(CubeFixture, OutOfStorageForEachKind)
{
    // Both kinds meet the same failure and both log a warning; reachesCaller says whether the
    // exception also leaves Save, which it does for the unfiltered cube only.
    struct Row {
        const char* name;
        bool filtered;
        bool reachesCaller;
    };
    for (const Row& row : {Row{"unfiltered", false, true}, Row{"filtered", true, false}}) {
        SpectrumImageStore sink;
        auto* cube = experiment.CreateSpectrumCube(&sink, row.filtered);
        cube->Create(Size(2, 2), 4, Chromaline::SpectrumEncoding_UInt16, Info(0, 1, 4), ComMetadata());
        // Set to something other than {0, 0}, so that the check after the failed save can tell
        // whether positions reached the store without their cube.
        cube->SetFramePositions({4, 6});
        sink.FailNextStore(row.filtered);
        Testing::LogCapture capture;
        bool thrown = false;
        try {
            // Only bad_alloc is caught: a failure reported as another type would escape and fail
            // the test.
            cube->Save();
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, row.reachesCaller) << row.name;
        EXPECT_FALSE(sink.HasUnfilteredCube() || sink.HasFilteredCube()) << row.name;
        EXPECT_EQ(sink.GetFramePositions(), (Qyr::Imaging::range<unsigned int>{0, 0})) << row.name;
        bool warned = false;
        for (const auto& message : capture.Messages())
            warned |= message.find("Qyr::Oskel::DataModel::SpectrumCube::WriteCube") == 0 &&
                      message.find(" Storage allocation failed: ") != std::string::npos;
        EXPECT_TRUE(warned) << row.name;
    }
}

// ---- the two streams

TEST(CubeStreams, MemoryStreamFitsExactlyAndRefusesOneByteMore)
{
    ComApartment apartment;
    char memory[8] = {};
    auto stream = Qyr::CreateComObjectEx<Qyr::Lumivo::DataProcessing::CMemoryStream>();
    // The stream works directly on the caller's array, which therefore has to outlive it; the
    // bytes are compared in the array itself.
    stream->Init(memory, sizeof memory);
    ULONG written = 0;
    EXPECT_EQ(stream->Write("abcd", 4, &written), S_OK);
    // The second write ends exactly at byte 8 and passes no count, which must be accepted.
    EXPECT_EQ(stream->Write("efgh", 4, nullptr), S_OK);
    EXPECT_EQ(std::string(memory, 8), "abcdefgh");
    EXPECT_EQ(stream->Write("i", 1, &written), E_INVALIDARG);
    CComPtr<IErrorInfo> info;
    // Fetching the error object also clears it for this thread, so it can be read once only.
    ASSERT_EQ(::GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(std::wstring(description), L"Allocated buffer not large enough");
    ::SysFreeString(description);
    // Writing nothing is allowed even at the very end; only a byte that does not fit is refused.
    EXPECT_EQ(stream->Write("i", 0, &written), S_OK);

    auto reader = Qyr::CreateComObjectEx<Qyr::Lumivo::DataProcessing::CMemoryStream>();
    reader->Init(memory, sizeof memory);
    char out[16] = {};
    ULONG read = 0;
    // Asking for more than is left is not an error: the call succeeds and the count, 8 of 16,
    // tells how much arrived.
    EXPECT_EQ(reader->Read(out, 16, &read), S_OK);
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(reader->Read(out, 16, nullptr), S_OK);
}

// A store whose filtered cube is 65,537 bytes of a known pattern, with a hook on its buffer.
class PatternStore : public Qyr::Oskel::Filters::ISpectrumImageData {
public:
    // Left at 0, the buffer keeps the size the caller gave it.
    std::size_t shrinkTo = 0;   // when set, the read leaves the buffer this small
    void StoreUnfilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage>, const Qyr::MetadataLib::Metadata&) override {}
    void StoreFilteredCube(ATL::CComPtr<Chromaline::ICompressedSpectrumImage>) override {}
    void DiscardFilteredCube() override {}
    std::uint64_t GetUnfilteredCubeSize() const override { return 0; }
    // One byte more than 65536, so that a reader working in pieces of that size needs a second,
    // one-byte piece.
    std::uint64_t GetFilteredCubeSize() const override { return 65537; }
    void ReadUnfilteredCube(std::vector<unsigned char>&, Qyr::MetadataLib::Metadata&) const override {}
    void ReadFilteredCube(std::vector<unsigned char>& bytes, std::uint64_t first, std::uint64_t end) const override
    {
        // The value depends on the position in the whole cube, while the index counts from the
        // start of the piece. As 251 does not divide 65536, a piece read from the wrong offset
        // shows: byte 65536 is 25, byte 0 is 0.
        for (std::uint64_t i = first; i < end; ++i)
            bytes[i - first] = static_cast<unsigned char>(i % 251);
        if (shrinkTo)
            bytes.resize(shrinkTo);
    }
    void SetFramePositions(const Qyr::Imaging::range<unsigned int>&) override {}
    Qyr::Imaging::range<unsigned int> GetFramePositions() const override { return {}; }
    bool HasUnfilteredCube() const override { return false; }
    bool HasFilteredCube() const override { return true; }
    int GetChannelCount() const override { return 0; }
    Qyr::MetadataLib::Metadata GetMetadata() const override { return {}; }
    // The unfiltered cube: the same pattern, every byte of the range written once; the read
    // from `failFrom` on raises.
    std::uint64_t failFrom = ~std::uint64_t{0};
    // Ranges in the order they were asked for; mutable because the reading method is const. A read
    // that raises is not recorded.
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> unfilteredReads;
    void ReadUnfilteredCube(unsigned char* destination, std::uint64_t first, std::uint64_t end) const override
    {
        // Only the start of the range decides. With failFrom at 100, a read of 0 to 100 succeeds
        // and the next one, starting at 100, raises.
        if (first >= failFrom)
            throw std::runtime_error("The store's own failure.");
        unfilteredReads.emplace_back(first, end);
        for (std::uint64_t i = first; i < end; ++i)
            destination[i - first] = static_cast<unsigned char>(i % 251);
    }
};

TEST(CubeStreams, FilteredReadStreamInTransferSizedPieces)
{
    ComApartment apartment;
    PatternStore sink;
    auto stream = Qyr::CreateComObjectEx<Qyr::Oskel::LumivoStorage::Emd::FilteredSpectrumImageReadStream>();
    stream->Init(&sink, 65537);
    std::vector<unsigned char> out(100000);
    ULONG read = 0;
    // The request is larger than one transfer, so the call returns 65536 bytes and success. A
    // short count does not mean the end; callers have to go on until a read yields 0.
    EXPECT_EQ(stream->Read(out.data(), 100000, &read), S_OK);
    EXPECT_EQ(read, 65536u);
    EXPECT_EQ(out[65535], 65535 % 251);
    EXPECT_EQ(stream->Read(out.data(), 100000, &read), S_OK);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(out[0], 65536 % 251);
    EXPECT_EQ(stream->Read(out.data(), 100000, nullptr), S_OK);
    EXPECT_EQ(stream->Read(out.data(), 100000, &read), S_OK);
    EXPECT_EQ(read, 0u);

    // A store that shrinks the transfer buffer is never read past.
    sink.shrinkTo = 10;
    auto shrinking = Qyr::CreateComObjectEx<Qyr::Oskel::LumivoStorage::Emd::FilteredSpectrumImageReadStream>();
    shrinking->Init(&sink, 65537);
    // The count follows what the buffer really holds after the store's read, 10 bytes, and not the
    // 1000 asked for.
    EXPECT_EQ(shrinking->Read(out.data(), 1000, &read), S_OK);
    EXPECT_EQ(read, 10u);
}

TEST(CubeStreams, UnfilteredReadStreamReadsStraightIntoTheReadersMemory)
{
    ComApartment apartment;
    PatternStore sink;
    auto stream = Qyr::CreateComObjectEx<Qyr::Oskel::LumivoStorage::Emd::UnfilteredSpectrumImageReadStream>();
    stream->Init(&sink, 200000);
    // Pieces of any size, each from where the last one ended, the last one cut at the total.
    std::vector<unsigned char> got;
    // The first three requests reach 65547. The fourth asks for 150000 and gets the 134453 that
    // are left, in one store read with no split at 65536, and the fifth gets nothing.
    for (ULONG ask : {10u, 65536u, 1u, 150000u, 5u}) {
        std::vector<unsigned char> out(ask, 0);
        // Starts as a value no read here returns, so the last read has to set it to 0 itself.
        ULONG read = 12345;
        ASSERT_EQ(stream->Read(out.data(), ask, &read), S_OK);
        got.insert(got.end(), out.begin(), out.begin() + read);
        // It holds the stored image alone: what is left of it is told.
        ULONGLONG left = 0;
        ASSERT_EQ(stream->GetRemainingLength(&left), S_OK);
        EXPECT_EQ(left, 200000u - got.size());
    }
    ASSERT_EQ(got.size(), 200000u);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i % 251) << "byte " << i;
    // Five reads but four ranges: at the end of the data the store is no longer asked.
    EXPECT_EQ(sink.unfilteredReads, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                        {0, 10}, {10, 65546}, {65546, 65547}, {65547, 200000}}));
    EXPECT_EQ(stream->Failure(), nullptr);

    // A failing store read is an error of the stream, its exception kept.
    sink.failFrom = 100;
    auto failing = Qyr::CreateComObjectEx<Qyr::Oskel::LumivoStorage::Emd::UnfilteredSpectrumImageReadStream>();
    failing->Init(&sink, 200000);
    std::vector<unsigned char> out(1000);
    ULONG read = 0;
    EXPECT_EQ(failing->Read(out.data(), 100, &read), S_OK);
    EXPECT_EQ(read, 100u);
    // A COM method reports failure through its result, so the exception is held by the stream and
    // thrown again by whoever wants the cause. The count must be 0, not the 100 of the read
    // before.
    EXPECT_TRUE(FAILED(failing->Read(out.data(), 1000, &read)));
    EXPECT_EQ(read, 0u);
    ASSERT_NE(failing->Failure(), nullptr);
    EXPECT_EQ(Error([&] { std::rethrow_exception(failing->Failure()); }), "The store's own failure.");
}

// A cube of a file-backed store several reading pieces long comes back value for value.
TEST_F(CubeFixture, CubeLoadedFromAStoreFileInPieces)
{
    constexpr int W = 40, H = 24, Bins = 96;
    // The number of events for one bin, 0 to 3. For x 1, y 2 and bin 3 it is (5 + 6 + 3) % 4 = 2,
    // so that event is added twice. The 96 bins of a pixel make 144 events, and the 960 pixels
    // 138240.
    const auto expected = [](int x, int y, int b) { return (x * 5 + y * 3 + b) % 4; };
    std::vector<std::uint16_t> xs, ys, bins;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int b = 0; b < Bins; ++b)
                for (int n = 0; n < expected(x, y, b); ++n) {
                    xs.push_back(static_cast<std::uint16_t>(x));
                    ys.push_back(static_cast<std::uint16_t>(y));
                    bins.push_back(static_cast<std::uint16_t>(b));
                }
    const auto count = xs.size();
    // One row for each event and three columns, which lie in memory one after the other: x from
    // word 0, y from word 138240, bin from word 276480.
    Qyr::SafeArray events(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(count), 0}, SAFEARRAYBOUND{3, 0}});
    auto* words = static_cast<std::uint16_t*>(events.get()->pvData);
    std::copy(xs.begin(), xs.end(), words);
    std::copy(ys.begin(), ys.end(), words + count);
    std::copy(bins.begin(), bins.end(), words + 2 * count);

    // The process id keeps test runs going on at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("qyr-cube-pieces-" + std::to_string(::getpid()));
    {
        // Lives in the inner block so that the store and the files it keeps open are gone before
        // the folder is removed.
        SpectrumImageStore files(folder);
        auto& cube = NewCube(false, W, H, Bins);
        cube.SetSpectrumImageStorageSink(&files);
        cube.Create(Size(W, H), Bins, Chromaline::SpectrumEncoding_UInt16, Info(-10.0, 5.0, Bins), ComMetadata());
        {
            auto write = cube.GetWriteAccess();
            // The length counts words, not events: three for each event. The access ends with the
            // block, before the cube is saved.
            ASSERT_EQ(write.get()->AddEvents(events.get(), static_cast<LONG>(3 * count)), S_OK);
        }
        cube.SetFramePositions({2, 5});
        cube.Save();
        // More than two of the reader's 64 KiB buffers: the bytes come in pieces from offsets.
        ASSERT_GT(files.GetUnfilteredCubeSize(), 2u * 65536u);

        auto* reloaded = experiment.CreateSpectrumCube(&files, false);
        EXPECT_EQ(reloaded->GetFramePositions(), (Qyr::Imaging::range<unsigned int>{2, 5}));
        auto read = reloaded->GetReadAccess();
        // The address of a CComPtr may only be taken while it is empty; QueryInterface then stores
        // a reference that this pointer owns and releases.
        CComPtr<Chromaline::INativeSpectrumImageView> native;
        ASSERT_EQ(read.get()->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView),
                                             reinterpret_cast<void**>(&native)),
                  S_OK);
        Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
        native->GetNativeView(&view);
        const auto slice = view->GetSlice({0, 0, W, H}, {0, Bins}, nullptr);
        const auto data = slice.get_spectrum_image_data<std::uint16_t>();
        int wrong = 0;
        // The mismatch counter is raised only when the values differ, and only the first four are
        // printed; all of them count for the check after the loop.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int b = 0; b < Bins; ++b)
                    if (data.at(x, y, b) != expected(x, y, b) && ++wrong < 5)
                        ADD_FAILURE() << x << "," << y << " bin " << b << ": " << data.at(x, y, b);
        EXPECT_EQ(wrong, 0);

        // The store keeps a file open once read: a filtered image stored after the last one was
        // discarded (its file removed) reads as the new image, also in pieces.
        // What the image writes, the first `size` bytes of it.
        const auto bytesOf = [](Chromaline::ICompressedSpectrumImage* image, std::uint64_t size) {
            std::vector<char> memory(static_cast<std::size_t>(size));
            auto writer = Qyr::CreateComObjectEx<Qyr::Lumivo::DataProcessing::CMemoryStream>();
            // The size has to cover everything the image writes, since this stream refuses a write
            // past its end.
            writer->Init(memory.data(), memory.size());
            EXPECT_EQ(image->WriteToStream(writer), S_OK);
            return std::vector<unsigned char>(memory.begin(), memory.end());
        };
        // Reads as a streaming reader would. A size of 2500 gives 0 to 1000, 1000 to 2000 and 2000
        // to 2500. The buffer stays 1000 bytes long, so only the first end - first bytes of it are
        // taken; the rest may be left from the piece before.
        const auto readInPieces = [&](std::uint64_t size) {
            std::vector<unsigned char> whole, piece(1000);
            for (std::uint64_t first = 0; first < size; first += 1000) {
                const auto end = std::min<std::uint64_t>(first + 1000, size);
                files.ReadFilteredCube(piece, first, end);
                whole.insert(whole.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(end - first));
            }
            return whole;
        };
        auto& small = NewCube(false, 3, 2, 8);
        auto smallRead = small.GetReadAccess();
        files.StoreFilteredCube(read.get());
        // This read matters for more than its length: it makes the store open the file of the
        // large image, which is then discarded and replaced by the small one.
        ASSERT_EQ(readInPieces(files.GetFilteredCubeSize()).size(), files.GetFilteredCubeSize());
        files.DiscardFilteredCube();
        files.StoreFilteredCube(smallRead.get());
        ASSERT_LT(files.GetFilteredCubeSize(), files.GetUnfilteredCubeSize());
        EXPECT_EQ(readInPieces(files.GetFilteredCubeSize()), bytesOf(smallRead.get(), files.GetFilteredCubeSize()));
        // The buffer is large enough for the extra byte, so the exception has to come from the
        // check against the stored size.
        std::vector<unsigned char> beyond(files.GetFilteredCubeSize() + 1);
        EXPECT_THROW(files.ReadFilteredCube(beyond, 0, beyond.size()), std::out_of_range);

        // Stored over each other without a discard, larger and smaller in turn: the file holds
        // exactly the last image, nothing of an earlier one behind it.
        const auto fileBytes = [&] {
            std::ifstream in(folder / "filtered.cube", std::ios::binary);
            return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
        };
        // The small image is stored before the loop, so the file grows, shrinks, grows and
        // shrinks. After shrinking, bytes left behind the new end would show in the file size.
        for (Chromaline::ICompressedSpectrumImage* image : {read.get(), smallRead.get(), read.get(), smallRead.get()}) {
            files.StoreFilteredCube(image);
            const auto size = files.GetFilteredCubeSize();
            EXPECT_EQ(std::filesystem::file_size(folder / "filtered.cube"), size);
            const auto written = bytesOf(image, size);
            EXPECT_TRUE(fileBytes() == written) << "the file differs from the image stored last";
            EXPECT_TRUE(readInPieces(size) == written) << "the store reads other bytes than it stored";
        }
    }
    std::filesystem::remove_all(folder);
}

// ---- events into a cube, saved and reloaded

TEST_F(CubeFixture, EventsFromAStreamThroughACubeAndItsStore)
{
    // Two frames of a 2 x 2 scan, from two detector segments.
    Qyr::MetadataLib::Metadata record;
    record.Scan.ScanSize = {2, 2};
    // Every frame has four markers, one for each pixel, so the last one leads back to pixel 0. The
    // first frame reads as 1 and 2 at pixel 0, 3 at pixel 1, nothing at pixel 2, and 4 twice at
    // pixel 3.
    const std::vector<std::vector<std::uint16_t>> segments[2] = {
        {{1, 2, M, 3, M, M, 4, 4, M}, {5, M, 6, 7, M, 1, M, M}},
        {{2, M, M, M, 3, M}, {M, 7, M, 7, M, 0, M}},
    };
    // Held by pointer, so the addresses given to the streams stay valid when this vector grows.
    std::vector<std::unique_ptr<Qyr::Oskel::Filters::MemorySpectrumStreamData>> stores;
    std::vector<SpectrumStream*> streams;
    // The reference counts, worked out from the words alone without stream, cube or store. The key
    // is x, y and bin; pixel 3 of the 2 x 2 scan is x 1, y 1.
    std::map<std::tuple<int, int, int>, int> histogram;
    for (const auto& frames : segments) {
        stores.push_back(std::make_unique<Qyr::Oskel::Filters::MemorySpectrumStreamData>(8, record));
        for (const auto& words : frames) {
            stores.back()->BeginFrame(record);
            stores.back()->AppendWords(words);
            int pixel = 0;
            for (auto word : words) {
                if (word == M)
                    pixel = (pixel + 1) % 4;
                else
                    ++histogram[{pixel % 2, pixel / 2, word}];
            }
        }
        streams.push_back(experiment.CreateSpectrumStream(stores.back().get()));
    }
    // The array is sized once for both streams. {0, 2} takes in frames 0 and 1: 5 + 4 events from
    // the first segment and 2 + 3 from the second, 14 in all.
    std::uint64_t total = 0;
    for (auto* stream : streams)
        total += stream->GetStreamDataSize({0, 2});
    Qyr::SafeArray events(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(total), 0}, SAFEARRAYBOUND{3, 0}});
    // Each stream continues where the one before stopped, so the counter goes from 0 to 9 and then
    // to 14. Resetting it in between would overwrite the first segment's events.
    std::uint32_t counter = 0;
    for (auto* stream : streams)
        stream->AppendToSafeArrayFromSelectEvents({0, 2}, events, counter);
    ASSERT_EQ(counter, total);

    auto& cube = NewCube(false, 2, 2, 8);
    {
        // In a block of its own, because a Create made while a writer is active would be lost when
        // that writer releases.
        auto write = cube.GetWriteAccess();
        ASSERT_EQ(write.get()->AddEvents(events.get(), static_cast<LONG>(3 * counter)), S_OK);
    }
    cube.SetSpectrumImageStorageSink(&store);   // loads nothing: the store is empty
    // Starts again from an empty image, so the events have to be added once more below; without
    // this step each count would be doubled.
    cube.Create(Size(2, 2), 8, Chromaline::SpectrumEncoding_UInt16, Info(-10.0, 5.0, 8), ComMetadata());
    {
        auto write = cube.GetWriteAccess();
        write.get()->AddEvents(events.get(), static_cast<LONG>(3 * counter));
    }
    cube.SetFramePositions({0, 1});
    cube.Save();

    auto* reloaded = experiment.CreateSpectrumCube(&store, false);
    EXPECT_EQ(reloaded->GetFramePositions(), (Qyr::Imaging::range<unsigned int>{0, 1}));
    auto read = reloaded->GetReadAccess();
    CComPtr<Chromaline::INativeSpectrumImageView> native;
    ASSERT_EQ(read.get()->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native)),
              S_OK);
    Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
    native->GetNativeView(&view);
    const auto slice = view->GetSlice({0, 0, 2, 2}, {0, 8}, nullptr);
    const auto data = slice.get_spectrum_image_data<std::uint16_t>();
    // Totals over the four pixels. Bin 7, for example, has two events at x 1, y 0 and one at x 0,
    // y 1, which makes 3.
    std::vector<int> summed(8, 0), direct(8, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int b = 0; b < 8; ++b) {
                // Bins without an event have no entry in the map, so a missing key stands for a
                // count of 0.
                const auto it = histogram.find({x, y, b});
                const int expected = it == histogram.end() ? 0 : it->second;
                EXPECT_EQ(data.at(x, y, b), expected) << x << "," << y << " bin " << b;
                summed[b] += data.at(x, y, b);
                direct[b] += expected;
            }
    EXPECT_EQ(summed, direct);
}

} // namespace SpectrumCubeTesting
