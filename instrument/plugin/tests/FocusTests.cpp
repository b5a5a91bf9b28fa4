// The ZIV and STEM focus over the simulated server: which server interface and member each
// operation reaches on servers of each generation, the messages of a missing interface, the
// parameter logs and settling-time records, the server's focus state and the calibration-factor
// facade made once.
#include "OpticsTestSupport.h"

#include "Base/Instrument.h"
#include "Base/Optics.h"
#include "Core/FacadeLog.h"
#include "LatencyLib/Records.h"

#include <RaskOpticsLib/RaskFocus.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace FocusTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
using OrreryTest::KelvoTextOf;

// Builds the wide-string form in which the latency records are compared. The key is widened one
// char at a time, which is right for plain ASCII names only.
std::wstring Key(const char* component, const char* operation)
{
    const std::string key = LatencyLib::MakeOperationKey(component, operation);
    return std::wstring(key.begin(), key.end());
}

// MakeOptics draws on the latency object of the base fixture, so the facades' records show up in
// m_latency, where the tests drain them with TakeKeys.
class FocusFixture : public OrreryTest::OpticsFixture {
protected:
    void SetUp() override
    {
        OrreryTest::OpticsFixture::SetUp();
        m_instrument = Base::Instrument::GetInstance();
    }
    // A new optics facade, so that the focus facades are made anew over the present server.
    std::shared_ptr<Base::Optics> MakeOptics()
    {
        return std::make_shared<Base::Optics>(OrreryTest::ServerOptics().p, m_instrument.get(), m_latency);
    }
    // The (interface, position) pairs of the calls `work` makes on objects of `kind`.
    std::vector<std::pair<IID, int>> Reached(const std::string& kind, const std::function<void()>& work)
    {
        // The pairs stand in call order, and work that reaches nothing gives an empty list.
        // Comparing with a one-element list therefore proves both which member was called and that
        // no other call on that kind was made.
        std::vector<std::pair<IID, int>> reached;
        for (const auto& call : MethodCalls(kind, work))
            reached.emplace_back(call.iid, call.position);
        return reached;
    }

    // Keeps the instrument alive for the whole test, because MakeOptics passes it on as a raw
    // pointer.
    std::shared_ptr<Base::Instrument> m_instrument;
};

TEST_F(FocusFixture, ZivFocusAnswersByTheInterfacesTheServerOffers)
{
    struct Row {
        const char* name;
        bool base;    // the ZIV focus interface
        bool later;   // its later revision
        // Differs from row to row, so a log line left by one row cannot satisfy the check of
        // another. The values are exact in binary, so they can be compared with plain equality.
        double value;
    };
    const Row rows[] = {
        {"neither", false, false, 0.125},
        {"only the later revision", false, true, 0.375},
        {"both", true, true, 0.625},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset has to come before the drops: it brings back the interfaces an earlier row
        // removed, which the last row relies on since it drops nothing itself.
        Server::Reset();
        if (!row.base)
            Server::DropInterface("ZivFocus", __uuidof(Lib::IZivFocus));
        if (!row.later)
            Server::DropInterface("ZivFocus", __uuidof(Lib::IZivFocus2));
        auto optics = MakeOptics();
        ITemFocus& focus = optics->GetTemFocus();
        // The expected text holds the generated name of the first lambda in the setter, so a new
        // lambda placed ahead of it there would change the line and break this check.
        const auto logged = [&](const char* operation) {
            return LogContains(std::string("Qyr::Tem::Kelvo::Base::TemFocus::") + operation + "::<lambda_1>::operator ()(value=" +
                               ValueToString(row.value) + ");");
        };
        // TakeKeys empties the record list as it returns it. Draining here means the checks below
        // see only what this row's operations add.
        m_latency->TakeKeys();

        // Support for the reset follows the base interface alone: the row with only the later
        // revision expects false.
        EXPECT_EQ(focus.IsResetDefocusSupported(), row.base);
        if (!row.base) {
            EXPECT_EQ(KelvoTextOf([&] { focus.GetFocus(); }), "Not Supported");
            EXPECT_EQ(KelvoTextOf([&] { focus.GetDefocus(); }), "Not Supported");
            EXPECT_EQ(KelvoTextOf([&] { focus.SetFocus(row.value); }), "Not Supported");
            EXPECT_EQ(KelvoTextOf([&] { focus.SetDefocus(row.value); }), "Not Supported");
            EXPECT_EQ(KelvoTextOf([&] { focus.ResetDefocus(); }), "Not Supported. ResetDefocus is available as of 7.0.");
            // SetDefocus logs its value before it looks for the interface, SetFocus after.
            EXPECT_TRUE(logged("SetDefocus"));
            EXPECT_FALSE(logged("SetFocus"));
            EXPECT_TRUE(m_latency->TakeKeys().empty());
        } else {
            EXPECT_EQ(Reached("ZivFocus", [&] { focus.SetFocus(row.value); }), (std::vector<std::pair<IID, int>>{{__uuidof(Lib::IZivFocus), 2}}));
            EXPECT_EQ(focus.GetFocus(), row.value);
            EXPECT_TRUE(logged("SetFocus"));
            focus.SetDefocus(-row.value);
            focus.ResetDefocus();
            // The records come in call order, one for each setter and one for the reset. The
            // GetFocus in between adds none.
            EXPECT_EQ(m_latency->TakeKeys(),
                      (std::vector<std::wstring>{Key("TemFocus", "SetFocus"), Key("TemFocus", "SetDefocus"), Key("TemFocus", "ResetDefocus")}));
        }

        // Either revision can supply the alignments, so only the row without both is refused. It
        // stops here because the rest needs an alignments object.
        if (!row.base && !row.later) {
            EXPECT_EQ(KelvoTextOf([&] { focus.GetAlignments(); }), "Not Supported");
            continue;
        }
        // The later revision's member 8 when it answers; the base revision is not asked then.
        EXPECT_EQ(Reached("ZivFocus", [&] { focus.GetAlignments(); }), (std::vector<std::pair<IID, int>>{{__uuidof(Lib::IZivFocus2), 8}}));
        auto alignments = focus.GetAlignments();
        alignments->SetFocusCalibrationFactor(1.5);
        EXPECT_EQ(alignments->GetFocusCalibrationFactor(), 1.5);
        EXPECT_EQ(Server::GetDouble("Focus.Ziv.CalibrationFactor"), 1.5);
        EXPECT_TRUE(m_latency->TakeKeys().empty()) << "the calibration factor makes no record";
    }
    // Only the base revision: its own member 6 gives the alignments.
    Server::Reset();
    Server::DropInterface("ZivFocus", __uuidof(Lib::IZivFocus2));
    auto optics = MakeOptics();
    EXPECT_EQ(Reached("ZivFocus", [&] { optics->GetTemFocus().GetAlignments(); }),
              (std::vector<std::pair<IID, int>>{{__uuidof(Lib::IZivFocus), 6}}));
}

// Setting the defocus moves the focus, while a reset moves the reference. With the reference at
// 2e-6, a defocus of -3e-7 puts the focus at 1.7e-6; the next reset makes 1.7e-6 the reference and
// the defocus reads 0.
TEST_F(FocusFixture, TheServerKeepsDefocusAsFocusMinusAReference)
{
    auto optics = MakeOptics();
    ITemFocus& focus = optics->GetTemFocus();
    focus.SetFocus(2e-6);
    focus.ResetDefocus();
    EXPECT_EQ(focus.GetDefocus(), 0.0);
    focus.SetDefocus(-3e-7);
    EXPECT_DOUBLE_EQ(focus.GetFocus(), 2e-6 - 3e-7);
    EXPECT_DOUBLE_EQ(focus.GetDefocus(), -3e-7);
    focus.ResetDefocus();
    EXPECT_EQ(focus.GetDefocus(), 0.0);
    EXPECT_DOUBLE_EQ(focus.GetFocus(), 2e-6 - 3e-7) << "a reset leaves the focus where it is";

    IStemFocus& stem = optics->GetStemFocus();
    stem.SetObjectiveDefocus(4e-8);
    stem.SetIntensityFocus(0.5);
    EXPECT_DOUBLE_EQ(stem.GetObjectiveDefocus(), 4e-8);
    EXPECT_DOUBLE_EQ(stem.GetObjectiveFocus(), 4e-8);
    // The intensity reference starts at 0.42, so a focus of 0.5 reads as a defocus of about 0.08.
    // The objective reference starts at 0, which is why its focus and defocus both read 4e-8
    // above.
    EXPECT_DOUBLE_EQ(stem.GetIntensityDefocus(), 0.5 - 0.42) << "the intensity pair is apart from the objective pair";
    stem.ResetIntensityDefocus();
    EXPECT_EQ(stem.GetIntensityDefocus(), 0.0);
    EXPECT_DOUBLE_EQ(stem.GetObjectiveDefocus(), 4e-8);
}

TEST_F(FocusFixture, TheAlignmentsFacadeIsMadeOnceAndANullObjectIsNotSupported)
{
    // The member that supplies the alignments when both revisions are offered, as they are
    // throughout this test.
    const Server::Method later{"ZivFocus", __uuidof(Lib::IZivFocus2), 8};
    {
        auto optics = MakeOptics();
        ITemFocus& focus = optics->GetTemFocus();
        // Sized before the threads start, so each thread writes to its own slot without a lock and
        // the vector never moves its elements.
        std::vector<std::shared_ptr<ITemFocusAlignments>> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = focus.GetAlignments(); });
        // All threads must be joined before the slots are read.
        for (auto& thread : threads)
            thread.join();
        for (const auto& alignments : seen)
            EXPECT_EQ(alignments, seen.front());
        EXPECT_EQ(focus.GetAlignments(), seen.front());
        // Counts nine requests in all, eight that may run at the same time and one after the
        // joins. Together they may cost a single server call.
        EXPECT_EQ(Server::CallCount(later), 1) << "the server is asked once";
    }
    // A failed first request keeps nothing; a null object gives a facade that is not supported.
    Server::FailMethod(later, E_FAIL, L"busy");
    // The two settings take effect in turn: the first request meets the failure, the second gets
    // the null object. A new optics facade is needed below because the one above already holds its
    // alignments.
    Server::HandOutNull(later);
    auto optics = MakeOptics();
    ITemFocus& focus = optics->GetTemFocus();
    EXPECT_NE(KelvoTextOf([&] { focus.GetAlignments(); }).find("busy"), std::string::npos);
    auto alignments = focus.GetAlignments();
    // The facade itself is not null even though the server's object is. The refusal comes only
    // when the calibration factor is read or written.
    ASSERT_TRUE(alignments);
    EXPECT_EQ(KelvoTextOf([&] { alignments->GetFocusCalibrationFactor(); }), "Not Supported");
    EXPECT_EQ(KelvoTextOf([&] { alignments->SetFocusCalibrationFactor(2.0); }), "Not Supported");
}

TEST_F(FocusFixture, StemFocusUsesTheNewestRevisionOnEveryCall)
{
    const IID r3 = __uuidof(Lib::IStemFocus3), r2 = __uuidof(Lib::IStemFocus2), r1 = __uuidof(Lib::IStemFocus1);
    struct Operation {
        const char* name;
        std::function<void(IStemFocus&, double)> call;
        // The same operation can sit at different positions: GetIntensityDefocus is member 5 in
        // revision 3 but member 3 in the two older ones.
        int positions[3];          // in revisions 3, 2 and 1
        // An empty initializer leaves all three null, so testing the first entry is enough to tell
        // a setter from a getter.
        const char* records[3];    // what a setter records with each; null for a getter
    };
    const Operation operations[] = {
        {"GetIntensityFocus", [](IStemFocus& f, double) { f.GetIntensityFocus(); }, {1, 1, 1}, {}},
        {"SetIntensityFocus", [](IStemFocus& f, double v) { f.SetIntensityFocus(v); }, {2, 2, 2},
         {"SetRawStemIntensityFocus", "SetStemIntensityFocus", "SetStemIntensityFocus"}},
        {"GetIntensityDefocus", [](IStemFocus& f, double) { f.GetIntensityDefocus(); }, {5, 3, 3}, {}},
        {"SetIntensityDefocus", [](IStemFocus& f, double v) { f.SetIntensityDefocus(v); }, {6, 4, 4},
         {"SetStemIntensityDefocus", "SetStemIntensityDefocus", "SetStemIntensityDefocus"}},
        {"GetObjectiveFocus", [](IStemFocus& f, double) { f.GetObjectiveFocus(); }, {8, 6, 5}, {}},
        {"SetObjectiveFocus", [](IStemFocus& f, double v) { f.SetObjectiveFocus(v); }, {9, 7, 6},
         {"SetRawStemObjectiveFocus", "SetStemObjectiveFocus", "SetStemObjectiveFocus"}},
        {"GetObjectiveDefocus", [](IStemFocus& f, double) { f.GetObjectiveDefocus(); }, {12, 8, 7}, {}},
        {"SetObjectiveDefocus", [](IStemFocus& f, double v) { f.SetObjectiveDefocus(v); }, {13, 9, 8},
         {"SetStemObjectiveDefocus", "SetStemObjectiveDefocus", "SetStemObjectiveDefocus"}},
    };
    struct Set {
        const char* name;
        std::vector<IID> offered;
        // Has to agree with the order of the columns array below, which turns this index back into
        // an interface.
        int used;   // index into the operations' columns: 0 revision 3, 1 revision 2, 2 revision 1; -1 none
    };
    const Set sets[] = {
        {"revision 1 only", {r1}, 2},
        {"revisions 2 and 1", {r2, r1}, 1},
        {"all three", {r3, r2, r1}, 0},
        {"none", {}, -1},
    };
    const IID columns[] = {r3, r2, r1};
    double setBase = 0;
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name);
        // Keeps the logged values of the sets apart: the first set uses 101 to 108, the second 201
        // to 208, and so on.
        setBase += 100;
        Server::Reset();
        for (const IID& iid : columns)
            if (std::find(set.offered.begin(), set.offered.end(), iid) == set.offered.end())
                Server::DropInterface("StemFocus", iid);
        auto optics = MakeOptics();
        IStemFocus& focus = optics->GetStemFocus();
        m_latency->TakeKeys();
        double value = setBase;
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            value += 1;   // a value of its own for each call, found again in the log
            // The -1 must be dealt with before the cast to an unsigned index further down.
            if (set.used < 0) {
                EXPECT_EQ(KelvoTextOf([&] { operation.call(focus, value); }), "Not Supported");
                EXPECT_TRUE(m_latency->TakeKeys().empty());
                // Every setter here logs its value before it finds that no interface answers,
                // unlike SetFocus of the ZIV focus.
                if (operation.records[0]) {
                    EXPECT_TRUE(LogContains(std::string("Qyr::Tem::Kelvo::Base::StemFocus::") + operation.name +
                                            "::<lambda_1>::operator ()(value=" + ValueToString(value) + ");"));
                }
                continue;
            }
            const auto column = static_cast<std::size_t>(set.used);
            // With revisions 2 and 1 offered, SetObjectiveFocus must make exactly one call, to
            // member 7 of revision 2, and leave the record SetStemObjectiveFocus.
            EXPECT_EQ(Reached("StemFocus", [&] { operation.call(focus, value); }),
                      (std::vector<std::pair<IID, int>>{{columns[column], operation.positions[column]}}));
            // Getters and setters alternate in the table, so a record made by a getter would still
            // be in the list here and fail the comparison for the setter after it.
            if (operation.records[0]) {
                EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{Key("StemFocus", operation.records[column])});
            }
        }
        // Only revision 3 offers the two resets. With an older one the focus operations work but
        // the resets are refused with a message that names the version.
        const bool resets = set.used == 0;
        EXPECT_EQ(focus.IsResetIntensityDefocusSupported(), resets);
        EXPECT_EQ(focus.IsResetObjectiveDefocusSupported(), resets);
        if (resets) {
            focus.ResetIntensityDefocus();
            focus.ResetObjectiveDefocus();
            EXPECT_EQ(m_latency->TakeKeys(), (std::vector<std::wstring>{Key("StemFocus", "ResetIntensityDefocus"), Key("StemFocus", "ResetObjectiveDefocus")}));
        } else {
            EXPECT_EQ(KelvoTextOf([&] { focus.ResetIntensityDefocus(); }), "Not Supported. ResetIntensityDefocus is available as of 7.4.");
            EXPECT_EQ(KelvoTextOf([&] { focus.ResetObjectiveDefocus(); }), "Not Supported. ResetObjectiveDefocus is available as of 7.4.");
            EXPECT_TRUE(m_latency->TakeKeys().empty());
        }
    }
}

TEST_F(FocusFixture, StemFocusPassesValuesUnchangedAndUsesAnAnsweringRevisionEvenWhenItFails)
{
    auto optics = MakeOptics();
    IStemFocus& focus = optics->GetStemFocus();
    // Negative, zero and very large values must arrive exactly as given, so no scaling, rounding
    // or clamping may be added on the way to the server.
    for (const double value : {-1e-9, 0.0, 123.456, 1e300}) {
        focus.SetObjectiveFocus(value);
        EXPECT_EQ(focus.GetObjectiveFocus(), value);
        EXPECT_EQ(Server::GetDouble("Focus.StemObjective.Focus"), value);
    }
    Server::FailMethod({"StemFocus", __uuidof(Lib::IStemFocus3), 8}, E_FAIL, L"objective busy");
    // KelvoTextOf has to sit inside the work: it turns the error into text, so Reached can still
    // return its list. The failed call is listed too.
    const auto reached =
        Reached("StemFocus", [&] { EXPECT_NE(KelvoTextOf([&] { focus.GetObjectiveFocus(); }).find("objective busy"), std::string::npos); });
    EXPECT_EQ(reached, (std::vector<std::pair<IID, int>>{{__uuidof(Lib::IStemFocus3), 8}})) << "no older revision is tried";
}

TEST_F(FocusFixture, VersionsOfferTheFocusRevisionsOfTheirTime)
{
    struct Row {
        Server::ServerVersion version;
        bool ziv, zivLater, stem3, stem2;
    };
    // The two focus kinds advance separately: 7.4 brings STEM revision 3 while the ZIV focus still
    // has only its base revision. The rows agree with the versions named in the refusal messages,
    // 7.0 for the ZIV reset and 7.4 for the STEM resets.
    const Row rows[] = {
        {Server::ServerVersion::V6x, false, false, false, false},
        {Server::ServerVersion::V7_0, true, false, false, true},
        {Server::ServerVersion::V7_4, true, false, true, true},
        {Server::ServerVersion::V7_5, true, true, true, true},
    };
    for (const Row& row : rows) {
        // The version has to be set before the facade is made, since it decides which interfaces
        // the server offers.
        Server::SetServerVersion(row.version);
        auto optics = MakeOptics();
        EXPECT_EQ(optics->GetTemFocus().IsResetDefocusSupported(), row.ziv);
        EXPECT_EQ(optics->GetStemFocus().IsResetIntensityDefocusSupported(), row.stem3);
        const auto reached = Reached("StemFocus", [&] { optics->GetStemFocus().GetIntensityFocus(); });
        // Stops the test before front() is used on an empty list.
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(reached.front().first, row.stem3   ? __uuidof(Lib::IStemFocus3)
                                         : row.stem2 ? __uuidof(Lib::IStemFocus2)
                                                     : __uuidof(Lib::IStemFocus1));
        // A 6.x server offers neither ZIV revision, so GetAlignments would be refused there and no
        // call would be listed.
        if (row.ziv || row.zivLater) {
            EXPECT_EQ(Reached("ZivFocus", [&] { optics->GetTemFocus().GetAlignments(); }).front().first,
                      row.zivLater ? __uuidof(Lib::IZivFocus2) : __uuidof(Lib::IZivFocus));
        }
    }
}

} // namespace FocusTests
