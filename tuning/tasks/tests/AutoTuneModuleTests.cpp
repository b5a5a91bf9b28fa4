// The algorithm-server stand-in's auto-tune module on the simulated in-column filter, called
// through the server proxy the way the auto-tune task calls it, and the filter's access point.
#include "ServerTestSupport.h"

#include "server/jsonrpc/Fault.h"

#include <InstrumentServer/AccessPoint.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Qyr/Prismo/Tasks/TaskState.h>

#include <cmath>

namespace AutoTuneModuleTests {

using namespace ServerTestSupport;
using Qyr::Prismo::Infra::PrismoServerProxy;
using Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException;
namespace Server = Qyr::InstrumentServer;

// The task's side of a run: messages and progress as they arrive.
struct Listener {
    // Both lists grow in arrival order, so a case can check the first and last entries and whether
    // the sequence rises.
    std::vector<std::string> messages;
    std::vector<double> progress;
    void OnInfo(std::string text) { messages.push_back(std::move(text)); }
    void OnProgress(double value) { progress.push_back(value); }
};

// The fixture gives each case its own journal, state folder and log, and a simulated filter that
// is reset and then detuned. Cases read the filter directly through Server, so they check what the
// module really changed as well as what it reported.
class AutoTuneModuleTest : public testing::Test {
protected:
    // The initialisers rely on the declaration order of the members: folder_ must exist before
    // journal_ and state_ take their paths from it.
    AutoTuneModuleTest()
        : journal_("QYR_ALGORITHM_SERVER_JOURNAL", folder_ / "journal.txt"),
          state_("XDG_STATE_HOME", folder_.Path().string()), recorder_(std::make_shared<Recorder>())
    {
        // A process keeps the environment it was started with, so a server left running would not
        // see the variables set just above.
        EndServer();
        Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(folder_ / "log.txt")));
        Logging::AddAdditionalLogWriter(recorder_);
        // The reset comes before the values below, which are this fixture's departures from the
        // simulator's starting state.
        Server::Reset();
        // Hidden optima away from the present values, and a zero-loss position off the axis.
        Server::Set("EnergyFilter.Focus.0.Optimum", 1.1);
        Server::Set("EnergyFilter.Focus.1.Optimum", -0.4);
        Server::Set("EnergyFilter.ZeroLossPosition", 3.2);
    }
    ~AutoTuneModuleTest() override
    {
        // The body runs before the members are destroyed, so the server ends while its folder
        // still exists.
        EndServer();
        ::unsetenv(Server::AccessPoint::AddressVariable);
        // The predicate accepts every additional writer, so recorder_ goes without being looked
        // up.
        Logging::RemoveAdditionalLogWriter([](const std::shared_ptr<Logging::ILogWriter>&) { return true; });
        Logging::SetLogWriter(nullptr);
    }

    // The proxy is given the address of listener_, so it must not outlive the fixture; each case
    // keeps it as a local. The class name imported here is the prefix of the later
    // "AutoTune.execute" request.
    void Prepare(PrismoServerProxy& proxy)
    {
        proxy.AddCallback("on_info", &listener_, &Listener::OnInfo);
        proxy.AddCallback("on_progress", &listener_, &Listener::OnProgress);
        proxy.ImportModule("qyr.prismo.tasks.ef.auto_tune", "AutoTune");
    }
    // The index is a position in the server's list, not the multipole's id: index 3 is the one
    // that messages call multipole 20.
    static double Multipole(int index) { return Server::GetDouble("EnergyFilter.Multipole." + std::to_string(index) + ".Value"); }

    Win32Testing::ScratchFolder folder_;
    ScopedVariable journal_;
    ScopedVariable state_;
    std::shared_ptr<Recorder> recorder_;
    Listener listener_;
};

TEST_F(AutoTuneModuleTest, RunFocusesBothMultipolesAndCentresThePeak)
{
    Server::AccessPoint access;
    access.Publish();
    const double widthBefore = Server::EnergyFilterPeakFwhm();
    // Multipole 3 starts at 0.25, which is 0.85 from its optimum, so it alone adds 4 * 0.85^2 =
    // 2.89 to the squared width of 1.
    EXPECT_GT(widthBefore, 2.0);
    PrismoServerProxy proxy(L"AutoTuneTask");
    Prepare(proxy);
    int questions = 0;
    // This handler only counts; returning without an exception lets the run go on.
    proxy.SetInterruptHandler([&] { ++questions; });
    proxy.Call(proxy.Endpoint().BuildRequest("AutoTune.execute"));

    EXPECT_NEAR(Multipole(3), 1.1, 0.03);
    EXPECT_NEAR(Multipole(4), -0.4, 0.03);
    EXPECT_NEAR(Server::EnergyFilterLossAtSlitPosition(0.0), 0.0, 0.05);   // the peak on the axis
    // Follows from the tolerances above: with both multipoles 0.03 off, the width is sqrt(1 + 4 *
    // 0.0009 + 9 * 0.0009), about 1.006.
    EXPECT_LT(Server::EnergyFilterPeakFwhm(), 1.01);
    // Messages in order, a question before every measurement, progress rising to 100.
    ASSERT_GE(listener_.messages.size(), 4u);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(listener_.messages.front().rfind("Initial spectrum: ", 0), 0u);
    EXPECT_EQ(listener_.messages.back().rfind("Final spectrum: ", 0), 0u);
    EXPECT_GT(questions, 30);
    ASSERT_FALSE(listener_.progress.empty());
    EXPECT_EQ(listener_.progress.front(), 0.0);
    EXPECT_EQ(listener_.progress.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(listener_.progress.begin(), listener_.progress.end()));
}

TEST_F(AutoTuneModuleTest, AbortInMidRunPutsBackWhatChanged)
{
    Server::AccessPoint access;
    access.Publish();
    const double before3 = Multipole(3), before4 = Multipole(4);
    const double calibration = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
    PrismoServerProxy proxy(L"AutoTuneTask");
    Prepare(proxy);
    int questions = 0;
    proxy.SetInterruptHandler([&] {
        if (++questions == 12)   // inside the first multipole's scan
            throw TaskAbortedException();
    });
    EXPECT_THROW(proxy.Call(proxy.Endpoint().BuildRequest("AutoTune.execute")), TaskAbortedException);
    // The count stays at 12, so putting the values back asks no further question.
    EXPECT_EQ(questions, 12);
    // Compared exactly, without a tolerance: the recorded value itself must return.
    EXPECT_EQ(Multipole(3), before3);
    EXPECT_EQ(Multipole(4), before4);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), calibration);
    EXPECT_FALSE(listener_.messages.empty());
    EXPECT_EQ(listener_.messages.back().rfind("Restored multipole 20", 0), 0u);
}

TEST_F(AutoTuneModuleTest, WithoutAnAccessPointNothingIsTuned)
{
    PrismoServerProxy proxy(L"AutoTuneTask");
    Prepare(proxy);
    try {
        proxy.Call(proxy.Endpoint().BuildRequest("AutoTune.execute"));
        ADD_FAILURE() << "the run went through";
    } catch (const jsonrpc::Fault& f) {
        EXPECT_EQ(f.Message(), "The algorithm server has no access to a microscope.");
    }
    EXPECT_EQ(listener_.messages, std::vector<std::string>{"No microscope access point is configured; nothing is tuned."});
    // 0.25 is the value after the reset, since the fixture moves only the optimum.
    EXPECT_EQ(Multipole(3), 0.25);
}

TEST_F(AutoTuneModuleTest, AccessPointKeepsTheObjectModelsRules)
{
    struct Case {
        const char* request;
        const char* replyStart;
    };
    // The order matters: refused requests come first, and the closing "state" row expects the 2.5
    // set by the row before it.
    const std::vector<Case> cases = {
        {"not json", R"({"ok":false,"error":"The request is no JSON object.")"},
        {R"({"op":"reboot"})", R"({"ok":false,"error":"Unknown operation: reboot")"},
        {R"({"op":"set_multipole","index":3,"value":5.5})", R"({"ok":false,"error":"The multipole value is outside its range.")"},
        {R"({"op":"set_multipole","index":99,"value":0})", R"({"ok":false,"error":"There is no multipole 99.")"},
        {R"({"op":"set_multipole","index":1.5,"value":0})", R"({"ok":false,"error":"The multipole index)"},
        {R"({"op":"set_calibration","value":1e6})", R"({"ok":false,"error":"The zero-loss-peak calibration value is outside its range.")"},
        {R"({"op":"acquire","channels":5000})", R"({"ok":false,"error":"The channel count)"},
        {R"({"op":"set_multipole","index":3,"value":-4.5})", R"({"ok":true})"},
        {R"({"op":"set_calibration","value":2.5})", R"({"ok":true})"},
        {R"({"op":"state"})", R"({"ok":true,"calibration":2.5,)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The streamed text is evaluated only on a failure and then handles the request a second
        // time; the accepted sets merely store the same value again.
        EXPECT_EQ(Server::AccessPoint::Handle(c.request).rfind(c.replyStart, 0), 0u) << Server::AccessPoint::Handle(c.request);
    }
    // -4.5 lies 5.6 below the optimum of 1.1, which gives the 5.6 in the width below.
    EXPECT_EQ(Multipole(3), -4.5);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), 2.5);
    // The peak widens with the multipole's distance from its optimum: FWHM^2 = 1 + 4 * 5.6^2 + 9 * 0.4^2.
    EXPECT_NEAR(Server::EnergyFilterPeakFwhm(), std::sqrt(1.0 + 4 * 5.6 * 5.6 + 9 * 0.16), 1e-9);
}

} // namespace AutoTuneModuleTests
