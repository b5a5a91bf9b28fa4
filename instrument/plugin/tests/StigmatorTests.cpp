// The stigmators and the beam DC deflector on the simulated server: the collection by type, the
// coma stigmator standing on the beam tilt, the deflection factors' element order, the condenser
// three-fold alignments, their records and parameter logs.
#include "OpticsTestSupport.h"

#include "Base/DcDeflectors.h"
#include "Base/Instrument.h"
#include "Base/Optics.h"
#include "Base/Stigmators.h"

#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskStigmators.h>

#include <MetadataLib/ComTypes.h>
#include <comstandin.h>

#include <functional>
#include <thread>

namespace StigmatorTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace OpticsServer = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Types::Matrix2x2;
using Types::Vector2;

std::string TextOf(const std::function<void()>& work) { return OrreryTest::KelvoTextOf(work); }

class StigmatorFixture : public OrreryTest::OpticsFixture {
protected:
    // Builds an optics facade of its own over the server's optics, recording into m_latency. The
    // instrument is passed as a plain pointer, which keeps nothing alive, so the fixture's
    // m_instrument has to hold it.
    std::shared_ptr<Base::Optics> MakeOptics()
    {
        return std::make_shared<Base::Optics>(OrreryTest::ServerOptics().p, m_instrument.get(), m_latency);
    }
    // Reaches the tilt through the instrument's own optics, a different route from MakeOptics to
    // the same server. The shared pointer is kept in the fixture so that the returned reference
    // stays valid after this function returns; the next call replaces it.
    IBeamDcDeflectorAlignments& BeamTilt()
    {
        m_beamAlignments = m_instrument->GetColumn().GetOptics().GetDeflectors().GetBeamDcDeflector().GetAlignments();
        return *m_beamAlignments;
    }

    // The base fixture sets up first, since the instrument is created against what it prepares.
    void SetUp() override
    {
        OrreryTest::OpticsFixture::SetUp();
        m_instrument = Base::Instrument::GetInstance();
    }

    std::shared_ptr<Base::Instrument> m_instrument;
    std::shared_ptr<IBeamDcDeflectorAlignments> m_beamAlignments;
};

TEST_F(StigmatorFixture, TheComaStigmatorIsTheBeamTiltWithoutAProbeCorrector)
{
    auto optics = MakeOptics();
    std::shared_ptr<IStigmator> coma;
    const auto calls = MethodCalls("StigmatorCollection", [&] { coma = optics->GetStigmators().Get(StigmatorType::ComaStigmator); });
    EXPECT_TRUE(calls.empty()) << "the server's collection is not asked";
    ASSERT_TRUE(dynamic_cast<Base::ComaStigmator*>(coma.get()));

    coma->SetInputValue({0.125, -0.5});
    // Checked in both directions: a value set on the stigmator is read as the beam tilt, and a
    // tilt set below is read back from the stigmator. Neither side keeps a copy.
    EXPECT_EQ(BeamTilt().GetTilt(), (Vector2<double>{0.125, -0.5}));
    BeamTilt().SetTilt({2, 3});
    EXPECT_EQ(coma->GetInputValue(), (Vector2<double>{2, 3}));
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::ComaStigmator::SetInputValue(value=Vector2(0.125,-0.5));"));
    EXPECT_FALSE(coma->IsAlignmentsSupported());
    // The text with the full stop is this class's own refusal; a missing server interface gives
    // "Not Supported" without one.
    EXPECT_EQ(TextOf([&] { coma->GetAlignments(); }), "Not Supported.");
    EXPECT_EQ(TextOf([&] { coma->GetCondenserStigmator3FoldAlignments(); }), "Not Supported.");

    // With a probe corrector the collection hands out the server's B2 stigmator.
    Server::Set("Configuration.ProbeCorrector", std::int32_t{1});
    std::shared_ptr<IStigmator> b2;
    // The optics object was made before the corrector was configured, so the choice between the
    // two stigmators is made on each Get and not once at construction.
    const auto asked = MethodCalls("StigmatorCollection", [&] { b2 = optics->GetStigmators().Get(StigmatorType::ComaStigmator); });
    EXPECT_TRUE(dynamic_cast<Base::Stigmator*>(b2.get()));
    ASSERT_EQ(asked.size(), 1u);
    b2->SetInputValue({1, 1});
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("Stigmators.6.Input")), (std::vector<double>{1, 1}));
}

TEST_F(StigmatorFixture, TypesReachTheirServerCodesAndUnknownTypesAreRefused)
{
    auto optics = MakeOptics();
    auto& stigmators = optics->GetStigmators();
    struct Row {
        StigmatorType type;
        const char* input;   // the server setting the stigmator writes
    };
    // Both correctors are switched on, since the table includes their astigmatism stigmators.
    Server::Set("Configuration.ProbeCorrector", std::int32_t{1});
    Server::Set("Configuration.ImageCorrector", std::int32_t{1});
    const Row rows[] = {
        {StigmatorType::GunStigmator, "Stigmators.0.Input"},
        {StigmatorType::CondenserStigmator3Fold, "Stigmators.5.Input"},
        {StigmatorType::ImageCorrectorAstigmatismStigmator, "Stigmators.7.Input"},
        {StigmatorType::ProbeCorrectorAstigmatismStigmator, "Stigmators.8.Input"},
    };
    // The facade writes and the test reads the server setting directly, so a type mapped to the
    // wrong code fails even though its own round trip would pass.
    for (const Row& row : rows) {
        SCOPED_TRACE(ValueToString(row.type));
        auto stigmator = stigmators.Get(row.type);
        stigmator->SetInputValue({0.25, 0.75});
        EXPECT_EQ(std::get<std::vector<double>>(Server::Get(row.input)), (std::vector<double>{0.25, 0.75}));
        EXPECT_EQ(stigmator->GetInputValue(), (Vector2<double>{0.25, 0.75}));
        // One record for one SetInputValue; reading the value adds none. Taking the keys empties
        // the list, so the next row starts from zero.
        EXPECT_EQ(m_latency->TakeKeys().size(), 1u);
    }
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::StigmatorCollection::Get::<lambda_1>::operator ()(stigmatorType=GunStigmator);"));
    EXPECT_EQ(TextOf([&] { stigmators.Get(static_cast<StigmatorType>(10)); }), "Not Supported in this version");
    EXPECT_EQ(TextOf([&] { stigmators.Get(static_cast<StigmatorType>(-1)); }), "Not Supported in this version");
    Server::DropInterface("StigmatorCollection", __uuidof(OpticsServer::IStigmatorCollection));
    // The same unknown type now gives the other text: the collection's interface is asked for
    // before the type is looked at.
    EXPECT_EQ(TextOf([&] { stigmators.Get(static_cast<StigmatorType>(10)); }), "Not Supported");
}

TEST_F(StigmatorFixture, TheThreeFoldFactorTravelsWithYxSecondUnlikeTheOpticsAlignments)
{
    auto optics = MakeOptics();
    auto stigmator = optics->GetStigmators().Get(StigmatorType::CondenserStigmator3Fold);
    auto& threeFold = stigmator->GetCondenserStigmator3FoldAlignments();
    EXPECT_EQ(&threeFold, &stigmator->GetCondenserStigmator3FoldAlignments());
    // The server stores rows of three. xx=1 goes to M11, yx=2 to M12, xy=3 to M21 and yy=4 to M22,
    // which gives 1, 2, 0, 3, 4, 0.
    const Matrix2x2 value{1, 2, 3, 4};   // xx, yx, xy, yy
    threeFold.SetDeflection3FoldTo2FoldFactor(value);
    // M11, M12, M13, M21, M22, M23: M13 and M23 stay as the new matrix object had them.
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("Stigmators.5.ThreeFoldFactor")), (std::vector<double>{1, 2, 0, 3, 4, 0}));
    // Reading uses the same element order as writing, so the value survives the round trip; the
    // order itself shows only in the server's raw numbers above.
    EXPECT_EQ(threeFold.GetDeflection3FoldTo2FoldFactor(), value);
    EXPECT_TRUE(LogContains("SetDeflection3FoldTo2FoldFactor::<lambda_1>::operator ()(matrix={ xx=1, yx=2, xy=3, yy=4 });"));
    EXPECT_EQ(m_latency->TakeKeys().size(), 1u);

    // The optics alignments write the same value with xy second.
    optics->GetAlignments().SetAstigmatismCorrectionConversionMatrix(value);
    // For the same matrix the off-diagonal elements are swapped here: M12 holds 3 and M21 holds 2.
    // The two conversions must not be shared.
    const auto alignments = std::get<std::vector<double>>(Server::Get("Optics.AstigmatismCorrection"));
    EXPECT_EQ(alignments[1], 3) << "M12 = xy";
    EXPECT_EQ(alignments[3], 2) << "M21 = yx";

    // The deflection factor, inherited, uses the stigmators' order as well.
    threeFold.SetDeflectionFactor(value);
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("Stigmators.5.DeflectionFactor")), (std::vector<double>{1, 2, 0, 3, 4, 0}));
    EXPECT_EQ(stigmator->GetAlignments().GetDeflectionFactor(), value);
    EXPECT_TRUE(stigmator->GetAlignments().IsDeflectionFactorSupported());
    // VARIANT_TRUE is -1, so a plain 1 is not taken as true.
    Server::Set("Stigmators.DeflectionFactorSupported", std::int32_t{1});
    EXPECT_FALSE(stigmator->GetAlignments().IsDeflectionFactorSupported()) << "only VARIANT_TRUE is true";
}

TEST_F(StigmatorFixture, MissingAlignmentInterfacesAreNotSupportedAndLogNothing)
{
    auto optics = MakeOptics();
    auto condenser = optics->GetStigmators().Get(StigmatorType::CondenserStigmator);
    // Only the condenser three-fold stigmator's alignments answer the three-fold interface; a
    // failed request keeps nothing and asks again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto calls = MethodCalls("Stigmator", [&] { EXPECT_EQ(TextOf([&] { condenser->GetCondenserStigmator3FoldAlignments(); }), "Not Supported"); });
        EXPECT_EQ(calls.size(), 1u) << "the alignments object is read each time";
    }

    // The facade is fetched while the interfaces are still there; they are dropped afterwards, so
    // the failures come from its operations and not from getting it.
    auto threeFoldStigmator = optics->GetStigmators().Get(StigmatorType::CondenserStigmator3Fold);
    auto& threeFold = threeFoldStigmator->GetCondenserStigmator3FoldAlignments();
    Server::DropInterface("StigmatorAlignments", __uuidof(OpticsServer::ICondenserStigmator3FoldAlignments));
    Server::DropInterface("StigmatorAlignments", __uuidof(OpticsServer::IStigmatorAlignments));
    EXPECT_EQ(TextOf([&] { threeFold.SetDeflection3FoldTo2FoldFactor({5, 6, 7, 8}); }), "Not Supported");
    // The interface is asked for before the argument is logged, so a refused call leaves neither a
    // log line nor, as checked below, a latency record.
    EXPECT_FALSE(LogContains("matrix={ xx=5"));
    EXPECT_EQ(TextOf([&] { threeFold.IsDeflectionFactorSupported(); }), "Not Supported");
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

TEST_F(StigmatorFixture, TheDeflectorCollectionKeepsOneBeamDeflectorAndItsTiltRecords)
{
    auto optics = MakeOptics();
    auto& deflectors = optics->GetDeflectors();
    EXPECT_EQ(&deflectors, &optics->GetDeflectors());
    EXPECT_EQ(&deflectors.GetBeamDcDeflector(), &deflectors.GetBeamDcDeflector());
    // Built over the optics alignments, an object of another kind that does not answer the
    // deflector's interface, so the construction passes and the read fails.
    auto alignments = Base::BeamDcDeflectorAlignments(OrreryTest::Adopt(Server::NewOpticsAlignments()).p, m_latency);
    EXPECT_EQ(TextOf([&] { alignments.GetTilt(); }), "Not Supported");

    // Base revision missing: the operations revision's collection serves.
    Server::DropInterface("Optics", __uuidof(OpticsServer::IOptics));
    // A new facade is made after the interface was dropped, so it has to find the deflectors
    // through the other one.
    auto fallback = MakeOptics();
    fallback->GetDeflectors().GetBeamDcDeflector().GetAlignments()->SetTilt({4, 5});
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("BeamDeflectorAlignments.Tilt")), (std::vector<double>{4, 5}));
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::BeamDcDeflectorAlignments::SetTilt::<lambda_1>::operator ()(tilt=Vector2(4,5));"));
    Server::DropInterface("Optics", __uuidof(OpticsServer::IOpticsOperations));
    EXPECT_EQ(TextOf([&] { MakeOptics()->GetDeflectors(); }), "Not Supported");
}

// Reads the objective stigmator's server input value whenever a record is made, to show where
// the record falls among the server calls.
class SnapshotTimeManager final : public LatencyLib::ITimeManager {
public:
    // Runs in the middle of a setter, at the moment the record is handed over. The record itself
    // is ignored; what matters is the value the server holds just then.
    void AddMicroscopeOperation(const std::unique_ptr<LatencyLib::IMicroscopeOperationRecord>&) override
    {
        seen.push_back(std::get<std::vector<double>>(Server::Get("Stigmators.2.Input")));
    }
    std::unique_ptr<LatencyLib::IProbeTimeData> ComputeProbeTime(const std::unique_ptr<LatencyLib::IAcquisitionOperationRecord>&) override
    {
        return nullptr;
    }
    void LoadConfiguration(const std::wstring&) override {}
    void AddState(const std::wstring&) override {}
    void RemoveState(const std::wstring&) override {}
    LatencyLib::State GetStates() override { return {}; }
    std::vector<std::vector<double>> seen;
};

TEST_F(StigmatorFixture, TheInputValueIsWrittenBackAfterTheRecordAndAlignmentsAreReadOnce)
{
    auto snapshots = std::make_shared<SnapshotTimeManager>();
    // Same as MakeOptics except for the time manager, so records made through this object end up
    // in the snapshots and not in m_latency.
    auto optics = std::make_shared<Base::Optics>(OrreryTest::ServerOptics().p, m_instrument.get(), snapshots);
    auto objective = optics->GetStigmators().Get(StigmatorType::ObjectiveStigmator);
    const auto calls = MethodCalls("Stigmator", [&] { objective->SetInputValue({0.5, -0.25}); });
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].position, 1) << "the present value object is read";
    EXPECT_EQ(calls[1].position, 2) << "and written back";
    // The snapshot still shows 0, 0 although 0.5, -0.25 was requested, and the server has the new
    // value after the call.
    EXPECT_EQ(snapshots->seen, (std::vector<std::vector<double>>{{0.0, 0.0}})) << "the record comes before the write-back";
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("Stigmators.2.Input")), (std::vector<double>{0.5, -0.25}));

    // Racing first requests make one alignments facade from one server read.
    std::vector<IStigmatorAlignments*> seen(8);
    // Eight threads each write their own element of the vector, so no lock is needed; they are
    // joined before it is read.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &objective->GetAlignments(); });
    for (auto& thread : threads)
        thread.join();
    for (auto* alignments : seen)
        EXPECT_EQ(alignments, seen.front());
    // Eight racing first requests and one server read: the read happens once, and the other
    // threads get its result.
    EXPECT_EQ(Server::CallCount({"Stigmator", __uuidof(OpticsServer::IStigmator), 3}), 1);

    // A matrix object that cannot be made names its class; nothing is recorded or written.
    ComStandIn::ClassInfo failing;
    failing.clsid = QyrComTypesLib::CLSID_TransformationMatrix2D;
    failing.create = [](REFIID, void** out) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    };
    failing.context = CLSCTX_ALL;
    // Drops the snapshot left by SetInputValue, so that an empty list afterwards proves the failed
    // setter recorded nothing.
    snapshots->seen.clear();
    {
        // The failing class is registered for this block only, so objects made after it are
        // unaffected.
        ComStandIn::ClassRegistration shadow(std::move(failing));
        const std::string text = TextOf([&] { seen.front()->SetDeflectionFactor({1, 2, 3, 4}); });
        EXPECT_NE(text.find("CoCreateInstance({A2C05F96-E0DC-4C77-B819-56FD1AF851BB})"), std::string::npos) << text;
    }
    EXPECT_TRUE(snapshots->seen.empty());
    // The factor is still the unit matrix in the server's order, M11 and M22 being 1: the setter
    // failed before it wrote.
    EXPECT_EQ(std::get<std::vector<double>>(Server::Get("Stigmators.2.DeflectionFactor")), (std::vector<double>{1, 0, 0, 0, 1, 0}));

    // A stigmator without a server object: always alignments, but nothing else.
    Base::Stigmator empty(nullptr, m_latency);
    EXPECT_TRUE(empty.IsAlignmentsSupported());
    EXPECT_EQ(TextOf([&] { empty.SetInputValue({9, 8}); }), "Not Supported");
    // This setter logs its argument before it finds that there is no server object, unlike the
    // three-fold factor's setter, which logs nothing when it is refused.
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::Stigmator::SetInputValue::<lambda_1>::operator ()(val=Vector2(9,8));"));
    EXPECT_EQ(TextOf([&] { empty.GetAlignments(); }), "Not Supported");
    EXPECT_TRUE(m_latency->TakeKeys().empty());
}

} // namespace StigmatorTests
