// The simulated server's optical column as a COM client sees it: the optics object's state, the
// raw forms through the column's calibration, the lenses (C3 only with three condensers, the raw
// output's range), Cs and Cc following the high tension, and the column-mode object.
#include "RaskOpticsLib/RaskDeflectors.h"
#include "RaskGunLib/RaskGunLib.h"
#include "RaskOpticsLib/RaskFocus.h"
#include "RaskOpticsLib/RaskOpticsAlignments.h"
#include "RaskStageLib/RaskStageLib.h"
#include "RaskApertureMechanismLib/RaskApertureMechanismLib.h"
#include "InstrumentServer/InstrumentServer.h"
#include "ServerTestSupport.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskOpticsLib/RaskColumnMode.h"
#include "RaskOpticsLib/RaskLenses.h"
#include "RaskOpticsLib/RaskMagnifications.h"
#include "RaskOpticsLib/RaskNormalization.h"
#include "RaskOpticsLib/RaskOpticsLib.h"
#include "RaskOpticsLib/RaskStigmators.h"
#include "RaskGunLib/RaskGunService.h"

#include <MetadataLib/ComTypes.h>
#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
namespace ColumnServer = Qyr::InstrumentServer;
using ATL::CComPtr;
using ServerTestSupport::ErrorText;

template <typename I>
CComPtr<I> As(IUnknown* object)
{
    CComPtr<I> typed;
    // The result code of QueryInterface is dropped, because a refusal leaves the pointer null and
    // that is what callers test.
    if (object)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    return typed;
}

// Gives each test a freshly installed server and walks the same path as a client: connection,
// instrument, column, optics. Tests act through m_column and m_optics, and reach behind the COM
// interfaces with ColumnServer::Set and Get to arrange or inspect the server's values by key.
class OpticalColumnFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM has to be running before the first CoCreateInstance below. CoUninitialize in
        // TearDown balances this call.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Tests change server values such as the condenser system, so Reset runs here before
        // Install and again at the end of TearDown, to keep one test's settings out of the next.
        ColumnServer::Reset();
        ColumnServer::Install(m_folder / "Server");
        CComPtr<InstrumentLib::IInstrument4Connection> connection;
        // The connection is created by its class id, as a client would do it, so the server has to
        // be installed first.
        ASSERT_EQ(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, CLSCTX_ALL, __uuidof(InstrumentLib::IInstrument4Connection),
                                   reinterpret_cast<void**>(&connection)),
                  S_OK);
        CComPtr<IUnknown> instrument, column;
        // Every step needs the object from the step before it. A fatal failure here makes the
        // framework skip the test body, though TearDown still runs.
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
        // The interface pointers are released by hand because the fixture's members are destroyed
        // after TearDown returns, when CoUninitialize has already run.
        m_optics.Release();
        m_column.Release();
        ColumnServer::DrainEvents();
        ColumnServer::Uninstall();
        ColumnServer::Reset();
        CoUninitialize();
    }
    // Reads both coordinates of a point object. The argument must be non-null and answer
    // IPoint2DFloat, since the converted pointer is used without a check.
    static std::pair<double, double> Read(IUnknown* vector)
    {
        auto point = As<QyrComTypesLib::IPoint2DFloat>(vector);
        double x = 0, y = 0;
        point->get_X(&x);
        point->get_Y(&y);
        return {x, y};
    }
    // Makes a new point object for one call. The returned pointer takes its own reference before
    // the local one lets go, so the caller ends up as owner, and a temporary passed straight to a
    // setter lives until that statement ends.
    static CComPtr<IUnknown> Point(double x, double y)
    {
        CComPtr<QyrComTypesLib::IPoint2DFloat> point;
        CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IPoint2DFloat),
                         reinterpret_cast<void**>(&point));
        point->put_X(x);
        point->put_Y(y);
        return CComPtr<IUnknown>(point.p);
    }
    // Fetches a lens from a newly requested collection. A refused request gives back a null
    // pointer and does not fail the test here; a caller that cares about the code passes `result`.
    CComPtr<IUnknown> Lens(Lib::enLensId id, HRESULT* result = nullptr)
    {
        CComPtr<IUnknown> lenses, lens;
        EXPECT_EQ(m_optics->GetLensCollection(&lenses), S_OK);
        const HRESULT hr = As<Lib::ILensCollection>(lenses)->GetLens(id, &lens);
        if (result)
            *result = hr;
        return lens;
    }
    // Gets a new reference to the column mode through the column's control object. Tests call it
    // again whenever they need the mode, without holding on to one object.
    CComPtr<IUnknown> ColumnMode()
    {
        CComPtr<IUnknown> control, mode;
        EXPECT_EQ(m_column->GetControl(&control), S_OK);
        EXPECT_EQ(As<Lib::IColumnControl>(control)->GetColumnMode(&mode), S_OK);
        return mode;
    }
    // Reads the nominal value of either kind of step, trying magnification first and camera length
    // otherwise. A step that answers neither would be used through a null pointer, so pass it
    // nothing else.
    static double Nominal(IUnknown* step)
    {
        double value = 0;
        if (auto magnification = As<Lib::IMagnification>(step))
            EXPECT_EQ(magnification->GetNominalValue(&value), S_OK);
        else
            EXPECT_EQ(As<Lib::ICameraLength>(step)->GetNominalValue(&value), S_OK);
        return value;
    }
    // Returns the description of the calling thread's last COM error, or an empty string if there
    // is none. GetErrorInfo also clears that error, so a second call after the same failure finds
    // nothing. Inside the tests this member hides the function of the same name brought in from
    // ServerTestSupport.
    static std::wstring ErrorText()
    {
        CComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, &info) != S_OK || !info)
            return {};
        // The description is handed over to the caller, who must free it, and it may be null even
        // when an error object exists. It is copied before it is freed.
        BSTR text = nullptr;
        info->GetDescription(&text);
        std::wstring result = text ? text : L"";
        SysFreeString(text);
        return result;
    }

    // Members are constructed in this order before SetUp runs and destroyed in reverse, so the
    // registry root is in place before the server is installed and outlives the folder and the
    // pointers.
    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
    CComPtr<Lib::IColumnAccess> m_column;
    CComPtr<Lib::IOpticsOperations> m_optics;
};


} // namespace

// The calibrated and raw shifts are two views of one value, so a write through either must show in
// the other.
TEST_F(OpticalColumnFixture, SettingOneFormOfTheBeamShiftChangesTheOther)
{
    ASSERT_EQ(m_optics->SetImageBeamShift(Point(1e-6, -1e-6)), S_OK);
    CComPtr<IUnknown> raw;
    ASSERT_EQ(m_optics->GetRawImageBeamShift(&raw), S_OK);
    const auto [rx, ry] = Read(raw);
    // The expected numbers fit raw = 1e6 * (x + 0.05 y, y - 0.05 x). For (1e-6, -1e-6) that gives
    // 1 - 0.05 = 0.95 and -0.05 - 1 = -1.05, so the unequal results also reveal swapped axes or a
    // wrong sign in the cross terms.
    EXPECT_NEAR(rx, 1.0 - 0.05, 1e-9);
    EXPECT_NEAR(ry, -0.05 - 1.0, 1e-9);
    // Written back as it was read, the raw form leaves the calibrated one as it was.
    ASSERT_EQ(m_optics->SetRawImageBeamShift(raw), S_OK);
    CComPtr<IUnknown> shift;
    ASSERT_EQ(m_optics->GetImageBeamShift(&shift), S_OK);
    // The value has gone through the calibration and back, so it is compared with a tolerance,
    // here a billionth of its size, and not for equality.
    EXPECT_NEAR(Read(shift).first, 1e-6, 1e-15);
    EXPECT_NEAR(Read(shift).second, -1e-6, 1e-15);
    // A handed-out object is a copy: changing it changes nothing until it is assigned back.
    As<QyrComTypesLib::IPoint2DFloat>(shift)->put_X(5);
    // A second pointer is needed because `shift` still holds the altered object. Reading 1e-6 here
    // and not 5 shows that the server did not share its own point.
    CComPtr<IUnknown> again;
    ASSERT_EQ(m_optics->GetImageBeamShift(&again), S_OK);
    EXPECT_NEAR(Read(again).first, 1e-6, 1e-15);
    // A null point is an argument error, not a request to clear the value.
    EXPECT_EQ(m_optics->SetImageBeamTilt(nullptr), E_INVALIDARG);
}

// Values just outside a range must be refused, and where a bound is inclusive the bound itself
// must be accepted.
TEST_F(OpticalColumnFixture, NumbersOutsideTheirRangeAreRefused)
{
    // Spot size indexes run from 1 to 11: 0 and 12 are the nearest values outside, and 11 is
    // accepted as the upper end.
    EXPECT_EQ(m_optics->SetSpotSizeIndex(0), E_INVALIDARG);
    EXPECT_EQ(m_optics->SetSpotSizeIndex(12), E_INVALIDARG);
    EXPECT_EQ(m_optics->SetSpotSizeIndex(11), S_OK);
    EXPECT_EQ(m_optics->SetIntensity(1.5), E_INVALIDARG);
    // Zero is refused for the diameter, so the lower end of this range is not inclusive at zero.
    EXPECT_EQ(m_optics->SetIlluminatedAreaDiameter(0), E_INVALIDARG);
    double minimum = 0, maximum = 0;
    ASSERT_EQ(m_optics->GetMinimumIlluminatedAreaDiameterForParallelBeam(&minimum), S_OK);
    ASSERT_EQ(m_optics->GetMaximumIlluminatedAreaDiameterForParallelBeam(&maximum), S_OK);
    // The two limits are checked for their order alone, which leaves the simulated values free to
    // change.
    EXPECT_LT(minimum, maximum);
}

// A client tells lenses apart by the interfaces they answer, so an interface that must be missing
// is tested as carefully as one that must be present.
TEST_F(OpticalColumnFixture, TheLensesAnswerTheirOwnInterfacesAndTheRawRangeIsKept)
{
    EXPECT_TRUE(As<Lib::IC2Lens>(Lens(Lib::LensId_C2)));
    EXPECT_FALSE(As<Lib::IC3Lens>(Lens(Lib::LensId_C2)));
    EXPECT_TRUE(As<Lib::IC3Lens>(Lens(Lib::LensId_C3)));
    EXPECT_TRUE(As<Lib::IObjectiveLens>(Lens(Lib::LensId_Objective)));
    EXPECT_FALSE(As<Lib::IObjectiveLens>(Lens(Lib::LensId_P1)));

    // The P1 lens stands for the general raw-output rule here. 1.01 lies just above the range,
    // while -1.0 is its lower end and is accepted.
    auto alignments = As<Lib::ILensAlignments>(Lens(Lib::LensId_P1));
    EXPECT_EQ(alignments->SetRawOutputValue(1.01), E_INVALIDARG);
    // The text is read straight after the refused call, because the error belongs to the thread
    // and a later COM call can replace it.
    EXPECT_NE(ErrorText().find(L"range"), std::wstring::npos);
    EXPECT_EQ(alignments->SetRawOutputValue(-1.0), S_OK);
    double raw = 0;
    EXPECT_EQ(alignments->GetRawOutputValue(&raw), S_OK);
    // Exact equality is intended: the raw output is stored as given, with no conversion that could
    // round it.
    EXPECT_EQ(raw, -1.0);

    CComPtr<IUnknown> c2Alignments;
    ASSERT_EQ(As<Lib::IC2Lens>(Lens(Lib::LensId_C2))->GetAlignments(&c2Alignments), S_OK);
    EXPECT_EQ(As<Lib::IC2LensAlignments>(c2Alignments)->SetImageDistance(3.5), S_OK);
    // The value is read from the server's own settings, which proves that the setter reached the
    // shared state and not just the lens object.
    EXPECT_EQ(ColumnServer::GetDouble("Lenses.C2.ImageDistance"), 3.5);

    // With this setting at 1 the column has two condenser lenses. It comes last because the checks
    // above need C3, and it takes effect on the next GetLens call without reconnecting.
    ColumnServer::Set("Configuration.CondenserLensSystem", std::int32_t{1});
    HRESULT hr = S_OK;
    EXPECT_FALSE(Lens(Lib::LensId_C3, &hr));
    // The helper's null pointer alone would not tell a refusal from success without an object, so
    // the code is checked as well.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(ErrorText(), L"This column has no C3 lens.");
}

// Both coefficients are linear in the distance from 200 kV, with opposite signs: Cc rises with the
// high tension while Cs falls.
TEST_F(OpticalColumnFixture, CsAndCcFollowTheHighTensionByTheColumnsOwnRule)
{
    CComPtr<IUnknown> properties;
    ASSERT_EQ(As<Lib::IObjectiveLens>(Lens(Lib::LensId_Objective))->GetLensProperties(&properties), S_OK);
    // One properties object serves all the rows, so the coefficients must be worked out when they
    // are read and not fixed when the object is made.
    auto typed = As<Lib::IObjectiveLensProperties>(properties);
    // Each pair holds the volts and the same tension as volts / 100 kV - 1. For 300 kV the second
    // number is 2, so k = 1, Cc = 0.00146 * 1.25 = 0.001825 and Cs = 0.00131 * 0.95 = 0.0012445.
    // The 160 kV row has k = -0.4 and checks a point between the round steps.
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

// The mode is written through one object and read through another, so an implementation that kept
// the mode inside the object would fail.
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
    // The start value of -1 is not the expected answer, so a call that succeeds without writing
    // its result is noticed.
    std::int32_t objective = -1;
    ASSERT_EQ(As<Lib::IColumnMode>(second)->GetObjectiveMode(&objective), S_OK);
    // The objective mode still reads 1, the HM mode, after the operating mode was switched to
    // STEM: the two settings are independent.
    EXPECT_EQ(objective, 1);
}

// A request is taken whole or not at all: the groups are checked before any of them is recorded.
TEST_F(OpticalColumnFixture, NormalizationRecordsTheGroupsInOrderAndRefusesAWholeRequestWithAnUnknownGroup)
{
    CComPtr<IUnknown> control, object;
    ASSERT_EQ(m_column->GetControl(&control), S_OK);
    ASSERT_EQ(As<Lib::IColumnControl>(control)->GetNormalization(&object), S_OK);
    auto normalization = As<Lib::INormalization>(object);
    ASSERT_TRUE(normalization);
    // Builds the array that Normalize takes; the caller destroys it. The loop stores 32-bit
    // integers, so a request of another element type may only be made empty, as the VT_R8 case
    // below does.
    auto request = [](std::initializer_list<std::int32_t> groups, VARTYPE vartype = VT_I4) {
        SAFEARRAY* array = SafeArrayCreateVector(vartype, 0, static_cast<ULONG>(groups.size()));
        LONG i = 0;
        for (std::int32_t group : groups) {
            // SafeArrayPutElement takes the address of the index and copies the element, so the
            // loop variable may go out of scope.
            SafeArrayPutElement(array, &i, &group);
            ++i;
        }
        return array;
    };
    // The groups are deliberately out of numerical order, so that sorting them would show in the
    // record.
    SAFEARRAY* first = request({6, 0, 3});
    EXPECT_EQ(normalization->Normalize(first), S_OK);
    SafeArrayDestroy(first);
    // Group 1 comes before the unknown 7. If groups were recorded as they were read, 1 would turn
    // up in the record checked below.
    SAFEARRAY* refused = request({1, 7});
    EXPECT_EQ(normalization->Normalize(refused), E_INVALIDARG);
    SafeArrayDestroy(refused);
    // This array has no elements, so its element type is the one thing that can cause the refusal.
    SAFEARRAY* wrongType = request({}, VT_R8);
    EXPECT_EQ(normalization->Normalize(wrongType), E_INVALIDARG);
    SafeArrayDestroy(wrongType);
    // The record holds the accepted request alone, with neither refused call leaving a trace. The
    // setting stores numbers as doubles, hence the type asked for here.
    EXPECT_EQ(std::get<std::vector<double>>(ColumnServer::Get("Normalization.Executed")), (std::vector<double>{6, 0, 3}));

    // 1 is neither VARIANT_FALSE (0) nor VARIANT_TRUE (-1), so the comparison fails if the call
    // leaves the variable untouched.
    VARIANT_BOOL automatic = 1;
    ASSERT_EQ(normalization->GetAutoNormalizeEnabled(&automatic), S_OK);
    EXPECT_EQ(automatic, VARIANT_FALSE);
    ASSERT_EQ(normalization->SetAutoNormalizeEnabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(normalization->GetAutoNormalizeEnabled(&automatic), S_OK);
    EXPECT_EQ(automatic, VARIANT_TRUE);
}

// The list offered for a column mode comes from the table of its objective mode, which is HM here
// because the test leaves the mode as it starts.
TEST_F(OpticalColumnFixture, MagnificationsAreTheObjectiveModesTableAndASelectedStepReadsBack)
{
    // The two lists run in parallel, with the sub-mode at an index belonging to the magnification
    // at that index. They are set before the collection is requested because its size is fixed at
    // that moment.
    ColumnServer::Set("Optics.Magnifications.HM", std::vector<double>{1000, 2000, 4000});
    ColumnServer::Set("Optics.MagnificationSubModes.HM", std::vector<double>{1, 2, 4});
    CComPtr<IUnknown> list;
    ASSERT_EQ(m_optics->GetMagnifications(ColumnMode(), &list), S_OK);
    auto collection = As<Lib::IMagnificationCollection>(list);
    std::uint32_t count = 0;
    ASSERT_EQ(collection->GetCount(&count), S_OK);
    ASSERT_EQ(count, 3u);
    CComPtr<IUnknown> third;
    // Indexes start at 0, so this is the 4000 entry with sub-mode code 4.
    ASSERT_EQ(collection->GetItem(2, &third), S_OK);
    auto step = As<Lib::IMagnification>(third);
    double nominal = 0, display = 0, calibrated = 0, rotation = 0;
    Lib::enMagnificationSubMode subMode{};
    ASSERT_EQ(step->GetNominalValue(&nominal), S_OK);
    ASSERT_EQ(step->GetDisplayValue(&display), S_OK);
    ASSERT_EQ(step->GetCalibratedValue(&calibrated), S_OK);
    ASSERT_EQ(step->GetImageRotation(&rotation), S_OK);
    ASSERT_EQ(step->GetSubMode(&subMode), S_OK);
    EXPECT_EQ(nominal, 4000);
    EXPECT_DOUBLE_EQ(display, 5000);      // the screen's 1.25
    EXPECT_DOUBLE_EQ(calibrated, 3880);   // 0.97
    EXPECT_DOUBLE_EQ(rotation, -0.1);     // 0.05 x 2 - 0.2
    EXPECT_EQ(static_cast<std::int32_t>(subMode), 4) << "the stored code is handed out unchecked";
    CComPtr<IUnknown> outside;
    // With three entries, 3 is the first index past the end.
    EXPECT_EQ(collection->GetItem(3, &outside), E_INVALIDARG);

    // Selecting it makes it the present magnification.
    ASSERT_EQ(m_optics->SetMagnification(third), S_OK);
    // The present magnification comes back as a newly fetched object, so it is compared by nominal
    // value and not by pointer.
    CComPtr<IUnknown> present;
    ASSERT_EQ(m_optics->GetMagnification(&present), S_OK);
    EXPECT_EQ(Nominal(present), 4000);

    // The collection is the table when it was made; a step of a shorter table fails.
    ColumnServer::Set("Optics.Magnifications.HM", std::vector<double>{1000});
    // The collection keeps its count of 3, but the step looks its value up in the current table,
    // where index 2 no longer exists. Reading such a step is a failure (E_FAIL), while passing it
    // to a setter is a bad argument (E_INVALIDARG).
    ASSERT_EQ(collection->GetCount(&count), S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(step->GetNominalValue(&nominal), E_FAIL);
    EXPECT_EQ(m_optics->SetMagnification(third), E_INVALIDARG);
}

// A step is tied to the objective mode it was listed for, and a setter must turn away anything
// that is not a step of the present mode.
TEST_F(OpticalColumnFixture, StepsOfAnotherModeOrForeignObjectsAreNotSelected)
{
    CComPtr<IUnknown> list, step;
    ASSERT_EQ(m_optics->GetCameraLengths(ColumnMode(), &list), S_OK);
    // This takes the second entry of the server's own table, so that selecting it is checked
    // against something other than the first.
    ASSERT_EQ(As<Lib::ICameraLengthCollection>(list)->GetItem(1, &step), S_OK);
    ASSERT_EQ(m_optics->SetCameraLength(step), S_OK);
    CComPtr<IUnknown> present;
    ASSERT_EQ(m_optics->GetCameraLength(&present), S_OK);
    EXPECT_EQ(Nominal(present), Nominal(step));

    // Now LM: the HM camera length belongs to another table.
    ASSERT_EQ(As<Lib::IColumnMode>(ColumnMode())->SetObjectiveMode(0), S_OK);
    // The same object was accepted a few lines above; the change of objective mode is what makes
    // it invalid.
    EXPECT_EQ(m_optics->SetCameraLength(step), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), L"The step belongs to another objective mode's table.");
    // A point is a valid COM object but no magnification, so this exercises the interface check,
    // and the next line the null check.
    EXPECT_EQ(m_optics->SetMagnification(Point(1, 2)), E_INVALIDARG);
    EXPECT_EQ(m_optics->SetMagnification(nullptr), E_INVALIDARG);
    CComPtr<IUnknown> none;
    // The mode argument is checked in the same way as a step: an object that is no column mode is
    // refused.
    EXPECT_EQ(m_optics->GetMagnifications(Point(1, 2), &none), E_INVALIDARG);

    // An empty table: no present magnification.
    ColumnServer::Set("Optics.Magnifications.LM", std::vector<double>{});
    CComPtr<IUnknown> missing;
    // Unlike a bad argument, a table without entries is a failure of the column's state, and the
    // output pointer must stay null.
    EXPECT_EQ(m_optics->GetMagnification(&missing), E_FAIL);
    EXPECT_FALSE(missing);
}

// The two object parameters are passed in and out: depending on a server setting, the call either
// writes into the points it is given or puts new ones in their place. Callers have to cope with
// both.
TEST_F(OpticalColumnFixture, TheFieldOfViewRangeHandsBackNewObjectsOrFillsThemInPlace)
{
    // The range is listed as minimum X, minimum Y, maximum X, maximum Y. An empty list means that
    // no range is available.
    struct Row {
        std::int32_t inPlace;
        std::vector<double> range;
        bool available;
    };
    const Row rows[] = {
        {0, {1e-8, 2e-8, 3e-4, 4e-4}, true},
        {1, {1e-8, 2e-8, 3e-4, 4e-4}, true},
        {0, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.inPlace);
        ColumnServer::Set("Optics.FullScanFieldOfViewRangeInPlace", row.inPlace);
        ColumnServer::Set("Optics.FullScanFieldOfViewRange.HM", row.range);
        CComPtr<IUnknown> given1 = Point(0, 0), given2 = Point(0, 0);
        IUnknown* minimum = given1;
        IUnknown* maximum = given2;
        // The callee may release the pointers it is given and replace them, so the raw pointers
        // need references of their own. Without these, replacing an object would use up the
        // reference held by `given1` or `given2`.
        minimum->AddRef();
        maximum->AddRef();
        // This starts non-zero, so the row without a range passes only if the call really writes
        // false.
        VARIANT_BOOL available = 7;
        ASSERT_EQ(m_optics->GetFullScanFieldOfViewRange(ColumnMode(), &minimum, &maximum, &available), S_OK);
        EXPECT_EQ(available != 0, row.available);
        // Comparing addresses shows which way was taken: the same object means filled in place,
        // another one means replaced.
        EXPECT_EQ(minimum == given1.p, row.inPlace != 0);
        // When no range is available the call still succeeds and the points read as zeros, so the
        // flag is what tells a client that they mean nothing.
        const auto expected = row.available ? row.range : std::vector<double>(4, 0.0);
        EXPECT_EQ(Read(minimum), std::make_pair(expected[0], expected[1]));
        EXPECT_EQ(Read(maximum), std::make_pair(expected[2], expected[3]));
        // Whichever objects the pointers now refer to, one reference to each belongs to this loop
        // and is given back here.
        minimum->Release();
        maximum->Release();
    }
}

// Deflectors are requested by a numeric kind, and the client recognises what it got by the
// interface the object answers.
TEST_F(OpticalColumnFixture, TheDeflectorCollectionHandsOutTheDeflectorsOfItsKinds)
{
    CComPtr<IUnknown> fromOperations, fromBase;
    ASSERT_EQ(m_optics->GetDeflectorCollection(&fromOperations), S_OK);
    // The collection can be reached through two interfaces of the optics object. Both are
    // requested, and the one from the base interface is used from here on.
    ASSERT_EQ(As<Lib::IOptics>(m_optics)->GetDeflectors(&fromBase), S_OK);
    auto collection = As<Lib::IDeflectorCollection>(fromBase);
    ASSERT_TRUE(collection && As<Lib::IDeflectorCollection>(fromOperations));
    struct Row {
        std::int32_t kind;
        HRESULT expected;
        IID answers;
    };
    // Kinds 0 to 4 exist and 5 is the first unknown one. Its IID_IUnknown just fills the field,
    // because the interface is queried in successful rows alone.
    const Row rows[] = {
        {0, S_OK, __uuidof(Lib::IBeamDeflector)},
        {1, S_OK, __uuidof(Qyr::Tem::Rask4::Com::RaskGunLib::IGunDeflector)},
        {2, S_OK, __uuidof(Lib::IImageDeflector)},
        {3, S_OK, __uuidof(Lib::ICondenserDeflector)},
        {4, S_OK, __uuidof(Lib::IBeamAcDeflector)},
        {5, E_INVALIDARG, IID_IUnknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        CComPtr<IUnknown> deflector;
        EXPECT_EQ(collection->GetDeflector(row.kind, &deflector), row.expected);
        if (SUCCEEDED(row.expected)) {
            CComPtr<IUnknown> typed;
            // The interface is known only at run time, so the As helper cannot be used. The result
            // may be held as IUnknown because every COM interface begins with its methods.
            EXPECT_EQ(deflector->QueryInterface(row.answers, reinterpret_cast<void**>(&typed)), S_OK);
        }
    }
    // The beam deflector's alignments keep their tilt in the state model.
    CComPtr<IUnknown> beam, alignments, tilt;
    ASSERT_EQ(collection->GetDeflector(0, &beam), S_OK);
    ASSERT_EQ(As<Lib::IBeamDeflector>(beam)->GetAlignments(&alignments), S_OK);
    ASSERT_EQ(As<Lib::IBeamDeflectorAlignments>(alignments)->SetTilt(Point(0.5, -0.25)), S_OK);
    ASSERT_EQ(As<Lib::IBeamDeflectorAlignments>(alignments)->GetTilt(&tilt), S_OK);
    // 0.5 and -0.25 are exact in binary, so the pair can be compared for equality.
    EXPECT_EQ(Read(tilt), std::make_pair(0.5, -0.25));
    // The legacy interface hands out the same kinds.
    auto legacy = As<Lib::IDeflectorCollectionLegacy>(fromBase);
    ASSERT_TRUE(legacy);
    CComPtr<IUnknown> acDeflector;
    ASSERT_EQ(legacy->GetDeflector(4, &acDeflector), S_OK);
    EXPECT_TRUE(As<Lib::IBeamAcDeflector>(acDeflector));
    // A column with two condenser lenses has no condenser deflector: success without an object.
    ColumnServer::Set("Configuration.CondenserLensSystem", std::int32_t{1});
    CComPtr<IUnknown> condenser;
    // The collection was fetched before the setting changed, so the configuration is read at each
    // request. Success does not promise an object here: a client must also test the pointer.
    EXPECT_EQ(collection->GetDeflector(3, &condenser), S_OK);
    EXPECT_FALSE(condenser);
}

// Raw = user value + alignment for each coordinate. Writing the raw form keeps the alignment and
// changes the user value to raw - alignment.
TEST_F(OpticalColumnFixture, TheBeamDeflectorsRawValuesAreTheUserValuesPlusTheAlignment)
{
    CComPtr<IUnknown> collection, beam, alignments, value;
    ASSERT_EQ(m_optics->GetDeflectorCollection(&collection), S_OK);
    ASSERT_EQ(As<Lib::IDeflectorCollection>(collection)->GetDeflector(0, &beam), S_OK);
    auto deflector = As<Lib::IBeamDeflectorExtended>(beam);
    auto rawTilt = As<Lib::IBeamDeflectorRawTilt>(beam);
    // One object answers all three interfaces, so a client written for any of these forms can use
    // it.
    ASSERT_TRUE(deflector && rawTilt && As<Lib::IBeamDeflector>(beam));
    ASSERT_EQ(deflector->GetAlignments(&alignments), S_OK);
    // The layered form's alignment set holds the same values as the base form.
    CComPtr<IUnknown> set;
    ASSERT_EQ(As<Lib::IBeamDeflectorAlignmentsLayered>(alignments)->GetAlignmentSet(&set), S_OK);
    // The alignment is written through the set and read back through the base form. These values
    // are also the offsets in all the sums below.
    ASSERT_EQ(As<Lib::IBeamDeflectorAlignmentSet>(set)->SetShift(Point(1, 2)), S_OK);
    ASSERT_EQ(As<Lib::IBeamDeflectorAlignmentSet>(set)->SetTilt(Point(0.5, 0.5)), S_OK);
    // The pointer must be empty before its address is passed to another call; otherwise the old
    // reference would leak, and ATL asserts on it in debug builds.
    value.Release();
    ASSERT_EQ(As<Lib::IBeamDeflectorAlignments>(alignments)->GetShift(&value), S_OK);
    EXPECT_EQ(Read(value), std::make_pair(1.0, 2.0));
    ASSERT_EQ(deflector->SetShift(Point(0.25, -1)), S_OK);
    value.Release();
    ASSERT_EQ(deflector->GetRawShift(&value), S_OK);
    // (0.25, -1) + (1, 2) = (1.25, 1).
    EXPECT_EQ(Read(value), std::make_pair(1.25, 1.0));
    ASSERT_EQ(deflector->SetRawShift(Point(3, 3)), S_OK);
    value.Release();
    ASSERT_EQ(deflector->GetShift(&value), S_OK);
    // (3, 3) - (1, 2) = (2, 1): the alignment stays and the user shift takes up the difference.
    EXPECT_EQ(Read(value), std::make_pair(2.0, 1.0));
    ASSERT_EQ(rawTilt->SetRawTilt(Point(1, 1)), S_OK);
    value.Release();
    ASSERT_EQ(deflector->GetDarkFieldBeamTilt(&value), S_OK);
    // The raw tilt is stored as the dark-field tilt less the tilt alignment: (1, 1) - (0.5, 0.5) =
    // (0.5, 0.5).
    EXPECT_EQ(Read(value), std::make_pair(0.5, 0.5));
    // The extended form's reserved member answers E_NOTIMPL.
    EXPECT_EQ(As<Lib::IBeamDeflectorAlignmentsExtended>(alignments)->Reserved11(), E_NOTIMPL);
}

// The correction is the stored offset minus the column's scan rotation, so adding it to that
// rotation leaves the offset alone.
TEST_F(OpticalColumnFixture, TheScanRotationCorrectionUndoesTheColumnsScanRotation)
{
    CComPtr<IUnknown> collection, ac, alignments;
    ASSERT_EQ(m_optics->GetDeflectorCollection(&collection), S_OK);
    ASSERT_EQ(As<Lib::IDeflectorCollection>(collection)->GetDeflector(4, &ac), S_OK);
    ASSERT_EQ(As<Lib::IBeamAcDeflector>(ac)->GetAlignments(&alignments), S_OK);
    ColumnServer::Set("Column.ScanRotation", 0.5);
    ColumnServer::Set("BeamAcDeflector.ScanRotationOffset", 0.125);
    double correction = 0;
    ASSERT_EQ(As<Lib::IBeamAcDeflectorAlignments>(alignments)->GetScanRotationCorrection(&correction), S_OK);
    // 0.125 - 0.5 = -0.375. The inputs are exact in binary, so equality is a fair test.
    EXPECT_EQ(correction, -0.375);
}

// Values written through one version of the alignments interface must be visible through another,
// so that older and newer clients agree.
TEST_F(OpticalColumnFixture, TheCondenserDeflectorsAlignmentsKeepTheirValuesAcrossForms)
{
    CComPtr<IUnknown> collection, condenser, alignments, value;
    ASSERT_EQ(m_optics->GetDeflectorCollection(&collection), S_OK);
    // Kind 3 gives an object here because the column starts with three condenser lenses; with two,
    // this call would succeed with a null pointer.
    ASSERT_EQ(As<Lib::IDeflectorCollection>(collection)->GetDeflector(3, &condenser), S_OK);
    ASSERT_EQ(As<Lib::ICondenserDeflectorEarlier>(condenser)->GetAlignments(&alignments), S_OK);
    ASSERT_EQ(As<Lib::ICondenserDeflectorAlignments>(alignments)->SetTiltOffset(Point(1, -1)), S_OK);
    ASSERT_EQ(As<Lib::ICondenserDeflectorAlignmentsEarlier>(alignments)->GetTiltOffset(&value), S_OK);
    EXPECT_EQ(Read(value), std::make_pair(1.0, -1.0));
    ASSERT_EQ(As<Lib::ICondenserDeflectorShiftOffset>(alignments)->SetShiftOffset(Point(2, 3)), S_OK);
    value.Release();
    ASSERT_EQ(As<Lib::ICondenserDeflectorShiftOffset>(alignments)->GetShiftOffset(&value), S_OK);
    EXPECT_EQ(Read(value), std::make_pair(2.0, 3.0));
    EXPECT_EQ(As<Lib::ICondenserDeflectorShiftOffset>(alignments)->Reserved1(), E_NOTIMPL);
}

// Which stigmators exist depends on the correctors fitted, and a code that is known but not fitted
// is reported differently from an unknown one.
TEST_F(OpticalColumnFixture, StigmatorsFollowTheCorrectorsAndOnlyTheCondenserThreeFoldAnswersItsAlignments)
{
    CComPtr<IUnknown> object;
    ASSERT_EQ(m_optics->GetStigmators(&object), S_OK);
    auto collection = As<Lib::IStigmatorCollection>(object);
    // Works like the Lens helper: a missing stigmator comes back as null, and the code is handed
    // over if it is asked for.
    auto stigmator = [&](std::int32_t code, HRESULT* result = nullptr) {
        CComPtr<IUnknown> found;
        const HRESULT hr = collection->GetStigmator(code, &found);
        if (result)
            *result = hr;
        return found;
    };
    struct Row {
        std::int32_t code;
        std::int32_t probeCorrector, imageCorrector;
        HRESULT expected;
    };
    // Codes 0 and 5 need no corrector, 6 and 8 need the probe corrector and 7 needs the image
    // corrector. A known code without its corrector gives E_FAIL, while 9 and -1 give E_INVALIDARG
    // even with both fitted.
    const Row rows[] = {
        {0, 0, 0, S_OK}, {5, 0, 0, S_OK}, {6, 0, 0, E_FAIL}, {6, 1, 0, S_OK}, {8, 0, 1, E_FAIL},
        {8, 1, 0, S_OK}, {7, 1, 0, E_FAIL}, {7, 0, 1, S_OK}, {9, 1, 1, E_INVALIDARG}, {-1, 1, 1, E_INVALIDARG},
    };
    for (const Row& row : rows) {
        // Both correctors are set for every row, so no row depends on the one before it. The
        // collection is not fetched again, which means it reads the configuration on each request.
        ColumnServer::Set("Configuration.ProbeCorrector", row.probeCorrector);
        ColumnServer::Set("Configuration.ImageCorrector", row.imageCorrector);
        HRESULT hr = S_OK;
        stigmator(row.code, &hr);
        EXPECT_EQ(hr, row.expected) << row.code << ' ' << row.probeCorrector << ' ' << row.imageCorrector;
    }
    for (const std::int32_t code : {1, 5}) {
        CComPtr<IUnknown> alignments;
        ASSERT_EQ(As<Lib::IStigmator>(stigmator(code))->GetAlignments(&alignments), S_OK);
        EXPECT_TRUE(As<Lib::IStigmatorAlignments>(alignments));
        // Comparing with `code == 5` tests both directions: code 5 must answer the three-fold
        // interface and code 1 must not.
        EXPECT_EQ(static_cast<bool>(As<Lib::ICondenserStigmator3FoldAlignments>(alignments)), code == 5) << code;
    }
    // The input value of one code is shared by every object of that code.
    ASSERT_EQ(As<Lib::IStigmator>(stigmator(2))->SetInputValue(Point(3, 4)), S_OK);
    CComPtr<IUnknown> input;
    // This is a second request for code 2, so the value has to come from shared state and not from
    // the object that was written to.
    ASSERT_EQ(As<Lib::IStigmator>(stigmator(2))->GetInputValue(&input), S_OK);
    EXPECT_EQ(Read(input), std::make_pair(3.0, 4.0));
}


// Every coordinate and setpoint of the column refuses a number that is not finite with the
// server's error, and the value it would change stays as it was.
TEST_F(OpticalColumnFixture, NonFiniteCoordinatesAndSetpointsAreRefusedAndNothingChanges)
{
    // Set before the source is fetched, because the gun lens and the wobbler are requested from
    // that object further down.
    ColumnServer::Set("Source.Type", std::int32_t{1});   // a field-emission gun, with its gun lens
    CComPtr<IUnknown> control, source, deflectors, beam, alignments, focus, stigmators, stigmator, stage;
    ASSERT_EQ(m_column->GetControl(&control), S_OK);
    ASSERT_EQ(m_column->GetStage(&stage), S_OK);
    ASSERT_EQ(m_optics->GetStigmators(&stigmators), S_OK);
    ASSERT_EQ(As<Lib::IStigmatorCollection>(stigmators)->GetStigmator(2, &stigmator), S_OK);
    ASSERT_EQ(m_column->GetSource(&source), S_OK);
    ASSERT_EQ(m_optics->GetDeflectorCollection(&deflectors), S_OK);
    ASSERT_EQ(As<Lib::IDeflectorCollection>(deflectors)->GetDeflector(0, &beam), S_OK);
    ASSERT_EQ(m_optics->GetOpticsAlignments(&alignments), S_OK);
    ASSERT_EQ(m_optics->GetStemFocusObject(&focus), S_OK);
    auto columnControl = As<Lib::IColumnControl>(control);
    auto gun = As<Qyr::Tem::Rask4::Com::RaskGunLib::IGun>(source);
    auto gunLens = As<Qyr::Tem::Rask4::Com::RaskGunLib::IGunLens>(source);
    auto beamDeflector = As<Lib::IBeamDeflectorExtended>(beam);
    auto opticsAlignments = As<Lib::IOpticsAlignments>(alignments);
    auto stemFocus = As<Lib::IStemFocus3>(focus);
    auto c2 = As<Lib::ILens>(Lens(Lib::LensId_C2));
    auto c2Alignments = As<Lib::ILensAlignments>(Lens(Lib::LensId_C2));
    // These pointers are used unchecked by the calls in the table below, so a missing interface
    // has to stop the test here.
    ASSERT_TRUE(columnControl);
    ASSERT_TRUE(gun);
    ASSERT_TRUE(gunLens);
    ASSERT_TRUE(beamDeflector);
    ASSERT_TRUE(opticsAlignments);
    ASSERT_TRUE(stemFocus);
    ASSERT_TRUE(c2);
    ASSERT_TRUE(c2Alignments);
    CComPtr<IUnknown> c2LensAlignments;
    ASSERT_EQ(As<Lib::IC2Lens>(Lens(Lib::LensId_C2))->GetAlignments(&c2LensAlignments), S_OK);
    auto imageDistance = As<Lib::IC2LensAlignments>(c2LensAlignments);
    ASSERT_TRUE(imageDistance);
    namespace ApertureLib = Qyr::Tem::Rask4::Com::RaskApertureMechanismLib;
    namespace GunLib = Qyr::Tem::Rask4::Com::RaskGunLib;
    CComPtr<IUnknown> mechanisms, mechanism, apertureList, apertureObject, wobblerObject;
    ASSERT_EQ(m_column->GetApertureMechanismCollection(&mechanisms), S_OK);
    // Mechanism 0 and its aperture 0 are taken, which is why the table watches the key
    // Apertures.0.0.Offset.
    ASSERT_EQ(As<ApertureLib::IApertureMechanismCollection>(mechanisms)->GetItem(0, &mechanism), S_OK);
    ASSERT_EQ(As<ApertureLib::IApertureMechanism>(mechanism)->GetApertures(&apertureList), S_OK);
    ASSERT_EQ(As<ApertureLib::IApertureCollection>(apertureList)->GetItem(0, &apertureObject), S_OK);
    auto aperture = As<ApertureLib::IAperture>(apertureObject);
    ASSERT_TRUE(aperture);
    ASSERT_EQ(As<GunLib::ISourceAlignments>(source)->GetSourceWobbler(&wobblerObject), S_OK);
    auto wobbler = As<GunLib::ISourceWobbler>(wobblerObject);
    ASSERT_TRUE(wobbler);
    // A one-dimensional array of two numbers, the second `v`.
    const auto numbers = [](double v) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 2);
        LONG i = 0;
        // The first number is finite, so a refusal can only come from the second one; a check that
        // stopped at the first element would fail the test.
        double first = 1.0;
        SafeArrayPutElement(array, &i, &first);
        i = 1;
        SafeArrayPutElement(array, &i, &v);
        return array;
    };
    CComPtr<IUnknown> zivFocusObject, zivAlignments;
    ASSERT_EQ(As<Lib::IOptics>(m_optics)->GetZivFocus(&zivFocusObject), S_OK);
    auto zivFocus = As<Lib::IZivFocus>(zivFocusObject);
    ASSERT_TRUE(zivFocus);
    ASSERT_EQ(zivFocus->GetAlignments(&zivAlignments), S_OK);
    auto focusCalibration = As<Lib::IFocusAlignments>(zivAlignments);
    ASSERT_TRUE(focusCalibration);
    auto stageObject = As<Qyr::Tem::Rask4::Com::RaskStageLib::IStage>(stage);
    ASSERT_TRUE(stageObject);
    ASSERT_TRUE(As<Lib::IStigmator>(stigmator));
    // A matrix with one element `v`, the others finite.
    const auto matrix = [](double v) {
        CComPtr<QyrComTypesLib::ITransformationMatrix2D> m;
        CoCreateInstance(QyrComTypesLib::CLSID_TransformationMatrix2D, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::ITransformationMatrix2D),
                         reinterpret_cast<void**>(&m));
        // The other elements are finite and v goes into A22, so a check that looked at the first
        // element alone would miss it.
        m->put_A11(1);
        m->put_A12(0);
        m->put_A13(0);
        m->put_A21(0);
        m->put_A22(v);
        m->put_A23(0);
        return CComPtr<IUnknown>(m.p);
    };

    // One case of the table. The calls capture local variables by reference, so rows must not
    // outlive this test.
    struct Row {
        const char* what;
        const char* setting;   // the server value the call would change
        std::function<HRESULT(double)> call;
        // The default suits most of the setters. The high tension needs a value of its own, as 0.5
        // V is no usable setting for it.
        double finite = 0.5;   // a value the call takes
    };
    // These put the tested number in one coordinate and a finite one in the other, so each
    // coordinate is shown to be checked by itself.
    const auto x = [this](double v) { return Point(v, 0.5); };
    const auto y = [this](double v) { return Point(0.5, v); };
    // The raw forms watch the same keys as the calibrated ones, because a raw write is converted
    // and stored there. The two wobbler rows vary one argument while the other stays finite.
    const Row rows[] = {
        {"convergence semi-angle", "Optics.ConvergenceSemiAngle", [&](double v) { return m_optics->SetProbeConvergenceSemiAngle(v); }},
        {"intensity", "Optics.Intensity", [&](double v) { return m_optics->SetIntensity(v); }},
        {"illuminated area", "Optics.IlluminatedAreaDiameter", [&](double v) { return m_optics->SetIlluminatedAreaDiameter(v); }},
        {"image beam shift X", "Optics.ImageBeamShift", [&](double v) { return m_optics->SetImageBeamShift(x(v)); }},
        {"image beam shift Y", "Optics.ImageBeamShift", [&](double v) { return m_optics->SetImageBeamShift(y(v)); }},
        {"image beam tilt X", "Optics.ImageBeamTilt", [&](double v) { return m_optics->SetImageBeamTilt(x(v)); }},
        {"raw image beam shift Y", "Optics.ImageBeamShift", [&](double v) { return m_optics->SetRawImageBeamShift(y(v)); }},
        {"raw image beam tilt X", "Optics.ImageBeamTilt", [&](double v) { return m_optics->SetRawImageBeamTilt(x(v)); }},
        {"scan field of view", "Optics.FullScanFieldOfView", [&](double v) { return m_optics->SetFullScanFieldOfView(x(v)); }},
        {"scan rotation", "Column.ScanRotation", [&](double v) { return columnControl->SetScanRotation(v); }},
        {"beam shift X", "BeamDeflector.Shift", [&](double v) { return beamDeflector->SetShift(x(v)); }},
        {"beam shift Y", "BeamDeflector.Shift", [&](double v) { return beamDeflector->SetShift(y(v)); }},
        {"raw beam shift X", "BeamDeflector.Shift", [&](double v) { return beamDeflector->SetRawShift(x(v)); }},
        {"dark-field tilt Y", "BeamDeflector.DarkFieldBeamTilt", [&](double v) { return beamDeflector->SetDarkFieldBeamTilt(y(v)); }},
        {"C2 output", "Lenses.1.Output", [&](double v) { return c2->SetOutputValue(v); }},
        {"C2 raw output", "Lenses.1.RawOutput", [&](double v) { return c2Alignments->SetRawOutputValue(v); }},
        {"C2 image distance", "Lenses.C2.ImageDistance", [&](double v) { return imageDistance->SetImageDistance(v); }},
        {"intensity preset", "Optics.IntensityPreset", [&](double v) { return opticsAlignments->SetIntensityPreset(v); }},
        {"focus preset", "Optics.FocusPreset", [&](double v) { return opticsAlignments->SetFocusPreset(v); }},
        {"STEM intensity focus", "Focus.StemIntensity.Focus", [&](double v) { return stemFocus->SetIntensityFocus(v); }},
        {"STEM objective defocus", "Focus.StemObjective.Focus", [&](double v) { return stemFocus->SetObjectiveDefocus(v); }},
        {"high tension", "Source.HighTension", [&](double v) { return gun->SetHighVoltageAsync(v); }, 120000.0},
        {"gun lens", "Feg.GunLens", [&](double v) { return gunLens->SetGunLensSetting(v); }},
        {"stigmator input Y", "Stigmators.2.Input", [&](double v) { return As<Lib::IStigmator>(stigmator)->SetInputValue(y(v)); }},
        {"image-to-beam-shift matrix", "Optics.ImageShiftToBeamShift", [&](double v) { return opticsAlignments->SetImageShiftToBeamShift(matrix(v)); }},
        {"stage wobbler amplitude", "Stage.WobblerAmplitude", [&](double v) { return stageObject->StartAlphaWobbler(v); }},
        {"focus", "Focus.Ziv.Focus", [&](double v) { return zivFocus->SetFocus(v); }},
        {"focus calibration factor", "Focus.Ziv.CalibrationFactor", [&](double v) { return focusCalibration->SetFocusCalibrationFactor(v); }},
        {"aperture offset X", "Apertures.0.0.Offset", [&](double v) { return aperture->SetOffset(x(v)); }},
        {"gun wobbler amplitude", "Feg.WobblerAmplitude", [&](double v) { return wobbler->Start(v, 2.0); }},
        {"gun wobbler frequency", "Feg.WobblerFrequency", [&](double v) { return wobbler->Start(0.5, v); }},
        {"intensity list", "Optics.IntensityListArray", [&](double v) {
             SAFEARRAY* array = numbers(v);
             // The result is kept so that the array can be destroyed before returning; the array
             // remains the caller's after the call.
             const HRESULT hr = As<Lib::IOpticsAlignments3>(alignments)->SetIntensityListArray(array);
             SafeArrayDestroy(array);
             return hr;
         }},
    };
    // NaN needs its own case: every ordered comparison with it is false, so a test such as v < low
    // || v > high lets it through. The infinities cover setters that have no upper or lower limit.
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (const Row& row : rows) {
        for (const double value : values) {
            SCOPED_TRACE(std::string(row.what) + " = " + std::to_string(value));
            // Read again before every call, because finite values accepted in earlier rows may
            // have changed the same setting.
            const ColumnServer::Value before = ColumnServer::Get(row.setting);
            EXPECT_EQ(row.call(value), E_INVALIDARG);
            // E_INVALIDARG is also the answer to a number out of range, so the error itself is
            // checked to show that the value was refused for not being finite.
            EXPECT_TRUE(ServerTestSupport::RefusedAsNotFinite()) << ServerTestSupport::Narrow(ServerTestSupport::ErrorText());
            EXPECT_TRUE(ColumnServer::Get(row.setting) == before);
        }
        // A finite value still goes through.
        SCOPED_TRACE(row.what);
        // This shows that the refusals came from the number and not from a setter that would have
        // refused anything in the present state.
        EXPECT_EQ(row.call(row.finite), S_OK);
    }
}
