// The column's lens normalization over the simulated server: the groups arrive in order, the
// record comes before the call and only for a request the plug-in can convert, and the
// automatic flag.
#include "OpticsTestSupport.h"

#include "Base/Instrument.h"
#include "Base/Normalization.h"
#include "Kelvo/Normalization.h"

#include <RaskOpticsLib/RaskNormalization.h>
#include <RaskOpticsLib/RaskOpticsLib.h>

#include <functional>

namespace NormalizationTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace NormalizationServer = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace {

// Runs the work and gives back the text of the KelvoException it throws. An exception of another
// type is not caught here and fails the test. The fixed answer for no exception makes a search for
// an expected text fail visibly when nothing was thrown.
std::string NormalizationWhatOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const KelvoException& error) {
        return error.what();
    }
    return "(no exception)";
}

// The server's normalization object, reached as the column reaches it.
ATL::CComPtr<IUnknown> ServerNormalization()
{
    return MultiThreadedApartment::GetInstance()->Invoke([] {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
        // Each step asks the object before it for the next one, and a failed step throws at once.
        // The pointers along the way are released when the lambda ends, still inside the
        // apartment; the normalization object alone is handed out.
        ATL::CComPtr<IUnknown> instrument, column, control, normalization;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetColumn(&column));
        Qyr::ThrowIfFailed(Base::RequireAs<NormalizationServer::IColumnAccess>(column)->GetControl(&control));
        Qyr::ThrowIfFailed(Base::RequireAs<NormalizationServer::IColumnControl>(control)->GetNormalization(&normalization));
        return normalization;
    });
}

using NormalizationFixture = OrreryTest::OpticsFixture;

} // namespace

TEST_F(NormalizationFixture, GroupsArriveInOrderAndAnUnknownOneMakesNoRecordAndNoCall)
{
    auto instrument = Base::Instrument::GetInstance();
    Base::Normalization normalization(ServerNormalization().p, m_latency);
    using N = Normalization;
    normalization.Execute({N::Objective, N::Condenser, N::Projector, N::ObjectiveCondenser, N::ObjectiveProjector, N::CondenserProjector, N::All});
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("Normalization.Executed")), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Server::GetInt("Normalization.LastLowerBound"), 0);
    // One key for seven groups: the record counts calls of Execute, not groups. Taking the keys
    // also empties the list, so the later checks see just what came after.
    EXPECT_EQ(m_latency->TakeKeys().size(), 1u);

    // An empty request is passed on and recorded.
    Server::Set("Normalization.LastLowerBound", std::int32_t{-1});
    normalization.Execute({});
    // The bound was set to -1 beforehand, so reading 0 proves that the call with the empty array
    // reached the server.
    EXPECT_EQ(Server::GetInt("Normalization.LastLowerBound"), 0);
    EXPECT_EQ(m_latency->TakeKeys().size(), 1u);

    std::size_t calls = 0;
    const auto text = NormalizationWhatOf([&] {
        // 7 is one past All, which is 6. It stands behind a valid value on purpose: the whole
        // request has to be converted before anything is recorded or sent.
        calls = MethodCalls("Normalization", [&] { normalization.Execute({N::All, static_cast<N>(7)}); }).size();
    });
    EXPECT_NE(text.find("bad_enum_cast"), std::string::npos) << text;
    EXPECT_TRUE(m_latency->TakeKeys().empty());
    // Still the seven entries of the first request: the empty one added none, and the refused one
    // did not send even its valid All.
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("Normalization.Executed")).size(), 7u);

    // The server's refusal reaches the caller after the record.
    Server::FailMethod({"Normalization", __uuidof(NormalizationServer::INormalization), 3}, E_FAIL, L"Normalization refused");
    EXPECT_NE(NormalizationWhatOf([&] { normalization.Execute({N::All}); }).find("Normalization refused"), std::string::npos);
    EXPECT_EQ(m_latency->TakeKeys().size(), 1u);
    (void)calls;
}

TEST_F(NormalizationFixture, TheAutomaticFlagIsSentAsMinusOneAndAnyNonZeroValueReadsTrue)
{
    auto instrument = Base::Instrument::GetInstance();
    INormalization& normalization = instrument->GetColumn().GetNormalization();
    // The column hands out the same object each time, so the reference taken above stays the one
    // under test.
    EXPECT_EQ(&normalization, &instrument->GetColumn().GetNormalization());
    EXPECT_FALSE(normalization.IsAutoNormalizeEnabled());
    normalization.EnableAutoNormalize(true);
    EXPECT_EQ(Server::GetInt("Normalization.Auto"), -1);
    EXPECT_TRUE(normalization.IsAutoNormalizeEnabled());
    // 2 is neither 0 nor the -1 that the setter sends, so a getter comparing with -1 would answer
    // false here.
    Server::Set("Normalization.Auto", std::int32_t{2});
    EXPECT_TRUE(normalization.IsAutoNormalizeEnabled());
    normalization.EnableAutoNormalize(false);
    EXPECT_FALSE(normalization.IsAutoNormalizeEnabled());

    // Without the interface: the parameter is logged all the same, then "Not Supported".
    Server::DropInterface("Normalization", __uuidof(NormalizationServer::INormalization));
    // The reference was obtained while the interface was still there, so the interface must be
    // asked for in the operation itself, not once at creation.
    EXPECT_EQ(NormalizationWhatOf([&] { normalization.EnableAutoNormalize(true); }), "Not Supported");
    // Two lines: one from the first successful call with true, one from the call just refused. The
    // call with false logs a different text.
    EXPECT_EQ(CountLog("Qyr::Tem::Kelvo::Base::Normalization::EnableAutoNormalize::<lambda_1>::operator ()(enable=true);"), 2u);
    EXPECT_EQ(NormalizationWhatOf([&] { normalization.Execute({}); }), "Not Supported");
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

} // namespace NormalizationTests
