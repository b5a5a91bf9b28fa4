// Magnifications and camera lengths through the optics facade on the simulated server: the
// collections as snapshots, their index errors, the checked sub-mode, selecting a step, the
// full scan field-of-view range; the calibration server's mode types and the settings snapshot's
// text form.
#include "OpticsTestSupport.h"

#include "Base/CameraLength.h"
#include "Base/Instrument.h"
#include "Base/Magnification.h"
#include "Base/ModeType.h"
#include "Base/Optics.h"
#include "Kelvo/MicroscopeSettings.h"

#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskMagnifications.h>

#include <functional>

namespace MagnificationTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace OpticsServer = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Types::Vector2;

std::string TextOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const KelvoException& error) {
        return error.what();
    }
    return "(no exception)";
}

class MagnificationFixture : public OrreryTest::OpticsFixture {
protected:
    IColumn& Column() { return m_instrument->GetColumn(); }
    // The column's server optics wrapped in a facade that records into m_latency.
    std::shared_ptr<Base::Optics> MakeOptics()
    {
        return std::make_shared<Base::Optics>(ServerOpticsObject().p, m_instrument.get(), m_latency);
    }
    static ATL::CComPtr<IUnknown> ServerOpticsObject()
    {
        return MultiThreadedApartment::GetInstance()->Invoke([] {
            namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
            ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
            Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                                __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
            ATL::CComPtr<IUnknown> instrument, column, optics;
            Qyr::ThrowIfFailed(connection->Connect());
            Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
            Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetColumn(&column));
            Qyr::ThrowIfFailed(Base::RequireAs<OpticsServer::IColumnAccess>(column)->GetOptics(&optics));
            return optics;
        });
    }

    void SetUp() override
    {
        OrreryTest::OpticsFixture::SetUp();
        m_instrument = Base::Instrument::GetInstance();
    }

    std::shared_ptr<Base::Instrument> m_instrument;
};

TEST_F(MagnificationFixture, ACollectionIsASnapshotOfItsModesTable)
{
    Server::Set("Optics.Magnifications.HM", std::vector<double>{1000, 2000, 4000});
    auto& optics = Column().GetOptics();
    auto magnifications = optics.GetMagnifications(Column().GetMode());
    ASSERT_EQ(magnifications->Count(), 3u);
    std::vector<double> nominal;
    for (auto it = magnifications->begin(); it != magnifications->end(); ++it)
        nominal.push_back((*it)->GetNominalMagnification());
    EXPECT_EQ(nominal, (std::vector<double>{1000, 2000, 4000}));
    EXPECT_EQ((*magnifications)[1], (*magnifications)[1]) << "one object per entry";
    EXPECT_EQ((*magnifications)[1]->GetDisplayValue(), 2500);
    EXPECT_EQ((*magnifications)[1]->GetCalibratedMagnification(), 1940);
    EXPECT_DOUBLE_EQ((*magnifications)[1]->GetImageRotation(), -0.15);

    // The server's table changes; the collection keeps its entries.
    Server::Set("Optics.Magnifications.HM", std::vector<double>{1000, 2000, 4000, 8000});
    EXPECT_EQ(magnifications->Count(), 3u);
    EXPECT_EQ(optics.GetMagnifications(Column().GetMode())->Count(), 4u);
    EXPECT_EQ(TextOf([&] { (void)(*magnifications)[3]; }), "invalid vector<T> subscript");

    // An empty table gives an empty collection.
    Server::Set("Optics.CameraLengths.HM", std::vector<double>{});
    auto cameraLengths = optics.GetCameraLengths(Column().GetMode());
    EXPECT_EQ(cameraLengths->Count(), 0u);
    EXPECT_TRUE(cameraLengths->begin() == cameraLengths->end());
    EXPECT_EQ(TextOf([&] { (void)(*cameraLengths)[0]; }), "invalid vector<T> subscript");
}

TEST_F(MagnificationFixture, TheStepsReadTheServerOnEveryCallAndCheckTheSubMode)
{
    auto& optics = Column().GetOptics();
    auto magnification = optics.GetMagnification();
    EXPECT_NE(magnification, optics.GetMagnification()) << "a new object per call";
    struct Row {
        std::int32_t calibrated;
        bool expected;
    };
    for (const Row row : {Row{-1, true}, Row{1, true}, Row{0, false}}) {
        Server::Set("Optics.MagnificationsCalibrated", row.calibrated);
        EXPECT_EQ(magnification->IsCalibrated(), row.expected) << row.calibrated;
    }
    Server::Set("Optics.MagnificationSubModes.HM", std::vector<double>(11, 3.0));
    EXPECT_EQ(magnification->GetMagnificationSubMode(), MagnificationSubMode::SubMode3);
    Server::Set("Optics.MagnificationSubModes.HM", std::vector<double>(11, 4.0));
    const std::string text = TextOf([&] { magnification->GetMagnificationSubMode(); });
    EXPECT_NE(text.find("bad_enum_cast: enum_cast<"), std::string::npos) << text;
    EXPECT_NE(text.find("(4))"), std::string::npos) << text;

    auto cameraLength = optics.GetCameraLength();
    Server::Set("Optics.CameraLengthsCalibrated", std::int32_t{-1});
    EXPECT_TRUE(cameraLength->IsCalibrated());
    EXPECT_DOUBLE_EQ(cameraLength->GetDisplayValue(), 1.25 * cameraLength->GetNominalCameraLength());
    EXPECT_DOUBLE_EQ(cameraLength->GetDiffractionPatternRotation(), 0.05);   // the present step, index 5

    // A step over an object without the interface: "Not Supported" for every read.
    Base::Magnification foreign(OrreryTest::Adopt(Server::NewOpticsAlignments()).p);
    EXPECT_EQ(TextOf([&] { foreign.GetDisplayValue(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { foreign.IsCalibrated(); }), "Not Supported");
}

TEST_F(MagnificationFixture, SteppingThroughThePresentModesCollectionsReadsBackAndRecords)
{
    auto optics = MakeOptics();
    auto mode = Column().GetMode();
    auto magnifications = optics->GetMagnifications(mode);
    auto cameraLengths = optics->GetCameraLengths(mode);
    const std::size_t steps[] = {0, 2, magnifications->Count() - 1};
    for (const std::size_t i : steps) {
        SCOPED_TRACE(i);
        optics->SetMagnification((*magnifications)[i]);
        EXPECT_EQ(optics->GetMagnification()->GetNominalMagnification(), (*magnifications)[i]->GetNominalMagnification());
        optics->SetCameraLength((*cameraLengths)[i]);
        EXPECT_EQ(optics->GetCameraLength()->GetNominalCameraLength(), (*cameraLengths)[i]->GetNominalCameraLength());
        EXPECT_EQ(m_latency->TakeKeys().size(), 2u) << "one record each";
    }

    // A step of another mode's table: the server refuses it.
    Server::Set("ColumnMode.ObjectiveMode", std::int32_t{0});
    EXPECT_THROW(optics->SetMagnification((*magnifications)[0]), KelvoException);
}

TEST_F(MagnificationFixture, ForeignStepsAndColumnModesAreRefusedBeforeAnyServerCall)
{
    class ForeignMagnification final : public IMagnification {
        double GetDisplayValue() override { return 1; }
        double GetNominalMagnification() override { return 1; }
        double GetCalibratedMagnification() override { return 1; }
        bool IsCalibrated() override { return false; }
        MagnificationSubMode GetMagnificationSubMode() override { return MagnificationSubMode::SubMode0; }
        double GetImageRotation() override { return 0; }
    };
    class ForeignCameraLength final : public ICameraLength {
        double GetDisplayValue() override { return 1; }
        double GetNominalCameraLength() override { return 1; }
        double GetCalibratedCameraLength() override { return 1; }
        bool IsCalibrated() override { return false; }
        double GetDiffractionPatternRotation() override { return 0; }
    };
    using ForeignMode = OrreryTest::ForeignColumnMode;
    auto optics = MakeOptics();
    const auto calls = MethodCalls("Optics", [&] {
        for (const std::shared_ptr<IMagnification>& step : {std::shared_ptr<IMagnification>(std::make_shared<ForeignMagnification>()),
                                                             std::shared_ptr<IMagnification>()})
            EXPECT_EQ(TextOf([&] { optics->SetMagnification(step); }),
                      "Wrong use of Magnification, only use Magnification derived from IMagnification");
        for (const std::shared_ptr<ICameraLength>& step : {std::shared_ptr<ICameraLength>(std::make_shared<ForeignCameraLength>()),
                                                            std::shared_ptr<ICameraLength>()})
            EXPECT_EQ(TextOf([&] { optics->SetCameraLength(step); }),
                      "Wrong use of CameraLength, only use CameraLength derived from ICameraLength");
        const char* internal = "Internal error: pColumnMode parameter is not obtained from this object";
        EXPECT_EQ(TextOf([&] { optics->GetMagnifications(std::make_shared<ForeignMode>()); }), internal);
        EXPECT_EQ(TextOf([&] { optics->GetCameraLengths(nullptr); }), internal);
        EXPECT_EQ(TextOf([&] { optics->GetFullScanFieldOfViewRange(std::make_shared<ForeignMode>()); }), internal);
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(m_latency->TakeKeys().empty());

    // Without the operations revision the column mode is not looked at.
    Server::DropInterface("Optics", __uuidof(OpticsServer::IOpticsOperations));
    EXPECT_EQ(TextOf([&] { optics->GetMagnifications(std::make_shared<ForeignMode>()); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { optics->GetMagnification(); }), "Not Supported");
}

TEST_F(MagnificationFixture, TheFieldOfViewRangeGivesAMinimumBelowItsMaximumAlsoFromAServerFillingInPlace)
{
    auto optics = MakeOptics();
    for (const std::int32_t inPlace : {0, 1}) {
        SCOPED_TRACE(inPlace);
        Server::Set("Optics.FullScanFieldOfViewRangeInPlace", inPlace);
        const auto [minimum, maximum, available] = optics->GetFullScanFieldOfViewRange(Column().GetMode());
        EXPECT_TRUE(available);
        EXPECT_EQ(minimum, (Vector2<double>{5e-9, 5e-9}));
        EXPECT_EQ(maximum, (Vector2<double>{1e-4, 1e-4}));
    }
    Server::Set("Optics.FullScanFieldOfViewRange.HM", std::vector<double>{});
    EXPECT_FALSE(std::get<2>(optics->GetFullScanFieldOfViewRange(Column().GetMode())));
}

// ---- mode types ---------------------------------------------------------------------------

MicroscopeSettings Settings(std::int32_t column, std::int32_t projector, std::int32_t objective, std::int32_t probe)
{
    MicroscopeSettings settings;
    settings.ColumnOperatingMode = static_cast<ColumnOperatingMode>(column);
    settings.ProjectorMode = static_cast<ProjectorMode>(projector);
    settings.ObjectiveMode = static_cast<ObjectiveMode>(objective);
    settings.ProbeMode = static_cast<ProbeMode>(probe);
    return settings;
}

std::string ModeTypeOf(const MicroscopeSettings& settings)
{
    try {
        return std::to_string(Base::ModeType::GetTabulorType(settings));
    } catch (const KelvoException& error) {
        return error.what();
    }
}

TEST(ModeType, EveryCombinationGivesItsNumberOrTheTextOfTheFirstCheckThatFails)
{
    enum { ZIV = 0, STEM = 1, Imaging = 0, Diffraction = 1, LM = 0, HM = 1, Lorentz = 2, Micro = 0, Nano = 1 };
    struct Row {
        std::int32_t column, projector, objective, probe;
        const char* expected;
    };
    const Row rows[] = {
        {ZIV, Imaging, LM, Micro, "1"},
        {ZIV, Imaging, LM, 9, "1"},   // the probe mode is not consulted
        {ZIV, Imaging, HM, Micro, "2"},
        {ZIV, Imaging, HM, Nano, "3"},
        {ZIV, Imaging, Lorentz, Micro, "2"},
        {ZIV, Imaging, Lorentz, Nano, "3"},
        {ZIV, Diffraction, LM, 9, "4"},
        {ZIV, Diffraction, HM, Micro, "5"},
        {ZIV, Diffraction, HM, Nano, "6"},
        {ZIV, Diffraction, Lorentz, Micro, "2"},
        {ZIV, Diffraction, Lorentz, Nano, "3"},
        {STEM, Diffraction, LM, 9, "7"},
        {STEM, Diffraction, HM, Micro, "9"},
        {STEM, Diffraction, HM, Nano, "9"},
        // The order of the checks decides the text.
        {STEM, Imaging, Lorentz, Micro, "STEM requires projector mode Diffraction"},
        {STEM, Imaging, 5, Micro, "STEM requires projector mode Diffraction"},
        {STEM, Diffraction, Lorentz, 9, "Objective mode Lorentz not supported"},
        {STEM, Diffraction, 5, Micro, "Unknown objective mode"},
        {STEM, Diffraction, HM, 2, "Unknown probe mode"},
        {2, 7, 7, 7, "Unknown column operating mode"},
        {ZIV, 2, LM, Micro, "Unknown projector mode"},
        {ZIV, Imaging, 3, 9, "Unknown objective mode"},
        {ZIV, Imaging, HM, 2, "Unknown probe mode"},
        {ZIV, Diffraction, HM, 2, "Unknown probe mode"},
        {ZIV, Diffraction, Lorentz, 2, "Unknown probe mode"},
        {ZIV, Diffraction, 3, 9, "Unknown objective mode"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ModeTypeOf(Settings(row.column, row.projector, row.objective, row.probe)), row.expected)
            << row.column << ' ' << row.projector << ' ' << row.objective << ' ' << row.probe;
}

class FixedMagnification final : public IMagnification {
public:
    explicit FixedMagnification(bool fails) : m_fails(fails) {}
    double GetDisplayValue() override
    {
        if (m_fails)
            throw KelvoException("unreadable");
        return 2500;
    }
    double GetNominalMagnification() override { return 0; }
    double GetCalibratedMagnification() override { return 0; }
    bool IsCalibrated() override { return false; }
    MagnificationSubMode GetMagnificationSubMode() override { return MagnificationSubMode::SubMode0; }
    double GetImageRotation() override { return 0; }

private:
    bool m_fails;
};

TEST_F(MagnificationFixture, TheSnapshotsTextNamesTheModesAndWritesAQuestionMarkForWhatItCannotRead)
{
    MicroscopeSettings settings = Settings(0, 0, 1, 1);
    settings.CameraName = L"Cam A";
    settings.HighVoltage = 200000;
    settings.IlluminationMode = IlluminationMode::Parallel;
    settings.Magnification = std::make_shared<FixedMagnification>(false);
    EXPECT_EQ(ValueToString(settings),
              "{ CameraName = Cam A, HighVoltage = 200000, ColumnOperatingMode = ZIV, ObjectiveMode = HM, ProbeMode = Nanoprobe, "
              "EftemMode = Off, ProjectorMode = Imaging, IlluminationMode = Parallel, HolographyMode = Off, "
              "Magnification.DisplayValue = 2500 }");

    // No object, or one whose read fails: "?", and the mode type is computed all the same.
    for (const std::shared_ptr<IMagnification>& step :
         {std::shared_ptr<IMagnification>(), std::shared_ptr<IMagnification>(std::make_shared<FixedMagnification>(true))}) {
        settings.Magnification = step;
        EXPECT_NE(ValueToString(settings).find("Magnification.DisplayValue = ? }"), std::string::npos);
        EXPECT_EQ(Base::ModeType::GetTabulorType(settings), 3);
    }
    MicroscopeSettings diffraction = Settings(1, 1, 7, 7);
    diffraction.CameraLength = Column().GetOptics().GetCameraLength();
    const std::string text = ValueToString(diffraction);
    EXPECT_NE(text.find("ObjectiveMode = ?, ProbeMode = ?"), std::string::npos) << text;
    EXPECT_NE(text.find("ProjectorMode = Diffraction"), std::string::npos) << text;
    EXPECT_NE(text.find(", CameraLength.DisplayValue = 0.11375 }"), std::string::npos) << text;   // 0.091 x 1.25

    // The parameter record of each function on the path.
    EXPECT_EQ(Base::ModeType::GetTabulorType(Settings(0, 1, 1, 0)), 5);
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::ModeType::GetTabulorType(microscopeSettings={ CameraName = "));
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::ModeType::GetModeTypeForTemDiffraction(microscopeSettings="));
}

} // namespace MagnificationTests
