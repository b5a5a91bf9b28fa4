// Velloran's pattern objects on the simulated server: kept values, the raster's own line settings,
// the spot factory, and the controls on them.
#include "InstrumentServer/InstrumentServer.h"
#include "ServerTestSupport.h"
#include "Velloran/Velloran.h"

#include <atlbase.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace Server = Qyr::InstrumentServer;
using ATL::CComPtr;
using QyrComTypesLib::IPoint2DFloat;
using QyrComTypesLib::IRectangleFloat;
using QyrComTypesLib::ISize2DInt;

namespace {

class VelloranObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
    }
    void TearDown() override
    {
        Server::Reset();
        CoUninitialize();
    }
    template <typename I>
    static CComPtr<I> Create(const CLSID& clsid)
    {
        CComPtr<I> object;
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, 23, __uuidof(I), reinterpret_cast<void**>(&object)));
        return object;
    }
};

} // namespace

TEST_F(VelloranObjects, PatternsKeepWhatIsSetAndHandOutCopiesOfTheirValueObjects)
{
    auto raster = Create<::Velloran::IRasterScan>(::Velloran::CLSID_RasterScan);
    ASSERT_TRUE(raster);
    auto size = Create<ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(640);
    size->put_Height(480);
    ASSERT_EQ(S_OK, raster->put_Size(size));
    size->put_Width(1);   // the raster took the values, not the object
    CComPtr<ISize2DInt> read;
    ASSERT_EQ(S_OK, raster->get_Size(&read));
    LONG width = 0, height = 0;
    read->get_Width(&width);
    read->get_Height(&height);
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
    EXPECT_NE(size.p, read.p);
    EXPECT_EQ(E_POINTER, raster->put_ScanArea(nullptr));

    // The line settings are the raster's own: what is set on them is the raster's; setting another
    // object's settings copies their values.
    CComPtr<::Velloran::ILineSettings> lines, again;
    raster->get_LineSettings(&lines);
    lines->put_ScanType(Motifset::ScanType_Serpentine);
    raster->get_LineSettings(&again);
    Motifset::ScanType type{};
    again->get_ScanType(&type);
    EXPECT_EQ(Motifset::ScanType_Serpentine, type);
    auto other = Create<::Velloran::IRasterScan>(::Velloran::CLSID_RasterScan);
    ASSERT_EQ(S_OK, other->put_LineSettings(lines));
    CComPtr<::Velloran::ILineSettings> copied;
    other->get_LineSettings(&copied);
    copied->get_ScanType(&type);
    EXPECT_EQ(Motifset::ScanType_Serpentine, type);

    // Every pattern answers its common base, and a dropped interface is no longer answered.
    CComPtr<::Velloran::IPattern> pattern;
    EXPECT_EQ(S_OK, raster->QueryInterface(__uuidof(::Velloran::IPattern), reinterpret_cast<void**>(&pattern)));
    CComPtr<::Velloran::IEelsRaster> notEels;
    EXPECT_EQ(E_NOINTERFACE, raster->QueryInterface(__uuidof(::Velloran::IEelsRaster), reinterpret_cast<void**>(&notEels)));

    // The spot factory reads the point and makes a spot holding it.
    auto factory = Create<::Velloran::ISpotFactory>(::Velloran::CLSID_SpotFactory);
    auto point = Create<IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
    point->put_X(0.25);
    point->put_Y(0.75);
    CComPtr<::Velloran::IPatternSpot> spot;
    ASSERT_EQ(S_OK, factory->CreateSpot(point, 3e-6, &spot));
    double dwell = 0;
    spot->get_DwellTime(&dwell);
    EXPECT_EQ(3e-6, dwell);
    CComPtr<IPoint2DFloat> position;
    spot->get_Position(&position);
    double x = 0, y = 0;
    position->get_X(&x);
    position->get_Y(&y);
    EXPECT_EQ(0.25, x);
    EXPECT_EQ(0.75, y);
    CComPtr<::Velloran::IPatternSpot> none;
    EXPECT_EQ(E_POINTER, factory->CreateSpot(nullptr, 1, &none));
    EXPECT_EQ(nullptr, none.p);
}

// A point, rectangle or dwell time that is not a finite number is refused with the server's error:
// no spot is made and the pattern keeps its scan area.
TEST_F(VelloranObjects, NonFiniteCoordinatesAndDwellTimesAreRefused)
{
    auto factory = Create<::Velloran::ISpotFactory>(::Velloran::CLSID_SpotFactory);
    auto raster = Create<::Velloran::IRasterScan>(::Velloran::CLSID_RasterScan);
    ASSERT_TRUE(factory && raster);
    auto area = Create<IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
    area->put_Left(0.1);
    area->put_Top(0.2);
    area->put_Right(0.7);
    area->put_Bottom(0.9);
    ASSERT_EQ(S_OK, raster->put_ScanArea(area));
    const auto readArea = [&] {
        CComPtr<IRectangleFloat> read;
        std::array<double, 4> v{};
        raster->get_ScanArea(&read);
        read->get_Left(&v[0]);
        read->get_Top(&v[1]);
        read->get_Right(&v[2]);
        read->get_Bottom(&v[3]);
        return v;
    };
    for (const double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(value);
        for (int field = 0; field < 3; ++field) {   // the point's X, its Y, the dwell time
            auto point = Create<IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
            point->put_X(field == 0 ? value : 0.5);
            point->put_Y(field == 1 ? value : 0.5);
            CComPtr<::Velloran::IPatternSpot> spot;
            EXPECT_EQ(E_INVALIDARG, factory->CreateSpot(point, field == 2 ? value : 1e-6, &spot)) << field;
            EXPECT_EQ(nullptr, spot.p);
            EXPECT_TRUE(ServerTestSupport::RefusedAsNotFinite()) << ServerTestSupport::Narrow(ServerTestSupport::ErrorText());
        }
        auto bad = Create<IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
        bad->put_Left(0);
        bad->put_Top(0);
        bad->put_Right(value);
        bad->put_Bottom(1);
        EXPECT_EQ(E_INVALIDARG, raster->put_ScanArea(bad));
        EXPECT_TRUE(ServerTestSupport::RefusedAsNotFinite());
        EXPECT_EQ(readArea(), (std::array<double, 4>{0.1, 0.2, 0.7, 0.9}));
    }
}

TEST_F(VelloranObjects, ControlsReachThePatternObjects)
{
    const IID eelsIid = __uuidof(::Velloran::IEelsRaster);
    auto eels = Create<::Velloran::IEelsRaster>(::Velloran::CLSID_EelsRaster);
    // A chosen success code comes back as it is, and the call still does its work.
    Server::SucceedWith({"EelsRaster", eelsIid, 2}, S_FALSE);
    EXPECT_EQ(S_FALSE, eels->put_Flag(1));
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(S_OK, eels->get_Flag(&flag));
    EXPECT_EQ(1, flag) << "kept raw";
    EXPECT_THROW(Server::SucceedWith({"EelsRaster", eelsIid, 2}, E_FAIL), std::invalid_argument);

    Server::HandOutNull({"EelsRaster", eelsIid, 7});
    CComPtr<IRectangleFloat> area;
    EXPECT_EQ(S_OK, eels->get_ScanArea(&area));
    EXPECT_EQ(nullptr, area.p);

    Server::FailMethod({"EelsRaster", eelsIid, 9}, E_ACCESSDENIED, L"Dwell time locked", L"Velloran");
    double dwell = 0;
    EXPECT_EQ(E_ACCESSDENIED, eels->get_DwellTime(&dwell));
    EXPECT_EQ(S_OK, eels->get_DwellTime(&dwell)) << "once";

    Server::DropInterface("EelsRaster", __uuidof(::Velloran::IPattern));
    CComPtr<::Velloran::IPattern> pattern;
    EXPECT_EQ(E_NOINTERFACE, eels->QueryInterface(__uuidof(::Velloran::IPattern), reinterpret_cast<void**>(&pattern)));

    bool found = false;
    for (const auto& object : Server::LiveObjects())
        found |= object.kind == "EelsRaster" && object.references == 1;
    EXPECT_TRUE(found);
}
