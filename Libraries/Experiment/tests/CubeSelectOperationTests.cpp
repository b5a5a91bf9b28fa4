/*
 * Checks that a spectrum cube edited step by step always holds the same counts as one built afresh
 * from its event streams. Acquisition generates random events, writes them to in-memory streams
 * and keeps its own list of them, from which Expected computes the counts independently. The
 * fixture connects one stream per segment to the operation, and Counts reads the cube back for
 * comparison. After a selection changes, the cube content must agree with the segments and frames
 * the operation reports, also when a call failed part-way.
 */
#include "Operations/CubeSelectOperation.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "Spectra/SpectrumStream.h"
#include "TestExperiment.h"

#include "CheckedCoCreateInstance.h"
#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "filters/SpectrumStreamData.h"
#include "spectrum/SpectrumImageView.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace CubeSelectOperationTesting {

using namespace Qyr::Oskel::DataModel;
using ATL::CComPtr;
using Qyr::Imaging::range;
using Qyr::Oskel::Types::EdsSegmentType;
using Segments = std::set<EdsSegmentType>;

// Closes the event list of one pixel in the stream. It cannot be mistaken for an event, because
// the bins stay below 64.
constexpr std::uint16_t M = 0xFFFF;
constexpr int W = 8, H = 8, Bins = 64, SegmentCount = 4, Frames = 30;

// Ties the COM apartment to a scope; as a fixture member it has to outlive the COM objects held by
// the others.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// Returns the message of the exception that was thrown, or an empty string when nothing was
// thrown, so a missing exception fails the comparison with the expected text.
std::string Error(const std::function<void()>& act)
{
    try {
        act();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// The operation that owns the stream outputs.
struct SourceOperation : Operation {
    explicit SourceOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

Qyr::MetadataLib::Metadata FrameRecord(unsigned int index)
{
    Qyr::MetadataLib::Metadata record;
    record.Scan.ScanSize = {W, H};
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "SegDet1";
    detector->RealTime = 1.0 * index;   // the times count from the start of the acquisition
    detector->LiveTime = 0.75 * index;
    record.Detectors.push_back(std::move(detector));
    return record;
}

// 8 x 8 pixels, 64 channels, four segments of 30 frames each. events[s][f] lists (x, y, bin).
struct Acquisition {
    // Both outer indices start at zero, while the segment types start at 1: segment 1 is
    // events[0].
    std::vector<std::vector<std::vector<std::array<int, 3>>>> events;
    std::vector<std::unique_ptr<Qyr::Oskel::Filters::MemorySpectrumStreamData>> stores;

    explicit Acquisition(unsigned seed = 7)
    {
        // The fixed seed gives the same events on each run, so a failure can be reproduced.
        std::mt19937 random(seed);
        events.resize(SegmentCount);
        for (int s = 0; s < SegmentCount; ++s) {
            // The store starts with record 0 and each frame then brings record f + 1. The time
            // checks further down rely on this offset.
            stores.push_back(std::make_unique<Qyr::Oskel::Filters::MemorySpectrumStreamData>(Bins, FrameRecord(0)));
            for (unsigned f = 0; f < Frames; ++f) {
                std::vector<std::uint16_t> words;
                std::vector<std::array<int, 3>> frame;
                for (int p = 0; p < W * H; ++p) {
                    // A pixel gets 0, 1 or 2 events. At most 4 segments x 30 frames x 2 events, or
                    // 240 counts, can fall into one cell, which fits the 16-bit cube.
                    const int count = static_cast<int>(random() % 3);
                    for (int k = 0; k < count; ++k) {
                        const int bin = static_cast<int>(random() % Bins);
                        words.push_back(static_cast<std::uint16_t>(bin));
                        frame.push_back({p % W, p / W, bin});
                    }
                    // Written for empty pixels as well, since the position of a pixel follows from
                    // the number of markers before it; a frame therefore holds 64 of them.
                    words.push_back(M);
                }
                stores.back()->BeginFrame(FrameRecord(f + 1));
                stores.back()->AppendWords(words);
                events[s].push_back(frame);
            }
        }
    }

    // The counts of the frames [first, last] of the segments (1 to 4), index (y * W + x) * Bins + bin.
    std::vector<int> Expected(const Segments& segments, range<unsigned int> frames) const
    {
        // One flat array covers the whole cube. An event at x = 3, y = 2, bin 5 is counted at (2 *
        // 8 + 3) * 64 + 5 = 1221.
        std::vector<int> counts(W * H * Bins, 0);
        for (auto segment : segments)
            for (unsigned f = frames.begin; f <= frames.end; ++f)
                for (const auto& e : events[static_cast<int>(segment) - 1][f])
                    ++counts[(e[1] * W + e[0]) * Bins + e[2]];
        return counts;
    }
};

// Copies the cube into the same flat layout that Expected uses, so the two vectors can be compared
// directly.
std::vector<int> Counts(SpectrumCube& cube)
{
    // The read access stays in scope until the copy is done, because the native view is reached
    // through it.
    auto read = cube.GetReadAccess();
    CComPtr<Chromaline::INativeSpectrumImageView> native;
    EXPECT_EQ(read.get()->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native)), S_OK);
    Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
    native->GetNativeView(&view);
    const auto slice = view->GetSlice({0, 0, W, H}, {0, Bins}, nullptr);
    const auto data = slice.get_spectrum_image_data<std::uint16_t>();
    std::vector<int> counts(W * H * Bins, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int b = 0; b < Bins; ++b)
                counts[(y * W + x) * Bins + b] = data.at(x, y, b);
    return counts;
}

CComPtr<QyrComTypesLib::ISize2DInt> Size(int width, int height)
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// Describes an energy axis that fits the bins: it starts at 0, each bin is 10 wide, and 64 bins
// end at 640.
CComPtr<Chromaline::ISpectrumInfo> Info()
{
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(10.0);
    info->put_StopEnergy(10.0 * Bins);
    return info;
}

// Lists the four segment detectors and one that is not a segment, so that the tests can tell
// whether the operation leaves the latter unflagged.
CComPtr<MetadataLib::IMetadata> CubeMetadata()
{
    Qyr::MetadataLib::Metadata record;
    for (int s = 1; s <= SegmentCount; ++s) {
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "SegDet" + std::to_string(s);
        record.Detectors.push_back(std::move(detector));
    }
    auto other = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    other->DetectorName = "Overview";   // does not end in a digit: no segment
    record.Detectors.push_back(std::move(other));
    auto metadata = Qyr::CheckedCoCreateInstance<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

// Members are destroyed in reverse order, so the operation goes first, then the outputs, the
// sources and the experiment, and the apartment last. Moving the apartment further down would
// release COM objects after CoUninitialize.
struct CubeSelectFixture : ::testing::Test {
    ComApartment apartment;
    Testing::TestExperiment experiment;
    Acquisition acquisition;
    SourceOperation sources{experiment};
    std::vector<std::unique_ptr<SpectrumStreamOutput>> outputs;
    SpectrumCube* cube = nullptr;
    std::unique_ptr<CubeSelectOperation> operation;

    void SetUp() override
    {
        // The cube is held as a plain pointer that the fixture does not delete. It gets its size,
        // axis and metadata before the operation is built on it.
        cube = experiment.CreateSpectrumCube(nullptr, false);
        cube->Create(Size(W, H), Bins, Chromaline::SpectrumEncoding_UInt16, Info(), CubeMetadata());
        operation = std::make_unique<CubeSelectOperation>(experiment, experiment.GetBackgroundWorker(),
                                                          std::set<std::string>{"SegDet1", "SegDet2", "SegDet3", "SegDet4"}, *cube);
        // Segment s takes its stream from stores[s - 1], which matches the offset in Expected.
        for (int s = 1; s <= SegmentCount; ++s) {
            outputs.push_back(std::make_unique<SpectrumStreamOutput>(
                sources, experiment.CreateSpectrumStream(acquisition.stores[s - 1].get())));
            operation->Connect(*outputs.back(), EdsSegmentType(s), true);
        }
        // A recorded range far from the acquisition's: the first selection rebuilds the cube from
        // every frame of every segment.
        cube->SetFramePositions({1000, 1000});
        operation->SelectFrames({0, Frames - 1});
        // A fatal failure in SetUp skips the test body, so no test runs on a cube that was wrong
        // from the start.
        ASSERT_EQ(Counts(*cube), acquisition.Expected(operation->GetSelectedSegments(), {0, Frames - 1}));
    }

    // Expected is computed from the state the operation reports, not from what the test asked for.
    // This catches content and state drifting apart; whether the request was followed has to be
    // checked separately.
    void ExpectCubeMatchesRecord(const std::string& context)
    {
        EXPECT_EQ(Counts(*cube), acquisition.Expected(operation->GetSelectedSegments(), operation->GetFramePositions()))
            << context;
    }
};

TEST_F(CubeSelectFixture, FrameRangesEditOrRebuild)
{
    struct Case {
        range<unsigned int> from, to;
    };
    // Current [10, 20]: [12, 20] removes 10 and 11; [8, 25] adds 8, 9 and 21 to 25; [0, 2] rebuilds.
    const Case cases[] = {
        {{10, 20}, {12, 20}}, {{10, 20}, {8, 25}}, {{10, 20}, {0, 2}},
        {{10, 20}, {10, 20}}, {{10, 20}, {15, 15}}, {{0, 29}, {29, 29}},
    };
    for (const auto& c : cases) {
        // Each case first moves to its own starting range, so the cases do not depend on their
        // order. The listeners are connected afterwards and see the second selection alone.
        operation->SelectFrames(c.from);
        std::vector<double> progress;
        auto connection = operation->Output().ConnectProgressChanged([&](const ProgressMap& map) {
            const auto it = map.find(Qyr::Oskel::Types::ProcessingStep::SelectingEvents);
            if (it != map.end())
                progress.push_back(it->second);
        });
        int fired = 0;
        // Inside this lambda, c is the announced cube and hides the case of the same name.
        auto cubeConnection = operation->Output().ConnectSpectrumCubeChanged([&](SpectrumCube* c) {
            EXPECT_EQ(c, cube);
            ++fired;
        });
        operation->SelectFrames(c.to);
        EXPECT_EQ(operation->GetFramePositions(), c.to);
        ExpectCubeMatchesRecord("to " + std::to_string(c.to.begin) + "-" + std::to_string(c.to.end));
        EXPECT_EQ(fired, 1) << "an unchanged range still announces the cube";
        // Fatal, because front() and back() must not be called on an empty vector.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0.0);
        EXPECT_EQ(progress.back(), 1.0);
        // Both lambdas refer to locals of this iteration, so they have to be disconnected before
        // those go out of scope and the next selection fires them.
        connection.disconnect();
        cubeConnection.disconnect();
    }
}

TEST_F(CubeSelectFixture, SegmentChangesSplitProgress)
{
    std::vector<double> progress;
    auto connection = operation->Output().ConnectProgressChanged([&](const ProgressMap& map) {
        // at() throws when the step is missing, so each report has to carry it while this
        // connection lives.
        progress.push_back(map.at(Qyr::Oskel::Types::ProcessingStep::SelectingEvents));
    });
    operation->SelectFrames({3, 5});   // three frames: each step is visible
    progress.clear();
    operation->SelectSegments({EdsSegmentType(1), EdsSegmentType(2)});   // two removed, two kept: subtract
    ExpectCubeMatchesRecord("{1,2}");
    progress.clear();
    operation->SelectSegments({EdsSegmentType(1), EdsSegmentType(3)});   // {2} out, {3} in
    ExpectCubeMatchesRecord("{1,3}");
    // Removing and adding each take half of the progress, in three steps for the frames 3, 4 and
    // 5: 0, 1/6, 1/3, 1/2, 2/3, 5/6, 1. The end of the first half and the start of the second are
    // a single report, which makes seven values instead of eight.
    const std::vector<double> expected{0.0, 0.5 / 3, 1.0 / 3, 0.5, 0.5 + 0.5 / 3, 0.5 + 1.0 / 3, 1.0};
    ASSERT_EQ(progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(progress[i], expected[i], 1e-12) << i;
    operation->SelectSegments({EdsSegmentType(4)});   // two removed, none kept: rebuilt
    ExpectCubeMatchesRecord("{4}");
    EXPECT_EQ(operation->GetSelectedSegments(), Segments{EdsSegmentType(4)});
}

TEST_F(CubeSelectFixture, AnySequenceEqualsARebuiltCubeAlsoAfterFailures)
{
    std::mt19937 random(11);
    for (int step = 0; step < 40; ++step) {
        // Kept from before the step, because the failure branch derives its request from them and
        // compares the segments afterwards.
        const auto segments = operation->GetSelectedSegments();
        const auto frames = operation->GetFramePositions();
        // Every fifth step, from step 4 on, injects a failure, so the steps after it also show
        // that the operation still works from the state left behind.
        if (step % 5 == 4) {
            // A failure part-way: the error reaches the caller, content and record agree.
            if (frames.end > frames.begin + 1 && step % 2 == 0) {
                // Dropping the first frame keeps at least two, for example [4, 6] becomes [5, 6],
                // so the cube is edited by subtraction and the armed call is reached.
                ChromalineTest::FailNext(L"ICompressedSpectrumImage.SubtractEvents", E_FAIL, L"injected");
                EXPECT_THROW(operation->SelectFrames({frames.begin + 1, frames.end}), Qyr::HResultException) << step;
            } else {
                // Removing more segments than are kept rebuilds the cube: AddEvents is called.
                Segments next{EdsSegmentType(1)};
                // Looks for a segment that is not selected, so that none of the current ones are
                // kept. If all four are selected, segment 1 stays as the choice: three are removed
                // and one is kept, which still rebuilds.
                for (int s = 1; s <= SegmentCount; ++s)
                    if (!segments.count(EdsSegmentType(s))) {
                        next = {EdsSegmentType(s)};
                        break;
                    }
                ChromalineTest::FailNext(L"ICompressedSpectrumImage.AddEvents", E_FAIL, L"injected");
                EXPECT_THROW(operation->SelectSegments(next), Qyr::HResultException) << step;
                // The failed call must leave the old selection in place; the check at the end of
                // the step then requires the content to match it.
                EXPECT_EQ(operation->GetSelectedSegments(), segments);
            }
        } else if (random() % 2) {
            const unsigned a = random() % Frames, b = random() % Frames;
            // The two draws are put in order first, because a range that ends before it begins is
            // refused. Equal draws give a single frame, as the end is included.
            operation->SelectFrames({std::min(a, b), std::max(a, b)});
        } else {
            Segments next;
            for (int s = 1; s <= SegmentCount; ++s)
                if (random() % 2)
                    next.insert(EdsSegmentType(s));
            // Keeps the random request non-empty, so that this loop always has counts to compare.
            if (next.empty())
                next.insert(EdsSegmentType(1 + random() % SegmentCount));
            operation->SelectSegments(next);
        }
        // Runs after failed steps as well, where the frame range is whatever the operation now
        // reports.
        ExpectCubeMatchesRecord("step " + std::to_string(step));
    }
}

TEST_F(CubeSelectFixture, AcquisitionTimesAndSegmentFlags)
{
    operation->SelectFrames({3, 7});
    auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(cube->GetMetadata());
    for (const auto& detector : record.Detectors) {
        const auto* analytical = dynamic_cast<const Qyr::MetadataLib::AnalyticalDetector*>(detector.get());
        ASSERT_TRUE(analytical);
        // The recorded times run from the start of the acquisition, so the time before the range
        // is subtracted: 7 - 2 = 5 for the frames 3 to 7, and 0.75 * 5 = 3.75 live. The loop
        // expects this for each detector in the record, also the one that is no segment.
        EXPECT_DOUBLE_EQ(analytical->RealTime.value_or(-1), 7.0 - 2.0);
        EXPECT_DOUBLE_EQ(analytical->LiveTime.value_or(-1), 0.75 * (7 - 2));
    }
    operation->SelectFrames({0, 4});   // from the first frame: the times of the record itself
    record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(cube->GetMetadata());
    EXPECT_DOUBLE_EQ(dynamic_cast<const Qyr::MetadataLib::AnalyticalDetector&>(*record.Detectors[0]).RealTime.value_or(-1), 4.0);

    operation->SelectSegments({EdsSegmentType(2), EdsSegmentType(3)});
    record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(cube->GetMetadata());
    for (int s = 1; s <= SegmentCount; ++s) {
        const auto key = L"Detectors[SegDet" + std::to_wstring(s) + L"].Selected";
        ASSERT_TRUE(record.CustomProperties.count(key)) << s;
        // Deselected segments are written with an explicit false and not left out, so a reader can
        // tell them from detectors that are no segments.
        EXPECT_EQ(std::get<bool>(record.CustomProperties.at(key)), s == 2 || s == 3) << s;
    }
    EXPECT_FALSE(record.CustomProperties.count(L"Detectors[Overview].Selected"));
    // The result names the detector by what its segments have in common, with the digit removed.
    EXPECT_EQ(record.BinaryResult.Detector.value_or(""), "SegDet");
}

TEST_F(CubeSelectFixture, RefusalsChangeNothing)
{
    // Taken before the refused calls, to show that none of them touched the counts.
    const auto before = Counts(*cube);
    EXPECT_THROW(operation->SelectFrames({5, 4}), std::invalid_argument);
    // Segment 1 is valid and segment 5 is not connected. The whole request is refused, and the
    // next line confirms that the selection has not shrunk to segment 1.
    EXPECT_EQ(Error([&] { operation->SelectSegments({EdsSegmentType(1), EdsSegmentType(5)}); }), "Failed to find right_type value");
    EXPECT_EQ(operation->GetSelectedSegments().size(), 4u);
    EXPECT_EQ(Counts(*cube), before);

    // The same stream again changes nothing; another stream with a present segment is refused.
    operation->Connect(*outputs[0], EdsSegmentType(1), true);
    // A second output on the same stream is a connection of its own, so here the clash comes from
    // the segment and not from the stream.
    SpectrumStreamOutput extra(sources, outputs[0]->GetSpectrumStream());
    EXPECT_EQ(Error([&] { operation->Connect(extra, EdsSegmentType(2), true); }), "Added duplicate values to the dynamic bimap");
    // Two more streams fit the mix node's six inputs; a seventh is refused before any change.
    SpectrumStreamOutput five(sources, outputs[0]->GetSpectrumStream()), six(sources, outputs[0]->GetSpectrumStream()),
        seven(sources, outputs[0]->GetSpectrumStream());
    operation->Connect(five, EdsSegmentType(5), false);
    operation->Connect(six, EdsSegmentType(6), false);
    EXPECT_THROW(operation->Connect(seven, EdsSegmentType(0), false), std::length_error);
    EXPECT_EQ(operation->GetConnectedSegments().size(), 6u);

    operation->Disconnect(six);
    // The second disconnect fails in the lookup by output, the left side of the map; the segments
    // are the right side, as in the message for an unknown segment above.
    EXPECT_EQ(Error([&] { operation->Disconnect(six); }), "Failed to find left_type value");
    operation->Connect(seven, EdsSegmentType(0), false);   // the freed input is taken again
    operation->Disconnect();
    EXPECT_TRUE(operation->GetConnectedSegments().empty());
    EXPECT_TRUE(operation->GetSelectedSegments().empty());
    operation->SelectFrames({1, 2});   // nothing selected: nothing happens
    // The requested range is not recorded either: the operation still reports the one chosen in
    // SetUp.
    EXPECT_EQ(operation->GetFramePositions(), (range<unsigned int>{0, Frames - 1}));
    operation->UpdateCubeMetadata({1, 2});   // settled: nothing without a selected segment
}

TEST(CubeSelectNames, DetectorNameRules)
{
    // Several segments must share a name that is followed by a digit, which is stripped. A single
    // name without a digit is returned as it is, but two such names are refused, and so is an
    // empty set.
    EXPECT_EQ(CubeSelectOperation::DetectorName({"SegDet2", "SegDet1"}), "SegDet");
    EXPECT_EQ(CubeSelectOperation::DetectorName({"Single"}), "Single");
    EXPECT_EQ(Error([] { CubeSelectOperation::DetectorName({}); }), "Can't deduce detector name without segments");
    EXPECT_EQ(Error([] { CubeSelectOperation::DetectorName({"DetA", "DetB"}); }),
              "Selected detector segment doesn't follow segment naming convention");
    EdsSegmentType segment{};
    // The digit at the end of the name becomes the segment number, returned through the second
    // argument. The return value has to be checked first, since a name without a digit or an empty
    // name gives false.
    EXPECT_TRUE(CubeSelectOperation::SegmentOfDetector("SegDet3", segment));
    EXPECT_EQ(segment, EdsSegmentType(3));
    EXPECT_FALSE(CubeSelectOperation::SegmentOfDetector("Overview", segment));
    EXPECT_FALSE(CubeSelectOperation::SegmentOfDetector("", segment));
}

TEST(CubeSelectEvents, ArrayHoldsRowsOfXYBin)
{
    // The six values count up from 1, so a swapped row or column changes what is read back.
    std::vector<CubeSelectOperation::Event> events{{1, 2, 3}, {4, 5, 6}};
    auto array = CubeSelectOperation::ConvertEventStream2SafeArray(events.cbegin(), events.cend());
    // Fatal, because the element lookup below passes exactly two indices.
    ASSERT_EQ(::SafeArrayGetDim(array.get()), 2u);
    for (LONG k = 0; k < 2; ++k)
        for (LONG c = 0; c < 3; ++c) {
            LONG index[2] = {k, c};
            std::uint16_t value = 0;
            ::SafeArrayGetElement(array.get(), index, &value);
            // Row k is the event and column c is x, y or bin: for k = 1 and c = 2 the expected
            // value is 3 + 2 + 1 = 6, the bin of the second event.
            EXPECT_EQ(value, 3 * k + c + 1);
        }
}

} // namespace CubeSelectOperationTesting
