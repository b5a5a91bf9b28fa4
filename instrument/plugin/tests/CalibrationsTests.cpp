// The calibrations on the simulated microscope and calibration server: transforms and their
// inverses, the context's construction, queries and astigmatism conversions, the connection, the
// position factors and the calibrations kept in the registry.
#include "PluginTestSupport.h"

#include "Base/CalibrationContext.h"
#include "Base/CalibrationRecords.h"
#include "Base/CalibrationStore.h"
#include "Base/Calibrations.h"
#include "Base/FocusStigmatorCalibration.h"
#include "Base/Instrument.h"
#include "Base/RegistryKey.h"
#include "Base/ThreeFoldAstigmatismCalibration.h"
#include "Core/FacadeLog.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Optics.h"

#include <InstrumentServer/Calibrations.h>
#include <InstrumentServer/Cameras.h>
#include <QyrClock/Clock.h>
#include <RaskCameraLib/RaskCameraLib.h>
#include <Tabulor/Tabulor.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <functional>
#include <thread>

namespace CalibrationsTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Store = Base::CalibrationStore;
using Types::Matrix2x2;
using Types::Vector2;

// Runs `work` and returns the text of what it threw, so one EXPECT_EQ checks both class and
// message. An exception of another std class comes back with the prefix "(other exception) ", so a
// right text from a wrong class still fails the comparison. With the default argument any class
// derived from KelvoException is accepted; tests that need the exact kind name it. Something not
// derived from std::exception passes through to the test runner.
template <typename Exception = KelvoException>
std::string TextOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Exception& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("(other exception) ") + error.what();
    }
    return "(no exception)";
}

// The text of a stored value, or "(none)".
std::string Stored(const std::string& path, const std::string& name)
{
    // A missing key, a missing value and any other std::exception fold into the same "(none)", so
    // a test that expects it learns that no text could be read, not why.
    try {
        const RegistryKey key = Store::OpenKey(path, Store::ReadAccess);
        return ReadRegistryString(RegistryValue(key, name));
    } catch (const std::exception&) {
        return "(none)";
    }
}

// Compares two vectors with a tolerance relative to the larger component of `expected`. For {123,
// -45.5} the scale is 123 and the default tolerance 1.23e-7 on both axes; for {2e-10, 0} it is
// 2e-19, so the zero component is judged by its partner. The expected vector has to come first,
// since the scale is taken from it alone.
void Near(Vector2<double> expected, Vector2<double> actual, double tolerance = 1e-9)
{
    // The floor of 1e-300 keeps the tolerance above zero when both expected components are zero.
    const double scale = std::max({std::abs(expected.x), std::abs(expected.y), 1e-300});
    EXPECT_NEAR(expected.x, actual.x, tolerance * scale);
    EXPECT_NEAR(expected.y, actual.y, tolerance * scale);
}

// Common ground of these tests: a fresh server from the base fixture, one instrument on top of it,
// and helpers that take a settings snapshot, build the server key for it and replace its
// calibration entry. A typical test takes Present(), changes the entry through Enter() and then
// builds a context from the same snapshot, so that key, entry and context agree.
class CalibrationsFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the instrument is obtained on top of the server it
        // sets up.
        OrreryTest::ServerFixture::SetUp();
        m_instrument = Base::Instrument::GetInstance();
    }
    void TearDown() override
    {
        // The instrument's reference is given up before the base fixture takes the server down,
        // the reverse of SetUp.
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    ICalibrations& Calibrations() { return m_instrument->GetCalibrations(); }
    // The present state's snapshot for `camera`.
    MicroscopeSettings Present(const std::wstring& camera = L"Alpha Camera")
    {
        return Calibrations().GetCurrentMicroscopeSettings(*m_instrument, camera);
    }
    // The server's key of a snapshot in ZIV imaging, HM, microprobe (mode type 2).
    static Server::CalibrationKey KeyOf(const MicroscopeSettings& settings, std::int32_t modeType = 2)
    {
        // Builds the lookup key by the rules the lookups in these tests follow. The display value
        // comes from the object that ProjectorMode selects, so that object has to be present:
        // Magnification in imaging, CameraLength otherwise. The cast truncates the kilovolts,
        // 299999.6 V giving 299, and needs a finite voltage that fits an int32.
        Server::CalibrationKey key;
        key.camera = settings.CameraName;
        key.modeType = modeType;
        key.displayValue = settings.ProjectorMode == ProjectorMode::Imaging ? settings.Magnification->GetDisplayValue()
                                                                            : settings.CameraLength->GetDisplayValue();
        key.kiloVolts = static_cast<std::int32_t>(settings.HighVoltage / 1000.0);
        return key;
    }
    // Sets the entry of `settings` and refreshes the server so that contexts see it.
    void Enter(const MicroscopeSettings& settings, const Server::CalibrationEntry& entry)
    {
        // Setting the entry alone is not enough: until Reload the server goes on answering from
        // the old one. Contexts whose matrix matters are built after this call.
        Server::SetCalibration(KeyOf(settings), entry);
        Calibrations().Reload();
    }

    std::shared_ptr<Base::Instrument> m_instrument;
};

// ---- transforms -----------------------------------------------------------------------------

TEST_F(CalibrationsFixture, EveryPixelTransformIsInvertedByItsPartnerOnTheServer)
{
    // Each forward transform is followed by its partner on the same context, and the result must
    // be the starting point again within the relative tolerance of Near. A new pair of transform
    // types belongs in this table.
    auto context = Calibrations().CreateCurrentContext(L"Alpha Camera");
    struct Case {
        BasicTransformType forward, back;
    };
    const Case cases[] = {
        {BasicTransformType::PixelToBeamShift, BasicTransformType::BeamShiftToPixel},
        {BasicTransformType::PixelToBeamTilt, BasicTransformType::BeamTiltToPixel},
        {BasicTransformType::PixelToImageShift, BasicTransformType::ImageShiftToPixel},
        {BasicTransformType::PixelToStageShift, BasicTransformType::StageShiftToPixel},
        {BasicTransformType::PixelToDiffractionShift, BasicTransformType::DiffractionShiftToPixel},
        {BasicTransformType::PixelToStageTilt, BasicTransformType::StageTiltToPixel},
        {BasicTransformType::PhysicalPixelToBeamShift, BasicTransformType::BeamShiftToPhysicalPixel},
        {BasicTransformType::PhysicalPixelToBeamTilt, BasicTransformType::BeamTiltToPhysicalPixel},
        {BasicTransformType::PhysicalPixelToImageShift, BasicTransformType::ImageShiftToPhysicalPixel},
        {BasicTransformType::PhysicalPixelToStageShift, BasicTransformType::StageShiftToPhysicalPixel},
        {BasicTransformType::PhysicalPixelToDiffractionShift, BasicTransformType::DiffractionShiftToPhysicalPixel},
        {BasicTransformType::PhysicalPixelToStageTilt, BasicTransformType::StageTiltToPhysicalPixel},
        {BasicTransformType::PixelToAlignBeamShift, BasicTransformType::AlignBeamShiftToPixel},
        {BasicTransformType::PhysicalPixelToAlignBeamShift, BasicTransformType::AlignBeamShiftToPhysicalPixel},
        {BasicTransformType::PixelToReference, BasicTransformType::ReferenceToPixel},
        {BasicTransformType::BeamShiftLogToPhys, BasicTransformType::BeamShiftPhysToLog},
        {BasicTransformType::ObjectiveStigmatorToPhysical, BasicTransformType::PhysicalToObjectiveStigmator},
    };
    // The components differ in size and in sign, so a partner that swaps the axes or loses a sign
    // cannot land on the same point by chance.
    const Vector2<double> point{123.0, -45.5};
    for (const auto& c : cases) {
        SCOPED_TRACE(EnumToString(c.forward));
        const auto there = context->BasicTransform(c.forward, point);
        // The round trip alone would also pass if both directions handed their input back
        // unchanged. Requiring a finite result that differs from the point rules that out.
        EXPECT_TRUE(std::isfinite(there.x) && std::isfinite(there.y));
        EXPECT_FALSE(there == point);
        Near(point, context->BasicTransform(c.back, there));
    }
}

TEST_F(CalibrationsFixture, TwoRoutesBetweenTheSameQuantitiesAgree)
{
    auto context = Calibrations().CreateCurrentContext(L"Alpha Camera");
    const Vector2<double> pixel{40.0, 25.0};
    // A direct transform and a chain over an intermediate quantity must give the same answer:
    // pixel to stage shift against pixel to image shift to stage shift, and the same for the align
    // beam shift. Calibrations that are each invertible but do not fit together pass the round
    // trips of the previous test and fail here.
    const auto imageShift = context->BasicTransform(BasicTransformType::PixelToImageShift, pixel);
    Near(context->BasicTransform(BasicTransformType::PixelToStageShift, pixel),
         context->BasicTransform(BasicTransformType::ImageShiftToStageShift, imageShift));
    const auto beamShift = context->BasicTransform(BasicTransformType::PixelToBeamShift, pixel);
    Near(context->BasicTransform(BasicTransformType::PixelToAlignBeamShift, pixel),
         context->BasicTransform(BasicTransformType::ImageShiftToAlignBeamShift, imageShift));
    Near(context->BasicTransform(BasicTransformType::StageShiftToBeamShift,
                                 context->BasicTransform(BasicTransformType::BeamShiftToStageShift, beamShift)),
         beamShift);
    // Through the reference frame computed here and on the server.
    const auto reference = context->BasicTransform(BasicTransformType::PixelToReference, pixel);
    Near(pixel, context->BasicTransform(BasicTransformType::ReferenceToPixel, reference));
}

TEST_F(CalibrationsFixture, TheLocalReferenceTransformsFollowTheStoredMatrix)
{
    // The 2x2 part of the stored matrix sits in elements 0, 1 and 3, 4, and the y result is
    // negated. With the unit matrix {3, 4} gives x = 1*3 + 0*4 = 3 and y = -(0*3 + 1*4) = -4, and
    // the way back undoes the flip. Small whole numbers are exact in a double, so EXPECT_EQ is
    // used in place of Near.
    const auto settings = Present();
    Server::CalibrationEntry entry;
    entry.referenceMatrix = {1, 0, 0, 0, 1, 0};
    Enter(settings, entry);
    auto context = Calibrations().CreateContext(settings);
    EXPECT_EQ((Vector2<double>{3, -4}), context->BasicTransform(BasicTransformType::PixelToReference, {3, 4}));
    EXPECT_EQ((Vector2<double>{3, 4}), context->BasicTransform(BasicTransformType::ReferenceToPixel, {3, -4}));
}

TEST_F(CalibrationsFixture, MatricesThatGiveNoAnswerFailInsteadOfAnsweringInfinity)
{
    const auto settings = Present();
    struct Case {
        std::array<double, 6> matrix;
        BasicTransformType type;
        std::string text;
    };
    // An all-zero matrix means that no calibration was found and stops both a server transform and
    // a local one. The third matrix is not zero but has determinant 1*4 - 2*2 = 0, so it gets past
    // that first check and fails at the inversion that ReferenceToPixel needs. The two situations
    // keep separate texts.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, BasicTransformType::PixelToBeamShift, "No Calibrations available for current context!"},
        {{0, 0, 0, 0, 0, 0}, BasicTransformType::PixelToReference, "No Calibrations available for current context!"},
        {{1, 2, 0, 2, 4, 0}, BasicTransformType::ReferenceToPixel, "The reference matrix cannot be inverted"},
    };
    for (const auto& c : cases) {
        Server::CalibrationEntry entry;
        entry.referenceMatrix = c.matrix;
        Enter(settings, entry);
        auto context = Calibrations().CreateContext(settings);
        EXPECT_EQ(c.text, TextOf<CalibrationNotAvailableException>([&] { context->BasicTransform(c.type, {1, 1}); }));
    }
    // The server refuses a transform it cannot invert, with its error information.
    auto context = Calibrations().CreateContext(settings);
    // The entry of the last case, with determinant 0, is still in place here. The message belongs
    // to the server, so the test asks for some exception and does not fix its text.
    EXPECT_NE("(no exception)", TextOf([&] { context->BasicTransform(BasicTransformType::BeamShiftToPixel, {1, 1}); }));
}

TEST_F(CalibrationsFixture, UnnamedAndLocalTypesAndTheZeroMatrixHaveTheirTexts)
{
    // ValueToString does not throw for a value without a name: it answers with the enum's full
    // name and the number, which keeps log lines readable. The pixel queries that follow tell on
    // which side of a transform a pixel stands, the side to which the screen camera's factor
    // applies.
    EXPECT_EQ("Qyr::Tem::Kelvo::BasicTransformType unmapped value 41", ValueToString(static_cast<BasicTransformType>(41)));
    EXPECT_EQ("BasicTransformType::PixelToReference", ValueToString(BasicTransformType::PixelToReference));
    EXPECT_EQ("CalibrationType::FocusStigmator", ValueToString(CalibrationType::FocusStigmator));
    EXPECT_EQ("Qyr::Tem::Kelvo::CalibrationType unmapped value 13", ValueToString(static_cast<CalibrationType>(13)));
    EXPECT_FALSE(IsPixelInputTransform(BasicTransformType::ReferenceToPixel));
    EXPECT_TRUE(IsPixelOutputTransform(BasicTransformType::ReferenceToPixel));
    EXPECT_TRUE(IsPixelInputTransform(BasicTransformType::PixelToReference));
    EXPECT_FALSE(IsPixelInputTransform(BasicTransformType::ImageShiftToStageShift));
    EXPECT_FALSE(IsPixelOutputTransform(BasicTransformType::BeamTiltLogToPhys));

    auto context = Calibrations().CreateCurrentContext(L"Alpha Camera");
    // These four values cannot be cast to the server's transform enum, so the call ends in a
    // bad_enum_cast that carries the number. Finding the text at position 0 also proves the class:
    // an exception outside KelvoException would begin with "(other exception) ".
    for (int type = 40; type <= 43; ++type) {
        const auto text = TextOf([&] { context->BasicTransform(static_cast<BasicTransformType>(type), {1, 1}); });
        EXPECT_EQ(0u, text.find("bad_enum_cast: enum_cast<")) << text;
        EXPECT_NE(std::string::npos, text.find("(" + std::to_string(type) + "))")) << text;
    }
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::BasicTransformType unmapped value 42"));
    // The printed order xx, yx, xy, yy is also the order in which the braces fill a Matrix2x2. In
    // {2, 3, 5, 7} the 3 is therefore yx and the 5 is xy, which matters for every matrix literal
    // in these tests.
    EXPECT_EQ("{ xx=0, yx=0, xy=0, yy=0 }", ValueToString(Matrix2x2{}));
}

// ---- the screen camera ----------------------------------------------------------------------

class VistrelFixture : public CalibrationsFixture {
protected:
    // Gives the screen camera, the last of the default cameras, a factor whose axes differ: a
    // read-out area of 1000 x 1000 over a reference size of 500 x 200 is 1000/500 = 2 and 1000/200
    // = 5. Unequal factors are what lets a test see which of them is applied.
    void SetUp() override
    {
        CalibrationsFixture::SetUp();
        auto cameras = Server::DefaultCameras();
        cameras.back().readOutArea = {0, 0, 1000, 1000};
        Server::SetCameras(cameras, {});
        Server::SetVistrelReferenceSize(500, 200);
        // The old reference is dropped before the new one is taken, so that the instrument is set
        // up again with the changed camera list. The other tests that change cameras repeat this
        // step.
        m_instrument.reset();
        m_instrument = Base::Instrument::GetInstance();
    }
};

TEST_F(VistrelFixture, TheScreenCameraScalesPixelsByItsFactorsX)
{
    auto vistrel = Calibrations().CreateCurrentContext(L"Vistrel");
    EXPECT_EQ((Vector2<double>{2, 5}), vistrel->GetVistrelScalingFactor());
    auto alpha = Calibrations().CreateCurrentContext(L"Alpha Camera");
    const auto settings = Present(L"Vistrel");
    // The same matrix for both, so the unscaled answer is known.
    Server::CalibrationEntry entry;
    // Elements 1 and 3 are not zero and have opposite signs, so a transposed matrix or a lost
    // cross term changes the result.
    entry.referenceMatrix = {2e-9, 1e-10, 0, -1e-10, 2e-9, 0};
    Enter(settings, entry);
    vistrel = Calibrations().CreateContext(settings);
    // The pixel {4, 6} is divided by 2 on both axes, giving {2, 3}; the y factor of 5 plays no
    // part. The matrix then yields x = 4e-9 + 3e-10 = 4.3e-9 and y = -(-2e-10 + 6e-9) = -5.8e-9.
    const auto unscaled = Vector2<double>{2e-9 * 2 + 1e-10 * 3, -(-1e-10 * 2 + 2e-9 * 3)};
    Near(unscaled, vistrel->BasicTransform(BasicTransformType::PixelToReference, {4, 6}));
    const auto back = vistrel->BasicTransform(BasicTransformType::ReferenceToPixel, unscaled);
    Near({4, 6}, back);
    // Server types scale too: pixel in, pixel out.
    const auto shift = vistrel->BasicTransform(BasicTransformType::PixelToBeamShift, {4, 6});
    Near({4, 6}, vistrel->BasicTransform(BasicTransformType::BeamShiftToPixel, shift));
    // The size of a pixel follows the same rule: two screen pixels make one calibrated pixel along
    // each axis, so each component of the entry's size is halved, again by the x factor.
    const auto size = vistrel->GetPhysicalPixelSize();
    const auto entrySize = Server::FindCalibration(KeyOf(settings))->pixelSize;
    Near({entrySize[0] / 2, entrySize[1] / 2}, size);
    // Other cameras are not scaled.
    EXPECT_EQ((Vector2<double>{2, 5}), alpha->GetVistrelScalingFactor());
}

TEST_F(VistrelFixture, AFactorOfZeroOrInfinityIsRefusedForTheScreenCamera)
{
    // Two ways to a useless factor. The first pass sets a reference size of 0 while the read-out
    // area is still 1000 x 1000; the second restores 500 x 200 and empties the read-out area,
    // which needs a new camera list and a new instrument. The order matters, because the cameras
    // changed in the second pass are not put back.
    for (const auto& size : {std::pair{0, 0}, std::pair{500, 200}}) {
        Server::SetVistrelReferenceSize(size.first, size.second);
        if (size.first != 0) {
            auto cameras = Server::DefaultCameras();
            cameras.back().readOutArea = {0, 0, 0, 0};
            Server::SetCameras(cameras, {});
            m_instrument.reset();
            m_instrument = Base::Instrument::GetInstance();
        }
        Calibrations().Reload();
        auto context = Calibrations().CreateCurrentContext(L"Vistrel");
        const auto factor = context->GetVistrelScalingFactor();
        // A zero reference size and an empty read-out area need not give the same bad number, so
        // the test accepts zero, infinity or NaN. Just x is looked at because x is the factor that
        // scales pixels.
        EXPECT_TRUE(factor.x == 0 || !std::isfinite(factor.x));
        // One local transform with pixels going in, one local with pixels coming out and one that
        // the server computes: the factor is checked on each of these routes.
        for (auto type : {BasicTransformType::PixelToReference, BasicTransformType::ReferenceToPixel, BasicTransformType::PixelToBeamShift}) {
            EXPECT_EQ("No screen camera scaling factor available for the camera \"Vistrel\"",
                      TextOf<CalibrationNotAvailableException>([&] { context->BasicTransform(type, {1, 1}); }));
        }
        EXPECT_EQ("No screen camera scaling factor available for the camera \"Vistrel\"",
                  TextOf<CalibrationNotAvailableException>([&] { context->GetPhysicalPixelSize(); }));
        // A transform without pixels needs no factor.
        EXPECT_NO_THROW(context->BasicTransform(BasicTransformType::BeamShiftLogToPhys, {1, 1}));
    }
}

TEST_F(CalibrationsFixture, WithoutAScreenCameraTheFactorIsZeroAndOtherCamerasAreUnaffected)
{
    auto cameras = Server::DefaultCameras();
    // The screen camera is the last default camera, so this removes it. The factor then reads {0,
    // 0}, a value that would be refused for the screen camera itself, while the Alpha Camera's
    // round trip goes on working because the factor is not consulted for it.
    cameras.pop_back();
    Server::SetCameras(cameras, {});
    m_instrument.reset();
    m_instrument = Base::Instrument::GetInstance();
    auto context = Calibrations().CreateCurrentContext(L"Alpha Camera");
    EXPECT_EQ((Vector2<double>{0, 0}), context->GetVistrelScalingFactor());
    const auto shift = context->BasicTransform(BasicTransformType::PixelToBeamShift, {4, 6});
    Near({4, 6}, context->BasicTransform(BasicTransformType::BeamShiftToPixel, shift));
}

// ---- construction ---------------------------------------------------------------------------

TEST_F(CalibrationsFixture, ConstructionTakesTheMatrixByCameraOrByStemAndWrapsItsFailures)
{
    // In STEM a context can be built without a camera name, and its matrix then comes from the
    // STEM settings. The snapshot was taken in imaging, where it holds no camera length, so one is
    // filled in by hand to match the switch to diffraction.
    auto stem = Present(L"");
    stem.ColumnOperatingMode = ColumnOperatingMode::STEM;
    stem.ProjectorMode = ProjectorMode::Diffraction;
    stem.CameraLength = m_instrument->GetColumn().GetOptics().GetCameraLength();
    auto context = Calibrations().CreateContext(stem);
    Near({2e-10, 0}, context->BasicTransform(BasicTransformType::PixelToReference, {1, 0}));
    // Pixel size and rotation belong to a camera, so they are refused without a name even though
    // the context itself exists. Asking whether a calibration exists does not throw.
    EXPECT_EQ("Camera name was not supplied", TextOf<CalibrationNotAvailableException>([&] { context->GetPhysicalPixelSize(); }));
    EXPECT_EQ("Camera name was not supplied", TextOf<CalibrationNotAvailableException>([&] { context->GetActualTemRotation(); }));
    EXPECT_NO_THROW(context->IsCalibrated(CalibrationType::Magnification));

    // In ZIV an empty camera name makes the construction itself fail, and the inner message is
    // kept behind the text of the outer one. An unknown but non-empty name, tried next, still
    // yields a context.
    auto ziv = Present(L"");
    EXPECT_EQ("Calibration data not available, not possible to retrieve reference matrix. Exception: Calibrations are not available in "
              "ZIV without a valid camera name",
              TextOf<CalibrationNotAvailableException>([&] { Calibrations().CreateContext(ziv); }));

    // A camera without a calibration (no camera of that name): one log line, a zero matrix, transforms refused.
    auto unknown = Present(L"Omega Camera");
    context = Calibrations().CreateContext(unknown);
    std::size_t lines = 0;
    // A search backwards from position 0 can match just at the start of the message, so this
    // counts the lines that begin with the text. The comparison's true adds 1.
    for (const auto& message : LogMessages())
        lines += message.rfind("Can not calculate reference matrix: ", 0) == 0;
    EXPECT_EQ(1u, lines);
    EXPECT_EQ("No Calibrations available for current context!",
              TextOf<CalibrationNotAvailableException>([&] { context->BasicTransform(BasicTransformType::PixelToBeamShift, {1, 1}); }));
    EXPECT_FALSE(context->IsCalibrated(CalibrationType::Magnification));
}

TEST_F(CalibrationsFixture, ASnapshotWithoutItsDisplayObjectNamesItInsteadOfCallingThroughNull)
{
    // A missing display object does not stop the construction; the queries that need it throw and
    // say which object and which mode were involved.
    auto imaging = Present();
    imaging.Magnification.reset();
    auto context = Calibrations().CreateContext(imaging);   // the lookup fails: logged, zero matrix
    EXPECT_EQ("The microscope settings hold no magnification object (imaging)",
              TextOf<CalibrationNotAvailableException>([&] { context->IsCalibrated(CalibrationType::Magnification); }));
    EXPECT_EQ("The microscope settings hold no magnification object (imaging)",
              TextOf<CalibrationNotAvailableException>([&] { context->GetPhysicalPixelSize(); }));
    // The snapshot was taken in imaging and still holds its magnification object. Changing the
    // mode alone makes the query ask for the camera length, which shows that ProjectorMode decides
    // which object is used and not which one happens to be present.
    auto diffraction = Present();
    diffraction.ProjectorMode = ProjectorMode::Diffraction;
    context = Calibrations().CreateContext(diffraction);
    EXPECT_EQ("The microscope settings hold no camera length object (diffraction)",
              TextOf<CalibrationNotAvailableException>([&] { context->GetCalibrationDate(CalibrationType::Magnification); }));
}

// ---- queries --------------------------------------------------------------------------------

TEST_F(CalibrationsFixture, QueriesAnswerTheServersStatusDateSizeAndRotation)
{
    const auto settings = Present();
    Server::CalibrationEntry entry;
    // Three server answers for three types: status 1 reads as not calibrated, status 2 as
    // calibrated, and 3 has no counterpart in CalibrationStatus, so the conversion throws and the
    // query does not settle on a yes or no.
    entry.statusByType = {{Tabulor::CalibrationType_BeamShift, 1}, {Tabulor::CalibrationType_BeamTilt, 2},
                          {Tabulor::CalibrationType_ImageShift, 3}};
    entry.date = {2019, 3, 7, 9, 5, 0};
    entry.pixelSize = {1.5e-9, 2.5e-9};
    entry.rotation = 0.25;
    Enter(settings, entry);
    auto context = Calibrations().CreateContext(settings);
    EXPECT_FALSE(context->IsCalibrated(CalibrationType::BeamShift));
    EXPECT_TRUE(context->IsCalibrated(CalibrationType::BeamTilt));
    EXPECT_EQ("bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::CalibrationStatus>(enum Tabulor::CalibrationStatus(3))",
              TextOf([&] { context->IsCalibrated(CalibrationType::ImageShift); }));
    // The parts of the date are joined without leading zeros, so 9:05:00 on 7 March reads "9:5:0".
    // Code that compares or parses this text must not expect a fixed width.
    EXPECT_EQ("2019-3-7 9:5:0", context->GetCalibrationDate(CalibrationType::Magnification));
    EXPECT_EQ((Vector2<double>{1.5e-9, 2.5e-9}), context->GetPhysicalPixelSize());
    EXPECT_EQ(0.25, context->GetActualTemRotation());

    // FocusStigmator is this system's own calibration: never asked of the server.
    const Server::Method status{"CalibrationServer", __uuidof(Tabulor::ICalibrationServer), 1};
    // A result of false alone would not tell who gave it. Equal call counts before and after show
    // that the server was not asked for the status.
    const int before = Server::CallCount(status);
    EXPECT_FALSE(context->IsCalibrated(CalibrationType::FocusStigmator));
    EXPECT_EQ(before, Server::CallCount(status));
    // The date query has no such special case: it converts the type to the server's enum, and
    // value 6 has no partner there.
    EXPECT_EQ("bad_enum_cast: enum_cast<enum Tabulor::CalibrationTypes>(enum Qyr::Tem::Kelvo::CalibrationType(6))",
              TextOf([&] { context->GetCalibrationDate(CalibrationType::FocusStigmator); }));

    // Removed: status 0, the other queries fail with the server's error.
    Server::RemoveCalibration(KeyOf(settings));
    Calibrations().Reload();
    EXPECT_FALSE(context->IsCalibrated(CalibrationType::BeamTilt));
    EXPECT_NE(std::string::npos, TextOf([&] { context->GetActualTemRotation(); }).find("No calibration for the given settings"));
}

TEST_F(CalibrationsFixture, AHighTensionJustBelowAWholeKilovoltIsLookedUpTruncatedAndStoredRounded)
{
    // Two conversions of the same voltage differ. The server lookup truncates 299.9996 kV to 299,
    // which is why the entry is set under 299 and found there, while the registry path rounds to
    // 300. Making the two alike would lose either the server's entries or the stored records for
    // such voltages.
    auto settings = Present();
    settings.HighVoltage = 299999.6;
    Server::CalibrationEntry entry;
    auto key = KeyOf(settings);
    EXPECT_EQ(299, key.kiloVolts);
    Server::SetCalibration(key, entry);
    Calibrations().Reload();
    auto context = Calibrations().CreateContext(settings);
    EXPECT_TRUE(context->IsCalibrated(CalibrationType::Magnification));
    EXPECT_EQ(std::string(Store::RootPath) + "\\300\\ZIV\\HM\\Microprobe\\Focus-Stigmator",
              *Store::GetFocusStigmatorCalibrationKeyPath(settings));
}

TEST_F(CalibrationsFixture, AHighTensionOutOfRangeNamesNoLookupAndNoKey)
{
    // NaN and infinity have no whole number of kilovolts, and 3e12 V is 3e9 kV, above the int32
    // limit of 2147483647. The text is expected from the check that comes before any conversion to
    // an integer.
    for (const double volts : {std::nan(""), std::numeric_limits<double>::infinity(), 3e12}) {
        SCOPED_TRACE(volts);
        auto settings = Present();
        settings.HighVoltage = volts;
        const std::string text = "High voltage out of range: " + ValueToString(volts);
        // Construction accepts the bad voltage and the availability queries answer false; reading,
        // writing or looking up a value throws. Callers may therefore probe first without a try
        // block.
        auto context = Calibrations().CreateContext(settings);
        EXPECT_EQ(text, TextOf<CalibrationNotAvailableException>([&] { context->IsCalibrated(CalibrationType::Magnification); }));
        EXPECT_FALSE(context->IsFocusStigmatorCalibrationAvailable());
        EXPECT_FALSE(context->IsThreeFoldAstigmatismCalibrationAvailable());
        EXPECT_EQ(text, TextOf<CalibrationNotAvailableException>(
                            [&] { context->GetFocusStigmatorCalibration()->GetFocusStigmatorCalibration(); }));
        Base::FocusStigmatorCalibration focus(settings);
        // The result is made consistent, calibrated and with a source other than External, so that
        // the voltage is the one reason left for the refusal.
        FocusStigmatorCalibrationResult result;
        result.IsCalibrated = true;
        result.Source = Regular;
        EXPECT_EQ(text, TextOf([&] { focus.SetFocusStigmatorCalibration(result); }));
        // In ZIV the intensity calls are refused with a text about the mode, which would hide the
        // text about the voltage. STEM gets past that.
        settings.ColumnOperatingMode = ColumnOperatingMode::STEM;
        EXPECT_FALSE(Calibrations().IsStemIntensityForFocusedDiffractionSpotAvailable(settings));
        EXPECT_EQ(text, TextOf([&] { Calibrations().SetStemIntensityForFocusedDiffractionSpot(settings, 1.0); }));
        EXPECT_EQ(text, TextOf<CalibrationNotAvailableException>([&] { Calibrations().GetStemIntensityForFocusedDiffractionSpot(settings); }));
    }
    // None of the refused writes above may leave a trace, not even the root key of the
    // calibrations.
    EXPECT_FALSE(Store::KeyExists(Store::RootPath));
}

// ---- astigmatism ----------------------------------------------------------------------------

class AstigmatismFixture : public CalibrationsFixture {
protected:
    // Prepares a context whose reference frame is the pixel frame with y negated, plus a stored
    // stigmator matrix of four different primes, so that a mixed-up element changes the result.
    // The record is stored after the context has been built, so the context has to read it when a
    // conversion is asked for, not at construction.
    void SetUp() override
    {
        CalibrationsFixture::SetUp();
        m_settings = Present();
        Server::CalibrationEntry entry;
        entry.referenceMatrix = {1, 0, 0, 0, 1, 0};
        Enter(m_settings, entry);
        m_context = Calibrations().CreateContext(m_settings);
        FocusStigmatorCalibrationResult stored;
        stored.RefAstigmatismToCoils = {2, 3, 5, 7};
        stored.IsCalibrated = true;
        stored.Source = Certified;
        Base::FocusStigmatorCalibration(m_settings).SetFocusStigmatorCalibration(stored);
    }
    MicroscopeSettings m_settings;
    std::shared_ptr<ICalibrationContext> m_context;
};

TEST_F(AstigmatismFixture, TheDefocusSignDecidesTheComplexAstigmatismsSign)
{
    const double pi = 3.141592653589793;
    // The sign of the defocus picks the sign of the result, and a defocus of zero has none, so the
    // answer is 0 whatever the amplitude. Negative zero has to take the same path.
    EXPECT_EQ(std::complex<double>(0, 0), m_context->PhysicalAstigmatismToComplexAstigmatism(5, 0.3, 0.0));
    const auto zero = m_context->PhysicalAstigmatismToComplexAstigmatism(5, 0.3, -0.0);
    EXPECT_EQ(0.0, std::abs(zero));
    // A positive defocus of 1e-6 leaves the amplitude at 2, so its size does not enter; it
    // contributes the minus sign. The orientation ends up as -pi/3 and the result is about -1 +
    // 1.732i, the negative defocus giving the exact opposite.
    const auto positive = m_context->PhysicalAstigmatismToComplexAstigmatism(2, pi / 6, 1e-6);
    const auto negative = m_context->PhysicalAstigmatismToComplexAstigmatism(2, pi / 6, -1e-6);
    EXPECT_EQ(-positive, negative);
    // Orientation pi/6 in the reference frame is -pi/6 (y flipped); twice that, times -2.
    EXPECT_NEAR(-2 * std::cos(-pi / 3), positive.real(), 1e-12);
    EXPECT_NEAR(-2 * std::sin(-pi / 3), positive.imag(), 1e-12);
}

TEST_F(AstigmatismFixture, ComplexAstigmatismGoesThroughTheStoredMatrixTurnedAQuarter)
{
    const std::complex<double> z(0.5, -1.5);
    // The cosine of the double nearest to pi/2 is not zero but about 6.1e-17. The expected matrix
    // below carries this remainder along because the offsets are compared with EXPECT_EQ, down to
    // the last bit.
    const double c = 6.123233995736766e-17;
    EXPECT_EQ(c, std::cos(1.5707963267948966));
    const Matrix2x2 m{2, 3, 5, 7};
    Matrix2x2 n;
    // The sums repeat the arithmetic of the conversion term by term, including the products with 0
    // and 1. Up to rounding the outcome is -m, so z = 0.5 - 1.5i gives x = -2*0.5 + 3*1.5 = 3.5
    // and y = -5*0.5 + 7*1.5 = 8.
    n.xx = -(1 * m.xx + 0 * m.yx);
    n.yx = -(c * m.xx + 1 * m.yx);
    n.xy = -(1 * m.xy + 0 * m.yy);
    n.yy = -(c * m.xy + 1 * m.yy);
    const auto offset = m_context->ComplexAstigmatismToObjectiveStigmatorOffset(z);
    EXPECT_EQ(n.xx * z.real() + n.yx * z.imag(), offset.x);
    EXPECT_EQ(n.xy * z.real() + n.yy * z.imag(), offset.y);
    // Slot 6 is slot 7 of slot 8 with the orientation negated.
    const auto physical = m_context->PhysicalAstigmatismToObjectiveStigmatorOffset(3, 0.7, 1e-6);
    EXPECT_EQ(m_context->ComplexAstigmatismToObjectiveStigmatorOffset(m_context->PhysicalAstigmatismToComplexAstigmatism(3, -0.7, 1e-6)),
              physical);
}

TEST_F(AstigmatismFixture, AnOrientationWithoutDirectionIsRefused)
{
    Server::CalibrationEntry entry;
    // Orientation 0 is the vector (1, 0), which this matrix maps to x = 0*1 + 1*0 = 0 and y = 0, a
    // vector without an angle. Element 1 is set so that the matrix is not all zero and the refusal
    // for a missing calibration does not come first.
    entry.referenceMatrix = {0, 1, 0, 0, 0, 0};   // the x axis has no image in the reference frame
    Enter(m_settings, entry);
    auto context = Calibrations().CreateContext(m_settings);
    EXPECT_EQ("The astigmatism orientation has no direction in the reference frame",
              TextOf<CalibrationNotAvailableException>([&] { context->PhysicalAstigmatismToComplexAstigmatism(1, 0, 1); }));
}

TEST_F(AstigmatismFixture, ThreeFoldAstigmatismInvertsTheStoredMatrix)
{
    // The order of the steps matters: the first read needs an empty store, and the refused write
    // with determinant 1*4 - 2*2 = 0 must leave it empty. Only then is a usable matrix stored.
    EXPECT_EQ("Three-fold astigmatism calibration not performed",
              TextOf<CalibrationNotAvailableException>([&] { m_context->ThreeFoldAstigmatismToObjectiveStigmatorOffset(1, 0); }));
    EXPECT_EQ("objStigmatorTo3FoldAstigmatism matrix cannot be inverted!",
              TextOf([&] { m_context->SetObjectiveStigmatorToThreeFoldAstigmatism({1, 2, 2, 4}); }));
    EXPECT_FALSE(m_context->IsThreeFoldAstigmatismCalibrationAvailable());   // the refusal wrote nothing

    // The determinant is 1.5*2 - (-0.25)*0.5 = 3.125, and the off-diagonal elements differ, so an
    // inverse taken of the transposed matrix would not pass. The orientation enters as it is,
    // neither doubled nor flipped: amplitude 2 at 0.4 rad is about (1.842, 0.779).
    const Matrix2x2 m{1.5, -0.25, 0.5, 2.0};
    m_context->SetObjectiveStigmatorToThreeFoldAstigmatism(m);
    const auto coils = m_context->ThreeFoldAstigmatismToObjectiveStigmatorOffset(2.0, 0.4);
    // M applied as (xx x + yx y, xy x + yy y) gives the astigmatism back.
    Near({2.0 * std::cos(0.4), 2.0 * std::sin(0.4)}, {m.xx * coils.x + m.yx * coils.y, m.xy * coils.x + m.yy * coils.y}, 1e-12);

    // A determinant of 1e-300 is not exactly zero: stored.
    EXPECT_NO_THROW(m_context->SetObjectiveStigmatorToThreeFoldAstigmatism({1e-150, 0, 0, 1e-150}));
    EXPECT_EQ((Matrix2x2{1e-150, 0, 0, 1e-150}), Base::ThreeFoldAstigmatismCalibration(m_settings).GetRefCoilsToAstigmatism());
    // A stored matrix of determinant 0 (written by another writer) gives no answer.
    Store::WriteMatrix2x2ToRegistry(Store::CreateKey(*Store::GetThreeFoldAstigmatismCalibrationKeyPath(m_settings)), "RefCoilsToAstigmatism",
                                    {1, 2, 2, 4}, Store::NumberForm::General);
    EXPECT_EQ("The stored three-fold astigmatism calibration cannot be inverted",
              TextOf<CalibrationNotAvailableException>([&] { m_context->ThreeFoldAstigmatismToObjectiveStigmatorOffset(1, 0); }));
}

// ---- calibrations ---------------------------------------------------------------------------

TEST_F(CalibrationsFixture, TheConnectionIsWaitedForAtMostFortyTimesHalfASecond)
{
    // Under simulated time the waits move the clock and not the test, so a timeout of 20 seconds
    // can be measured exactly. A server that is already connected must cost no wait at all.
    Qyr::Clock::ScopedSimulatedTime simulated;
    auto start = Qyr::Clock::SteadyNow();
    Calibrations();
    EXPECT_EQ(Qyr::Clock::SteadyNow(), start);

    // The wait belongs to the first GetCalibrations() of an instrument, so each part of the test
    // starts with a new one.
    m_instrument.reset();
    m_instrument = Base::Instrument::GetInstance();
    // A delay of -1 stands for a server that does not connect; the call gives up after 40 waits of
    // 500 ms, 20 s in total, and throws.
    Server::SetCalibrationServerConnectDelay(std::chrono::nanoseconds(-1));
    start = Qyr::Clock::SteadyNow();
    EXPECT_EQ("Tabulor.exe could not connect to ZIV Server.", TextOf<CalibrationNotAvailableException>([&] { Calibrations(); }));
    EXPECT_EQ(std::chrono::milliseconds(40 * 500), Qyr::Clock::SteadyNow() - start);

    m_instrument.reset();
    m_instrument = Base::Instrument::GetInstance();
    Server::SetCalibrationServerConnectDelay(std::chrono::milliseconds(1200));
    start = Qyr::Clock::SteadyNow();
    Calibrations();
    // The connection is looked at once per half second. A server that is ready after 1200 ms is
    // missed at 500 and 1000 ms and found at 1500 ms, so the measured time is a multiple of 500
    // and not the delay itself.
    EXPECT_EQ(std::chrono::milliseconds(1500), Qyr::Clock::SteadyNow() - start);
}

TEST_F(CalibrationsFixture, ReloadMakesAChangedCalibrationVisible)
{
    const auto settings = Present();
    auto context = Calibrations().CreateContext(settings);
    EXPECT_TRUE(context->IsCalibrated(CalibrationType::Magnification));
    Server::CalibrationEntry entry;
    entry.status = 1;
    // The changed status must stay invisible on the first query and show on the second, after
    // Reload. An existing context is enough for both, since it takes the status from the server
    // when asked.
    Server::SetCalibration(KeyOf(settings), entry);
    EXPECT_TRUE(context->IsCalibrated(CalibrationType::Magnification));
    Calibrations().Reload();
    EXPECT_FALSE(context->IsCalibrated(CalibrationType::Magnification));

    Server::FailMethod({"CalibrationServer", __uuidof(Tabulor::ICalibrationServer), 10}, E_FAIL, L"refresh refused");
    // The server's own text "refresh refused" does not reach the caller: Reload replaces it with
    // its general message.
    EXPECT_EQ("Qyr::Tem::Kelvo::Base::Calibrations::Reload failed due to unknown exception", TextOf([&] { Calibrations().Reload(); }));
}

TEST_F(CalibrationsFixture, PositionFactorsAreKeptPerCameraOnTheServer)
{
    auto& calibrations = Calibrations();
    // With nothing stored the probe answers false and the getter throws, so a missing factor
    // cannot be mistaken for a value.
    EXPECT_FALSE(calibrations.IsCameraPositionFactorAvailable(L"Alpha Camera"));
    EXPECT_EQ("No position factor information available for: Alpha Camera",
              TextOf<CalibrationNotAvailableException>([&] { calibrations.GetCameraPositionFactor(L"Alpha Camera"); }));
    // The message is narrow text, and each wide character is cut to its low byte: U+00E9 becomes
    // E9 and U+0101 becomes 01. In the literal the letter t ends the first hex escape, since it is
    // not a hex digit.
    EXPECT_EQ("No position factor information available for: \xE9t\x01",
              TextOf<CalibrationNotAvailableException>([&] { calibrations.GetCameraPositionFactor(L"\u00E9t\u0101"); }));
    calibrations.SetCameraPositionFactor(L"Alpha Camera", 1.75);
    EXPECT_TRUE(calibrations.IsCameraPositionFactorAvailable(L"Alpha Camera"));
    EXPECT_EQ(1.75, calibrations.GetCameraPositionFactor(L"Alpha Camera"));
    EXPECT_EQ(1.75, *Server::PositionFactor(L"Alpha Camera"));
    calibrations.RemoveAllCameraPositionFactors();
    EXPECT_FALSE(calibrations.IsCameraPositionFactorAvailable(L"Alpha Camera"));

    // The same `calibrations` object that has just worked loses the interface behind the position
    // factors. The probe throws as well here, so false means "no factor" and not "not supported".
    Server::DropInterface("Calibrations", __uuidof(Qyr::Tem::Rask4::Com::RaskCameraLib::ICalibrations));
    for (const auto& work : std::vector<std::function<void()>>{
             [&] { calibrations.IsCameraPositionFactorAvailable(L"A"); }, [&] { calibrations.GetCameraPositionFactor(L"A"); },
             [&] { calibrations.SetCameraPositionFactor(L"A", 1); }, [&] { calibrations.RemoveAllCameraPositionFactors(); }})
        EXPECT_EQ("Not Supported", TextOf<KelvoNotSupportedException>(work));
}

TEST_F(CalibrationsFixture, TheCurrentContextCarriesTheObjectItsProjectorModeNeeds)
{
    // A snapshot holds the display object of its own projector mode and leaves the other one null.
    // Code that takes a snapshot in one mode and changes ProjectorMode by hand has to supply the
    // other object itself.
    auto imaging = Present();
    EXPECT_TRUE(imaging.Magnification);
    EXPECT_FALSE(imaging.CameraLength);
    EXPECT_TRUE(Calibrations().CreateCurrentContext(L"Alpha Camera")->IsCalibrated(CalibrationType::Magnification));
    m_instrument->GetColumn().GetMode()->SetProjectorMode(ProjectorMode::Diffraction);
    auto diffraction = Present();
    EXPECT_FALSE(diffraction.Magnification);
    ASSERT_TRUE(diffraction.CameraLength);
    auto context = Calibrations().CreateCurrentContext(L"Alpha Camera");
    EXPECT_TRUE(context->IsCalibrated(CalibrationType::Magnification));
    // The snapshot's step keeps its display value after the microscope changes.
    const double before = diffraction.CameraLength->GetDisplayValue();
    m_instrument->GetColumn().GetMode()->SetProjectorMode(ProjectorMode::Imaging);
    EXPECT_EQ(before, diffraction.CameraLength->GetDisplayValue());
    // The context was built in diffraction and keeps to its settings although the microscope is
    // back in imaging, so a context describes the moment of its creation.
    EXPECT_TRUE(context->IsCalibrated(CalibrationType::Magnification));
}

TEST_F(CalibrationsFixture, ACameraToCameraResultReachesRegistryAndServerOnlyWhenConsistent)
{
    const std::string path = Store::FullPath("Beta Camera");
    struct Case {
        bool calibrated;
        CalibrationSource source;
        std::string text;
    };
    // Calibrated and source have to fit together: true needs a source other than External, false
    // needs External. The third case has a valid-looking pair but a source value without a name.
    const Case refused[] = {
        {true, External, "'IsCalibrated' key can be true only when CalibratonSource is NOTExternal"},
        {false, Regular, "'IsCalibrated' key can be false only when CalibratonSource is External"},
        {true, static_cast<CalibrationSource>(5), "(a text)"},
    };
    for (const auto& c : refused) {
        CameraToCameraCalibration result;
        result.IsCalibrated = c.calibrated;
        result.Source = c.source;
        result.PositionFactor = 2;
        const auto text = TextOf([&] { Calibrations().SetCameraToCameraCalibration(result, L"Beta Camera"); });
        // "(a text)" marks a case whose message is left open; that a refusal happens is still
        // checked for it.
        if (c.text != "(a text)") {
            EXPECT_EQ(c.text, text);
        }
        EXPECT_NE("(no exception)", text);
        // A refused result must change neither of the two places it is written to, so the checks
        // have to come before the first write. Otherwise the registry and the server could
        // disagree about the same camera.
        EXPECT_FALSE(Store::KeyExists(path));
        EXPECT_FALSE(Server::PositionFactor(L"Beta Camera"));
    }
    CameraToCameraCalibration result;
    result.ReferenceCameraName = "Alpha Camera";
    result.PositionFactor = 1.25;
    // This writer puts a two-digit exponent into the registry, "1.2345e-05", unlike the focus and
    // aperture writers with "1.2345e-5". The five digits all survive as text, so the value read
    // back can be compared exactly.
    result.Rotation = 0.000012345;
    result.CenterShift = {3.5, -2};
    result.IsCalibrated = true;
    result.Source = Certified;
    result.AlgorithmVersion = 3;
    Calibrations().SetCameraToCameraCalibration(result, L"Beta Camera");
    EXPECT_EQ(1.25, *Server::PositionFactor(L"Beta Camera"));
    EXPECT_EQ("1.2345e-05", Stored(path, "Rotation"));
    EXPECT_EQ("Certified", Stored(path, "Source"));
    EXPECT_EQ("true", Stored(path, "Calibrated"));
    EXPECT_EQ("3", Stored(path, "Algorithm version"));
    EXPECT_TRUE(Calibrations().IsCameraToCameraCalibrationAvailable(L"Beta Camera"));
    const auto back = Calibrations().GetCameraToCameraCalibration(L"Beta Camera");
    EXPECT_EQ("Alpha Camera", back.ReferenceCameraName);
    EXPECT_EQ(1.25, back.PositionFactor);
    EXPECT_EQ(1.2345e-05, back.Rotation);
    EXPECT_EQ((Vector2<double>{3.5, -2}), back.CenterShift);
    EXPECT_TRUE(back.IsCalibrated);
    EXPECT_EQ(Certified, back.Source);
    EXPECT_EQ(3, back.AlgorithmVersion);
}

TEST_F(CalibrationsFixture, CameraNamesThatCannotNameAKeyAreRefusedBeforeTheRegistry)
{
    CameraToCameraCalibration result;
    result.IsCalibrated = true;
    result.Source = Regular;
    // A valid record under the plain name is stored first, as the target that a badly handled name
    // might reach.
    Calibrations().SetCameraToCameraCalibration(result, L"Alpha Camera");
    // Each name would end at another key if it were used as it is. An empty name leads to the root
    // key itself and "..\\" leads out of it. The explicit length 6 keeps the embedded zero
    // character, which would end the string early. U+0141 has the low byte 0x41, the letter A, so
    // cutting it to one byte would turn the name into the existing "Alpha Camera".
    for (const std::wstring& name : {std::wstring(), std::wstring(L"..\\Alpha Camera"), std::wstring(L"Al\0pha", 6),
                                     std::wstring(L"\u0141lpha Camera"), std::wstring(L"\\")}) {
        EXPECT_NE("(no exception)", TextOf([&] { Calibrations().SetCameraToCameraCalibration(result, name); }));
        EXPECT_NE("(no exception)", TextOf([&] { Calibrations().GetCameraToCameraCalibration(name); }));
        EXPECT_NE("(no exception)", TextOf([&] { Calibrations().IsCameraToCameraCalibrationAvailable(name); }));
        EXPECT_FALSE(Server::PositionFactor(name));
    }
    // The root key has received no camera record, and the record stored at the start still has its
    // source, so none of the refused writes reached either of them.
    EXPECT_EQ("(none)", Stored(Store::RootPath, "Source"));
    EXPECT_EQ("Regular", Stored(Store::FullPath("Alpha Camera"), "Source"));
}

TEST_F(CalibrationsFixture, StemIntensityIsRefusedInZivButProbedFromTheStore)
{
    auto settings = Present();
    settings.ColumnOperatingMode = ColumnOperatingMode::ZIV;
    const std::string zivKey = Store::FullPath("200\\ZIV\\HM\\Microprobe\\StemIntensityForFocusedDiffractionSpot");
    // The record is planted through the store because the setter refuses ZIV. It shows that the
    // probe looks just at the registry, while the getter refuses by mode before the stored value
    // counts; a true from the probe is thus no promise in ZIV.
    Store::CreateKey(zivKey);
    RegistryValue(Store::OpenKey(zivKey, Store::FullAccess), "Stem Intensity").WriteString("1.5");
    EXPECT_TRUE(Calibrations().IsStemIntensityForFocusedDiffractionSpotAvailable(settings));
    EXPECT_EQ("No Stem intensity available in ZIV mode.",
              TextOf<CalibrationNotAvailableException>([&] { Calibrations().GetStemIntensityForFocusedDiffractionSpot(settings); }));
    EXPECT_EQ("Setting stem intensity is not supported for ZIV mode.",
              TextOf([&] { Calibrations().SetStemIntensityForFocusedDiffractionSpot(settings, 2); }));
    settings.ColumnOperatingMode = ColumnOperatingMode::STEM;
    EXPECT_EQ("No stem intensity available for the current ZIV microscope settings.",
              TextOf<CalibrationNotAvailableException>([&] { Calibrations().GetStemIntensityForFocusedDiffractionSpot(settings); }));
    // The intensity is stored with six decimals, so 0.000012345 becomes "0.000012" and the later
    // digits are gone. The value read back is the shortened one.
    Calibrations().SetStemIntensityForFocusedDiffractionSpot(settings, 0.000012345);
    EXPECT_EQ("0.000012", Stored(Store::FullPath("200\\STEM\\HM\\Microprobe\\StemIntensityForFocusedDiffractionSpot"), "Stem Intensity"));
    EXPECT_EQ(0.000012, Calibrations().GetStemIntensityForFocusedDiffractionSpot(settings));
}

// ---- the store ------------------------------------------------------------------------------

TEST(CalibrationStorePaths, KeyPathsFollowTheSettings)
{
    // The two calibration keys are full paths; the STEM-intensity path is below the root.
    const std::string root = "SOFTWARE\\Wow6432Node\\Qyr\\Strongbin\\UserData\\tem\\System\\Calibrations\\";
    MicroscopeSettings s;
    struct Case {
        double volts;
        ColumnOperatingMode column;
        ObjectiveMode objective;
        ProbeMode probe;
        std::string stem, focus;
    };
    // The two paths treat the modes differently. The intensity path calls Lorentz "Zoom" and
    // leaves out the probe mode there, but names it for LM; the focus path names the probe mode
    // for HM alone. An unnamed mode becomes "?" and does not throw. Kilovolts are rounded: 80400 V
    // gives 80 and 299999.6 V gives 300.
    const Case cases[] = {
        {200000, ColumnOperatingMode::STEM, ObjectiveMode::HM, ProbeMode::Nanoprobe, "200\\STEM\\HM\\Nanoprobe\\StemIntensityForFocusedDiffractionSpot",
         "200\\STEM\\HM\\Nanoprobe\\Focus-Stigmator"},
        {300000, ColumnOperatingMode::STEM, ObjectiveMode::Lorentz, ProbeMode::Nanoprobe, "300\\STEM\\Zoom\\StemIntensityForFocusedDiffractionSpot",
         "300\\STEM\\Lorentz\\Focus-Stigmator"},
        {300000, ColumnOperatingMode::ZIV, ObjectiveMode::LM, ProbeMode::Nanoprobe, "300\\ZIV\\LM\\Nanoprobe\\StemIntensityForFocusedDiffractionSpot",
         "300\\ZIV\\LM\\Focus-Stigmator"},
        {300000, ColumnOperatingMode::ZIV, ObjectiveMode::HM, ProbeMode::Nanoprobe, "300\\ZIV\\HM\\Nanoprobe\\StemIntensityForFocusedDiffractionSpot",
         "300\\ZIV\\HM\\Nanoprobe\\Focus-Stigmator"},
        {300000, static_cast<ColumnOperatingMode>(2), ObjectiveMode::HM, static_cast<ProbeMode>(5),
         "300\\?\\HM\\?\\StemIntensityForFocusedDiffractionSpot", "300\\?\\HM\\?\\Focus-Stigmator"},
        {80400, ColumnOperatingMode::ZIV, ObjectiveMode::LM, ProbeMode::Microprobe, "80\\ZIV\\LM\\Microprobe\\StemIntensityForFocusedDiffractionSpot",
         "80\\ZIV\\LM\\Focus-Stigmator"},
        {299999.6, ColumnOperatingMode::ZIV, ObjectiveMode::LM, ProbeMode::Microprobe,
         "300\\ZIV\\LM\\Microprobe\\StemIntensityForFocusedDiffractionSpot", "300\\ZIV\\LM\\Focus-Stigmator"},
    };
    for (const auto& c : cases) {
        s.HighVoltage = c.volts;
        s.ColumnOperatingMode = c.column;
        s.ObjectiveMode = c.objective;
        s.ProbeMode = c.probe;
        EXPECT_EQ(c.stem, *Store::StemIntensityPath(s));
        EXPECT_EQ(root + c.focus, *Store::GetFocusStigmatorCalibrationKeyPath(s));
    }
    // The three-fold path depends on the rounded voltage and not on the modes still set from the
    // last case, so all modes at one voltage share a single record.
    s.HighVoltage = 80400;
    EXPECT_EQ(root + "80\\ThreeFoldAstigmatism", *Store::GetThreeFoldAstigmatismCalibrationKeyPath(s));
    EXPECT_EQ(root + "Alpha", Store::FullPath("Alpha"));
}

// Adds nothing to its base; the separate name groups the tests of the stored texts.
class StoreFixture : public CalibrationsFixture {};

TEST_F(StoreFixture, EachWriterHasItsNumberText)
{
    // The number format belongs to the writer and is part of what is stored. The entrance position
    // has six fixed decimals, so 0.000012345 shrinks to "0.000012". The aperture values have up to
    // 15 significant digits and an exponent without padding, as in "1.2345e-5" and "2e20". Giving
    // all writers one format would change the texts that other readers of these keys find.
    Calibrations().SetEnergyFilterEntrancePosition({0.000012345, 0.5});
    Calibrations().SetObjectiveApertureCalibrationValuesTem({0.000012345, 1.0 / 3});
    Calibrations().SetObjectiveApertureCalibrationValuesEftem({2e20, -3.5e-05});
    Calibrations().SetObjectiveApertureRotationMatrix({0.000012345, 2, 3, 4});
    EXPECT_EQ("0.000012", Stored(Store::FullPath("EF-EntrancePosition"), "x"));
    EXPECT_EQ("0.500000", Stored(Store::FullPath("EF-EntrancePosition"), "y"));
    EXPECT_EQ("1.2345e-5", Stored(Store::FullPath("ObjectiveAperture\\ZIV"), "x"));
    EXPECT_EQ("0.333333333333333", Stored(Store::FullPath("ObjectiveAperture\\ZIV"), "y"));
    EXPECT_EQ("2e20", Stored(Store::FullPath("ObjectiveAperture\\EFTEM"), "x"));
    EXPECT_EQ("-3.5e-5", Stored(Store::FullPath("ObjectiveAperture\\EFTEM"), "y"));
    EXPECT_EQ("1.2345e-5", Stored(Store::FullPath("ObjectiveAperture"), "xx"));
    EXPECT_EQ("2", Stored(Store::FullPath("ObjectiveAperture"), "yx"));
    // The aperture text keeps every digit of 0.000012345 and reads back exactly, while the
    // entrance position on the next line returns what its six decimals left over.
    EXPECT_EQ((Matrix2x2{0.000012345, 2, 3, 4}), Calibrations().GetObjectiveApertureRotationMatrix());
    EXPECT_EQ((Vector2<double>{0.000012, 0.5}), Calibrations().GetEnergyFilterEntrancePosition());

    auto settings = Present();
    settings.HighVoltage = 300000;
    FocusStigmatorCalibrationResult focus;
    // Four different values, two of them small and one very large, show both the element order and
    // the exponent form: the second one lands in yx and 3e20 in xy.
    focus.CalibratedBeamTilt = {0.000012345, 1.2e-5, 3e20, 0.25};
    focus.RefAstigmatismToCoils = {1, 2, 3, 4};
    focus.RefShiftToDefocus = 0.000012345;
    focus.IsCalibrated = true;
    focus.Source = Regular;
    focus.AlgorithmVersion = 2;
    Base::FocusStigmatorCalibration(settings).SetFocusStigmatorCalibration(focus);
    const std::string focusKey = Store::FullPath("300\\ZIV\\HM\\Microprobe\\Focus-Stigmator");
    EXPECT_EQ("1.2345e-5", Stored(focusKey, "CalibratedBeamTilt.xx"));
    EXPECT_EQ("1.2e-5", Stored(focusKey, "CalibratedBeamTilt.yx"));
    EXPECT_EQ("3e20", Stored(focusKey, "CalibratedBeamTilt.xy"));
    EXPECT_EQ("0.25", Stored(focusKey, "CalibratedBeamTilt.yy"));
    EXPECT_EQ("1.2345e-5", Stored(focusKey, "RefShiftToDefocus"));
    EXPECT_EQ("Regular", Stored(focusKey, "Source"));
    EXPECT_EQ(Stored(focusKey, "Date"), Stored(focusKey, "CalibrationDate"));
    const auto back = Base::FocusStigmatorCalibration(settings).GetFocusStigmatorCalibration();
    EXPECT_EQ(focus.CalibratedBeamTilt, back.CalibratedBeamTilt);
    EXPECT_EQ(2, back.AlgorithmVersion);

    const std::string threeFoldKey = Store::FullPath("300\\ThreeFoldAstigmatism");
    Base::ThreeFoldAstigmatismCalibration threeFold(settings);
    EXPECT_EQ("No calibration data available.", TextOf<CalibrationNotAvailableException>([&] { threeFold.GetRefCoilsToAstigmatism(); }));
    EXPECT_FALSE(Store::KeyExists(threeFoldKey));   // a read does not create it
    // The three-fold writer uses the general form with six significant digits and a padded
    // exponent: 0.123456789 is shortened to "0.123457" and 1.5e-07 keeps its leading zero. Its
    // matrices lose precision that the focus record would keep.
    threeFold.SetRefCoilsToAstigmatism({1.5e-07, 0.123456789, 1, 2});
    EXPECT_EQ("1.5e-07", Stored(threeFoldKey, "RefCoilsToAstigmatism.xx"));
    EXPECT_EQ("0.123457", Stored(threeFoldKey, "RefCoilsToAstigmatism.yx"));
}

TEST_F(StoreFixture, TheDatesOfOneWriteComeFromOneReadingOfTheClock)
{
    // The dates are written in local time, so the zone is fixed before anything is stored; tzset
    // makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    Qyr::Clock::ScopedSimulatedTime simulated;
    Qyr::Clock::SetSystemTime(std::chrono::system_clock::time_point(std::chrono::seconds(1710507600)));   // 2024-03-15 13:00:00 UTC
    auto settings = Present();
    FocusStigmatorCalibrationResult focus;
    focus.IsCalibrated = true;
    focus.Source = Regular;
    Base::FocusStigmatorCalibration(settings).SetFocusStigmatorCalibration(focus);
    const std::string key = *Store::GetFocusStigmatorCalibrationKeyPath(settings);
    // The hour is in 24-hour form and still carries the PM mark. The text is expected exactly so,
    // since it is what stands in the registry.
    EXPECT_EQ("03/15/24 13:00:00 PM", Stored(key, "Date"));
    EXPECT_EQ(Stored(key, "Date"), Stored(key, "CalibrationDate"));
    // The timestamp counts days from 30 December 1899, with the time as a fraction: 45366 is 15
    // March 2024 and 13/24 is 0.541666..., written with 15 significant digits.
    EXPECT_EQ("45366.5416666667", Stored(key, "Timestamp"));
}

TEST_F(StoreFixture, LegacyKeysReadWithTheirDefaults)
{
    // A camera key without the newer fields: empty name, External, 0 and one warning.
    const std::string camera = Store::FullPath("Alpha Camera");
    {
        // The inner braces end the key's lifetime before the reader opens the same path. The
        // record is built value by value because the present writer would add the newer fields.
        const RegistryKey key = Store::CreateKey(camera);
        RegistryValue(key, "Magnification").WriteString("no number");
        RegistryValue(key, "Rotation").WriteString("0.5");
        RegistryValue(key, "Center.x").WriteString("1");
        RegistryValue(key, "Center.y").WriteString("2");
        RegistryValue(key, "Calibrated").WriteString("TRUE");
    }
    auto result = Calibrations().GetCameraToCameraCalibration(L"Alpha Camera");
    EXPECT_EQ(0.0, result.PositionFactor);
    // "TRUE" in capitals counts as true. Together with the default source this gives calibrated
    // and External, a pair the setter refuses, so code that reads records must not rely on the
    // setter's rule.
    EXPECT_TRUE(result.IsCalibrated);
    EXPECT_EQ("", result.ReferenceCameraName);
    EXPECT_EQ(External, result.Source);
    const auto messages = LogMessages();
    EXPECT_EQ(1, std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
                  return m.find("New camera to camera fields not available in registry.") != std::string::npos;
              }));
    // Just the word is understood: "1" reads as false and raises no error.
    RegistryValue(Store::OpenKey(camera, Store::FullAccess), "Calibrated").WriteString("1");
    EXPECT_FALSE(Calibrations().GetCameraToCameraCalibration(L"Alpha Camera").IsCalibrated);

    // Strict readers refuse what lenient ones read as zero.
    {
        const RegistryKey key = Store::CreateKey(Store::FullPath("EF-EntrancePosition"));
        RegistryValue(key, "x").WriteString("no number");
        RegistryValue(key, "y").WriteString("1");
    }
    // The text comes without the prefix "(other exception) ", so the failed conversion reaches the
    // caller as a KelvoException. A camera record with the same kind of text reads as 0.
    EXPECT_EQ("invalid stod argument", TextOf([&] { Calibrations().GetEnergyFilterEntrancePosition(); }));

    // A focus/stigmator key without "Calibrated", "Source" and "Algorithm version".
    auto settings = Present();
    const std::string focus = *Store::GetFocusStigmatorCalibrationKeyPath(settings);
    {
        // The numbers of the record are complete and its three newer fields are missing. The
        // reader takes the presence of the numbers as proof of a calibration and answers true,
        // with External and version 0 as the other defaults, and logs what it assumed.
        const RegistryKey key = Store::CreateKey(focus);
        Store::WriteMatrix2x2ToRegistry(key, "CalibratedBeamTilt", {1, 2, 3, 4}, Store::NumberForm::Calibration);
        Store::WriteMatrix2x2ToRegistry(key, "RefAstigmatismToCoils", {5, 6, 7, 8}, Store::NumberForm::Calibration);
        RegistryValue(key, "RefShiftToDefocus").WriteString("0.5");
    }
    const auto stored = Base::FocusStigmatorCalibration(settings).GetFocusStigmatorCalibration();
    EXPECT_TRUE(stored.IsCalibrated);
    EXPECT_EQ(External, stored.Source);
    EXPECT_EQ(0, stored.AlgorithmVersion);
    EXPECT_TRUE(LogContains("Error in reading isCalibrated field from registry. Setting it to true as focus stigmator calibration entries "
                            "are available."));
    EXPECT_TRUE(LogContains("Caught the following exception to support backward compatibility: "));
}

TEST_F(StoreFixture, AReadDuringAStoreSeesTheOldOrTheNewRecord)
{
    auto settings = Present();
    Base::FocusStigmatorCalibration calibration(settings);
    // Puts one number into every numeric field, so a record pieced together from two writes gives
    // itself away by unequal values. Small whole numbers pass through the text form unchanged.
    auto record = [](double value) {
        FocusStigmatorCalibrationResult result;
        result.CalibratedBeamTilt = {value, value, value, value};
        result.RefAstigmatismToCoils = {value, value, value, value};
        result.RefShiftToDefocus = value;
        result.IsCalibrated = true;
        result.Source = Regular;
        return result;
    };
    // The first record is stored before the writer starts, so the reader finds a complete one from
    // its first pass.
    calibration.SetFocusStigmatorCalibration(record(1));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 2; i < 40; ++i)
            calibration.SetFocusStigmatorCalibration(record(i));
        done = true;
    });
    int mixed = 0;
    while (!done) {
        const auto read = calibration.GetFocusStigmatorCalibration();
        // One element serves as the reference for the rest. A tilt matrix of 4 next to a shift of
        // 5 would mean that the read fell between two parts of a write, and counts as mixed.
        const double v = read.CalibratedBeamTilt.xx;
        mixed += !(read.CalibratedBeamTilt == Matrix2x2{v, v, v, v} && read.RefAstigmatismToCoils == Matrix2x2{v, v, v, v} &&
                   read.RefShiftToDefocus == v);
    }
    // The thread uses the local `calibration` and `done` by reference, so it has to end before
    // they go out of scope; a std::thread that is still joinable would also terminate the program
    // when destroyed.
    writer.join();
    EXPECT_EQ(0, mixed);
}

// ---- exceptions -----------------------------------------------------------------------------

TEST_F(CalibrationsFixture, BothExceptionClassesReachCallersWithTypeAndText)
{
    auto context = Calibrations().CreateCurrentContext(L"Alpha Camera");
    try {
        context->ThreeFoldAstigmatismToObjectiveStigmatorOffset(1, 1);
        // Reached just when the call returns normally, which would otherwise pass unnoticed
        // because the checks stand in the handler. An exception of another class is not caught
        // here and fails the test as well.
        ADD_FAILURE();
    } catch (const CalibrationNotAvailableException& error) {
        EXPECT_STREQ("Three-fold astigmatism calibration not performed", error.what());
        EXPECT_EQ(2000, error.ErrorCode());
    }
    try {
        Calibrations().GetCameraPositionFactor(L"Nobody");
        ADD_FAILURE();
    } catch (const CalibrationNotAvailableException& error) {
        EXPECT_STREQ("No position factor information available for: Nobody", error.what());
    }
    const KelvoNotSupportedByServerVersion version("Not Supported in this version");
    EXPECT_STREQ("Not Supported in this version", version.what());
    try {
        // RunFacade logs the failure under the given name and lets the exception go on with its
        // own class and text. The handler for the derived class shows that it is not turned into a
        // more general one on the way.
        Base::RunFacade(L"Qyr::Tem::Kelvo::Base::Calibrations::Probe", []() -> int { throw KelvoNotSupportedByServerVersion("Not Supported in this version"); });
    } catch (const KelvoNotSupportedByServerVersion& error) {
        EXPECT_STREQ("Not Supported in this version", error.what());
    }
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::Calibrations::Probe throws "));
}

} // namespace CalibrationsTests
