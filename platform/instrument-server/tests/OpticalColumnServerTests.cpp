// The simulated server's optical column as a COM client sees it: the optics object's state, the
// raw forms through the column's calibration, the lenses (C3 only with three condensers, the raw
// output's range), Cs and Cc following the high tension, and the column-mode object.
#include "InstrumentServer/InstrumentServer.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskOpticsLib/RaskColumnMode.h"
#include "RaskOpticsLib/RaskLenses.h"
#include "RaskOpticsLib/RaskNormalization.h"
#include "RaskOpticsLib/RaskOpticsLib.h"

#include <MetadataLib/ComTypes.h>
#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

namespace {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
namespace ColumnServer = Qyr::InstrumentServer;
using ATL::CComPtr;

template <typename I>
CComPtr<I> As(IUnknown* object)
{
    CComPtr<I> typed;
    if (object)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    return typed;
}

class OpticalColumnFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ColumnServer::Reset();
        ColumnServer::Install(m_folder / "Server");
        CComPtr<InstrumentLib::IInstrument4Connection> connection;
        ASSERT_EQ(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, CLSCTX_ALL, __uuidof(InstrumentLib::IInstrument4Connection),
                                   reinterpret_cast<void**>(&connection)),
                  S_OK);
        CComPtr<IUnknown> instrument, column;
        ASSERT_EQ(connection->Connect(), S_OK);
        ASSERT_EQ(connection->GetInstrument(&instrument), S_OK);
        ASSERT_EQ(As<InstrumentLib::IInstrument>(instrument)->GetColumn(&column), S_OK);
        m_column = As<Lib::IColumnAccess>(column);
        CComPtr<IUnknown> optics;
        ASSERT_EQ(m_column->GetOptics(&optics), S_OK);
        m_optics = As<Lib::IOpticsOperations>(optics);
        ASSERT_TRUE(m_optics);
    }
    void TearDown() override
    {
        m_optics.Release();
        m_column.Release();
        ColumnServer::DrainEvents();
        ColumnServer::Uninstall();
        ColumnServer::Reset();
        CoUninitialize();
    }
    static std::pair<double, double> Read(IUnknown* vector)
    {
        auto point = As<QyrComTypesLib::IPoint2DFloat>(vector);
        double x = 0, y = 0;
        point->get_X(&x);
        point->get_Y(&y);
        return {x, y};
    }
    static CComPtr<IUnknown> Point(double x, double y)
    {
        CComPtr<QyrComTypesLib::IPoint2DFloat> point;
        CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IPoint2DFloat),
                         reinterpret_cast<void**>(&point));
        point->put_X(x);
        point->put_Y(y);
        return CComPtr<IUnknown>(point.p);
    }
    CComPtr<IUnknown> Lens(Lib::enLensId id, HRESULT* result = nullptr)
    {
        CComPtr<IUnknown> lenses, lens;
        EXPECT_EQ(m_optics->GetLensCollection(&lenses), S_OK);
        const HRESULT hr = As<Lib::ILensCollection>(lenses)->GetLens(id, &lens);
        if (result)
            *result = hr;
        return lens;
    }
    static std::wstring ErrorText()
    {
        CComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, &info) != S_OK || !info)
            return {};
        BSTR text = nullptr;
        info->GetDescription(&text);
        std::wstring result = text ? text : L"";
        SysFreeString(text);
        return result;
    }

    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
    CComPtr<Lib::IColumnAccess> m_column;
    CComPtr<Lib::IOpticsOperations> m_optics;
};

} // namespace

TEST_F(OpticalColumnFixture, SettingOneFormOfTheBeamShiftChangesTheOther)
{
    ASSERT_EQ(m_optics->SetImageBeamShift(Point(1e-6, -1e-6)), S_OK);
    CComPtr<IUnknown> raw;
    ASSERT_EQ(m_optics->GetRawImageBeamShift(&raw), S_OK);
    const auto [rx, ry] = Read(raw);
    EXPECT_NEAR(rx, 1.0 - 0.05, 1e-9);
    EXPECT_NEAR(ry, -0.05 - 1.0, 1e-9);
    // Written back as it was read, the raw form leaves the calibrated one as it was.
    ASSERT_EQ(m_optics->SetRawImageBeamShift(raw), S_OK);
    CComPtr<IUnknown> shift;
    ASSERT_EQ(m_optics->GetImageBeamShift(&shift), S_OK);
    EXPECT_NEAR(Read(shift).first, 1e-6, 1e-15);
    EXPECT_NEAR(Read(shift).second, -1e-6, 1e-15);
    // A handed-out object is a copy: changing it changes nothing until it is assigned back.
    As<QyrComTypesLib::IPoint2DFloat>(shift)->put_X(5);
    CComPtr<IUnknown> again;
    ASSERT_EQ(m_optics->GetImageBeamShift(&again), S_OK);
    EXPECT_NEAR(Read(again).first, 1e-6, 1e-15);
    EXPECT_EQ(m_optics->SetImageBeamTilt(nullptr), E_INVALIDARG);
}

TEST_F(OpticalColumnFixture, NumbersOutsideTheirRangeAreRefused)
{
    EXPECT_EQ(m_optics->SetSpotSizeIndex(0), E_INVALIDARG);
    EXPECT_EQ(m_optics->SetSpotSizeIndex(12), E_INVALIDARG);
    EXPECT_EQ(m_optics->SetSpotSizeIndex(11), S_OK);
    EXPECT_EQ(m_optics->SetIntensity(1.5), E_INVALIDARG);
    EXPECT_EQ(m_optics->SetIlluminatedAreaDiameter(0), E_INVALIDARG);
    double minimum = 0, maximum = 0;
    ASSERT_EQ(m_optics->GetMinimumIlluminatedAreaDiameterForParallelBeam(&minimum), S_OK);
    ASSERT_EQ(m_optics->GetMaximumIlluminatedAreaDiameterForParallelBeam(&maximum), S_OK);
    EXPECT_LT(minimum, maximum);
}

TEST_F(OpticalColumnFixture, TheLensesAnswerTheirOwnInterfacesAndTheRawRangeIsKept)
{
    EXPECT_TRUE(As<Lib::IC2Lens>(Lens(Lib::LensId_C2)));
    EXPECT_FALSE(As<Lib::IC3Lens>(Lens(Lib::LensId_C2)));
    EXPECT_TRUE(As<Lib::IC3Lens>(Lens(Lib::LensId_C3)));
    EXPECT_TRUE(As<Lib::IObjectiveLens>(Lens(Lib::LensId_Objective)));
    EXPECT_FALSE(As<Lib::IObjectiveLens>(Lens(Lib::LensId_P1)));

    auto alignments = As<Lib::ILensAlignments>(Lens(Lib::LensId_P1));
    EXPECT_EQ(alignments->SetRawOutputValue(1.01), E_INVALIDARG);
    EXPECT_NE(ErrorText().find(L"range"), std::wstring::npos);
    EXPECT_EQ(alignments->SetRawOutputValue(-1.0), S_OK);
    double raw = 0;
    EXPECT_EQ(alignments->GetRawOutputValue(&raw), S_OK);
    EXPECT_EQ(raw, -1.0);

    CComPtr<IUnknown> c2Alignments;
    ASSERT_EQ(As<Lib::IC2Lens>(Lens(Lib::LensId_C2))->GetAlignments(&c2Alignments), S_OK);
    EXPECT_EQ(As<Lib::IC2LensAlignments>(c2Alignments)->SetImageDistance(3.5), S_OK);
    EXPECT_EQ(ColumnServer::GetDouble("Lenses.C2.ImageDistance"), 3.5);

    ColumnServer::Set("Configuration.CondenserLensSystem", std::int32_t{1});
    HRESULT hr = S_OK;
    EXPECT_FALSE(Lens(Lib::LensId_C3, &hr));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(ErrorText(), L"This column has no C3 lens.");
}

TEST_F(OpticalColumnFixture, CsAndCcFollowTheHighTensionByTheColumnsOwnRule)
{
    CComPtr<IUnknown> properties;
    ASSERT_EQ(As<Lib::IObjectiveLens>(Lens(Lib::LensId_Objective))->GetLensProperties(&properties), S_OK);
    auto typed = As<Lib::IObjectiveLensProperties>(properties);
    const std::pair<double, double> rows[] = {{200000, 1.0}, {300000, 2.0}, {100000, 0.0}, {160000, 0.6}};
    for (const auto& [volts, steps] : rows) {
        SCOPED_TRACE(volts);
        ColumnServer::Set("Source.HighTension", volts);
        double cs = 0, cc = 0;
        ASSERT_EQ(typed->GetSphericalAberrationCoefficient(&cs), S_OK);
        ASSERT_EQ(typed->GetChromaticAberrationCoefficient(&cc), S_OK);
        // k = (U - 200 kV) / 100 kV = steps - 1
        EXPECT_DOUBLE_EQ(cc, 0.00146 * (1.0 + 0.25 * (steps - 1)));
        EXPECT_DOUBLE_EQ(cs, 0.00131 * (1.0 - 0.05 * (steps - 1)));
    }
}

TEST_F(OpticalColumnFixture, ColumnModeObjectsShareTheStateModel)
{
    CComPtr<IUnknown> control, first, second;
    ASSERT_EQ(m_column->GetControl(&control), S_OK);
    auto typed = As<Lib::IColumnControl>(control);
    ASSERT_EQ(typed->GetColumnMode(&first), S_OK);
    ASSERT_EQ(typed->GetColumnMode(&second), S_OK);
    ASSERT_EQ(As<Lib::IColumnMode>(first)->SetColumnOperatingMode(1), S_OK);
    Lib::enColumnOperatingMode mode{};
    ASSERT_EQ(As<Lib::IColumnMode>(second)->GetColumnOperatingMode(&mode), S_OK);
    EXPECT_EQ(mode, Lib::ColumnOperatingMode_Stem);
    std::int32_t objective = -1;
    ASSERT_EQ(As<Lib::IColumnMode>(second)->GetObjectiveMode(&objective), S_OK);
    EXPECT_EQ(objective, 1);
}

TEST_F(OpticalColumnFixture, NormalizationRecordsTheGroupsInOrderAndRefusesAWholeRequestWithAnUnknownGroup)
{
    CComPtr<IUnknown> control, object;
    ASSERT_EQ(m_column->GetControl(&control), S_OK);
    ASSERT_EQ(As<Lib::IColumnControl>(control)->GetNormalization(&object), S_OK);
    auto normalization = As<Lib::INormalization>(object);
    ASSERT_TRUE(normalization);
    auto request = [](std::initializer_list<std::int32_t> groups, VARTYPE vartype = VT_I4) {
        SAFEARRAY* array = SafeArrayCreateVector(vartype, 0, static_cast<ULONG>(groups.size()));
        LONG i = 0;
        for (std::int32_t group : groups) {
            SafeArrayPutElement(array, &i, &group);
            ++i;
        }
        return array;
    };
    SAFEARRAY* first = request({6, 0, 3});
    EXPECT_EQ(normalization->Normalize(first), S_OK);
    SafeArrayDestroy(first);
    SAFEARRAY* refused = request({1, 7});
    EXPECT_EQ(normalization->Normalize(refused), E_INVALIDARG);
    SafeArrayDestroy(refused);
    SAFEARRAY* wrongType = request({}, VT_R8);
    EXPECT_EQ(normalization->Normalize(wrongType), E_INVALIDARG);
    SafeArrayDestroy(wrongType);
    EXPECT_EQ(std::get<std::vector<double>>(ColumnServer::Get("Normalization.Executed")), (std::vector<double>{6, 0, 3}));

    VARIANT_BOOL automatic = 1;
    ASSERT_EQ(normalization->GetAutoNormalizeEnabled(&automatic), S_OK);
    EXPECT_EQ(automatic, VARIANT_FALSE);
    ASSERT_EQ(normalization->SetAutoNormalizeEnabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(normalization->GetAutoNormalizeEnabled(&automatic), S_OK);
    EXPECT_EQ(automatic, VARIANT_TRUE);
}
