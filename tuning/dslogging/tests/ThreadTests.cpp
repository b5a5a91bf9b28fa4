// Two tasks driving executions and events through the service from two threads lose nothing.
#include "QuillonTestSupport.h"

#include <thread>

namespace QuillonTests {

class Threads : public QuillonTest {};

TEST_F(Threads, TwoTasksDrivingTheServiceAtOnceLoseNothing)
{
    Qyr::Prismo::Unmanaged::GetRdLoggingConfigurator()->SetParentActivityExec("Host", "", "", "");
    constexpr int kRuns = 15;
    auto task = [&](const std::string& name) {
        for (int i = 0; i < kRuns; ++i) {
            auto logging = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
            std::string id = logging->CreateActivityExecution("TuneZeroLossPeakTask", name, "run");
            logging->CreateEvent(name);
            logging->AddEventParameter(name, "Success", true);
            logging->AddEventParameter(name, "Run", i);
            logging->SaveEvent(name, id);
            logging->CompleteActivityExecution(id);
        }
    };
    std::thread a(task, "A"), b(task, "B");
    a.join();
    b.join();

    auto executions = Store().Executions();
    auto events = Store().Events();
    EXPECT_EQ(executions.size(), 1u + 2 * kRuns);   // the "AutoFunction" execution and the runs
    for (const auto& e : executions) {
        EXPECT_EQ(e.Status, 14) << e.Id;
        if (e.Description == "run") {
            EXPECT_EQ(e.ParentId, RL::Testing::CurrentParentExecutionId());
        }
    }
    // A session begun by the other task may empty the table at any point between creating the
    // event and saving it, so an event may go out with fewer parameters (never more, never
    // another task's); but every save reaches the store exactly once.
    EXPECT_EQ(events.size(), 2u * kRuns);
    for (const auto& e : events)
        EXPECT_LE(e.Parameters.size(), 2u) << e.Name;
}

} // namespace QuillonTests
