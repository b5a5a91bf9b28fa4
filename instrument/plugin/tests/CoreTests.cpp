// The call pattern, the factory rows, the vector collection and the simulator's helpers.
#include "PluginTestSupport.h"

#include "Base/FactoryRows.h"
#include "Base/VectorCollection.h"
#include "Core/EnumCast.h"
#include "Base/SharedTypes.h"
#include "Core/FacadeLog.h"
#include "Simulator/SimulatorManager.h"

#include <Kelvo/KelvoExceptions.h>
#include <RaskAutoLoaderLib/RaskAutoLoaderLib.h>
#include <RaskCameraLib/RaskCameraLib.h>
#include <RaskVacuumLib/RaskVacuumLib.h>
#include <RaskComercialInfoLib/RaskComercialInfoLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <comstandin.h>
#include <oleauto.h>
#include <safearrayrecords.h>

#include <cmath>
#include <numeric>
#include <sstream>
#include <atomic>
#include <thread>

namespace CoreTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Info = Qyr::Tem::Rask4::Com::RaskComercialInfoLib;
namespace Camera = Qyr::Tem::Rask4::Com::RaskCameraLib;
namespace VacuumLib = Qyr::Tem::Rask4::Com::RaskVacuumLib;
namespace AutoLoaderLib = Qyr::Tem::Rask4::Com::RaskAutoLoaderLib;
namespace Rask = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
using Base::Instrument;
using OrreryTest::ServerFixture;

// Each row is run from a thread of either apartment type, and the recorded server calls must still
// all come from the multithreaded apartment. What the caller sees is either the converted answer
// or a Kelvo exception.
TEST_F(ServerFixture, FacadeCallsRunOnTheWorkerApartmentAndEndAsKelvoExceptions)
{
    auto instrument = Instrument::GetInstance();
    IConfiguration& configuration = instrument->GetConfiguration();
    // The triple of object name, interface and method number addresses one server method;
    // FailMethod, HandOutNull and CallCount take the same form.
    const Server::Method family{"ComercialInfo", __uuidof(Info::IComercialInfo), 3};
    struct Row {
        const char* name;
        std::function<void()> control;
        std::string expected;   // empty: success with the server's answer
        // Chooses the handler that must be reached. A not-supported text is compared whole, while
        // other texts need only be contained in the message.
        bool notSupported;
    };
    const Row rows[] = {
        {"answer", [] {}, "", false},
        {"failure with error information", [&] { Server::FailMethod(family, E_ACCESSDENIED, L"Locked by service", L"Rask", false); },
         "Locked by service", false},
        {"missing interface", [] { Server::DropInterface("ComercialInfo", __uuidof(Info::IComercialInfo)); }, "Not Supported", true},
        {"out-of-range code", [] { Server::Set("Configuration.ProductFamily", std::int32_t{3}); },
         "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::ProductFamily>(enum "
         "Qyr::Tem::Rask4::Com::RaskComercialInfoLib::enProductFamily(3))",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset has to come before the row's control. Failures, dropped interfaces and values
        // set by the previous row would otherwise carry over, and a reset after the control would
        // wipe out the row's own setting.
        Server::Reset();
        row.control();
        // The control is applied once per row, so its effect has to hold for both calls.
        for (const auto apartment : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
            std::vector<Server::Call> calls;
            // A thread keeps the apartment type it was initialised with, so each type gets a
            // thread of its own. An exception outside the two handled types would leave the thread
            // function and end the process.
            std::thread([&] {
                CoInitializeEx(nullptr, apartment);
                Server::StartRecording();
                try {
                    const ProductFamily answer = configuration.GetProductFamily();
                    EXPECT_TRUE(row.expected.empty());
                    EXPECT_EQ(answer, Colosk);
                } catch (const KelvoNotSupportedException& e) {
                    EXPECT_TRUE(row.notSupported);
                    EXPECT_EQ(e.what(), row.expected);
                } catch (const KelvoException& e) {
                    EXPECT_FALSE(row.notSupported);
                    EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << e.what();
                    // An empty text is found in every string, so the search above would pass if
                    // the success row threw. This check makes such a row fail.
                    EXPECT_FALSE(row.expected.empty());
                }
                // Taken after the handlers, so calls made on the failing paths are recorded too,
                // the releases during unwinding included.
                calls = Server::StopRecording();
                CoUninitialize();
            }).join();
            // The join above has finished the thread, so the vector it filled can be read here
            // without a lock.
            for (const auto& call : calls)
                EXPECT_EQ(call.apartment, APTTYPE_MTA);   // every call, AddRef and Release
        }
    }
    // The record comes from the missing-interface row and holds the full method name, the
    // exception's class and its text.
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::Configuration::GetProductFamily throws class Qyr::Tem::Kelvo::KelvoNotSupportedException: Not Supported"));
}

TEST_F(ServerFixture, ParameterRecordsWriteNumbersAsNumbersAndFlagsAsWords)
{
    // The names arrive as one comma-separated text and are paired with the values by position. The
    // bool is written as a word, the unsigned 7 as digits.
    LogFuncParamValues("Probe::Set", "count, ratio, index, on", 3, 2.5, std::uint32_t{7}, false);
    EXPECT_TRUE(LogContains("Probe::Set(count=3, ratio=2.5, index=7, on=false);"));
}

// The sign alone decides: S_FALSE is 1 and still a success, as is 2, though neither equals S_OK.
TEST(CallComMethod, OnlyNegativeResultsAreFailures)
{
    // A plain local object is enough here, because the helper needs only a pointer and a member
    // function returning HRESULT.
    struct Answering {
        HRESULT Answer(HRESULT hr) { return hr; }
    } object;
    for (const HRESULT success : {S_OK, S_FALSE, HRESULT(2)})
        EXPECT_NO_THROW(CallComMethod(&object, &Answering::Answer, success));
    // 0x80000000 sets just the severity bit. As a signed 32-bit number it is the lowest value
    // there is, so it counts as a failure with no other bits set.
    for (const HRESULT failure : {E_FAIL, E_NOINTERFACE, HRESULT(0x80000000)})
        EXPECT_THROW(CallComMethod(&object, &Answering::Answer, failure), Qyr::HResultException);
}

TEST_F(ServerFixture, TheConfigurationReadsTextsFlagsAndLensTypesAsTheServerSendsThem)
{
    auto instrument = Instrument::GetInstance();
    IConfiguration& configuration = instrument->GetConfiguration();
    // U+00F6 keeps its low byte 0xF6 and U+0100 leaves 0x00, so eight wide units become eight
    // bytes. The expected string is built with an explicit length, since its last byte is a zero
    // that would otherwise end the literal.
    Server::Set("Configuration.ProductName", std::wstring(L"Col\u00f6sk \u0100"));
    EXPECT_EQ(configuration.GetProductName(), std::string("Col\xf6sk \x00", 8));   // low byte of each unit
    Server::Set("Configuration.ImageCorrector", std::int32_t{1});
    EXPECT_TRUE(configuration.IsImageCorrectorAvailable());   // any non-zero flag is true
    EXPECT_TRUE(configuration.IsVistrelAvailable());   // the default camera list holds the screen camera
    struct Row {
        const char* name;
        bool newer;
        std::int32_t code;
        bool refused;
    };
    // The accepted range depends on the interface that answers. Code 10 passes with the newer
    // interface and is refused with the base one, whose last accepted code in these rows is 9; the
    // newer one refuses 11.
    for (const Row& row : {Row{"newer, SPPairon", true, 10, false}, Row{"newer, 11", true, 11, true},
                           Row{"base only, 9", false, 9, false}, Row{"base only, 10", false, 10, true}}) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        // Without the objective lens's report the commercial information answers.
        Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{0});
        if (!row.newer)
            Server::DropInterface("ComercialInfo", __uuidof(Info::IComercialInfo2));
        Server::Set("Configuration.LensType", row.code);
        auto fresh = Instrument::GetInstance();
        if (row.refused)
            EXPECT_THROW(fresh->GetConfiguration().GetLensType(), KelvoException);
        else
            EXPECT_EQ(fresh->GetConfiguration().GetLensType(), row.code);
    }
}

namespace {
// A server object answering the interfaces listed, for the factory rows.
template <typename T>
std::shared_ptr<T> Checked(IUnknown* server)
{
    // The facade is built inside the worker apartment, where the server's objects live. A null
    // server is passed through as an empty pointer, which the null row relies on.
    return MultiThreadedApartment::GetInstance()->Invoke([&] { return Factory::MakeChecked<T>(Qyr::MtaComPtr<IUnknown>(server)); });
}
} // namespace

TEST_F(ServerFixture, FactoryRowsTakeTheFirstInterfaceAndReleaseTheirArguments)
{
    auto instrument = Instrument::GetInstance();
    // The control prepares the server and the create step builds the object. They are kept apart
    // so that live objects can be counted between the two.
    struct Row {
        const char* name;
        std::function<void()> control;
        std::function<void()> create;
        std::string failure;   // empty: made
    };
    Qyr::MtaComPtr<IUnknown> server;
    // Connection and raw pointer are local to the lambda, so they are also released in the worker
    // apartment. Only the instrument's object leaves it, held by the outer pointer.
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        ATL::CComPtr<Rask::IInstrument4Connection> connection;
        CoCreateInstance(Rask::CLSID_Instrument4Connection, nullptr, 23, __uuidof(Rask::IInstrument4Connection),
                         reinterpret_cast<void**>(&connection));
        connection->Connect();
        ATL::CComPtr<IUnknown> raw;
        connection->GetInstrument(&raw);
        server = raw.p;
    });
    const Row rows[] = {
        {"vacuum through the instrument", [] {}, [&] { Checked<Base::Vacuum>(server.Get()); }, ""},
        {"vacuum on a server without the instrument interface", [] { Server::DropInterface("Instrument", __uuidof(Rask::IInstrument)); },
         [&] { Checked<Base::Vacuum>(server.Get()); }, "Not Supported"},
        {"vacuum whose getter fails", [] { Server::FailMethod({"Instrument", __uuidof(Rask::IInstrument), 1}, E_FAIL, L"Gauge error"); },
         [&] { Checked<Base::Vacuum>(server.Get()); }, "Gauge error"},
        {"vacuum object with neither interface",
         [] {
             // Both interfaces have to go, because either of them could serve the facade; the
             // autoloader row below shows such a fallback succeeding.
             Server::DropInterface("Vacuum", __uuidof(VacuumLib::IVacuum2));
             Server::DropInterface("Vacuum", __uuidof(VacuumLib::IVacuum));
         },
         [&] { Checked<Base::Vacuum>(server.Get()); }, "Not Supported"},
        {"null server object", [] {}, [&] { Checked<Base::Scan>(nullptr); }, "Not Supported"},
        {"autoloader by its older interface", [] { Server::DropInterface("Autoloader", __uuidof(AutoLoaderLib::IAutoloader2)); },
         [&] {
             // This row builds no facade directly. The question goes through a whole instrument,
             // with only the newer autoloader interface taken away.
             Server::Set("Units.Autoloader", std::int32_t{-1});
             EXPECT_TRUE(Instrument::GetInstance()->HasAutoloader());
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        row.control();
        // Counted after the control and before the creation, so a difference can come only from
        // references that the failed creation kept.
        const auto live = Server::LiveObjects().size();
        try {
            row.create();
            EXPECT_TRUE(row.failure.empty());
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(row.failure), std::string::npos) << e.what();
            // Guards the success rows, whose empty text would be found in whatever message was
            // thrown.
            EXPECT_FALSE(row.failure.empty()) << e.what();
            EXPECT_EQ(Server::LiveObjects().size(), live);   // arguments released on failure
        }
    }
}

TEST(FactoryRow, AConstructorThatThrowsLeavesNoReferenceBehind)
{
    struct Throwing {
        // Accepts the argument and fails at once, so the object never exists and its destructor
        // cannot release anything.
        Throwing(IUnknown*) { throw std::runtime_error("constructor failed"); }
    };
    // A counted object standing for the server argument.
    struct Counted final : IUnknown {
        // Starts at one for the test's own reference. The object lives on the stack, so Release
        // only counts down and never deletes.
        std::atomic<ULONG> references{1};
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return ++references; }
        ULONG Release() override { return --references; }
    } counted;
    EXPECT_THROW(Factory::Create<Throwing>(Qyr::MtaComPtr<IUnknown>(&counted)), std::runtime_error);
    // The smart pointer adds a reference to the initial one and must give it back during
    // unwinding. A leak would leave 2, a release too many 0.
    EXPECT_EQ(counted.references, 1u);
}

TEST(VectorCollection, ReadsSixteenByteRecordsAndRefusesOtherLayouts)
{
    // Later counts are compared with this one rather than with zero, so arrays left by other tests
    // do not matter.
    const long before = ComTest::LiveSafeArrayCount();
    SAFEARRAY* array = nullptr;
    // The array is put together by hand because its 16-byte element, a pair of doubles, is
    // described by size alone. Size and bounds must be set before the data is allocated, as they
    // determine the amount: 3 times 16, or 48 bytes.
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &array), S_OK);
    array->cbElements = 16;
    // Three elements with a lower bound of 1. The collection still counts from zero, as the
    // subscripts below show.
    array->rgsabound[0] = {3, 1};
    ASSERT_EQ(SafeArrayAllocData(array), S_OK);
    auto* data = static_cast<double*>(array->pvData);
    // Writes 1 to 6, which read as the pairs (1,2), (3,4) and (5,6); subscript 2 is therefore
    // (5,6).
    std::iota(data, data + 6, 1.0);
    Base::VectorCollection collection(array);
    EXPECT_EQ(ComTest::LiveSafeArrayCount(), before);   // consumed
    ASSERT_EQ(collection.Count(), 3u);
    EXPECT_EQ(collection[2], (Types::Vector2<double>{5.0, 6.0}));
    EXPECT_EQ(std::distance(collection.begin(), collection.end()), 3);
    try {
        collection[3];
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    for (const bool twoDimensions : {true, false}) {
        SCOPED_TRACE(twoDimensions ? "2-D" : "8-byte elements");
        SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
        // The two arrays separate the two refusals: one has a second dimension, the other has one
        // dimension but elements of 8 bytes. Only the first bound is used for the latter.
        SAFEARRAY* other = SafeArrayCreate(twoDimensions ? VT_VARIANT : VT_R8, twoDimensions ? 2 : 1, bounds);
        // The braces matter: with parentheses this statement would declare a new variable called
        // other instead of building a collection from the array.
        EXPECT_THROW(Base::VectorCollection{other}, KelvoException);
        EXPECT_EQ(ComTest::LiveSafeArrayCount(), before);   // destroyed all the same
    }
}

TEST(SimulatorManager, EverySetRaisesTheProcessWideFlagWhichOneReadClears)
{
    auto manager = Simulator::CreateSimulatorManager();
    // The flag is shared by the whole process and outlives a manager, so it is read once to clear
    // it before anything is checked.
    Simulator::SimulatorManager::IsSampleChanged();   // whatever an earlier test left
    EXPECT_FALSE(Simulator::SimulatorManager::IsSampleChanged());
    manager->SetSampleName(L"gold grid");
    EXPECT_TRUE(Simulator::SimulatorManager::IsSampleChanged());
    EXPECT_FALSE(Simulator::SimulatorManager::IsSampleChanged());
    // The same name again still raises the flag.
    manager->SetSampleName(L"gold grid");
    EXPECT_TRUE(Simulator::SimulatorManager::IsSampleChanged());
    EXPECT_FALSE(Simulator::SimulatorManager::IsSampleChanged());
    // Marking keeps the name; another manager sees the flag but has a name of its own.
    manager->MarkSampleChanged();
    // Created after the mark, yet it reports the change, because the flag belongs to no single
    // manager. Its name is still empty.
    auto other = Simulator::CreateSimulatorManager();
    EXPECT_TRUE(other->IsSampleChanged());
    EXPECT_EQ(manager->GetSampleName(), L"gold grid");
    EXPECT_EQ(other->GetSampleName(), L"");
}

TEST(SimulatorManager, ConcurrentReadersSeeOneChange)
{
    auto manager = Simulator::CreateSimulatorManager();
    // Clears an older change, so that exactly one is pending when the readers start.
    Simulator::SimulatorManager::IsSampleChanged();
    manager->SetSampleName(L"task");
    std::atomic<int> seen{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] { seen += Simulator::SimulatorManager::IsSampleChanged() ? 1 : 0; });
    for (auto& reader : readers)
        reader.join();
    // Reading and clearing must be one indivisible step. If they were separate, two readers could
    // both see the flag before either cleared it, and the sum would exceed 1.
    EXPECT_EQ(seen.load(), 1);
}


TEST(SharedTypes, TextFormsAndUnitByUnitConversions)
{
    EXPECT_EQ(EnumToString(Certified), "Certified");
    std::ostringstream text;
    text << External << " " << Types::Matrix2x2{1, 0, 0, 1};
    EXPECT_EQ(text.str(), "External { xx=1, yx=0, xy=0, yy=1 }");
    EXPECT_EQ(SizeText(2, 2), "size_2d<int>(2,2)");
    // Only the bare name in its exact case is accepted; a lower-case first letter or a qualified
    // name is refused, and the message repeats the text given.
    for (const char* bad : {"certified", "CalibrationSource::Regular"}) {
        try {
            CalibrationSourceFromString(bad);
            ADD_FAILURE() << bad;
        } catch (const KelvoException& e) {
            EXPECT_EQ(e.what(), std::string("No CalibrationSource enum value for string: ") + bad);
        }
    }
    EXPECT_EQ(CalibrationSourceFromString("Regular"), Regular);
    try {
        // The cast makes a value without a name, which has to end in an error showing the number
        // rather than in an empty text.
        EnumToString(static_cast<CalibrationSource>(5));
        ADD_FAILURE() << "no failure";
    } catch (const KelvoException& e) {
        EXPECT_STREQ(e.what(), "Badly formed string representation: Unknown CalibrationSource, for enum type: 5");
    }
    // The byte is widened with its sign: 0xE9 is -23 as a signed char, which gives 0xFFE9 and not
    // U+00E9.
    EXPECT_EQ(ToWideString("\xE9"), std::wstring(1, wchar_t(0xFFE9)));
    // Narrowing keeps the low byte of each unit, so 0x20AC becomes 0xAC.
    EXPECT_EQ(ToNarrowString(std::wstring(1, wchar_t(0x20AC))), "\xAC");
    // The embedded zero separates the two conversions: the wide one stops there and gives two
    // characters, while the narrow one goes by the stored length and gives all four.
    const wchar_t units[] = {L'a', L'b', 0, L'c'};
    BSTR bstr = SysAllocStringLen(units, 4);
    EXPECT_EQ(BstrToWideString(bstr), L"ab");
    EXPECT_EQ(BstrToString(bstr), std::string("ab\0c", 4));
    // The conversions leave the string with its owner, so it is freed here once both are done.
    SysFreeString(bstr);
}

} // namespace CoreTests
