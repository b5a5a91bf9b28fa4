// The lens collection and its lenses over the simulated server: the once-only cache, the texts
// of a missing interface and of a lens the column lacks, the C2/C3/objective lenses forwarding
// their lens part, the alignments, and Cs/Cc through the whole chain on 7.6 and 7.7 servers.
#include "OpticsTestSupport.h"

#include "Base/Instrument.h"
#include "Base/Lenses.h"
#include "Base/Optics.h"

#include <RaskOpticsLib/RaskLenses.h>

#include <functional>
#include <thread>

namespace LensTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace LensServer = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace {

// Returns the text of the KelvoException thrown by the work, or a marker if none was thrown, so
// that a missing failure shows up as a differing text. Exceptions of other types pass through and
// fail the test.
std::string LensWhatOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const KelvoException& error) {
        return error.what();
    }
    return "(no exception)";
}

// The server's lens object, reached from a fresh connection.
ATL::CComPtr<IUnknown> ServerLens(LensServer::enLensId id)
{
    // The whole chain runs inside the apartment's Invoke, and the smart pointers to the
    // intermediate objects are released there too. Only the lens is handed out.
    return MultiThreadedApartment::GetInstance()->Invoke([id] {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)));
        // Each getter yields a plain IUnknown, so the next step first asks for the interface it
        // needs. ThrowIfFailed stops at the first failing step, before its result is used.
        ATL::CComPtr<IUnknown> instrument, column, optics, lenses, lens;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Base::RequireAs<InstrumentLib::IInstrument>(instrument)->GetColumn(&column));
        Qyr::ThrowIfFailed(Base::RequireAs<LensServer::IColumnAccess>(column)->GetOptics(&optics));
        Qyr::ThrowIfFailed(Base::RequireAs<LensServer::IOpticsOperations>(optics)->GetLensCollection(&lenses));
        Qyr::ThrowIfFailed(Base::RequireAs<LensServer::ILensCollection>(lenses)->GetLens(id, &lens));
        return lens;
    });
}

// Gives the tests the path from instrument to lens collection. The references it returns belong to
// the object tree under m_instrument, so they must not be used after that pointer is reset.
class LensFixture : public OrreryTest::OpticsFixture {
protected:
    IOptics& TheOptics() { return Instrument()->GetColumn().GetOptics(); }
    ILensCollection& Lenses() { return TheOptics().GetLenses(); }
    std::shared_ptr<Base::Instrument> Instrument()
    {
        // Connects on first use and not in a constructor, which lets a test set up the server
        // beforehand and lets a reset lead to a new connection.
        if (!m_instrument)
            m_instrument = Base::Instrument::GetInstance();
        return m_instrument;
    }
    // Counts the server calls that reach the lens collection while the work runs; zero means that
    // the answer came from the cache.
    std::size_t LensCollectionCalls(const std::function<void()>& work) { return MethodCalls("LensCollection", work).size(); }
    std::shared_ptr<Base::Instrument> m_instrument;
};

} // namespace

TEST(LensIdTexts, EveryLensHasItsNameAndOthersAQuestionMark)
{
    // Besides the ten lenses, the table tests the value just beyond each end, 10 and -1.
    const std::pair<std::int32_t, const char*> rows[] = {{0, "C1"}, {1, "C2"}, {2, "C3"}, {3, "Lorentz"}, {4, "MiniCondenser"},
                                                         {5, "Objective"}, {6, "Diffraction"}, {7, "Intermediate"}, {8, "P1"},
                                                         {9, "P2"}, {10, "?"}, {-1, "?"}};
    for (const auto& [value, text] : rows)
        EXPECT_EQ(ValueToString(static_cast<LensId>(value)), text) << value;
}

TEST_F(LensFixture, EachLensIsMadeOnceAndTheC2GetterSharesTheCache)
{
    auto& lenses = Lenses();
    ILens* first = nullptr;
    // The first request costs one server call and the repeat below none, and both must give the
    // same object.
    EXPECT_EQ(LensCollectionCalls([&] { first = &lenses.GetLens(LensId::P1); }), 1u);
    EXPECT_EQ(LensCollectionCalls([&] { EXPECT_EQ(&lenses.GetLens(LensId::P1), first); }), 0u);
    EXPECT_EQ(first->GetId(), LensId::P1);

    ILens& c2 = lenses.GetLens(LensId::C2);
    // C2 was fetched through the general getter just before, so its special getter has to find it
    // in the cache. Both pointers are converted to ILens to make the addresses comparable.
    EXPECT_EQ(LensCollectionCalls([&] { EXPECT_EQ(static_cast<ILens*>(&lenses.GetC2Lens()), &c2); }), 0u);
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::LensCollection::GetLens::<lambda_1>::operator ()(id=C2);"));
    EXPECT_TRUE(lenses.IsIC2LensSupported());
    EXPECT_EQ(static_cast<ILens*>(&lenses.GetObjectiveLens()), &lenses.GetLens(LensId::Objective));
}

TEST_F(LensFixture, EightThreadsAskingAtOnceGetOneLens)
{
    auto& lenses = Lenses();
    std::vector<ILens*> got(8);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop goes on changing it while the threads
    // start. Each thread writes only its own slot.
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = &lenses.GetLens(LensId::Intermediate); });
    for (auto& thread : threads)
        thread.join();
    // Only the identity is checked: whichever thread makes the lens, the others must receive that
    // one and not a second object.
    for (ILens* lens : got)
        EXPECT_EQ(lens, got.front());
}

TEST_F(LensFixture, AMissingCollectionInterfaceHasATextPerLens)
{
    auto& lenses = Lenses();
    // The collection was obtained before the interface is dropped and the getters still fail, so
    // the interface is looked up no earlier than the request for a lens.
    Server::DropInterface("LensCollection", __uuidof(LensServer::ILensCollection));
    // The texts differ by lens: C2 and C3 end in a full stop, the objective lens and the general
    // getter do not. Callers that compare texts depend on this.
    EXPECT_EQ(LensWhatOf([&] { lenses.GetC3Lens(); }), "Not Supported.");
    EXPECT_EQ(LensWhatOf([&] { lenses.GetC2Lens(); }), "Not Supported.");
    EXPECT_EQ(LensWhatOf([&] { lenses.GetObjectiveLens(); }), "Not Supported");
    EXPECT_EQ(LensWhatOf([&] { lenses.GetLens(LensId::Intermediate); }), "Not Supported");
    const auto text = LensWhatOf([&] { lenses.GetLens(static_cast<LensId>(10)); });
    EXPECT_EQ(text, "Not Supported") << "the interface check comes before the cast";
}

TEST_F(LensFixture, ALensTheColumnLacksIsWarnedAboutAndAskedForAgain)
{
    auto& lenses = Lenses();
    // Among the condenser values used here only 2 has a C3 lens; 0 and 1 do not. The value is
    // changed on a live collection, so the availability must be read from the server anew each
    // time.
    Server::Set("Configuration.CondenserLensSystem", std::int32_t{1});
    EXPECT_FALSE(lenses.IsC3LensAvailable());
    EXPECT_EQ(LensWhatOf([&] { lenses.GetC3Lens(); }), "Lens not available for current system configuration.");
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::LensCollection::GetLens::<lambda_1>::operator (). This column has no C3 lens."));
    Server::Set("Configuration.CondenserLensSystem", std::int32_t{0});
    EXPECT_FALSE(lenses.IsC3LensAvailable());
    Server::Set("Configuration.CondenserLensSystem", std::int32_t{2});
    EXPECT_TRUE(lenses.IsC3LensAvailable());
    std::size_t calls = 0;
    // The earlier refusal was not cached, so this request goes to the server again and now
    // succeeds. The counter shows that the work ran past the getter and did not stop in it.
    EXPECT_EQ(LensCollectionCalls([&] { lenses.GetC3Lens(); ++calls; }), 1u);
    EXPECT_EQ(calls, 1u);
    // With the interface present, an identifier outside the enumeration gets as far as the cast
    // and fails there.
    const auto cast = LensWhatOf([&] { lenses.GetLens(static_cast<LensId>(10)); });
    EXPECT_NE(cast.find("bad_enum_cast"), std::string::npos) << cast;
}

TEST_F(LensFixture, TheSpecialLensesForwardTheirLensOperationsUnderTheLensNames)
{
    auto& lenses = Lenses();
    struct Row {
        LensId id;
        std::function<ILens&()> get;
    };
    // The return type is written out because the getters give different lens types; the rows need
    // a reference to their common base, not a copy.
    const Row rows[] = {
        {LensId::C2, [&]() -> ILens& { return lenses.GetC2Lens(); }},
        {LensId::C3, [&]() -> ILens& { return lenses.GetC3Lens(); }},
        {LensId::Objective, [&]() -> ILens& { return lenses.GetObjectiveLens(); }},
        {LensId::Diffraction, [&]() -> ILens& { return lenses.GetLens(LensId::Diffraction); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ValueToString(row.id));
        ILens& lens = row.get();
        EXPECT_EQ(lens.GetId(), row.id);
        // The value 0.125 is exact in binary, so it can be compared without a tolerance after its
        // trip through the server.
        lens.SetOutputValue(0.125);
        EXPECT_EQ(lens.GetOutputValue(), 0.125);
        // The server's entry is named after the number of the lens, for example Lenses.2.Output
        // for C3. Reading it directly shows that the value reached the right lens and not merely a
        // local copy.
        EXPECT_EQ(Server::GetDouble("Lenses." + std::to_string(static_cast<int>(row.id)) + ".Output"), 0.125);
        EXPECT_TRUE(lens.IsSetOutputValueSupported());
        EXPECT_TRUE(lens.IsOpticsLensAlignmentsSupported());
    }
    EXPECT_TRUE(LogContains(">> Qyr::Tem::Kelvo::Base::Lens::GetOutputValue"));
    // The special lenses pass the call on to their lens part, so the log carries the name of Lens
    // and not that of C2Lens.
    EXPECT_FALSE(LogContains("C2Lens::GetOutputValue"));
    // Setting a lens output must not record an operation for the latency manager.
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

TEST_F(LensFixture, LensAlignmentsPassTheRawValueAndTheServerDecidesItsRange)
{
    auto& lens = Lenses().GetLens(LensId::C1);
    auto& alignments = lens.GetOpticsLensAlignments();
    EXPECT_EQ(&alignments, &lens.GetOpticsLensAlignments());
    EXPECT_EQ(alignments.GetMinimumRawOutputValue(), -1.0);
    EXPECT_EQ(alignments.GetMaximumRawOutputValue(), 1.0);
    alignments.SetRawOutputValue(0.5);
    EXPECT_EQ(alignments.GetRawOutputValue(), 0.5);
    // The plugin does not clamp or check 1.5 against the limits it has just reported. The refusal
    // comes from the server, and the earlier 0.5 stays in force.
    const auto refused = LensWhatOf([&] { alignments.SetRawOutputValue(1.5); });
    EXPECT_NE(refused.find("outside the lens's range"), std::string::npos) << refused;
    EXPECT_EQ(alignments.GetRawOutputValue(), 0.5);

    // A lens object without the lens interfaces.
    Server::DropInterface("Lens", __uuidof(LensServer::ILens));
    Server::DropInterface("Lens", __uuidof(LensServer::ILensAlignments));
    // P2 has not been requested before in this test, so its object is created after the interfaces
    // are gone.
    auto& bare = Lenses().GetLens(LensId::P2);
    // The queries answer false for a lens without the interfaces, while the operations throw. A
    // caller can therefore ask first and avoid the exception.
    EXPECT_FALSE(bare.IsSetOutputValueSupported());
    EXPECT_FALSE(bare.IsOpticsLensAlignmentsSupported());
    EXPECT_EQ(LensWhatOf([&] { bare.GetId(); }), "Not Supported");
    EXPECT_EQ(LensWhatOf([&] { bare.GetOutputValue(); }), "Not Supported");
    // The setter has a text of its own; the getter and the alignments use the general one.
    EXPECT_EQ(LensWhatOf([&] { bare.SetOutputValue(1); }), "This lens does not support setting the output value.");
    EXPECT_EQ(LensWhatOf([&] { bare.GetOpticsLensAlignments(); }), "Not Supported");
}

TEST_F(LensFixture, AServerLensIdentifierOutsideTheTenFailsTheCast)
{
    // The server answers 10 for lens 7, one more than the highest valid identifier, 9. The number
    // is converted with a check, so it ends in an exception and not in an unnamed lens.
    Server::Set("Lenses.7.ReportedId", std::int32_t{10});
    const auto text = LensWhatOf([&] { Lenses().GetLens(LensId::Intermediate).GetId(); });
    EXPECT_NE(text.find("bad_enum_cast"), std::string::npos) << text;
}

TEST_F(LensFixture, TheC2AndC3LensesReachTheirOwnSettings)
{
    auto& c2 = Lenses().GetC2Lens();
    auto& alignments = c2.GetLensAlignments();
    EXPECT_EQ(&alignments, &c2.GetLensAlignments());
    alignments.SetAlignmentModeEnabled(true);
    // True is stored as -1 on the server. When reading, 1 counts as enabled as well, which the
    // lines below check.
    EXPECT_EQ(Server::GetInt("Lenses.C2.AlignmentMode"), -1);
    EXPECT_TRUE(alignments.GetAlignmentModeEnabled());
    Server::Set("Lenses.C2.AlignmentMode", std::int32_t{1});
    EXPECT_TRUE(alignments.GetAlignmentModeEnabled());
    alignments.SetAlignmentModeEnabled(false);
    EXPECT_FALSE(alignments.GetAlignmentModeEnabled());
    EXPECT_TRUE(LogContains("C2LensAlignments::SetAlignmentModeEnabled::<lambda_1>::operator ()(enable=false);"));
    alignments.SetImageDistance(2.5);
    EXPECT_EQ(alignments.GetImageDistance(), 2.5);
    EXPECT_TRUE(LogContains("C2LensAlignments::SetImageDistance::<lambda_1>::operator ()(val=2.5);"));

    auto& c3 = Lenses().GetC3Lens();
    c3.SetImageDistanceParallelOffset(0.75);
    EXPECT_EQ(c3.GetImageDistanceParallelOffset(), 0.75);
    // Unlike the C2 setters above, this one writes no line with its argument to the log.
    EXPECT_FALSE(LogContains("SetImageDistanceParallelOffset::<lambda_1>"));

    // A C3 lens object without the C3 interface keeps its lens part.
    Server::DropInterface("Lens", __uuidof(LensServer::IC3Lens));
    // Built directly on a new server object, past the collection, because the C3 lens already
    // cached there was made while the interface still existed.
    Base::C3Lens bare(ServerLens(LensServer::LensId_C3).p);
    EXPECT_EQ(LensWhatOf([&] { bare.GetImageDistanceParallelOffset(); }), "Not Supported");
    EXPECT_EQ(LensWhatOf([&] { bare.SetImageDistanceParallelOffset(1); }), "Not Supported");
    // The identifier comes from the lens part, which does not depend on the dropped interface.
    EXPECT_EQ(bare.GetId(), LensId::C3);
}

TEST_F(LensFixture, CsAndCcComeFromTheTablesBefore77AndFromTheServerAfter)
{
    using Server::ServerVersion;
    // One server setup with the coefficients it should give. When failure is filled in, cs and cc
    // are not looked at.
    struct Row {
        const char* name;
        std::int32_t family, lensType;
        std::vector<double> fixed;
        double highTension;
        std::int32_t mode;   // column operating mode
        std::int32_t imageCorrector, probeCorrector;
        double cs, cc;        // metres
        std::string failure;  // instead of the values
    };
    const std::vector<double> to200 = {80000, 120000, 200000};
    // What the simulated 7.7 server answers at 160 kV: Cc = 1.46 mm * 0.9, Cs = 1.31 mm * 1.02.
    const double serverCs = 0.00131 * 1.02, serverCc = 0.00146 * 0.9;
    // For the 200 kV class the points are 120 kV (Cs 0.00138, Cc 0.00132) and 200 kV (0.00131,
    // 0.00146), and 160 kV lies halfway, giving 0.001345 and 0.00139. Voltages outside the points
    // take the nearest end. A voltage of 199999.9 is cut to 199999, hence the factor 79999/80000.
    // STEM has its own values, and Cs becomes 0 only if the corrector fits the mode: the probe
    // corrector in STEM, the image corrector otherwise.
    const Row tables[] = {
        {"last point", 1, 0, to200, 200000, 0, 0, 0, 0.00131, 0.00146, ""},
        {"interpolated", 1, 0, to200, 160000, 0, 0, 0, 0.001345, 0.00139, ""},
        {"below the first point", 1, 0, to200, 60000, 0, 0, 0, 0.00139, 0.00129, ""},
        {"last point of 300 kV", 1, 3, {300000}, 300000, 0, 0, 0, 0.00066, 0.00153, ""},
        {"above the last point", 1, 3, {300000}, 310000, 0, 0, 0, 0.00066, 0.00153, ""},
        {"truncated to volts", 1, 0, to200, 199999.9, 0, 0, 0, 0.00138 + (0.00131 - 0.00138) * (79999.0 / 80000.0),
         0.00132 + (0.00146 - 0.00132) * (79999.0 / 80000.0), ""},
        {"STEM with a probe corrector", 1, 0, to200, 200000, 1, 0, -1, 0, 0.00143, ""},
        {"ZIV with an image corrector", 1, 0, to200, 200000, 0, -1, 0, 0, 0.00146, ""},
        {"STEM with only an image corrector", 1, 0, to200, 200000, 1, -1, 0, 0.00127, 0.00143, ""},
        {"class 115000", 1, 0, {115000}, 115000, 0, 0, 0, 0, 0, "No lens coefficients available for the high voltage class of this instrument."},
        {"no fixed values", 1, 0, {}, 200000, 0, 0, 0, 0, 0, "No lens coefficients available for the high voltage class of this instrument."},
        {"family without tables", 0, 0, to200, 200000, 0, 0, 0, 0, 0, "No lens coefficients available for this product family"},
        {"lens type without tables", 1, 6, to200, 200000, 0, 0, 0, 0, 0, "No lens coefficients available for this Lens type."},
    };
    // Applies one row to the server and checks both coefficients, or the text of the failure. It
    // is called for each combination of server version and lens type source.
    auto run = [&](ServerVersion version, std::int32_t reported, const Row& row, double cs, double cc, const std::string& failure) {
        SCOPED_TRACE(std::string(row.name) + (version == ServerVersion::V7_6 ? " on 7.6" : " on 7.7") + (reported ? "" : ", earlier revision"));
        // Drops the old connection first, so that the next call to Lenses() builds a new tree
        // against the version set below.
        m_instrument.reset();
        Server::SetServerVersion(version);
        Server::Set("Optics.ObjectiveLens.LensTypeReported", reported);
        Server::Set("Configuration.ProductFamily", row.family);
        Server::Set("Configuration.LensType", row.lensType);
        // The lens type is written to both places it can be read from. The expected values thus
        // hold whether or not the objective lens reports its own type.
        Server::Set("Optics.ObjectiveLens.LensType", row.lensType);
        Server::Set("Source.HighTensionFixedValues", row.fixed);
        Server::Set("Source.HighTension", row.highTension);
        Server::Set("ColumnMode.ColumnOperatingMode", row.mode);
        Server::Set("Configuration.ImageCorrector", row.imageCorrector);
        Server::Set("Configuration.ProbeCorrector", row.probeCorrector);
        auto& properties = Lenses().GetObjectiveLens().GetLensProperties();
        // Asking twice must give the same properties object, even though the lens is fetched again
        // each time.
        EXPECT_EQ(&properties, &Lenses().GetObjectiveLens().GetLensProperties());
        if (!failure.empty()) {
            EXPECT_EQ(LensWhatOf([&] { properties.GetSphericalAberrationCoefficient(); }), failure);
            // Ends the row here, because the coefficients have no value to compare after a
            // refusal.
            return;
        }
        EXPECT_DOUBLE_EQ(properties.GetSphericalAberrationCoefficient(), cs);
        EXPECT_DOUBLE_EQ(properties.GetChromaticAberrationCoefficient(), cc);
    };
    // Runs everything once with the lens type reported by the objective lens and once with it
    // taken from the configuration.
    for (const std::int32_t reported : {1, 0}) {
        for (const Row& row : tables)
            run(ServerVersion::V7_6, reported, row, row.cs, row.cc, row.failure);
        // The 7.7 server answers by its own rule; Cs is never zeroed for a corrector.
        Row atServer = tables[1];
        // Uses the 160 kV row, where the tables would give 0.001345 and 0.00139. The server's
        // answers, 0.0013362 and 0.001314, are different, so a lookup in the tables could not pass
        // unnoticed.
        run(ServerVersion::V7_7, reported, atServer, serverCs, serverCc, "");
        // Together with the mode set next, this is the combination that gives a Cs of 0 in the 7.6
        // rows.
        atServer.probeCorrector = -1;
        atServer.mode = 1;
        run(ServerVersion::V7_7, reported, atServer, serverCs, serverCc, "");
    }
    // 160 kV, halfway between the 120 kV and 200 kV points (within a few units in the last place:
    // the interpolation's order of operations does not give the decimal values bit for bit).
    m_instrument.reset();
    // The loop ended on a 7.7 server in STEM mode with a probe corrector, so the version, mode and
    // correctors are set back here; otherwise Cs would not come from the plain 160 kV
    // interpolation.
    Server::SetServerVersion(ServerVersion::V7_6);
    Server::Set("Configuration.ProductFamily", std::int32_t{1});
    // The loop left the objective lens's own report switched off, so this configured value is the
    // one that selects the table.
    Server::Set("Configuration.LensType", std::int32_t{0});
    Server::Set("Source.HighTensionFixedValues", to200);
    Server::Set("Source.HighTension", 160000.0);
    Server::Set("ColumnMode.ColumnOperatingMode", std::int32_t{0});
    Server::Set("Configuration.ImageCorrector", std::int32_t{0});
    Server::Set("Configuration.ProbeCorrector", std::int32_t{0});
    auto& properties = Lenses().GetObjectiveLens().GetLensProperties();
    EXPECT_DOUBLE_EQ(properties.GetSphericalAberrationCoefficient(), 0.001345);
    EXPECT_DOUBLE_EQ(properties.GetChromaticAberrationCoefficient(), 0.00139);
}

} // namespace LensTests
