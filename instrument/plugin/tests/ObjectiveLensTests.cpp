// The objective lens's aberration coefficients: the server's from 7.7 on, the built-in tables
// (high-tension class, interpolation, corrector rule, texts) before.
#include "PluginTestSupport.h"

#include "Base/Factory.h"
#include "Base/ObjectiveLensProperties.h"

#include <Kelvo/KelvoExceptions.h>
#include <RaskComercialInfoLib/RaskComercialInfoLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskOpticsLib.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ObjectiveLensTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Info = Qyr::Tem::Rask4::Com::RaskComercialInfoLib;
namespace Lenses = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using Base::Instrument;
using OrreryTest::ServerFixture;

namespace {

// The server's lens-properties object of the objective lens, reached from a fresh connection.
Qyr::MtaComPtr<IUnknown> ServerLensProperties()
{
    // The walk goes from the connection through instrument, column, optics and lens collection to
    // the objective lens and its properties. All of it runs in the multithreaded apartment, and
    // each failed step throws, so a null pointer is not passed on from a failed call.
    return MultiThreadedApartment::GetInstance()->Invoke([] {
        ATL::CComPtr<Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection> connection;
        Qyr::ThrowIfFailed(CoCreateInstance(Qyr::Tem::Rask4::Com::RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                            __uuidof(Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument4Connection),
                                            reinterpret_cast<void**>(&connection)));
        ATL::CComPtr<IUnknown> instrument, column, optics, lenses, objective, properties;
        Qyr::ThrowIfFailed(connection->Connect());
        Qyr::ThrowIfFailed(connection->GetInstrument(&instrument));
        Qyr::ThrowIfFailed(Base::RequireAs<Qyr::Tem::Rask4::Com::RaskInstrumentLib::IInstrument>(instrument)->GetColumn(&column));
        Qyr::ThrowIfFailed(Base::RequireAs<Lenses::IColumnAccess>(column)->GetOptics(&optics));
        Qyr::ThrowIfFailed(Base::RequireAs<Lenses::IOpticsOperations>(optics)->GetLensCollection(&lenses));
        Qyr::ThrowIfFailed(Base::RequireAs<Lenses::ILensCollection>(lenses)->GetLens(Lenses::LensId_Objective, &objective));
        Qyr::ThrowIfFailed(Base::RequireAs<Lenses::IObjectiveLens>(objective)->GetLensProperties(&properties));
        // The result is wrapped before the lambda returns, while the plain pointers of the walk
        // still hold their objects. Those pointers are then released, which matters to the tests
        // that count references.
        return Qyr::MtaComPtr<IUnknown>(properties.p);
    });
}

// Adds up the reference counts of all live server objects of one kind. With no such object alive
// the sum is 0, so one number tells both that a wrapper holds its object and that it has let go.
std::uint32_t References(const std::string& kind)
{
    std::uint32_t references = 0;
    for (const auto& object : Server::LiveObjects())
        if (object.kind == kind)
            references += object.references;
    return references;
}

} // namespace

TEST(ObjectiveLensCoefficients, TheHighTensionClassSnapsToTheNominalClassesOrRoundsDown)
{
    struct Row {
        std::vector<double> fixed;
        std::int32_t expected;
    };
    // The classes 120000, 200000 and 300000 attract values strictly inside 115000 to 125000,
    // 190000 to 210000 and 290000 to 310000. Other values round down to a multiple of 5000, as
    // 99999.9 to 95000 and 4999 to 0. The comparison uses the untruncated value: 115000.5 snaps to
    // 120000, while its whole volts, 115000, would not.
    const Row rows[] = {
        {{}, 0},
        {{-300000}, 0},
        {{80000, 200000, 120000}, 200000},   // the largest counts, wherever it stands
        {{115000}, 115000},                  // bounds are exclusive
        {{115000.5}, 120000},
        {{124999}, 120000},
        {{125000}, 125000},
        {{190000}, 190000},
        {{209999.9}, 200000},
        {{210000}, 210000},
        {{290000.1}, 300000},
        {{310000}, 310000},
        {{99999.9}, 95000},
        {{4999}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(Base::HighTensionClass(row.fixed), row.expected);
    }
    // None of these fits a 32-bit count of volts. Converting such a double directly would be
    // undefined in C++, so the conversion has to throw before the cast.
    for (const double wild : {1e12, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(Base::WholeVolts(wild), KelvoException);
        // Infinity and 1e12 become the largest value of the list and reach the conversion. A NaN
        // does not, because comparisons with it are false, so it is left out here and has its own
        // check below.
        if (!std::isnan(wild)) {
            EXPECT_THROW(Base::HighTensionClass({80000, wild}), KelvoException) << wild;
        }
    }
    // No number is no largest value.
    EXPECT_EQ(Base::HighTensionClass({std::numeric_limits<double>::quiet_NaN(), 200000}), 200000);
    // Truncation goes toward zero, so a negative value loses its fraction upward: -199999 and not
    // -200000.
    EXPECT_EQ(Base::WholeVolts(-199999.9), -199999);
}

TEST_F(ServerFixture, BuiltInCoefficientsComeFromTheConfigurationTheSourceAndTheMode)
{
    struct Row {
        const char* name;
        std::int32_t family;
        std::int32_t objectiveLens;   // the lens properties' report; -1: none, the commercial code 4 answers
        // The fixed values choose the high-tension class and with it the table; the high tension
        // below is the point at which that table is read.
        std::vector<double> fixed;
        double highTension;
        ColumnOperatingMode mode;
        bool imageCorrector, probeCorrector;
        std::optional<LensCoefficients> expected;   // empty: `failure`
        std::string failure;
    };
    const auto ziv = ColumnOperatingMode::ZIV;
    const auto stem = ColumnOperatingMode::STEM;
    const std::vector<double> to200 = {80000, 120000, 200000};
    const std::vector<double> to300 = {80000, 200000, 300000};
    // In the halfway row 100000.9 V becomes 100000, midway between the points at 80000 and 120000,
    // so Cs is the mean of 0.00139 and 0.00138, which is 0.001385. A corrector that counts in the
    // present mode sets Cs to 0 and leaves Cc as the table gives it. A voltage below the first
    // point still gives coefficients and is no failure.
    const Row rows[] = {
        {"on the last point", 1, 1, to200, 200000, ziv, false, false, LensCoefficients{0.00157, 0.0018}, ""},
        {"halfway, volts truncated", 1, 0, to200, 100000.9, ziv, false, false, LensCoefficients{0.001385, 0.001305}, ""},
        {"below the first point", 1, 5, to200, 30000, ziv, false, false, LensCoefficients{0.0016, 0.00133}, ""},
        {"STEM table", 1, 3, to300, 300000, stem, false, false, LensCoefficients{0.00064, 0.00154}, ""},
        {"STEM with its probe corrector", 1, 3, to300, 300000, stem, true, true, LensCoefficients{0, 0.00154}, ""},
        {"ZIV ignores the probe corrector", 1, 1, to200, 200000, ziv, false, true, LensCoefficients{0.00157, 0.0018}, ""},
        {"ZIV with its image corrector", 1, 1, to200, 200000, ziv, true, false, LensCoefficients{0, 0.0018}, ""},
        {"STEM ignores the image corrector", 2, 1, {120000, 200000}, 120000, stem, true, false, LensCoefficients{0.0019, 0.0018}, ""},
        {"single point", 2, 4, {80000, 200000}, 80000, ziv, false, false, LensCoefficients{0.0016, 0.0017}, ""},
        {"family without tables", 0, 1, to200, 200000, ziv, false, false, std::nullopt, "No lens coefficients available for this product family"},
        {"unknown mode", 1, 1, to200, 200000, static_cast<ColumnOperatingMode>(2), false, false, std::nullopt, "Unknown Column Operating Mode"},
        {"class without table", 2, 1, to300, 200000, ziv, false, false, std::nullopt,
         "No lens coefficients available for the high voltage class of this instrument."},
        {"lens type without points", 1, -1, to200, 200000, ziv, false, false, std::nullopt, "No lens coefficients available for this Lens type."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset drops what the row before had set, and the new settings are in place before
        // the instrument is obtained.
        Server::Reset();
        Server::Set("Configuration.ProductFamily", row.family);
        Server::Set("Configuration.LensType", std::int32_t{4});
        // With 0 here the lens type set on the next line does not count, and the lookup goes on
        // with the commercial code. This is how the row with -1 gets its lens type.
        Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{row.objectiveLens >= 0});
        Server::Set("Optics.ObjectiveLens.LensType", row.objectiveLens);
        Server::Set("Source.HighTensionFixedValues", row.fixed);
        Server::Set("Source.HighTension", row.highTension);
        Server::Set("Configuration.ImageCorrector", std::int32_t{row.imageCorrector ? -1 : 0});
        Server::Set("Configuration.ProbeCorrector", std::int32_t{row.probeCorrector ? -1 : 0});
        auto instrument = Instrument::GetInstance();
        IConfiguration& configuration = instrument->GetConfiguration();
        ISource& source = instrument->GetColumn().GetSource();
        // Recording starts after the configuration and the source have been fetched, so the calls
        // counted below belong to the lookup and not to the set-up.
        Server::StartRecording();
        try {
            // The mode is handed over as a function, so the lookup itself decides when to ask for
            // it.
            const LensCoefficients found = Base::BuiltInLensCoefficients(configuration, source, [&] { return row.mode; });
            // A row that expects a failure has no coefficients to compare with. The assertion
            // stops the test here, before the empty optional would be dereferenced.
            ASSERT_TRUE(row.expected) << "no failure";
            // The halfway values are computed in floating point, so a tiny tolerance replaces an
            // exact comparison. It is far below the last digit written in the rows.
            EXPECT_NEAR(found.Cs, row.expected->Cs, 1e-15);
            EXPECT_NEAR(found.Cc, row.expected->Cc, 1e-15);
        } catch (const KelvoException& e) {
            EXPECT_FALSE(row.expected) << e.what();
            EXPECT_EQ(e.what(), row.failure);
        }
        // Only the corrector of the present mode is asked about, and only after a lookup.
        int imageAsked = 0, probeAsked = 0;
        // Positions 15 and 16 of this interface are counted as the questions about the image and
        // the probe corrector. Other calls to the same object are ignored.
        for (const auto& call : Server::StopRecording())
            if (call.kind == "ComercialInfo" && call.iid == __uuidof(Info::IComercialInfo)) {
                imageAsked += call.position == 15;
                probeAsked += call.position == 16;
            }
        // The expected count is 1 for a successful ZIV row and 0 otherwise. Rows that fail expect
        // 0 for both correctors, since the lookup throws before it comes to the corrector.
        EXPECT_EQ(imageAsked, row.expected && row.mode == ziv ? 1 : 0);
        EXPECT_EQ(probeAsked, row.expected && row.mode == stem ? 1 : 0);
    }
    // The log gathers the lines of all rows, so they can be checked after the loop. The voltage
    // was set to 100000.9 and appears as 100000, which shows that it is truncated before the table
    // is searched.
    EXPECT_TRUE(LogContains("`anonymous-namespace'::GetLensCoefficientsImpl(productFamily=Colosk, highVoltageClass=200000, "
                            "actualVoltage=100000, lensType=SuperPairon, columnOperatingMode=ZIV);"));
    EXPECT_TRUE(LogContains("`anonymous-namespace'::GetLensCoefficient(lensType=SuperPairon, voltage=100000);"));
    EXPECT_TRUE(LogContains("`anonymous-namespace'::FindNearestLensCoefficients(lensType=SuperPairon, voltage=100000);"));
    EXPECT_TRUE(LogContains("`anonymous-namespace'::InterpolateLinear(dataPoint1=x: 80000, y: 0.00139, dataPoint2=x: 120000, y: 0.00138, x=100000);"));
    // This family has no tables. Its line is there all the same, so the arguments are logged
    // before the lookup fails.
    EXPECT_TRUE(LogContains("`anonymous-namespace'::GetLensCoefficientsImpl(productFamily=Pyrrin, highVoltageClass=200000, "
                            "actualVoltage=200000, lensType=XPairon, columnOperatingMode=ZIV);"));
    // The last row's search, at 200000 V. The other rows at that voltage report lens type 1, so
    // this name can come only from the commercial code.
    EXPECT_TRUE(LogContains("`anonymous-namespace'::FindNearestLensCoefficients(lensType=AsXPairon, voltage=200000);"));
}

TEST_F(ServerFixture, ServersFrom77GiveTheCoefficientsThemselves)
{
    struct Row {
        const char* name;
        Server::ServerVersion version;
        // Runs after the common values are set and before the wrapper is created, so a row can
        // take an interface away or make a read fail.
        std::function<void()> control;
        std::string failure;   // empty: the server's values
    };
    const Row rows[] = {
        {"7.9", Server::ServerVersion::V7_9, [] {}, ""},
        {"7.7", Server::ServerVersion::V7_7, [] {}, ""},
        {"7.9, earlier revision only", Server::ServerVersion::V7_9,
         [] { Server::Set("Optics.ObjectiveLens.LensTypeReported", std::int32_t{0}); }, ""},
        {"7.9, no revision", Server::ServerVersion::V7_9,
         [] {
             Server::DropInterface("ObjectiveLensProperties", __uuidof(Lenses::IObjectiveLensProperties));
             Server::DropInterface("ObjectiveLensProperties", __uuidof(Lenses::IObjectiveLensPropertiesLegacy));
         },
         "Not Supported. Could not convert lens properties. "},
        {"7.9, failing read", Server::ServerVersion::V7_9,
         [] {
             // Both members must fail, because each of the two coefficients is read and checked on
             // its own below.
             for (const int position : {1, 2})
                 Server::FailMethod({"ObjectiveLensProperties", __uuidof(Lenses::IObjectiveLensProperties), position}, E_FAIL,
                                    L"Lens busy", L"Rask", false);
         },
         "Lens busy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::SetServerVersion(row.version);
        Server::Set("Optics.ObjectiveLens.Cc", 0.0021);
        Server::Set("Optics.ObjectiveLens.Cs", 0.0005);
        Server::Set("Configuration.ImageCorrector", std::int32_t{-1});   // the server's Cs is not corrected
        row.control();
        auto instrument = Instrument::GetInstance();
        // The wrapper gets the instrument as a plain pointer. The local instrument is declared
        // first and therefore destroyed last, so it outlives the wrapper that uses it.
        auto properties = Factory::Create<Base::ObjectiveLensProperties>(ServerLensProperties(), instrument.get());
        EXPECT_EQ(References("ObjectiveLensProperties"), 1u);   // its own copy of the server object
        if (row.failure.empty()) {
            // Compared exactly: the server's number is passed through with no arithmetic on it. Cs
            // likewise stays 0.0005 although an image corrector is configured.
            EXPECT_EQ(properties->GetChromaticAberrationCoefficient(), 0.0021);
            EXPECT_EQ(properties->GetSphericalAberrationCoefficient(), 0.0005);
            continue;
        }
        // Goes through pointers to the two getters, so one failing row proves both of them. A
        // failure in the first does not keep the second from being tried.
        for (const auto& read : {&IObjectiveLensProperties::GetChromaticAberrationCoefficient,
                                 &IObjectiveLensProperties::GetSphericalAberrationCoefficient}) {
            try {
                ((*properties).*read)();
                ADD_FAILURE() << "no failure";
            } catch (const KelvoException& e) {
                EXPECT_NE(std::string(e.what()).find(row.failure), std::string::npos) << e.what();
            }
        }
        // Destroying the wrapper must give up the last reference. The temporary pointer passed at
        // creation is gone by then, so any count left over would be the wrapper's.
        properties.reset();
        EXPECT_EQ(References("ObjectiveLensProperties"), 0u);
    }
    EXPECT_TRUE(LogContains(">> Qyr::Tem::Kelvo::Base::ObjectiveLensProperties::GetChromaticAberrationCoefficientFromTemServer"));

    // Older servers leave the coefficients to the tables, at the column's mode (ZIV, where the
    // image corrector zeroes Cs), even though the server object offers them.
    Server::Reset();
    Server::SetServerVersion(Server::ServerVersion::V7_6);
    Server::Set("Optics.ObjectiveLens.Cc", 0.0021);
    Server::Set("Configuration.ImageCorrector", std::int32_t{-1});
    auto instrument = Instrument::GetInstance();
    auto properties = Factory::Create<Base::ObjectiveLensProperties>(ServerLensProperties(), instrument.get());
    // 0.0018 cannot be the server's answer, which was set to 0.0021 above. The coefficient
    // therefore comes from the built-in table for the default configuration.
    EXPECT_EQ(properties->GetChromaticAberrationCoefficient(), 0.0018);
    EXPECT_EQ(properties->GetSphericalAberrationCoefficient(), 0.0);
}

} // namespace ObjectiveLensTests
