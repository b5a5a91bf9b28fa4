// Point spectra at the markers of a spectrum profile: what each marker's spectrum output receives
// through the pipeline when markers are added, moved and removed and when the profile changes.
#include "Operations/SpectrumProfileSelectOperation.h"
#include "TestExperiment.h"

#include "Markers/Markers.h"
#include "Overlays/MarkerOverlays.h"
#include "Pipeline/PipelineEnds.h"
#include "Spectra/SpectrumProfile.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/Markers.h"

#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"
#include "flumen/Flumen.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectrumProfileSelectOperationTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

struct ProfileOwner : Operation {
    explicit ProfileOwner(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

// A data-access filter behind one spectrum output: what a display of that output reads.
struct Tap {
    ATL::CComPtr<Conduvia::IDataAccessFilter> access;

    explicit Tap(SpectrumOutput& output)
    {
        EXPECT_EQ(::CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL,
                                     __uuidof(Conduvia::IDataAccessFilter), reinterpret_cast<void**>(&access)),
                  S_OK);
        auto source = std::dynamic_pointer_cast<Pipeline::ImagingPipelineSource>(static_cast<IPipelineOutput&>(output).GetSource());
        EXPECT_TRUE(source);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        EXPECT_EQ(access->get_Input(&input), S_OK);
        EXPECT_EQ(input->Connect(source->GetPipelineSource()), S_OK);
    }
    LONG Received()
    {
        EXPECT_EQ(access->Flush(), S_OK);
        LONG frames = 0;
        EXPECT_EQ(access->get_ReceivedFrames(&frames), S_OK);
        return frames;
    }
    // The first channel of the last spectrum.
    float FirstValue()
    {
        EXPECT_EQ(access->Flush(), S_OK);
        ATL::CComPtr<IUnknown> data;
        EXPECT_EQ(access->GetData(&data), S_OK);
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* samples = nullptr;
        EXPECT_EQ(spectrum->get_Buffer(&buffer), S_OK);
        EXPECT_EQ(buffer->GetData(&samples), S_OK);
        return static_cast<const float*>(samples)[0];
    }
    std::wstring Label()
    {
        ATL::CComPtr<IUnknown> object;
        EXPECT_EQ(access->get_Metadata(&object), S_OK);
        ATL::CComQIPtr<MetadataLib::IMetadata> metadata(object);
        const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
        // Throws when the label is missing or is not a wide string, so a spectrum without a label
        // fails the test.
        return std::get<std::wstring>(record.CustomProperties.at(L"Lumivo.Plot.Label"));
    }
};

// Runs a select operation on a small profile and puts a Tap behind each output as it appears.
// Members are destroyed in reverse order, so the apartment goes last, after the objects that may
// still hold COM pointers.
struct PointSpectra : ::testing::Test {
    ComApartment apartment;
    Testing::TestExperiment experiment;
    Threading::BackgroundWorker worker{"PointSpectra"};
    ProfileOwner owner{experiment};
    SpectrumProfile profile{experiment};
    std::unique_ptr<SpectrumProfileOutput> profileOutput;
    std::unique_ptr<SpectrumProfileSelectOperation> operation;
    // Raw pointers to the outputs the operation hands out. Entries stay after a removal, which is
    // only noted in removed; the taps stay too, so a removed output can still be checked.
    std::map<int, SpectrumOutput*> outputs;
    std::vector<int> removed;
    std::map<int, std::unique_ptr<Tap>> taps;

    // Five points of four channels; point i holds 10 i + 1 in channel 0.
    void SetUp() override
    {
        profile.Resize(4, 5);
        // The raw data runs point by point, four channels each, so i * 4 is channel 0 of point i:
        // 1, 11, 21, 31, 41.
        for (int i = 0; i < 5; ++i)
            profile.GetRawData()[i * 4] = static_cast<float>(10 * i + 1);
        profileOutput = std::make_unique<SpectrumProfileOutput>(owner, profile);
        operation = std::make_unique<SpectrumProfileSelectOperation>(experiment, worker);
        // Connected before any marker is added. The tap is made inside the signal, early enough to
        // receive the output's first spectrum.
        operation->GetOutputBus().ConnectOutputAdded([this](int id, SpectrumOutput& output) {
            outputs[id] = &output;
            taps[id] = std::make_unique<Tap>(output);
        });
        operation->GetOutputBus().ConnectOutputRemoved([this](int id, SpectrumOutput&) { removed.push_back(id); });
    }
    void TearDown() override
    {
        // The taps go first, so that the filters let go of the outputs while the operation still
        // exists.
        taps.clear();
        operation.reset();
    }

    // The caller owns the marker and the operation gets a bare pointer. A marker local to a test
    // is destroyed before TearDown resets the operation.
    std::unique_ptr<PositionMarker> Marker(double position, const wchar_t* label)
    {
        auto marker = std::make_unique<PositionMarker>(experiment, worker, position);
        marker->GetPositionMarker()->SetLabel(label);
        return marker;
    }
    // Reports a move through the model interface. The subscribers run within the call, so an
    // exception from the operation comes out here.
    static void Move(PositionMarker& marker, double position)
    {
        static_cast<Model::IPositionMarker&>(marker).PositionChanged(position);
    }
};

TEST_F(PointSpectra, MovesWriteOnlyWhenTheRoundedPointChanges)
{
    operation->Connect(*profileOutput);
    auto marker = Marker(3.5, L"A");
    operation->AddPositionMarker(marker.get());
    Tap& tap = *taps.at(0);
    EXPECT_EQ(tap.Received(), 1);
    EXPECT_EQ(tap.FirstValue(), 41.0f);   // 3.5 rounds to 4
    EXPECT_EQ(tap.Label(), L"A");

    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double Infinity = std::numeric_limits<double>::infinity();
    struct Row {
        double position;
        // Relative to the row before: a move writes when the rounded point differs from the
        // previous one.
        bool written;
        float firstValue;   // 0: the empty spectrum
    };
    // The order of the rows matters. Halves round away from zero: -2.5 becomes -3, so -3.4 is the
    // same point and writes nothing, and -0.5 becomes -1 while -0.4 becomes 0. Points outside 0 to
    // 4 give the empty spectrum but can still differ from each other: going from 5 to -1 writes
    // again. NaN, 1e12 and infinity count as one point, so only the first of them writes.
    const Row rows[] = {
        {3.7, false, 41},  {3.4, true, 31},  {3.6, true, 41},  {-2.5, true, 0},  {-3.4, false, 0},
        {0.49, true, 1},   {NaN, true, 0},   {1e12, false, 0}, {Infinity, false, 0}, {4.4, true, 41},
        {5.0, true, 0},    {-0.5, true, 0},  {-0.4, true, 1},
    };
    // The add has already written once.
    LONG frames = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        Move(*marker, row.position);
        if (row.written)
            ++frames;
        EXPECT_EQ(tap.Received(), frames);
        EXPECT_EQ(tap.FirstValue(), row.firstValue);
        // The empty spectrum carries the label as well.
        EXPECT_EQ(tap.Label(), L"A");
    }
}

TEST_F(PointSpectra, IdsAreNeverReusedAndAMarkerIsAddedOnce)
{
    operation->Connect(*profileOutput);
    auto a = Marker(0, L"a");
    auto b = Marker(1, L"b");
    auto c = Marker(2, L"c");
    auto d = Marker(2, L"d");
    // The ids are 0, 1 and 2 in the order of the adds.
    operation->AddPositionMarker(a.get());
    operation->AddPositionMarker(b.get());
    operation->AddPositionMarker(c.get());
    operation->AddPositionMarker(b.get());   // again: nothing added, no id used
    EXPECT_EQ(outputs.size(), 3u);
    operation->RemovePositionMarker(b.get());
    EXPECT_EQ(removed, std::vector<int>{1});
    operation->AddPositionMarker(d.get());
    // The new marker gets 3, although 1 has become free.
    ASSERT_EQ(outputs.count(3), 1u);
    // Two markers at one point: two outputs, the same spectrum.
    EXPECT_EQ(taps.at(3)->FirstValue(), 21.0f);
    EXPECT_EQ(taps.at(2)->FirstValue(), 21.0f);
    EXPECT_EQ(taps.at(3)->Label(), L"d");
    EXPECT_THROW(operation->RemovePositionMarker(b.get()), std::out_of_range);
    // A removed marker's moves write nothing.
    Move(*b, 4);
    // The single frame is from the add.
    EXPECT_EQ(taps.at(1)->Received(), 1);
}

TEST_F(PointSpectra, AProfileChangeRewritesEveryMarkerKeepingALabelOfTheProfile)
{
    operation->Connect(*profileOutput);
    auto a = Marker(1, L"a");
    // Position 9 lies beyond the last point, 4.
    auto b = Marker(9, L"b");
    operation->AddPositionMarker(a.get());
    operation->AddPositionMarker(b.get());

    // A copy, so the label reaches the profile only through SetMetadata.
    auto metadata = profile.GetMetadata();
    metadata.CustomProperties.emplace(L"Lumivo.Plot.Label", std::wstring(L"profile"));
    profile.SetMetadata(metadata);
    // Index 4 is channel 0 of point 1, where marker a stands; it held 11.
    profile.GetRawData()[4] = 99;
    profileOutput->SetSpectrumProfile(profile);   // fires the profile-changed signal

    // One frame from the add and one from the change, even for the marker outside.
    EXPECT_EQ(taps.at(0)->Received(), 2);
    EXPECT_EQ(taps.at(1)->Received(), 2);
    EXPECT_EQ(taps.at(0)->FirstValue(), 99.0f);
    EXPECT_EQ(taps.at(1)->FirstValue(), 0.0f);   // outside the profile: the empty spectrum
    // A label already in the profile's metadata wins; without one, the marker's own label is used.
    EXPECT_EQ(taps.at(0)->Label(), L"profile");
    EXPECT_EQ(taps.at(1)->Label(), L"profile");
}

TEST_F(PointSpectra, UnconnectedAndUnknownUsesAreRefused)
{
    auto a = Marker(1, L"a");
    try {
        operation->AddPositionMarker(a.get());
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not return the source of an unconnected input.");
    }
    EXPECT_TRUE(outputs.empty());
    EXPECT_THROW(operation->UpdatePoints(), std::logic_error);
    // The failed add did not register the marker. out_of_range is itself a logic_error, so the
    // specific type tells this case from the one above.
    EXPECT_THROW(operation->UpdatePointPosition(a.get()), std::out_of_range);
    Move(*a, 3);   // the failed add left no subscription behind

    operation->Connect(*profileOutput);
    EXPECT_THROW(operation->Connect(*profileOutput), std::logic_error);
    operation->AddPositionMarker(a.get());
    // The failed add used up no id: the first successful one gets 0.
    EXPECT_EQ(outputs.count(0), 1u);
    operation->Disconnect();
    // Moves after the disconnect keep the new point and report the missing source.
    EXPECT_THROW(Move(*a, 4), std::logic_error);
    operation->Connect(*profileOutput);
    operation->UpdatePoints();
    // 41 is the value of point 4, so the move that threw had already stored its position.
    EXPECT_EQ(taps.at(0)->FirstValue(), 41.0f);
}

} // namespace SpectrumProfileSelectOperationTests
