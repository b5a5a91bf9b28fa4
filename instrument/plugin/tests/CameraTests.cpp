// The cameras on the simulated server: the camera detector over cameras of different interface
// sets, its lists and their faults, fractionation types over server versions, movements on the
// clock, the camera collection and the detector root, the screen camera's availability, the
// reference-image collections and the aligned raster sizes.
#include "PluginTestSupport.h"

#include "Base/AcquisitionObjectmodelService.h"
#include "Base/AlignedRasterSizesCollection.h"
#include "Base/CameraDetector.h"
#include "Base/CameraDetectorCollection.h"
#include "Base/CameraDetectorExposureSettings.h"
#include "Base/CameraLength.h"
#include "Base/VistrelDetector.h"
#include "Kelvo/Cameras.h"

#include <InstrumentServer/Cameras.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>
#include <RaskAcquisitionLib/RaskAcquisitionLib.h>
#include <RaskAcquisitionScanLib/IScan.h>
#include <RaskCoreLib/RaskCoreLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace CameraTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace CameraLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib;

using OrreryTest::TextOf;

// Builds a setup from a name and an interface mask; the other fields keep the defaults of
// CameraSetup until a test overwrites them. A test that leaves out the mask gets a camera with all
// interfaces.
Server::CameraSetup Camera(const std::wstring& name, unsigned interfaces = Server::CameraAllInterfaces)
{
    Server::CameraSetup setup;
    setup.name = name;
    setup.interfaces = interfaces;
    return setup;
}

// Holds the instrument and the camera collection a test works on. Tests shape the server first,
// with SetCameras, SetServerVersion or DropInterface, and then call Cameras or Only, because the
// detector root reads the server's lists when it is built.
class CameraFixture : public OrreryTest::ServerFixture {
protected:
    // A new instrument, so a new detector root reads the server's present lists.
    std::shared_ptr<ICameraDetectorCollection> Cameras()
    {
        // The fixture's two pointers are dropped before the next instance is requested, so the
        // fixture keeps nothing of the previous instrument alive. A collection that a test holds
        // in a local variable is not released here; the test has to drop it itself.
        m_cameras.reset();
        m_instrument.reset();
        m_instrument = Base::Instrument::GetInstance();
        return m_instrument->GetDetectors().GetCameraDetectors();
    }
    // The only camera of a camera list made of `setup`.
    ICameraDetector& Only(const Server::CameraSetup& setup)
    {
        // The list must be in place before Cameras builds the new root. The second list is empty,
        // so index 0 is the one camera. The returned reference belongs to m_cameras: another call
        // of Only in the same test replaces the collection, and the earlier reference must not be
        // used afterwards.
        Server::SetCameras({setup}, {});
        m_cameras = Cameras();
        return (*m_cameras)[0];
    }
    // Declared before m_cameras, so on destruction the collection goes first and the instrument
    // after it.
    std::shared_ptr<Base::Instrument> m_instrument;
    std::shared_ptr<ICameraDetectorCollection> m_cameras;
};

// ---- the camera detector over three interface sets ----------------------------------------------

TEST_F(CameraFixture, OperationsAnswerOrRaiseByTheInterfacesTheCameraOffers)
{
    // One camera with the given interface mask and the answers expected from it. The last two
    // flags say whether the exposure settings carry a frame-time object and a combined
    // exposure-and-frame-time object from the server.
    struct Row {
        unsigned interfaces;
        bool view, superResolution, doseSensitive;
        const char* viewSettings;   // CreateViewSettings's failure, or "" when it succeeds
        bool secondExposure, thirdExposure;
    };
    // The first camera has no acquisition interface, so viewing and recording are off and only the
    // plain exposure-time object exists. The second has acquisition but no camera interface, so
    // viewing works while the camera's own questions fail. The third offers everything.
    const Row rows[] = {
        {Server::CameraDetector | Server::CameraCamera, false, false, false, "Not Supported", false, false},
        {Server::CameraDetector | Server::CameraDetectorName | Server::CameraAcquisition, true, false, false, "", true, true},
        {Server::CameraAllInterfaces, true, true, true, "", true, true},
    };
    for (const Row& row : rows) {
        // Prints the interface mask with a failure, since the assertions below are the same lines
        // for the three rows.
        SCOPED_TRACE(row.interfaces);
        auto setup = Camera(L"Gamma", row.interfaces);
        // The acquisition interface extends the camera's: a camera answering it without the
        // camera interface is the server's own combination to choose.
        ICameraDetector& camera = Only(setup);
        // The name is the same in all rows, although the first camera does not offer the
        // detector-name interface: the name has to come from another interface there.
        EXPECT_EQ(camera.Name(), L"Gamma");
        EXPECT_EQ(camera.IsViewSupported(), row.view);
        EXPECT_EQ(camera.IsRecordingSupported(), row.view);
        EXPECT_EQ(camera.IsSuperResolutionSupported(), row.superResolution);
        EXPECT_EQ(camera.IsFractionStorageParametersSupported(), row.superResolution);
        // TextOf answers "(no exception)" when nothing is thrown, so the table's empty string is
        // translated to that text before comparing.
        EXPECT_EQ(TextOf([&] { camera.CreateViewSettings(); }), *row.viewSettings ? row.viewSettings : "(no exception)");
        // Super resolution, file formats and dose-fraction formats stand or fall together: the
        // second row has the acquisition interface and still refuses all three.
        if (!row.superResolution) {
            EXPECT_EQ(TextOf([&] { camera.GetSupportedSuperResolution(); }), "Not Supported");
            EXPECT_EQ(TextOf([&] { camera.GetSupportedFileFormats(); }), "Not Supported");
            EXPECT_EQ(TextOf([&] { camera.GetSupportedDoseFractionDataFormats(); }), "Not Supported");
        } else {
            EXPECT_EQ(camera.GetSupportedSuperResolution(), (std::vector<std::int32_t>{1, 2}));
            EXPECT_EQ(camera.GetSupportedFileFormats().size(), 4u);
        }
        // The cast to the concrete class gives access to the server objects behind the settings.
        // The null check is an ASSERT because the next lines dereference the pointer.
        auto settings = std::dynamic_pointer_cast<Base::CameraDetectorExposureSettings>(camera.CreateExposureSettings());
        ASSERT_TRUE(settings);
        // The exposure-time object is required in each row, also for the camera without
        // acquisition; the other two depend on the row.
        EXPECT_NE(settings->GetExposureTimeServerObject().Get(), nullptr);
        EXPECT_EQ(settings->GetFrameTimeServerObject().Get() != nullptr, row.secondExposure);
        EXPECT_EQ(settings->GetExposureAndFrameTimeServerObject().Get() != nullptr, row.thirdExposure);
        // Taken from the mask and not from a table column: rows one and three contain the camera
        // interface, row two does not.
        const bool hasCamera = (row.interfaces & Server::CameraCamera) != 0;
        if (hasCamera) {
            EXPECT_EQ(camera.IsDoseSensitive(), row.doseSensitive);
            EXPECT_DOUBLE_EQ(camera.GetPositionFactor(), 1.0);
        } else {
            // Without the camera interface the operations fail in different ways: the position
            // factor has its own exception type and text, the temperature question answers false,
            // and the temperature getter and the dose question raise "Not Supported".
            EXPECT_THROW(camera.GetPositionFactor(), KelvoNotSupportedByServerVersion);
            EXPECT_EQ(TextOf([&] { camera.GetPositionFactor(); }),
                      "This ZIV server version does not support retrieving the camera position factor.");
            EXPECT_FALSE(camera.IsCameraTemperatureControlSupported());
            EXPECT_EQ(TextOf([&] { camera.GetCameraTemperatureControl(); }), "Not Supported");
            EXPECT_EQ(TextOf([&] { camera.IsDoseSensitive(); }), "Not Supported");
        }
    }
}

// Reads each fixed property from a setup whose numbers differ from one another, then checks how
// the temperature control behaves when the server hands out null and when it fails.
TEST_F(CameraFixture, FixedPropertiesComeFromTheServerObjects)
{
    auto setup = Camera(L"Alpha");
    // Width and height differ, here and in the binning {2, 4} below, so a swap of the two would
    // fail the comparison. With the square binning {1, 1} alone it would go unseen.
    setup.pixelSize = {1.5e-5, 2.5e-5};
    setup.readOutArea = {1, 2, 3000, 2000};
    setup.binnings = {{1, 1}, {2, 4}};
    // The server's value 3 has to arrive as Retractable below.
    setup.location = 3;
    ICameraDetector& camera = Only(setup);
    EXPECT_EQ(camera.GetPixelSize(), (Qyr::Imaging::size_2d<double>{1.5e-5, 2.5e-5}));
    EXPECT_EQ(camera.GetMaximumReadOutArea(), (Qyr::Imaging::rectangle<int>{1, 2, 3000, 2000}));
    EXPECT_EQ(camera.GetSupportedPixelBinningValues(), (std::vector<Qyr::Imaging::size_2d<int>>{{1, 1}, {2, 4}}));
    EXPECT_EQ(camera.GetLocation(), CameraLocation::Retractable);
    EXPECT_EQ(camera.GetSupportedCorrectionModes(),
              (std::vector<CameraCorrectionMode>{CameraCorrectionMode::None, CameraCorrectionMode::Dark, CameraCorrectionMode::DarkAndGain}));
    EXPECT_TRUE(camera.SupportsSingleImageAcquisition());
    EXPECT_TRUE(camera.IsCameraTemperatureControlSupported());
    EXPECT_TRUE(camera.GetCameraTemperatureControl());
    // The server's getter succeeds with a null control: not supported, for the question and the
    // getter alike; a failing getter fails both with the server's text.
    const Server::Method control{"Camera", __uuidof(CameraLib::ICamera), 32};
    Server::HandOutNull(control);
    EXPECT_FALSE(camera.IsCameraTemperatureControlSupported());
    Server::HandOutNull(control);
    // A null control is turned into an exception by the getter; the caller never receives an empty
    // pointer from it.
    EXPECT_EQ(TextOf([&] { camera.GetCameraTemperatureControl(); }), "Not Supported");
    // An error is not treated like a null: here even the yes-or-no question throws instead of
    // answering false, so a broken cooler is not mistaken for a camera without one.
    Server::FailMethod(control, E_FAIL, L"Cooler offline.");
    EXPECT_NE(TextOf([&] { camera.IsCameraTemperatureControlSupported(); }).find("Cooler offline."), std::string::npos);
    Server::Reset();
}

// A recording task needs the camera task's recording interface: a task whose server object lacks
// it is refused before any recording task is made.
TEST_F(CameraFixture, ARecordingTaskOverATaskWithoutItsRecordingInterfaceIsRefused)
{
    ICameraDetector& camera = Only(Camera(L"Nu"));
    // The task is made while its recording interface still exists. Dropping the interface
    // afterwards makes the recording call the only step that can meet the missing interface.
    auto task = camera.CreateTask();
    const Server::Method create{"Camera", __uuidof(CameraLib::ICameraAcquisition), 41};
    Server::DropInterface("CameraTask", __uuidof(CameraLib::ITaskRecording));
    EXPECT_EQ(TextOf([&] { camera.CreateCameraRecordingTask(task); }), "Unsupported or Unknown ICameraDetectorRecordingTask derivative");
    // The message alone would not show where the refusal happens. A count of zero for the server's
    // creating member shows that the task is checked before the server is called.
    EXPECT_EQ(Server::CallCount(create), 0);
}

// The dose-protector flag is read in every case; the class follows the interfaces.
TEST_F(CameraFixture, DoseSensitivityClasses)
{
    // extra is added to the two base interfaces, protector is the raw dose-protector flag, and the
    // two booleans are the expected answers to the questions about sensitivity and calibration.
    struct Row {
        unsigned extra;
        std::int32_t protector;
        bool sensitive, calibration;
    };
    const unsigned base = Server::CameraDetector | Server::CameraCamera;
    // Either dose interface makes the camera sensitive, but only dose protection with the flag at
    // -1 asks for calibration. The third row has the flag at -1 and no protection interface, so no
    // calibration; the last row shows that the flag alone does not make a camera sensitive.
    const Row rows[] = {
        {Server::CameraDoseProtection, -1, true, true},
        {Server::CameraDoseProtection, 0, true, false},
        {Server::CameraDoseFractions, -1, true, false},
        {0, -1, false, false},
    };
    for (const Row& row : rows) {
        auto setup = Camera(L"Delta", base | row.extra);
        setup.doseProtector = row.protector;
        ICameraDetector& camera = Only(setup);
        // Recording starts after the camera has been built, so calls made during construction do
        // not enter the count below.
        Server::StartRecording();
        EXPECT_EQ(camera.IsDoseSensitive(), row.sensitive);
        EXPECT_EQ(camera.IsDoseProtectorCalibrationNeededOnGunShiftChange(), row.calibration);
        int reads = 0;
        for (const auto& call : Server::StopRecording())
            reads += call.iid == __uuidof(CameraLib::ICamera) && call.position == 30;
        // Two questions are asked, and each reads the flag once: 1 + 1 = 2. The count is the same
        // in the rows where the flag cannot change the answer.
        EXPECT_EQ(reads, 2);
    }
}

// The two booleans come from the same raw value but are read by different rules, so a shared
// conversion helper would break one of them.
TEST_F(CameraFixture, RetractableCountsOnlyVariantTrueWhileAvailableCountsAnyNonZero)
{
    // -1 is the COM true value and satisfies both rules. 1 separates them: it makes the camera
    // available but not retractable.
    for (std::int32_t raw : {-1, 1}) {
        auto setup = Camera(L"Epsilon");
        setup.retractable = raw;
        setup.available = raw;
        ICameraDetector& camera = Only(setup);
        EXPECT_EQ(camera.IsRetractable(), raw == -1);
        EXPECT_TRUE(camera.IsAvailable());
    }
}

// Covers the order inside SetShutter: the parameter is logged, then converted to the server's
// enumeration, and only then is the server called.
TEST_F(CameraFixture, SetShutterLogsItsParameterAndAnUnknownValueReachesNoServer)
{
    ICameraDetector& camera = Only(Camera(L"Zeta"));
    // PostSpecimen is checked on both sides: the server must hold 2, and reading it back must give
    // the same enumerator.
    camera.SetShutter(CameraShutter::PostSpecimen);
    EXPECT_EQ(Server::CameraShutter(L"Zeta"), 2);
    EXPECT_EQ(camera.GetShutter(), CameraShutter::PostSpecimen);
    EXPECT_TRUE(LogContains("SetShutter::<lambda_1>::operator ()(shutter=PostSpecimen);"));

    Server::StartRecording();
    // The value 4 has no enumerator. The call must throw during conversion, so the recording below
    // may not contain the shutter member, which is at position 34 of the camera interface.
    EXPECT_THROW(camera.SetShutter(static_cast<CameraShutter>(4)), KelvoException);
    for (const auto& call : Server::StopRecording())
        EXPECT_FALSE(call.iid == __uuidof(CameraLib::ICamera) && call.position == 34);
    // A value without a name is logged as a question mark. The line is there although the call
    // failed, so a refused value still leaves a trace.
    EXPECT_TRUE(LogContains("(shutter=?);"));
    // The refused call leaves the shutter at 2, the value set at the start of the test.
    EXPECT_EQ(Server::CameraShutter(L"Zeta"), 2);
}

// ---- lists -----------------------------------------------------------------------------------------

TEST_F(CameraFixture, ServerArraysOfTheWrongFormFailClearlyAndANullOneIsEmpty)
{
    ICameraDetector& camera = Only(Camera(L"Eta"));
    // A null array counts as an empty list and not as an error.
    Server::SetCameraArrayForm(Server::CameraArrayForm::Null);
    EXPECT_TRUE(camera.GetAvailableShutters().empty());
    Server::SetCameraArrayForm(Server::CameraArrayForm::TwoDimensions);
    EXPECT_EQ(TextOf([&] { camera.GetAvailableShutters(); }), "SafeArray dimension mismatch");
    // The element type is checked through another getter than the dimensions, so the checks are
    // not tied to the shutter list.
    Server::SetCameraArrayForm(Server::CameraArrayForm::OtherElementType);
    EXPECT_EQ(TextOf([&] { camera.GetSupportedCorrectionModes(); }), "SafeArray element type mismatch");
    // The normal form has to be restored before the next camera; otherwise the shutters below
    // would fail on the array's form and not on their values.
    Server::SetCameraArrayForm(Server::CameraArrayForm::OneDimension);

    auto setup = Camera(L"Theta");
    // 0 is a known shutter and 4 is not. One unknown entry fails the whole list; it is not
    // skipped.
    setup.shutters = {0, 4};
    ICameraDetector& other = Only(setup);
    EXPECT_NE(TextOf([&] { other.GetAvailableShutters(); }).find("bad_enum_cast"), std::string::npos);

    // A count of -1 is not taken as an empty list. It ends in the vector's own length error,
    // unlike the camera-length list at the end of this file, which has a message of its own for a
    // negative count.
    Server::SetListCount("Binning", -1);
    EXPECT_EQ(TextOf([&] { other.GetSupportedPixelBinningValues(); }), "vector<T> too long");
}

// The supported types depend on three things: the server version, the camera's interfaces and the
// server's list. Where one of them gives nothing, the answer is still a list with None in it.
TEST_F(CameraFixture, FractionationTypesOverServerVersionsAndLists)
{
    struct Row {
        Server::ServerVersion version;
        unsigned interfaces;
        std::vector<std::int32_t> server;
        std::vector<CameraFractionationType> expected;
    };
    using F = CameraFractionationType;
    // Four server values for an expected list of three, in a mixed order. The same list is used in
    // the rows with an old version or a small interface set, so there the single None comes from
    // the version or the interfaces and not from the list.
    const std::vector<std::int32_t> mixed{0, 2, 1, 3};
    const Row rows[] = {
        {Server::ServerVersion::V7_5, Server::CameraAllInterfaces, mixed, {F::None}},
        {Server::ServerVersion::V7_6, Server::CameraAllInterfaces, mixed, {F::Varidistant, F::ServerDefault, F::None}},
        {Server::ServerVersion::V8_0, Server::CameraAllInterfaces, mixed, {F::Varidistant, F::ServerDefault, F::None}},
        {Server::ServerVersion::V7_6, Server::CameraDetector | Server::CameraCamera, mixed, {F::None}},
        {Server::ServerVersion::V7_6, Server::CameraAllInterfaces, {}, {F::None}},
    };
    for (const Row& row : rows) {
        // The version is set before Only builds the camera, so the order is right whether it is
        // read at construction or at the question.
        Server::SetServerVersion(row.version);
        auto setup = Camera(L"Iota", row.interfaces);
        setup.fractionationTypes = row.server;
        EXPECT_EQ(Only(setup).GetSupportedFractionationTypes(), row.expected);
    }
}

// ---- movements --------------------------------------------------------------------------------------

TEST_F(CameraFixture, MovementsRunOnTheClockAndAFailureCarriesTheServersText)
{
    // With simulated time the movement proceeds on the test's clock, so the intermediate state can
    // be observed without a race against real time.
    Qyr::Clock::ScopedSimulatedTime time(Qyr::Clock::Mode::Simulated);
    ICameraDetector& camera = Only(Camera(L"Kappa"));
    EXPECT_EQ(camera.GetInsertionState(), DetectorInsertionState::Retracted);
    // BeginInsert only starts the movement and returns, which is why Moving can be seen before the
    // clock is advanced.
    camera.BeginInsert();
    EXPECT_EQ(camera.GetInsertionState(), DetectorInsertionState::Moving);
    // 400 ms of the simulated clock are enough to finish the insertion; no real waiting takes
    // place.
    Qyr::Clock::Advance(std::chrono::milliseconds(400));
    EXPECT_EQ(camera.GetInsertionState(), DetectorInsertionState::Inserted);
    // The disabled state is checked through the camera and on the server, so a value merely
    // remembered on the client side would not pass.
    camera.Disable();
    EXPECT_FALSE(camera.IsEnabled());
    EXPECT_FALSE(Server::CameraEnabled(L"Kappa"));

    // Makes the detector interface's member at position 8 fail. The server's text arrives inside a
    // longer message, hence the search for a part and not an exact comparison.
    Server::FailMethod({"Camera", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IDetector), 8}, E_FAIL, L"Retraction blocked.");
    EXPECT_NE(TextOf([&] { camera.Retract(); }).find("Retraction blocked."), std::string::npos);
}

TEST_F(CameraFixture, InsertAndSettlingWaitInSimulatedTime)
{
    Qyr::Clock::ScopedSimulatedTime time;
    ICameraDetector& camera = Only(Camera(L"Lambda"));
    // Taken from the simulated clock, after the camera has been built, so only the two waits below
    // are measured.
    const auto start = Qyr::Clock::SteadyNow();
    camera.Insert();
    camera.WaitForSettling();
    EXPECT_EQ(Server::CameraInsertionState(L"Lambda"), 1);
    // The movement test finishes an insertion within 400 ms, so a bound of 550 ms asks for waiting
    // beyond the insertion itself: the settling has to take clock time too.
    EXPECT_GE(Qyr::Clock::SteadyNow() - start, std::chrono::milliseconds(550));
}

// A wait for the insertion waits for the camera to be inserted: after a retraction it fails with
// the server's text, and the wait for a retraction fails while the camera is inserted.
TEST_F(CameraFixture, AWaitForTheInsertionFailsWhenTheCameraIsNotOnItsWayIn)
{
    Qyr::Clock::ScopedSimulatedTime time;
    ICameraDetector& camera = Only(Camera(L"Mu"));
    camera.Insert();
    // An ASSERT, because the rest of the test starts from an inserted camera and would say nothing
    // otherwise.
    ASSERT_EQ(camera.GetInsertionState(), DetectorInsertionState::Inserted);
    camera.BeginRetract();
    EXPECT_NE(TextOf([&] { camera.WaitForInsert(); }).find("The camera is not inserted and is not on its way there."), std::string::npos);
    // The wait fails, but the retraction it met has run to its end meanwhile: the state is
    // Retracted and no longer Moving.
    EXPECT_EQ(camera.GetInsertionState(), DetectorInsertionState::Retracted);
    // The same failure from rest: a retracted camera with no movement under way does not keep the
    // caller waiting.
    EXPECT_NE(TextOf([&] { camera.WaitForInsert(); }).find("The camera is not inserted"), std::string::npos);
    camera.BeginInsert();
    // With an insertion under way the wait succeeds, and the state after it is Inserted.
    EXPECT_EQ(TextOf([&] { camera.WaitForInsert(); }), "(no exception)");
    EXPECT_EQ(camera.GetInsertionState(), DetectorInsertionState::Inserted);
    EXPECT_NE(TextOf([&] { camera.WaitForRetract(); }).find("The camera is not retracted and is not on its way there."), std::string::npos);
    // A refused wait for the retraction does not move the camera.
    EXPECT_EQ(camera.GetInsertionState(), DetectorInsertionState::Inserted);
}

// ---- the collection and the detector root ----------------------------------------------------------

TEST_F(CameraFixture, CollectionBuildsDetectorsPerListAndName)
{
    // cameras and second are the names put into the server's two lists; names and screen describe
    // the resulting collection, index by index.
    struct Row {
        std::vector<std::wstring> cameras, second;
        std::vector<std::wstring> names;   // in collection order
        std::vector<bool> screen;          // which are screen-camera detectors
    };
    // In the first list "vistrel" becomes the screen camera, named "Vistrel", at its own place.
    // From the second list only "Vistrel" is taken: "Other" is dropped. In the last row the
    // spellings are exchanged, so the first list gives an ordinary camera named "Vistrel" and the
    // second gives nothing. The comparison is therefore case-sensitive and differs per list.
    const Row rows[] = {
        {{}, {}, {}, {}},
        {{L"First", L"vistrel", L"Second"}, {}, {L"First", L"Vistrel", L"Second"}, {false, true, false}},
        {{L"First"}, {L"Other", L"Vistrel"}, {L"First", L"Vistrel"}, {false, true}},
        {{L"Vistrel"}, {L"vistrel"}, {L"Vistrel"}, {false}},
    };
    for (const Row& row : rows) {
        std::vector<Server::CameraSetup> cameras, second;
        for (const auto& name : row.cameras)
            cameras.push_back(Camera(name, Server::CameraDetector | Server::CameraCamera));
        // Second-list items answer the detector-name interface, whose name is taken unchanged.
        for (const auto& name : row.second)
            second.push_back(Camera(name, Server::CameraDetector | Server::CameraDetectorName));
        Server::SetCameras(cameras, second);
        auto collection = Cameras();
        ASSERT_TRUE(collection);
        // An ASSERT, because the loop below indexes the collection with the expected count.
        ASSERT_EQ(collection->Count(), row.names.size());
        for (std::size_t i = 0; i < row.names.size(); ++i) {
            EXPECT_EQ((*collection)[i].Name(), row.names[i]);
            // The kind of detector is told by its interface and not by its name: the last row has
            // the name "Vistrel" on an object that is no screen camera.
            EXPECT_EQ(dynamic_cast<IVistrelDetector*>(&(*collection)[i]) != nullptr, row.screen[i]);
        }
        // The index equal to the count is the first invalid one. In the empty row this is index 0.
        EXPECT_THROW((*collection)[row.names.size()], KelvoException);
        if (row.names.empty()) {
            EXPECT_TRUE(collection->begin() == collection->end());
            EXPECT_EQ(TextOf([&] { collection->GetVistrelDetector(); }), "No camera detector available with the name 'Vistrel'");
        }
        // Releases the instrument of this row before the next row changes the server's lists. The
        // local collection goes at the end of the iteration.
        m_instrument.reset();
    }
}

TEST_F(CameraFixture, LookupIsExactAndTheScreenCameraIsFoundByCast)
{
    // No SetCameras here: the test uses the simulated server's default list, which gives five
    // cameras.
    auto cameras = Cameras();
    ASSERT_TRUE(cameras);
    EXPECT_EQ(cameras->Count(), 5u);
    EXPECT_EQ(cameras->GetCameraDetector(L"Beta Camera").Name(), L"Beta Camera");
    // The lookup neither folds case nor trims blanks: a lower-case name and a name with one
    // trailing blank are both refused, and the text repeats the name exactly as it was asked for.
    EXPECT_EQ(TextOf([&] { cameras->GetCameraDetector(L"beta camera"); }), "No camera detector available with the name 'beta camera'");
    EXPECT_EQ(TextOf([&] { cameras->GetCameraDetector(L"Beta Camera "); }), "No camera detector available with the name 'Beta Camera '");
    EXPECT_EQ(cameras->GetVistrelDetector().Name(), L"Vistrel");
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::CameraDetectorCollection::GetCameraDetector(cameraDetectorName=beta camera);"));
    // The screen camera is fixed in the column: inserting it does nothing.
    EXPECT_EQ(TextOf([&] { cameras->GetVistrelDetector().Insert(); }), "(no exception)");
    // end logs its own line and a Count line.
    const auto before = CountLog(">> Qyr::Tem::Kelvo::Base::CameraDetectorCollection::Count");
    (void)cameras->end();
    EXPECT_EQ(CountLog(">> Qyr::Tem::Kelvo::Base::CameraDetectorCollection::Count"), before + 1);
    // An absolute count of 1 holds because end is called just once in this test; the lookups above
    // must not go through it.
    EXPECT_EQ(CountLog(">> Qyr::Tem::Kelvo::Base::CameraDetectorCollection::end"), 1u);
}

TEST_F(CameraFixture, ANullCameraListLeavesTheScreenCameraOfTheSecondList)
{
    // Alpha is in the first list on purpose: its absence from the result shows that the null list
    // below was really what the collection read.
    Server::SetCameras({Camera(L"Alpha")}, {Camera(L"Vistrel", Server::CameraDetector | Server::CameraDetectorName)});
    Server::HandOutNull({"Detectors", __uuidof(Qyr::Tem::Rask4::Com::RaskCoreLib::IDetectors4), 2});
    auto cameras = Cameras();
    ASSERT_TRUE(cameras);
    // A null first list is treated as empty and does not stop the reading of the second list.
    ASSERT_EQ(cameras->Count(), 1u);
    EXPECT_EQ(cameras->GetVistrelDetector().Name(), L"Vistrel");
}

TEST_F(CameraFixture, DetectorRootKeepsOneCollectionAndWithoutTheInterfaceGivesNone)
{
    // The local pointer is compared with a second request to the same root: both must be the same
    // collection object.
    auto first = Cameras();
    EXPECT_EQ(first, m_instrument->GetDetectors().GetCameraDetectors());

    m_instrument.reset();
    // Cameras cannot release this local pointer, so it is dropped by hand; with it gone, nothing
    // of the first collection is held by the test when the interface disappears.
    first.reset();
    Server::DropInterface("Detectors", __uuidof(Qyr::Tem::Rask4::Com::RaskCoreLib::IDetectors4));
    // Without the interface the root answers a null pointer and does not throw, at the first
    // request and at the next. Callers have to check the pointer.
    EXPECT_FALSE(Cameras());
    EXPECT_FALSE(m_instrument->GetDetectors().GetCameraDetectors());
    // The configuration question copes with the null collection and answers false.
    EXPECT_FALSE(m_instrument->GetConfiguration().IsVistrelAvailable());
}

TEST_F(CameraFixture, ScreenCameraAvailability)
{
    m_instrument = Base::Instrument::GetInstance();
    EXPECT_TRUE(m_instrument->GetConfiguration().IsVistrelAvailable());
    // The instrument is released before the list changes, so the next one is built from the list
    // without a screen camera.
    m_instrument.reset();
    Server::SetCameras({Camera(L"Alpha")}, {});
    m_instrument = Base::Instrument::GetInstance();
    EXPECT_FALSE(m_instrument->GetConfiguration().IsVistrelAvailable());
    // The question turns the failed lookup into false, but the lookup's text still goes to the
    // log, and that is where it is searched for.
    bool logged = false;
    for (const auto& line : LogMessages())
        logged |= line.find("No camera detector available with the name 'Vistrel'") != std::string::npos;
    EXPECT_TRUE(logged);
}

// ---- reference images -------------------------------------------------------------------------------

TEST_F(CameraFixture, ReferenceImageSupportOverVersions)
{
    // supported is the expected answer; asksServer says whether a camera may be asked at all for
    // that server version.
    struct Row {
        Server::ServerVersion version;
        bool supported;
        bool asksServer;
    };
    const Row rows[] = {
        {Server::ServerVersion::V6x, false, false},
        {Server::ServerVersion::V7_8, false, false},
        {Server::ServerVersion::V7_9, true, true},
        {Server::ServerVersion::V8_0, true, true},
    };
    // Instrument and service are made once, before the loop, and only the server version changes.
    // The service must therefore look at the version at each question and not keep it from its
    // construction.
    m_instrument = Base::Instrument::GetInstance();
    auto& service = m_instrument->GetDetectors().GetAcquisitionObjectModelService();
    for (const Row& row : rows) {
        Server::SetServerVersion(row.version);
        Server::StartRecording();
        EXPECT_EQ(service.IsSupported(), row.supported);
        // Counts the reads of the member at position 51 of the reference-image camera interface.
        // Below V7_9 the count must be 0: the version alone decides.
        int reads = 0;
        for (const auto& call : Server::StopRecording())
            reads += call.iid == __uuidof(CameraLib::IReferenceImageCamera) && call.position == 51;
        // The first camera answers true: one read ends the search.
        EXPECT_EQ(reads, row.asksServer ? 1 : 0);
    }
    // The version is still V8_0 from the last row, so the false answer comes from the camera,
    // which lacks the reference-image interface. The list is changed under the existing service,
    // which has to read it anew.
    Server::SetCameras({Camera(L"Beta", Server::CameraDetector | Server::CameraCamera)}, {});
    EXPECT_FALSE(service.IsSupported());
}

TEST_F(CameraFixture, ReferenceImageCollectionsShareTheServerListAndStayUsable)
{
    m_instrument = Base::Instrument::GetInstance();
    auto& service = m_instrument->GetDetectors().GetAcquisitionObjectModelService();
    auto& controls = service.GetReferenceImageAcquisitionControlCollection();
    auto& contexts = service.GetReferenceImageContextCollection();
    auto& limits = service.GetReferenceImageTargetLimitIntensityCollection();
    // The three collections report the same count because they are built from one list of three
    // items on the server.
    EXPECT_EQ(controls.Count(), 3u);
    EXPECT_EQ(contexts.Count(), 3u);
    EXPECT_EQ(limits.Count(), 3u);
    auto& again = service.GetReferenceImageContextCollection();
    // Each request makes a new collection, yet references handed out earlier must stay valid;
    // replacing the old object would leave the caller's reference dangling.
    EXPECT_NE(&again, &contexts);
    // The first collection stays alive while the service lives.
    EXPECT_EQ(contexts.Count(), 3u);
    (void)contexts[2];
    // Index 2 is the last of three items, so 3 is the first that must throw.
    EXPECT_THROW(contexts[3], KelvoException);
    EXPECT_TRUE(LogContains(">> Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionCollection<class Qyr::Tem::Kelvo::IReferenceImageAcquisitionControl,"
                            "class Qyr::Tem::Kelvo::Base::ReferenceImageAcquisitionControl,"
                            "class Qyr::Tem::Kelvo::IReferenceImageAcquisitionControlCollection>::ReferenceImageAcquisitionCollection"));
    EXPECT_TRUE(LogContains(">> Qyr::Tem::Kelvo::Base::ReferenceImageContextCollection::Count"));

    // Changing the server's count affects collections requested from now on, here an empty one,
    // for which begin equals end.
    Server::SetReferenceImageItemCount(0);
    auto& empty = service.GetReferenceImageTargetLimitIntensityCollection();
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_TRUE(empty.begin() == empty.end());
}

// A reference exposure time that is not a finite number is refused with the server's text and
// the context keeps its time.
TEST_F(CameraFixture, AReferenceExposureTimeThatIsNotAFiniteNumberIsRefused)
{
    m_instrument = Base::Instrument::GetInstance();
    auto& contexts = m_instrument->GetDetectors().GetAcquisitionObjectModelService().GetReferenceImageContextCollection();
    ASSERT_GE(contexts.Count(), 1u);
    auto& context = contexts[0];
    // A known good time is set first, so the loop can tell that a refused value has left it
    // unchanged.
    context.SetExposureTime(0.5);
    // Not-a-number and the two infinities. They need an explicit check, because ordinary range
    // comparisons with not-a-number are false and would let it through.
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        std::string failure;
        // Only KelvoException is caught; another exception type would fail the test. If nothing is
        // thrown, the text stays empty and the search below fails.
        try {
            context.SetExposureTime(bad);
        } catch (const KelvoException& e) {
            failure = e.what();
        }
        EXPECT_NE(failure.find("The exposure time must be a finite number."), std::string::npos) << failure;
        // Exact equality is right here: 0.5 has an exact binary form and is passed through without
        // arithmetic.
        EXPECT_EQ(context.GetExposureTime(), 0.5);
    }
}

// ---- aligned raster sizes ----------------------------------------------------------------------------

class RasterSizeFixture : public CameraFixture {
protected:
    // Fetches the raster list straight from the server, past the plugin's own wrappers:
    // connection, instrument, scan, list. Each step needs the result of the one before, and each
    // status is checked, so a failure ends here and does not reach the collection under test.
    static ATL::CComPtr<IUnknown> ServerRasterList()
    {
        // The calls run in the multithreaded apartment, through its Invoke, and the list is handed
        // back in a smart pointer that owns a reference.
        return MultiThreadedApartment::GetInstance()->Invoke([] {
            namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
            namespace AcquisitionLib = Qyr::Tem::Rask4::Com::RaskAcquisitionLib;
            ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
            Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                                __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
            ATL::CComPtr<IUnknown> instrument, scan, list;
            Qyr::ThrowIfFailed(connection->Connect());
            Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
            Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetScan(&scan));
            Qyr::ThrowIfFailed(Base::RequireAs<Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib::IScan>(scan)->GetAlignedRasterSizes(&list));
            return list;
        });
    }
};

TEST_F(RasterSizeFixture, SizesInServerOrderAndANullItemFailsTheWhole)
{
    Server::Set("Units.Scan", std::int32_t{-1});
    Server::SetAlignedRasterSizes({{512, 256}, {256, 512}});
    // The raw pointer comes from a temporary that releases its reference at the end of this
    // statement. The collection can therefore rely on the list only during construction, unless it
    // takes a reference of its own.
    Base::AlignedRasterSizesCollection sizes(ServerRasterList().p);
    ASSERT_EQ(sizes.Count(), 2u);
    // The two sizes are each other's swap, so this shows the order of the list as well as the
    // order of width and height.
    EXPECT_EQ(sizes[0], (Qyr::Imaging::size_2d<int>{512, 256}));
    EXPECT_EQ(sizes[1], (Qyr::Imaging::size_2d<int>{256, 512}));
    // The range error has the vector's own text here, while the camera collections above answer
    // with a KelvoException.
    EXPECT_EQ(TextOf([&] { sizes[2]; }), "invalid vector<T> subscript");
    const auto counts = CountLog(">> Qyr::Tem::Kelvo::Base::AlignedRasterSizesCollection::Count");
    (void)sizes.begin();
    (void)sizes.end();
    // begin and end together add one Count line, not two.
    EXPECT_EQ(CountLog(">> Qyr::Tem::Kelvo::Base::AlignedRasterSizesCollection::Count"), counts + 1);

    // The item at index 1 is null while the one at index 0 is valid. The constructor must fail and
    // not deliver a list with one size missing.
    Server::SetNullListItem("AlignedRasterSizes", 1);
    EXPECT_EQ(TextOf([&] { Base::AlignedRasterSizesCollection failing(ServerRasterList().p); }), "COM pointer is null");

    Server::SetAlignedRasterSizes({});
    Base::AlignedRasterSizesCollection empty(ServerRasterList().p);
    EXPECT_TRUE(empty.begin() == empty.end());
}

} // namespace CameraTests

namespace CameraTests {

// A camera-length list that reports a negative count: the collection fails with a clear message
// and never reads an entry.
class NegativeCameraLengthList final : public Qyr::Tem::Rask4::Com::RaskOpticsLib::ICameraLengthCollection {
public:
    // Follows the COM rules: the result is cleared before a refusal, and a reference is added
    // before the pointer is handed out. Only IUnknown and the list's own interface are answered.
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid != IID_IUnknown && iid != __uuidof(Qyr::Tem::Rask4::Com::RaskOpticsLib::ICameraLengthCollection))
            return E_NOINTERFACE;
        AddRef();
        *ppv = this;
        return S_OK;
    }
    // The count is kept but never ends the object's life: Release does not delete, because the
    // test places the list on its stack.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT GetCount(std::int32_t* count) override
    {
        *count = -2;
        return S_OK;
    }
    HRESULT GetItem(std::int32_t, IUnknown**) override
    {
        // Counts the attempts before failing, so the test can tell "never asked" from "asked and
        // refused".
        ++itemReads;
        return E_FAIL;
    }
    // Starts at 1 for the owner on the stack. The counters are atomic, so calls from another
    // thread would be counted correctly too.
    std::atomic<ULONG> references{1};
    std::atomic<int> itemReads{0};
};

TEST_F(CameraFixture, ANegativeCameraLengthCountFailsClearly)
{
    NegativeCameraLengthList list;
    // The count -2 is refused by an explicit check with its own message; converted to an unsigned
    // size it would be a huge number.
    EXPECT_EQ(TextOf([&] { Base::CameraLengthCollection lengths(&list); }), "The server's list reports a negative number of entries");
    // Zero reads show that the check comes before the loop over the entries.
    EXPECT_EQ(list.itemReads, 0);
}

} // namespace CameraTests
