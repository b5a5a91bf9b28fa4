// The simulated in-column filter service and post-column service: what one call sets another
// reads — high tensions staged and applied, tunings and corrections changing multipoles, the undo
// history, the slit's moves on the clock, normalization runs, refusals with error information and
// the name arrays' forms.
#include "InstrumentServer/InstrumentServer.h"
#include "ServerTestSupport.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilter.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterRange.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterSlit.h"
#include "RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h"

#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace QyrFilterServerTestsDetail {

namespace Server = Qyr::InstrumentServer;
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
namespace GatanLib = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib;
namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;

// Calls the simulated energy filter through COM and compares the outcome with the server's named
// settings, which the tests also use to prepare a state. Each test obtains the filter object over
// a new instrument connection and uses As to get the interface it needs. As returns an empty
// pointer for a null object or an interface that is not answered, so a test can also check that
// one is absent. Timed operations run on a simulated clock, which has to be in place before the
// operation starts. Refusals are judged by the result code and often also by the thread's error
// description, read right after the failing call.
template <typename I>
ATL::CComPtr<I> As(IUnknown* object)
{
    ATL::CComPtr<I> typed;
    if (object)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    return typed;
}

// The error description the calling thread's error information holds.
std::wstring ErrorText()
{
    ATL::CComPtr<IErrorInfo> info;
    // Reading takes the error object away from the thread, so a description can be fetched once
    // per failure.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::wstring description = text ? text : L"";
    SysFreeString(text);
    return description;
}

// Gives each test a freshly reset server in its own scratch folder. The helpers keep no COM
// pointers in the fixture, so a test's objects are local to it and are released before TearDown
// uninstalls the server.
class QyrFilterServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        Server::Install(m_folder / "Server");
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
    }
    void TearDown() override
    {
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        CoUninitialize();
    }
    ATL::CComPtr<IUnknown> FilterObject()
    {
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                         reinterpret_cast<void**>(&connection));
        // A non-fatal check, because the fatal ASSERT macros cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(connection);
        connection->Connect();
        ATL::CComPtr<IUnknown> object, filter;
        connection->GetInstrument(&object);
        // The pointer returned by As is a temporary that lives until the end of the whole
        // expression, so the interface stays referenced during the call. The filter returned holds
        // its own reference after the connection here is released.
        As<InstrumentLib::IInstrument>(object)->GetEnergyFilter(&filter);
        return filter;
    }
    ATL::CComPtr<QyrLib::IQyrEnergyFilter> Filter() { return As<QyrLib::IQyrEnergyFilter>(FilterObject()); }
    // Reads the setting directly and not through the multipole's COM object, so a test sees what
    // the server stored. The tests use the indexes 0 to 6.
    double MultipoleValue(std::int32_t index) { return Server::GetDouble("EnergyFilter.Multipole." + std::to_string(index) + ".Value"); }

    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
};

TEST_F(QyrFilterServer, AStagedHighTensionTakesEffectWithTheFollowUpCall)
{
    auto filter = Filter();
    ATL::CComPtr<IUnknown> list, first;
    ASSERT_EQ(filter->GetSupportedHighTensions(&list), S_OK);
    ASSERT_EQ(As<QyrLib::IHighTensionList>(list)->GetItem(0, &first), S_OK);
    ASSERT_EQ(filter->SetHighTension(first), S_OK);
    // The setting holds a position in the list of supported high tensions. It stays 2 after
    // SetHighTension and becomes 0, the item chosen, only after HighTensionChanged.
    EXPECT_EQ(Server::GetInt("EnergyFilter.HighTension.Current"), 2);
    ASSERT_EQ(filter->HighTensionChanged(), S_OK);
    EXPECT_EQ(Server::GetInt("EnergyFilter.HighTension.Current"), 0);
    ATL::CComPtr<IUnknown> present;
    ASSERT_EQ(filter->GetHighTension(&present), S_OK);
    double value = 0;
    As<QyrLib::IHighTension>(present)->GetValue(&value);
    // Item 0 of the list is 80000, so the object read back agrees with the position in the
    // setting.
    EXPECT_EQ(value, 80000.0);
    // An object the server did not make is refused with error information.
    EXPECT_EQ(filter->SetHighTension(filter), E_INVALIDARG);
    EXPECT_NE(ErrorText().find(L"not a high tension"), std::wstring::npos);
}

TEST_F(QyrFilterServer, TuningsAndCorrectionsChangeMultipolesAndRecordWhatWasAsked)
{
    auto filter = Filter();
    struct Row {
        bool correction;
        const wchar_t* name;
        double value;
        std::int32_t multipole;   // the one that changes; -1: refused
    };
    const Row rows[] = {
        {false, L"Isochromaticity", 0.5, 1},
        {false, L"Dispersion", -0.25, 3},
        {true, L"AAT_ESI_Y03_PreAlign", 0.125, 1},
        {true, L"AAT_R_ESI_Order1Distortions", 1.0, 0},   // index 7, modulo seven multipoles
        {false, L"NoSuchTuning", 1.0, -1},
        {true, L"", 1.0, -1},
    };
    // The measurement result is made and filled by the client and then passed to Correct; tunings
    // take no such object.
    ATL::CComPtr<QyrLib::IMeasurementResult> result;
    CoCreateInstance(QyrLib::CLSID_MeasurementResult, nullptr, 23, __uuidof(QyrLib::IMeasurementResult), reinterpret_cast<void**>(&result));
    ASSERT_TRUE(result);
    ATL::CComBSTR defocus(L"Defocus");
    result->Add(defocus, 3.0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken anew for each row because the changes add up: multipole 1 gains 0.5 in the first
        // row and another 0.125 in the third.
        std::vector<double> before;
        for (std::int32_t i = 0; i < 7; ++i)
            before.push_back(MultipoleValue(i));
        ATL::CComBSTR name(row.name);
        const HRESULT hr = row.correction ? filter->Correct(name, result, row.value) : filter->Tune(name, row.value);
        if (row.multipole < 0) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_NE(ErrorText().find(L"Unknown"), std::wstring::npos);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        // All seven are compared and not just the target. For Dispersion, multipole 3 must drop by
        // 0.25 while the other six stay exactly as they were.
        for (std::int32_t i = 0; i < 7; ++i)
            EXPECT_EQ(MultipoleValue(i), before[static_cast<std::size_t>(i)] + (i == row.multipole ? row.value : 0.0)) << i;
        EXPECT_EQ(Server::GetText(row.correction ? "EnergyFilter.LastCorrection" : "EnergyFilter.LastTune"), row.name);
    }
    // The server records the measurement as text, a name and value pair closed by a semicolon, so
    // Defocus with 3.0 becomes "Defocus=3;".
    EXPECT_EQ(Server::GetText("EnergyFilter.LastCorrectionResult"), L"Defocus=3;");
}

TEST_F(QyrFilterServer, NameArraysComeInTheFormAsked)
{
    struct Row {
        std::int32_t form;
        bool null;
        UINT dimensions;
        VARTYPE vartype;
    };
    auto filter = Filter();
    // Form 3 answers S_OK with a null array, so success alone does not promise an array. The last
    // two fields of that row are never compared, because the loop moves on first.
    for (const Row& row : {Row{0, false, 1, VT_BSTR}, Row{1, false, 2, VT_BSTR}, Row{2, false, 1, VT_I4}, Row{3, true, 0, VT_EMPTY}}) {
        SCOPED_TRACE(row.form);
        Server::Set("EnergyFilter.NamesArrayForm", row.form);
        SAFEARRAY* array = nullptr;
        ASSERT_EQ(filter->GetCorrections(&array), S_OK);
        EXPECT_EQ(array == nullptr, row.null);
        if (!array)
            continue;
        EXPECT_EQ(SafeArrayGetDim(array), row.dimensions);
        VARTYPE vartype = VT_EMPTY;
        SafeArrayGetVartype(array, &vartype);
        EXPECT_EQ(vartype, row.vartype);
        LONG upper = -1;
        // SafeArray dimensions are counted from 1, so this asks for the first one. Its upper bound
        // is 7 in each form that returns an array, the two-dimensional one included.
        SafeArrayGetUBound(array, 1, &upper);
        EXPECT_EQ(upper, 7);
        SafeArrayDestroy(array);
    }
}

TEST_F(QyrFilterServer, TheUndoHistoryRestoresAndRedoesTheFiltersSettings)
{
    auto object = FilterObject();
    auto undo = As<QyrLib::IQyrEnergyFilterUndo>(object);
    auto filter = As<QyrLib::IQyrEnergyFilter>(object);
    ASSERT_TRUE(undo);
    ATL::CComBSTR description(L"first");
    // The restore point has to be made before the changes below, as it holds the values that the
    // revert brings back.
    ASSERT_EQ(undo->UndoCreateRestorePoint(description), S_OK);
    Server::Set("EnergyFilter.Multipole.2.Value", 3.0);
    Server::Set("EnergyFilter.Property.PrismTemperature", 30.0);
    // The filter interface reaches the same history.
    ASSERT_EQ(filter->RevertToLastRestorePoint(), S_OK);
    // The revert brings back both kinds of settings together, the multipole to -0.5 and the
    // property to 22.5, so a restore point is not limited to one group.
    EXPECT_EQ(MultipoleValue(2), -0.5);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.Property.PrismTemperature"), 22.5);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    undo->UndoGetRedoRestorePointEnabled(&enabled);
    // Compared with 0 because VARIANT_TRUE is -1 and not 1.
    EXPECT_NE(enabled, 0);
    BSTR text = nullptr;
    undo->UndoGetLastRedoRestorePointDescription(&text);
    // The redo point carries the description of the restore point that was reverted.
    EXPECT_EQ(std::wstring(text), L"first");
    SysFreeString(text);
    ASSERT_EQ(undo->UndoRevertToLastRedoRestorePoint(), S_OK);
    // The redo returns to 3.0, the value from just before the revert, although no restore point
    // was made for it by the test.
    EXPECT_EQ(MultipoleValue(2), 3.0);
    ASSERT_EQ(undo->UndoClearHistory(), S_OK);
    // With the history cleared there is nothing to go back to, and the call is refused instead of
    // succeeding without effect.
    EXPECT_EQ(undo->UndoRevertToLastRestorePoint(), E_INVALIDARG);
    // Only the newest generations answer the undo interface.
    Server::SetServerVersion(Server::ServerVersion::V7_6);
    EXPECT_FALSE(As<QyrLib::IQyrEnergyFilterUndo>(FilterObject()));
}

TEST_F(QyrFilterServer, SlitElementsMoveOnTheClockAndCloseTheWindow)
{
    // In this mode the test moves time itself through Advance, so positions partway through a move
    // can be checked exactly.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    ATL::CComPtr<IUnknown> object;
    ASSERT_EQ(Filter()->GetSlitService(&object), S_OK);
    auto slit = As<QyrLib::IQyrSlit>(object);
    auto earlier = As<QyrLib::IQyrSlitEarlier>(object);
    ASSERT_TRUE(slit && earlier);
    ASSERT_EQ(slit->StartMove(1, 0.0), S_OK);   // from its default 100: 2 s at 50 per second
    Qyr::Clock::Advance(std::chrono::seconds(1));
    double position = 0;
    earlier->EarlierGetPosition(1, &position);
    // After one of the two seconds the element has moved 50 of its 100 units. The value is read
    // through the earlier interface, which must see the move started through the other one.
    EXPECT_DOUBLE_EQ(position, 50.0);
    // WaitForMove blocks until the move has ended, and the clock is advanced by this thread, so
    // the wait needs a thread of its own.
    std::thread waiter([&] { EXPECT_EQ(slit->WaitForMove(), S_OK); });
    // Waits until the other thread is registered with the clock. Advancing sooner could finish the
    // move before WaitForMove was called, and the test would no longer exercise a real wait.
    while (Qyr::Clock::PendingCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Qyr::Clock::Advance(std::chrono::seconds(1));
    // The thread uses slit by reference, so it must have ended before that local goes away; after
    // the join the move is known to be complete.
    waiter.join();
    slit->GetPosition(1, &position);
    EXPECT_EQ(position, 0.0);
    // Elements are numbered 0 and 1, so 2 is the first index refused. The next line refuses a
    // position of 101 for element 0, while the range of element 1 read below reaches 200.
    EXPECT_EQ(slit->StartMove(2, 0.0), E_INVALIDARG);
    EXPECT_EQ(slit->StartMove(0, 101.0), E_INVALIDARG);
    ATL::CComPtr<IUnknown> range;
    ASSERT_EQ(earlier->EarlierGetRange(1, &range), S_OK);
    double maximum = 0;
    As<Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IRange>(range)->GetMaximum(&maximum);
    EXPECT_EQ(maximum, 200.0);
    // With the speed at 0 the closing takes effect without any advance of the clock, so the
    // transmission can be checked at once.
    Server::Set("EnergyFilter.QyrSlit.Speed", 0.0);
    ASSERT_EQ(slit->Close(), S_OK);
    EXPECT_EQ(Server::EnergyFilterTransmission(), 0.0);
}

TEST_F(QyrFilterServer, NormalizationsRunForTheirTimeAndAWaitWithoutARunReturnsAtOnce)
{
    // Nothing in this test calls Advance, so it relies on the clock moving forward by itself when
    // Wait blocks; no second thread is needed.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::SimulatedAutomatic);
    auto filter = Filter();
    ATL::CComPtr<IUnknown> object;
    ASSERT_EQ(filter->GetNormalization(1, &object), S_OK);
    auto normalization = As<QyrLib::INormalization>(object);
    std::int32_t subsystem = -1;
    normalization->GetOpticalSubsystem(&subsystem);
    EXPECT_EQ(subsystem, 1);
    auto start = Qyr::Clock::SteadyNow();
    normalization->Wait();
    // Exact equality is meant: without a started run, not even a moment of simulated time may
    // pass.
    EXPECT_EQ(Qyr::Clock::SteadyNow(), start);
    normalization->Start();
    normalization->Wait();
    // The start time was taken before the first Wait, which took no time, so the difference is the
    // length of the run alone, 2 seconds.
    EXPECT_NEAR(std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count(), 2.0, 1e-6);
    ATL::CComPtr<IUnknown> none;
    EXPECT_EQ(filter->GetNormalization(3, &none), E_INVALIDARG);
}

TEST_F(QyrFilterServer, PostColumnLensesAndTheirFlag)
{
    // Has to be set before the filter object is requested, so that the object answers the
    // post-column service interface.
    Server::Set("EnergyFilter.Services", std::int32_t{0});
    auto service = As<GatanLib::IGatanEnergyFilterService>(FilterObject());
    ASSERT_TRUE(service);
    ATL::CComPtr<IUnknown> list, lens;
    ASSERT_EQ(service->GetLenses(&list), S_OK);
    std::int32_t count = 0;
    As<GatanLib::IGatanLensList>(list)->GetCount(&count);
    EXPECT_EQ(count, 8);
    // The list has eight lenses, so 7 is the last valid position, and the type of this lens equals
    // its position.
    ASSERT_EQ(As<GatanLib::IGatanLensList>(list)->GetItem(7, &lens), S_OK);
    GatanLib::_tagGatanEnergyFilterLensType type{};
    As<GatanLib::IGatanLens>(lens)->GetType(&type);
    EXPECT_EQ(static_cast<int>(type), 7);
    As<GatanLib::IGatanLens>(lens)->SetValue(0.5);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.GatanLens.7.Value"), 0.5);
    service->SetAutoNormalizeLenses(VARIANT_TRUE);
    VARIANT_BOOL flag = VARIANT_FALSE;
    service->GetAutoNormalizeLenses(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
}

// The filter's setpoints refuse a number that is not finite with the server's error, and the values
// they would change (the multipoles a tuning or correction moves, the shifts, the slit) stay.
TEST_F(QyrFilterServer, NonFiniteSetpointsAreRefusedAndNothingChanges)
{
    auto object = FilterObject();
    auto filter = As<QyrLib::IQyrEnergyFilter>(object);
    auto main = As<Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IEnergyFilter2>(object);
    ASSERT_TRUE(filter);
    ASSERT_TRUE(main);
    ATL::CComPtr<IUnknown> slitObject;
    ASSERT_EQ(main->GetSlit(&slitObject), S_OK);
    auto slit = As<Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IEnergyFilterSlit>(slitObject);
    ASSERT_TRUE(slit);
    ATL::CComPtr<IUnknown> multipoleList, multipoleObject, virtuals, virtualObject, coarse, slitService;
    ASSERT_EQ(filter->GetMultipoles(&multipoleList), S_OK);
    ASSERT_EQ(As<QyrLib::IMultipoleList>(multipoleList)->GetItem(0, &multipoleObject), S_OK);
    ASSERT_EQ(filter->GetVirtualMultipoles(&virtuals), S_OK);
    ASSERT_EQ(As<QyrLib::IVirtualMultipoleList>(virtuals)->GetItem(0, &virtualObject), S_OK);
    ASSERT_EQ(filter->GetCoarsePrismAlignment(&coarse), S_OK);
    ASSERT_EQ(filter->GetSlitService(&slitService), S_OK);
    auto multipole = As<QyrLib::IMultipole>(multipoleObject);
    auto learned = As<QyrLib::IVirtualMultipole>(virtualObject);
    auto coarsePrism = As<QyrLib::ICoarsePrismAlignment>(coarse);
    auto qyrSlit = As<QyrLib::IQyrSlit>(slitService);
    ASSERT_TRUE(multipole);
    ASSERT_TRUE(learned);
    ASSERT_TRUE(coarsePrism);
    ASSERT_TRUE(qyrSlit);
    // The calls in the table below capture these names and the interface pointers by reference, so
    // they must stay in scope while the rows run.
    const ATL::CComBSTR tuning(L"Isochromaticity"), correction(L"AAT_ESI_Y03_PreAlign"), property(L"PrismTemperature");
    struct Row {
        const char* what;
        std::vector<std::string> settings;   // the server values the call would change
        std::function<HRESULT(double)> call;
    };
    std::vector<std::string> multipoles;
    for (int i = 0; i < 7; ++i)
        multipoles.push_back("EnergyFilter.Multipole." + std::to_string(i) + ".Value");
    // The tuning and the correction each watch all seven multipoles, because a refused call must
    // not move any of them. The other rows watch the one setting that their setter writes.
    const Row rows[] = {
        {"tuning", multipoles, [&](double v) { return filter->Tune(tuning, v); }},
        {"correction", multipoles, [&](double v) { return filter->Correct(correction, nullptr, v); }},
        {"property", {"EnergyFilter.Property.PrismTemperature"}, [&](double v) { return filter->SetPropertyValue(property, v); }},
        {"prism energy shift", {"EnergyFilter.PrismShift"}, [&](double v) { return main->SetPrismEnergyShift(v); }},
        {"high-tension energy shift", {"EnergyFilter.HighTensionShift"}, [&](double v) { return main->SetHighTensionEnergyShift(v); }},
        {"slit width", {"EnergyFilter.Slit.Width"}, [&](double v) { return slit->SetWidth(v); }},
        {"slit centre", {"EnergyFilter.Slit.Center"}, [&](double v) { return slit->SetCenter(v); }},
        {"multipole value", {"EnergyFilter.Multipole.0.Value"}, [&](double v) { return multipole->SetValue(v); }},
        {"multipole offset", {"EnergyFilter.Multipole.0.Offset"}, [&](double v) { return multipole->SetOffset(v); }},
        {"virtual multipole learned", {"EnergyFilter.VirtualMultipole.0.Learned"}, [&](double v) { return learned->Learn(v, nullptr); }},
        {"coarse prism", {"EnergyFilter.CoarsePrism"}, [&](double v) { return coarsePrism->SetValue(v); }},
        {"slit element move", {"EnergyFilter.QyrSlit.1.Position"}, [&](double v) { return qyrSlit->StartMove(1, v); }},
        {"slit element zero energy", {"EnergyFilter.QyrSlit.0.ZeroEnergy"}, [&](double v) { return qyrSlit->SetPositionZeroEnergy(0, v); }},
        {"slit element factor", {"EnergyFilter.QyrSlit.1.Factor"}, [&](double v) { return qyrSlit->SetEnergyConversionFactor(1, v); }},
    };
    for (const Row& row : rows) {
        // Not-a-number and both infinities are tried separately, since a plain range check treats
        // them differently: comparisons with not-a-number are false whichever way they are
        // written.
        for (const double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            SCOPED_TRACE(std::string(row.what) + " = " + std::to_string(value));
            std::vector<Server::Value> before;
            for (const auto& setting : row.settings)
                before.push_back(Server::Get(setting));
            EXPECT_EQ(row.call(value), E_INVALIDARG);
            // E_INVALIDARG is also the answer to an unknown name or index, so the error
            // description has to confirm that the number was the reason.
            EXPECT_TRUE(ServerTestSupport::RefusedAsNotFinite()) << ServerTestSupport::Narrow(ServerTestSupport::ErrorText());
            // A not-a-number that had been stored would fail this as well, because it compares
            // unequal to everything, itself included.
            for (std::size_t i = 0; i < row.settings.size(); ++i)
                EXPECT_TRUE(Server::Get(row.settings[i]) == before[i]) << row.settings[i];
        }
    }
}

} // namespace QyrFilterServerTestsDetail
