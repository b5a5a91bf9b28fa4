// Camera acquisition over server objects made in the tests: the generic detector, exposure and
// view settings, the context's exposure paths and optional features over camera profiles, the
// fractionation kinds and ranges, the storage parameters, and the camera task with its sink.
#include "CameraAcquisitionFakes.h"
#include "PluginTestSupport.h"

#include "Base/CameraDetectorContext.h"
#include "Base/CameraDetectorDoseFractionsStorageParameters.h"
#include "Base/CameraDetectorExposureSettings.h"
#include "Base/CameraDetectorFractionationType.h"
#include "Base/CameraDetectorTask.h"
#include "Base/CameraDetectorViewSettings.h"
#include "Base/Detector.h"
#include "Base/Instrument.h"
#include "Base/SharedTypes.h"
#include "Kelvo/Cameras.h"

#include <atomic>
#include <functional>
#include <thread>

namespace CameraAcquisitionTests {

using namespace Qyr::Tem::Kelvo;
using namespace CameraAcquisitionFakes;

using OrreryTest::TextOf;

class AcquisitionFixture : public OrreryTest::ServerFixture {
protected:
    CallLog m_log;
};

// ---- The generic detector ---------------------------------------------------------------------

using GenericDetectorTest = AcquisitionFixture;

TEST_F(GenericDetectorTest, AnswersFromTheServerAndNotSupportedWithoutIt)
{
    Held<DetectorObject> server;
    struct Row {
        const char* what;
        std::function<void(DetectorObject&)> arrange;
        std::function<std::string(Base::Detector&)> act;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"flag -1", [](DetectorObject& d) { d.flag = -1; }, [](Base::Detector& d) { return std::to_string(d.IsRetractable()); }, "1"},
        {"flag 1 reads true", [](DetectorObject& d) { d.flag = 1; }, [](Base::Detector& d) { return std::to_string(d.IsAvailable()); }, "1"},
        {"flag 0", [](DetectorObject& d) { d.flag = 0; }, [](Base::Detector& d) { return std::to_string(d.IsEnabled()); }, "0"},
        {"name cut at its NUL", [](DetectorObject& d) { d.name = std::wstring(L"Cam\0era", 7); },
         [](Base::Detector& d) { return ToNarrowString(d.Name()); }, "Cam"},
        {"absent name", [](DetectorObject& d) { d.nameAbsent = true; }, [](Base::Detector& d) { return ToNarrowString(d.Name()); }, ""},
        {"insertion state 4", [](DetectorObject& d) { d.insertion = 4; },
         [](Base::Detector& d) { return std::to_string(static_cast<int>(d.GetInsertionState())); }, "4"},
        {"insertion state 5", [](DetectorObject& d) { d.insertion = 5; },
         [](Base::Detector& d) { return TextOf([&] { d.GetInsertionState(); }).substr(0, 47); },
         "Qyr::Tem::Kelvo::Convert: Unable to map value 5"},
        {"failing command", [](DetectorObject& d) { d.result = E_ACCESSDENIED; },
         [](Base::Detector& d) { return TextOf([&] { d.Insert(); }).substr(0, 16); }, "HRESULT 80070005"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange(*server.object);
        Base::Detector detector(server.Unknown());
        EXPECT_EQ(row.act(detector), row.expected);
        server->result = S_OK;
        server->nameAbsent = false;
    }
}

TEST_F(GenericDetectorTest, NullServerIsNotSupportedButSubscribingWorks)
{
    Base::Detector detector(nullptr);
    EXPECT_EQ(TextOf([&] { detector.Name(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { detector.WaitForSettling(); }), "Not Supported");
    std::size_t handled = 0;
    for (const auto& line : LogMessages())
        handled += line.find("Qyr::Tem::Kelvo::Base::Detector::Name throws") != std::string::npos;
    EXPECT_EQ(handled, 1u);
    auto first = detector.SubscribeInsertionStateChanged([](DetectorInsertionState) {});
    auto second = detector.SubscribeInsertionStateChanged([](DetectorInsertionState) {});
    EXPECT_TRUE(first.IsConnected());
    first = Subscription();
    EXPECT_TRUE(second.IsConnected());
}

// ---- Exposure and view settings ---------------------------------------------------------------

using CameraExposureSettingsTest = AcquisitionFixture;

TEST_F(CameraExposureSettingsTest, OperationsFollowTheObjectsPresent)
{
    Held<ExposureTimeObject> exposure(m_log);
    Held<FrameTimeObject> frame(m_log);
    Held<CombinedObject> combined(m_log);
    {
        Base::CameraDetectorExposureSettings onlyExposure(exposure.Unknown(), nullptr, nullptr);
        EXPECT_FALSE(onlyExposure.IsFrameTimeSupported());
        EXPECT_FALSE(onlyExposure.IsExposureAndFrameTimeSupported());
        EXPECT_EQ(TextOf([&] { onlyExposure.SetFrameTime(0.2); }), "Not Supported");
        EXPECT_EQ(TextOf([&] { onlyExposure.SetExposureAndFrameTime({0.5, 0.1}); }), "Not Supported");
        EXPECT_FALSE(onlyExposure.IsFrameTimeSet());
        onlyExposure.SetExposureTime(0.25);
        EXPECT_TRUE(onlyExposure.IsExposureTimeSet());
        EXPECT_FALSE(onlyExposure.IsFrameTimeSet());
        EXPECT_DOUBLE_EQ(onlyExposure.GetExposureTime(), 0.25);
        EXPECT_DOUBLE_EQ(onlyExposure.GetEstimatedFrameTime(), 0.26);
        exposure->estimateValid = 1;   // only -1 is valid
        EXPECT_EQ(TextOf([&] { onlyExposure.GetEstimatedFrameTime(); }), "Not Supported");
    }
    {
        Base::CameraDetectorExposureSettings onlyFrame(nullptr, frame.Unknown(), nullptr);
        EXPECT_EQ(TextOf([&] { onlyFrame.GetType(); }), "Not Supported");
        EXPECT_EQ(TextOf([&] { onlyFrame.SetExposureTime(1); }), "Not Supported");
        EXPECT_DOUBLE_EQ(onlyFrame.GetEstimatedExposureTime(), 0.09);
    }
    m_log.Take();
    Base::CameraDetectorExposureSettings all(exposure.Unknown(), frame.Unknown(), combined.Unknown());
    all.SetExposureAndFrameTime({0.5, 0.1});
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"B.PutExposureTime(0.5)", "B.PutFrameTime(0.1)"}));
    EXPECT_TRUE(all.IsExposureTimeSet());
    EXPECT_TRUE(all.IsFrameTimeSet());
    EXPECT_EQ(all.GetExposureAndFrameTime(), (std::pair<double, double>{0.5, 0.1}));
    all.ResetSetFlags();
    EXPECT_FALSE(all.IsExposureTimeSet());
    EXPECT_TRUE(LogContains("SetExposureAndFrameTime::<lambda_1>::operator ()(exposureTimeAndFrameTime.first=0.5, "
                            "exposureTimeAndFrameTime.second=0.1);"));
}

TEST_F(CameraExposureSettingsTest, ViewSettingsPassValuesThrough)
{
    Held<ViewSettingsObject> server;
    Base::CameraDetectorViewSettings first(server.Unknown());
    Base::CameraDetectorViewSettings second(server.Unknown());
    first.SetBinning(4);
    EXPECT_EQ(second.GetBinning(), 4);
    EXPECT_EQ(second.GetSkipping(), 3);
    EXPECT_EQ(TextOf([&] { first.SetBinning(0); }).substr(0, 16), "HRESULT 80070057");
    Base::CameraDetectorViewSettings empty(nullptr);
    EXPECT_EQ(TextOf([&] { empty.GetSkipping(); }), "Not Supported");
}

// ---- The context ------------------------------------------------------------------------------

class CameraContextTest : public AcquisitionFixture {
protected:
    std::shared_ptr<Base::CameraDetectorContext> Context(unsigned profile)
    {
        m_settings = std::make_unique<Held<Settings>>(m_log, profile);
        return std::make_shared<Base::CameraDetectorContext>(m_settings->Unknown());
    }
    SettingsState& State() { return (*m_settings)->state; }
    std::unique_ptr<Held<Settings>> m_settings;
};

// The exposure paths: which object is sent, the flags afterwards, and the refusals.
TEST_F(CameraContextTest, ExposurePathsSendTheObjectThatMatchesWhatWasSet)
{
    enum Set { Neither, Exposure, Frame, BothSeparately, BothTogether };
    struct Row {
        const char* what;
        unsigned profile;
        Set set;
        bool withCombined;
        std::vector<std::string> calls;
        std::string failure;
        bool flagsAfter;   // exposure-time flag afterwards
    };
    const std::vector<Row> rows = {
        {"view, neither", View, Neither, true, {}, "", false},
        {"view, exposure", View, Exposure, true, {"E.PutExposureTime(0.5)", "V.PutExposureSettings(object)"}, "", false},
        {"view, frame", View, Frame, true, {"F.PutFrameTime(0.2)", "V.PutExposureSettings(object)"}, "", false},
        {"view, both together", View, BothTogether, true,
         {"B.PutExposureTime(0.5)", "B.PutFrameTime(0.2)", "V.PutExposureSettings(object)"}, "", false},
        // The combined object takes the times written to their own objects before it is sent.
        {"view, both separately", View, BothSeparately, true,
         {"E.PutExposureTime(0.5)", "F.PutFrameTime(0.2)", "B.PutExposureTime(0.5)", "B.PutFrameTime(0.2)", "V.PutExposureSettings(object)"},
         "", false},
        {"view, both separately, no combined object", View, BothSeparately, false, {"E.PutExposureTime(0.5)", "F.PutFrameTime(0.2)"},
         "Not Supported to set both ExposureTime and FrameTime on selected camera.", false},
        {"readout, frame", Readout, Frame, true, {"F.PutFrameTime(0.2)", "R.PutExposureSettings(object)"}, "", false},
        {"readout, both", Readout, BothSeparately, true, {"E.PutExposureTime(0.5)", "F.PutFrameTime(0.2)"},
         "Not Supported to set both ExposureTime and FrameTime on selected camera.", false},
        {"plain, exposure", Plain, Exposure, true, {"E.PutExposureTime(0.5)", "A.PutExposureSettings(object)"}, "", true},
        {"plain, neither", Plain, Neither, true, {"A.PutExposureSettings(object)"}, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto context = Context(row.profile);
        Held<ExposureTimeObject> exposure(m_log);
        Held<FrameTimeObject> frame(m_log);
        Held<CombinedObject> combined(m_log);
        auto settings = std::make_shared<Base::CameraDetectorExposureSettings>(exposure.Unknown(), frame.Unknown(),
                                                                                row.withCombined ? combined.Unknown() : nullptr);
        if (row.set == Exposure || row.set == BothSeparately)
            settings->SetExposureTime(0.5);
        if (row.set == Frame || row.set == BothSeparately)
            settings->SetFrameTime(0.2);
        if (row.set == BothTogether)
            settings->SetExposureAndFrameTime({0.5, 0.2});
        const std::string failure = TextOf([&] { context->SetExposureSettings(settings); });
        EXPECT_EQ(failure, row.failure.empty() ? "(no exception)" : row.failure);
        EXPECT_EQ(m_log.Take(), row.calls);
        EXPECT_EQ(settings->IsExposureTimeSet(), row.flagsAfter);
        EXPECT_FALSE(settings->IsFrameTimeSet());
    }
}

TEST_F(CameraContextTest, PlainPathRefusesAnEmptyExposureObject)
{
    auto context = Context(Plain);
    auto settings = std::make_shared<Base::CameraDetectorExposureSettings>(nullptr, nullptr, nullptr);
    EXPECT_EQ(TextOf([&] { context->SetExposureSettings(settings); }), "Not Supported");
    EXPECT_TRUE(m_log.Take().empty());
    EXPECT_EQ(TextOf([&] { context->SetExposureSettings(nullptr); }),
              "Wrong use of CameraDetectorExposureSettings, only use CameraDetectorExposureSettings derived from "
              "cameraDetectorExposureTypeSettings");
}

TEST_F(CameraContextTest, GetExposureSettingsFillsGapsFromTheRememberedObjects)
{
    auto context = Context(View);
    Held<ExposureTimeObject> exposure(m_log);
    Held<FrameTimeObject> frame(m_log);
    Held<CombinedObject> combined(m_log);
    auto settings = std::make_shared<Base::CameraDetectorExposureSettings>(exposure.Unknown(), frame.Unknown(), combined.Unknown());
    settings->SetExposureTime(0.5);
    context->SetExposureSettings(settings);   // sends the exposure-time object
    auto read = std::dynamic_pointer_cast<Base::CameraDetectorExposureSettings>(context->GetExposureSettings());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetExposureTimeServerObject().Get(), exposure.Unknown());
    EXPECT_EQ(read->GetFrameTimeServerObject().Get(), static_cast<IUnknown*>(static_cast<CameraLib::ICameraFrameTimeSettings*>(frame.object)));
    EXPECT_NE(read->GetExposureAndFrameTimeServerObject().Get(), nullptr);
    EXPECT_FALSE(read->IsExposureTimeSet());

    auto plain = Context(Plain);
    Held<FrameTimeObject> onlyFrame(m_log);
    State().exposure = onlyFrame.Unknown();
    EXPECT_EQ(TextOf([&] { plain->GetExposureSettings(); }), "Unsupported or Unknown ICameraDetectorExposureTypeSettings derivative");
}

TEST_F(CameraContextTest, OptionalFeaturesOverTheProfiles)
{
    {
        auto context = Context(Plain);
        EXPECT_FALSE(context->IsElectronCountingSupported());
        EXPECT_FALSE(context->GetElectronCounting());
        EXPECT_EQ(context->GetNumberOfCombinedSubFrames(), 1);
        context->SetElectronCounting(false);
        context->SetNumberOfCombinedSubFrames(1);
        EXPECT_TRUE(m_log.Take().empty());
        EXPECT_EQ(TextOf([&] { context->SetElectronCounting(true); }), "Electron counting is not supported on this detector");
        EXPECT_EQ(TextOf([&] { context->SetNumberOfCombinedSubFrames(2); }), "Sub-frame combining is not supported on this detector.");
        EXPECT_EQ(TextOf([&] { context->SetAlignSubFrames(true); }), "Align Sub Frames is not supported on this detector");
        EXPECT_EQ(TextOf([&] { context->GetRecordingLabel(); }), "Not Supported");
        EXPECT_EQ(TextOf([&] { context->GetStoredSuperResolutionFactor(); }), "Not Supported");
        EXPECT_EQ(TextOf([&] { context->GetViewSettings(); }), "Not Supported");
    }
    {
        auto context = Context(Counting | Kestro);
        context->SetElectronCounting(true);
        EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"C.PutElectronCounting(-1)"}));
        State().values["ElectronCounting"] = 1;   // only -1 reads true
        EXPECT_FALSE(context->GetElectronCounting());
        EXPECT_TRUE(context->IsSuperResolutionSupported());
    }
    {
        auto context = Context(Kestro);
        m_log.Take();
        context->SetElectronCounting(true);
        EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"K.PutElectronCounting(-1)"}));
        EXPECT_FALSE(context->IsSuperResolutionSupported());
        context->SetRecordingLabel(L"");
        EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"K.PutRecordingLabel(string)"}));
        State().nullLabel = true;
        EXPECT_EQ(context->GetRecordingLabel(), L"");
    }
    {
        auto context = Context(Readout);
        context->SetNumberOfCombinedSubFrames(2);
        EXPECT_EQ(context->GetNumberOfCombinedSubFrames(), 2);
        context->SetCloseShutterDuringReadout(true);
        EXPECT_TRUE(context->GetCloseShutterDuringReadout());
        EXPECT_FALSE(context->IsViewSupported());
    }
}

TEST_F(CameraContextTest, ValuesAndTheirRefusals)
{
    auto context = Context(View);
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    EXPECT_EQ(context->GetAcquisitionMode(), CameraAcquisitionMode::Continuous);
    EXPECT_EQ(TextOf([&] { context->SetAcquisitionMode(static_cast<CameraAcquisitionMode>(2)); }).substr(0, 14), "bad_enum_cast:");
    EXPECT_EQ(TextOf([&] { context->SetCorrectionMode(static_cast<CameraCorrectionMode>(3)); }).substr(0, 14), "bad_enum_cast:");
    State().values["AcquisitionMode"] = 2;
    EXPECT_EQ(TextOf([&] { context->GetAcquisitionMode(); }).substr(0, 14), "bad_enum_cast:");
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"A.PutAcquisitionMode(1)", "A.GetAcquisitionMode", "A.GetAcquisitionMode"}));

    State().values["Revise"] = 1;
    EXPECT_FALSE(context->Revise());
    State().values["Revise"] = -1;
    EXPECT_TRUE(context->Revise());

    context->SetReadoutArea({10, 20, 110, 220});
    EXPECT_EQ(context->GetReadoutArea(), (Qyr::Imaging::rectangle<int>{10, 20, 110, 220}));
    EXPECT_TRUE(LogContains("SetReadoutArea::<lambda_1>::operator ()(rect=rectangle<int>(10,20,110,220));"));
    context->SetPixelBinning({2, 4});
    EXPECT_EQ(context->GetPixelBinning(), (Qyr::Imaging::size_2d<int>{2, 4}));
    State().binning = nullptr;
    EXPECT_EQ(TextOf([&] { context->GetPixelBinning(); }), "COM pointer is null");

    context->SetLatencyPerformanceMode(LatencyPerformanceMode::HighPrecision);
    EXPECT_EQ(context->GetLatencyPerformanceMode(), LatencyPerformanceMode::HighPrecision);

    Held<DetectorObject> detector;
    State().detector = detector.Unknown();
    IDetector& first = context->GetDetector();
    State().detector = nullptr;
    EXPECT_EQ(&context->GetDetector(), &first);
    EXPECT_EQ(first.Name(), L"Camera A");

    Held<ViewSettingsObject> view;
    auto viewSettings = std::make_shared<Base::CameraDetectorViewSettings>(view.Unknown());
    context->SetViewSettings(viewSettings);
    EXPECT_EQ(State().view.p, view.Unknown());
    EXPECT_EQ(TextOf([&] { context->SetViewSettings(nullptr); }), "Wrong use of CameraDetectorViewSettings derivative.");
}

TEST_F(CameraContextTest, FractionationRefusalsAndServerVersions)
{
    auto context = Context(Counting | Fractionation);
    EXPECT_EQ(TextOf([&] { context->SetFractionation(nullptr); }), "Wrong use of CameraDetectorFractionationType derivative.");
    EXPECT_EQ(TextOf([&] { context->SetFractionStorageParameters(nullptr); }),
              "Wrong use of CameraDetectorDoseFractionsStorageParameters derivative.");
    auto plain = Context(Plain);
    EXPECT_EQ(TextOf([&] { plain->SetFractionStorageParameters(nullptr); }),
              "Wrong use of CameraDetectorDoseFractionsStorageParameters derivative.");
    EXPECT_TRUE(m_log.Take().empty());
}

// ---- Fractionation ----------------------------------------------------------------------------

using CameraFractionationTest = AcquisitionFixture;

TEST_F(CameraFractionationTest, KindsAndTheirSwitches)
{
    Base::CameraDetectorFractionationType none(nullptr);
    EXPECT_EQ(none.GetFractionationType(), CameraFractionationType::None);
    EXPECT_EQ(TextOf([&] { none.SetFractionationType(CameraFractionationType::Varidistant); }),
              "Varidistant Fractionation settings need to be set first. Please use GetVaridistantFractionation() to set them.");
    EXPECT_EQ(TextOf([&] { none.SetFractionationType(CameraFractionationType::Frames); }), "Not Supported in KELVO.");
    EXPECT_EQ(none.GetFractionationType(), CameraFractionationType::None);

    Held<ServerDefaultObject> serverDefault;
    Base::CameraDetectorFractionationType byDefault(serverDefault.Unknown());
    EXPECT_EQ(byDefault.GetFractionationType(), CameraFractionationType::ServerDefault);
    byDefault.SetFractionationType(CameraFractionationType::ServerDefault);   // nothing created
    byDefault.SetFractionationType(CameraFractionationType::None);
    EXPECT_EQ(byDefault.GetServerObject().Get(), nullptr);

    Held<DetectorObject> foreign;
    EXPECT_EQ(TextOf([&] { Base::CameraDetectorFractionationType unknown(foreign.Unknown()); }), "Not Supported.");
}

TEST_F(CameraFractionationTest, RangesMirrorTheServerAndReferencesStayValid)
{
    Held<VaridistantObject> server;
    server->collection->ranges = {{0, 4}, {5, 9}, {10, 19}};
    Base::CameraDetectorFractionationType fractionation(server.Unknown());
    EXPECT_EQ(fractionation.GetFractionationType(), CameraFractionationType::Varidistant);
    auto& first = fractionation.GetVaridistantFractionation();
    ASSERT_EQ(first.Count(), 3u);
    EXPECT_EQ(first[2].minimum, 10);
    EXPECT_EQ(first[2].maximum, 19);
    EXPECT_EQ(TextOf([&] { first[3]; }).empty(), false);

    auto& second = fractionation.GetVaridistantFractionation();
    EXPECT_NE(&first, &second);
    EXPECT_EQ(first.Count(), 3u);   // the earlier list is still there

    Qyr::Imaging::range<int> reversed;
    reversed.minimum = 10;
    reversed.maximum = 5;
    second.Add(reversed);
    EXPECT_EQ(server->collection->ranges.back(), (std::pair<LONG, LONG>{10, 5}));
    EXPECT_EQ(second.Count(), 4u);

    server->collection->failAdd = true;
    EXPECT_EQ(TextOf([&] { second.Add(reversed); }).substr(0, 16), "HRESULT 80004005");
    EXPECT_EQ(second.Count(), server->collection->ranges.size());

    EXPECT_EQ(TextOf([&] { second.Remove(second[0]); }), "Not Supported");
    EXPECT_EQ(second.Count(), 4u);
    second.Clear();
    EXPECT_EQ(second.Count(), 0u);
    EXPECT_TRUE(server->collection->ranges.empty());
}

// The context reads and writes the fractionation through the first fractionation interface the
// server's object answers (the first, then the second, then the counting context's); a server
// before 7.6 refuses both before any call.
TEST_F(CameraFractionationTest, ContextReadsAndWritesThroughTheFirstInterface)
{
    struct Row {
        const char* name;
        Qyr::InstrumentServer::ServerVersion version;
        unsigned profile;
        const char* tag;   // the interface both calls go through; empty: refused
    };
    using V = Qyr::InstrumentServer::ServerVersion;
    const Row rows[] = {
        {"all three", V::V7_9, Counting | Fractionation | Fractionation2, "F1"},
        {"second and counting", V::V7_9, Counting | Fractionation2, "F2"},
        {"counting only", V::V7_6, Counting, "C"},
        {"a 7.5 server", V::V7_5, Counting | Fractionation, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::InstrumentServer::SetServerVersion(row.version);
        CallLog log;
        Held<Settings> settings(log, row.profile);
        Held<VaridistantObject> server;
        settings->state.fractionation = server.Unknown();
        Base::CameraDetectorContext context(settings.Unknown());
        const std::string read = TextOf([&] { context.GetFractionation(); });
        Held<VaridistantObject> written;
        auto replacement = std::make_shared<Base::CameraDetectorFractionationType>(written.Unknown());
        const std::string write = TextOf([&] { context.SetFractionation(replacement); });
        if (!*row.tag) {
            EXPECT_EQ(read, "Not Supported");
            EXPECT_EQ(write, "Not Supported");
            EXPECT_EQ(log.Take(), std::vector<std::string>{});
            EXPECT_EQ(settings->state.fractionation.p, server.Unknown());
            continue;
        }
        EXPECT_EQ(read, "(no exception)");
        EXPECT_EQ(write, "(no exception)");
        const std::string tag = row.tag;
        EXPECT_EQ(log.Take(), (std::vector<std::string>{tag + ".GetFractionation", tag + ".PutFractionation(object)"}));
        ATL::CComPtr<IUnknown> held;
        ASSERT_TRUE(settings->state.fractionation);
        settings->state.fractionation->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&held));
        ATL::CComPtr<IUnknown> expected;
        written.Unknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&expected));
        EXPECT_EQ(held.p, expected.p) << "the server object now holds the written fractionation";
    }
}

// ---- Storage parameters -----------------------------------------------------------------------

using DoseFractionsStorageTest = AcquisitionFixture;

TEST_F(DoseFractionsStorageTest, EmptyObjectIsNotSupportedAndFormatsAreChecked)
{
    Base::CameraDetectorDoseFractionsStorageParameters empty(nullptr);
    EXPECT_EQ(TextOf([&] { empty.GetPath(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { empty.SetDataFormat(static_cast<DoseFractionsDataFormat>(5)); }), "Not Supported");
    EXPECT_EQ(empty.GetServerObject().Get(), nullptr);
}

// ---- The task ---------------------------------------------------------------------------------

class CameraTaskTest : public AcquisitionFixture {
protected:
    Held<Task> m_server{m_log};
};

TEST_F(CameraTaskTest, RefusedStartWarnsOnceAndCarriesTheServersText)
{
    m_server->startResult = E_ACCESSDENIED;
    m_server->failureText = L"camera is retracted";
    Base::CameraDetectorTask task(m_server.Unknown());
    try {
        task.Start();
        FAIL() << "Start went through";
    } catch (const KelvoCameraNotStartedException& refused) {
        EXPECT_STREQ(refused.what(), "camera is retracted");
        EXPECT_EQ(refused.ErrorCode(), 2004);
    }
    std::size_t warnings = 0;
    for (const auto& line : LogMessages())
        warnings += line.find("Start::<lambda_1>::operator (). camera is retracted") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
}

TEST_F(CameraTaskTest, FailedWaitRaisesAfterItsWarning)
{
    m_server->waitResult = E_FAIL;
    m_server->failureText = L"acquisition failed";
    Base::CameraDetectorTask task(m_server.Unknown());
    EXPECT_EQ(TextOf([&] { task.Wait(); }), "acquisition failed");
    EXPECT_TRUE(LogContains("Wait::<lambda_1>::operator (). acquisition failed"));
}

TEST_F(CameraTaskTest, StateAndFailureReachSubscribersFromServerThreads)
{
    Base::CameraDetectorTask task(m_server.Unknown());
    ASSERT_TRUE(m_server->Advised());
    std::vector<TaskState> states;
    std::vector<std::pair<std::int32_t, std::string>> failures;
    auto s1 = task.SubscribeTaskStateChanged([&](TaskState state) { states.push_back(state); });
    auto s2 = task.SubscribeTaskFailed([&](std::int32_t hr, const std::string& text) { failures.emplace_back(hr, text); });
    std::thread server([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_server->FireState(1);
        m_server->FireState(7);   // outside 0 to 2: logged, not passed on
        m_server->FireNotified();
        m_server->FireFailed(E_FAIL, L"sensor overheated");
        m_server->FireState(0);
        CoUninitialize();
    });
    server.join();
    EXPECT_EQ(states, (std::vector<TaskState>{TaskState::Active, TaskState::Idle}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, static_cast<std::int32_t>(E_FAIL));
    EXPECT_EQ(failures[0].second, "sensor overheated");
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Convert: Unable to map value 7"));
}

TEST_F(CameraTaskTest, SubscriberThatThrowsDoesNotReachTheServer)
{
    Base::CameraDetectorTask task(m_server.Unknown());
    auto s = task.SubscribeTaskStateChanged([](TaskState) { throw 42; });
    m_server->FireState(1);
    EXPECT_TRUE(LogContains("failed due to unknown exception"));
}

TEST_F(CameraTaskTest, DestructionUnadvisesEvenWhenTheServerFails)
{
    m_server->unadviseResult = E_FAIL;
    std::atomic<int> heard{0};
    {
        Base::CameraDetectorTask task(m_server.Unknown());
        auto s = task.SubscribeTaskStateChanged([&](TaskState) { ++heard; });
        m_server->FireState(1);
    }
    EXPECT_EQ(m_server->unadvised, 1);
    m_server->FireState(1);   // the server keeps calling: nobody hears it
    EXPECT_EQ(heard, 1);
}

TEST_F(CameraTaskTest, DestructionDuringABurstOfNotificationsIsClean)
{
    std::atomic<bool> stop{false};
    std::atomic<int> heard{0};
    std::thread server([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        while (!stop)
            m_server->FireState(1);
        CoUninitialize();
    });
    for (int i = 0; i < 20; ++i) {
        Base::CameraDetectorTask task(m_server.Unknown());
        auto s = task.SubscribeTaskStateChanged([&](TaskState) { ++heard; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    server.join();
    EXPECT_GT(heard.load(), 0);
}

TEST_F(CameraTaskTest, ContextBindingAndFrames)
{
    Base::CameraDetectorTask task(m_server.Unknown());
    EXPECT_EQ(TextOf([&] { task.SetContext(nullptr); }), "Wrong use of CameraDetectorContext");
    Held<Settings> settings(m_log, Plain);
    auto context = std::make_shared<Base::CameraDetectorContext>(settings.Unknown());
    task.SetContext(context);
    task.SetNumberOfFrames(-3);
    EXPECT_EQ(task.GetNumberOfFrames(), -3);
    auto first = task.GetContext();
    auto second = task.GetContext();
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(LogContains("SetNumberOfFrames::<lambda_1>::operator ()(nrOfFrames=-3);"));

    // Disabled: no settling record before the server's Start.
    task.Start();
    EXPECT_FALSE(LogContains("Initiating thread sleeping for"));
}

TEST_F(CameraTaskTest, HighPrecisionWaitsForSettlingBeforeTheServerStarts)
{
    auto instrument = Base::Instrument::GetInstance();
    Base::CameraDetectorTask task(m_server.Unknown());
    Held<Settings> settings(m_log, Plain);
    Held<DetectorObject> detector;
    settings->state.detector = detector.Unknown();
    auto context = std::make_shared<Base::CameraDetectorContext>(settings.Unknown());
    context->SetLatencyPerformanceMode(LatencyPerformanceMode::HighPrecision);
    task.SetContext(context);
    m_log.Take();
    task.Start();
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"T.Start"}));
    std::size_t records = 0;
    for (const auto& line : LogMessages())
        records += line.find("Initiating thread sleeping for") != std::string::npos;
    EXPECT_EQ(records, 1u);
}

TEST_F(CameraTaskTest, TaskWithoutTheTaskInterfaceHasNoSink)
{
    Held<DetectorObject> notATask;
    Base::CameraDetectorTask task(notATask.Unknown());
    EXPECT_EQ(TextOf([&] { task.GetState(); }), "Not Supported");
}

} // namespace CameraAcquisitionTests
