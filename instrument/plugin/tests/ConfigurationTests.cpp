// The configuration's lens type: the objective lens's properties first (reached from the server
// instrument through the column, optics, lens collection and objective lens), then the newer and
// the base commercial information.
#include "PluginTestSupport.h"

#include <Kelvo/KelvoExceptions.h>
#include <RaskComercialInfoLib/RaskComercialInfoLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskOpticsLib.h>

#include <functional>

namespace ConfigurationTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Info = Qyr::Tem::Rask4::Com::RaskComercialInfoLib;
namespace Lenses = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Base::Instrument;
using OrreryTest::ServerFixture;

namespace {

// The lens type the configuration answers, or the failure's text.
std::string LensTypeAnswer()
{
    // The instrument lives only for this call. With no other holder, the next call builds a new
    // configuration and sees the server's current switches. A failure while constructing the
    // configuration and one while reading the lens type both come back as text.
    auto instrument = Instrument::GetInstance();
    try {
        return std::to_string(static_cast<int>(instrument->GetConfiguration().GetLensType()));
    } catch (const KelvoException& e) {
        return e.what();
    }
}

} // namespace

TEST_F(ServerFixture, TheObjectiveLensPropertiesConvertTheirSixLensTypes)
{
    // The expected string is either the converted number or the complete failure text, as
    // LensTypeAnswer gives them.
    struct Row {
        std::int32_t server;
        std::string expected;
    };
    const std::string refused = "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::LensType>(enum Qyr::Tem::Rask4::Com::RaskOpticsLib::enObjectiveLensType(";
    // The conversion is not the identity: 0 to 3 keep their numbers, while 4 becomes 10 and 5
    // becomes 11. So a 10 coming from the server is refused, although 10 is a valid result.
    const Row rows[] = {{0, "0"},  {1, "1"},  {2, "2"},  {3, "3"},  {4, "10"}, {5, "11"},
                        {6, refused + "6))"}, {-1, refused + "-1))"}, {10, refused + "10))"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server);
        // The commercial information could answer every one of these; the lens's report wins.
        Server::Set("Configuration.LensType", std::int32_t{9});
        // For 6, -1 and 10 the failure must come out; an answer of 9 would mean that a bad lens
        // report had been replaced by the commercial information.
        Server::Set("Optics.ObjectiveLens.LensType", row.server);
        EXPECT_EQ(LensTypeAnswer(), row.expected);
    }
}

TEST_F(ServerFixture, WithoutTheObjectiveLensPropertiesTheCommercialInformationAnswers)
{
    // Copied into the row's lambda by value, because the lambda is stored and runs later.
    const IID instrumentIid = __uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument);
    struct Row {
        const char* name;
        std::function<void()> control;
        std::string expected;
    };
    // The two sources are set to different answers, so the result tells which one was asked: 11
    // comes from the objective lens, 9 from the commercial information. A null object or a missing
    // interface at any of these links counts as absent and leads to 9, not to a failure.
    const Row rows[] = {
        {"lens type reported", [] {}, "11"},
        {"not reported by this microscope", [] { Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{0}); }, "9"},
        {"a 7.6 server", [] { Server::SetServerVersion(Server::ServerVersion::V7_6); }, "9"},
        {"a 7.7 server", [] { Server::SetServerVersion(Server::ServerVersion::V7_7); }, "11"},
        {"column without its access interface", [] { Server::DropInterface("Column", __uuidof(Lenses::IColumnAccess)); }, "9"},
        {"no column", [=] { Server::HandOutNull({"Instrument", instrumentIid, 2}); }, "9"},
        {"no optics", [] { Server::HandOutNull({"Column", __uuidof(Lenses::IColumnAccess), 3}); }, "9"},
        {"optics without the operations revision", [] { Server::DropInterface("Optics", __uuidof(Lenses::IOpticsOperations)); }, "9"},
        {"no lens collection", [] { Server::HandOutNull({"Optics", __uuidof(Lenses::IOpticsOperations), 1}); }, "9"},
        {"collection without its interface", [] { Server::DropInterface("LensCollection", __uuidof(Lenses::ILensCollection)); }, "9"},
        {"lens that is no objective lens", [] { Server::DropInterface("ObjectiveLens", __uuidof(Lenses::IObjectiveLens)); }, "9"},
        {"no properties object", [] { Server::HandOutNull({"ObjectiveLens", __uuidof(Lenses::IObjectiveLens), 4}); }, "9"},
        {"no properties, base interface only, 10", [] {
             // Runs after the loop has set 9 and replaces it with 10, which the base interface's
             // conversion refuses. The message names the commercial library's enum, which shows
             // which path was taken.
             Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{0});
             Server::Set("Configuration.LensType", std::int32_t{10});
             Server::DropInterface("ComercialInfo", __uuidof(Info::IComercialInfo2));
         }, "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::LensType>(enum Qyr::Tem::Rask4::Com::RaskComercialInfoLib::enLensType(10))"},
        {"no properties, no commercial interface", [] {
             // With the lens report and both commercial interfaces gone nothing is left to answer,
             // and only then is the result Not Supported.
             Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{0});
             Server::DropInterface("ComercialInfo", __uuidof(Info::IComercialInfo2));
             Server::DropInterface("ComercialInfo", __uuidof(Info::IComercialInfo));
         }, "Not Supported"},
        {"properties need no commercial interface", [] {
             // The lens report is still there, so the missing commercial interfaces must not
             // matter.
             Server::DropInterface("ComercialInfo", __uuidof(Info::IComercialInfo2));
             Server::DropInterface("ComercialInfo", __uuidof(Info::IComercialInfo));
         }, "11"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        // These defaults come after Reset, which would wipe them, and before control, which may
        // override them.
        Server::Set("Configuration.LensType", std::int32_t{9});
        Server::Set("Optics.ObjectiveLens.LensType", std::int32_t{Lenses::ObjectiveLensType_SuperPaironPrime});
        row.control();
        EXPECT_EQ(LensTypeAnswer(), row.expected);
    }
}

TEST_F(ServerFixture, AFailingStepOfTheObjectiveLensChainFailsTheConfiguration)
{
    // The same four calls that the table above lets return null. A null there means not available
    // and falls back; a failure code here must end the construction.
    const Server::Method steps[] = {
        {"Column", __uuidof(Lenses::IColumnAccess), 3},
        {"Optics", __uuidof(Lenses::IOpticsOperations), 1},
        {"LensCollection", __uuidof(Lenses::ILensCollection), 1},
        {"ObjectiveLens", __uuidof(Lenses::IObjectiveLens), 4},
    };
    for (const Server::Method& step : steps) {
        SCOPED_TRACE(step.kind);
        Server::Reset();
        Server::FailMethod(step, E_FAIL, L"Optics busy", L"Rask");
        auto instrument = Instrument::GetInstance();
        try {
            // The chain is walked while the configuration is constructed, so the failure appears
            // here, before a lens type is asked for.
            instrument->GetConfiguration();
            ADD_FAILURE() << "constructed";
        } catch (const KelvoException& e) {
            EXPECT_NE(std::string(e.what()).find("Optics busy"), std::string::npos) << e.what();
        }
        // Failed once: the next construction goes through.
        EXPECT_EQ(LensTypeAnswer(), "1");
    }
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::Configuration::Configuration throws"));
}

TEST_F(ServerFixture, TheConfigurationKeepsOneReferenceToTheLensPropertiesAndReleasesItWithTheInstrument)
{
    // Counts by kind among all live server objects; each match adds 1.
    const auto propertiesObjects = [] {
        int n = 0;
        for (const auto& object : Server::LiveObjects())
            n += object.kind == "ObjectiveLensProperties";
        return n;
    };
    {
        auto instrument = Instrument::GetInstance();
        instrument->GetConfiguration();
        EXPECT_EQ(propertiesObjects(), 1);
        for (const auto& object : Server::LiveObjects()) {
            EXPECT_NE(object.kind, "ObjectiveLens");   // the chain's steps are let go
            EXPECT_NE(object.kind, "LensCollection");
            if (object.kind == "ObjectiveLensProperties") {
                // A count of 1 means that no reference taken while walking the chain was left
                // over; one extra would keep the object alive after the instrument has gone.
                EXPECT_EQ(object.references, 1u);
            }
        }
        // Changed after the configuration was built: a type stored at construction would still be
        // the earlier one.
        Server::Set("Optics.ObjectiveLens.LensType", std::int32_t{2});
        EXPECT_EQ(instrument->GetConfiguration().GetLensType(), CryoPairon);   // asked again every time
    }
    // The instrument left its scope above, and its configuration must have released the object
    // with it.
    EXPECT_EQ(propertiesObjects(), 0);
}

} // namespace ConfigurationTests
