// While the data-services server is not installed or not reachable, every recording operation is
// inert: executions are refused with an error, completions and events change nothing.
#include "QuillonTestSupport.h"

namespace QuillonTests {

// Runs the service against a library that can be absent, refuse connections or fail one chosen
// operation, and checks what the caller sees. An unavailable server gives empty ids and log
// entries without an exception. With an available one, an injected failure reaches the caller,
// except in the guarded part of the availability check, where it becomes a false answer. An
// injected failure is spent after one hit, which is why the tests repeat a call and expect
// success.
struct UnavailableRow {
    const char* name;
    bool installed;
    bool refuseConnections;
};

class UnavailableServer : public QuillonTest, public testing::WithParamInterface<UnavailableRow> {
protected:
    // The refusal is set in the constructor, after the base fixture is built and before the test
    // body makes its first call.
    UnavailableServer() : QuillonTest(GetParam().installed) { RT::RefuseConnections(GetParam().refuseConnections); }
};

// The body is the same for both rows because either cause ends in the same cleared flag.
TEST_P(UnavailableServer, RecordingOperationsAreInertAndTheStoreStaysEmpty)
{
    auto first = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    ASSERT_TRUE(first);
    auto second = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    // The second call opens no session, yet it still returns the one shared instance.
    EXPECT_EQ(first, second);
    EXPECT_EQ(log_->Count(Logging::Warning, kNotSupported), 1);   // only when the instance is made
    EXPECT_FALSE(RL::Testing::AvailabilityFlag());

    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(first->CreateActivityExecution("TuneZeroLossPeakTask", "TuneZeroLossPeakTask", "Perform"), "");
        EXPECT_EQ(first->CreateActivityExecution("b6a5d0de-1d7e-4a43-9a0e-4b8f1f0f6f11", "A", "A", "d"), "");
        // Each pass makes two refused calls, one for each overload, so the count is 2 after the
        // first pass and 4 after the second.
        EXPECT_EQ(log_->Count(Logging::Error, kNoExecution), 2 * call);
    }
    // From here on the calls are refused silently; the error count is not expected to grow.
    first->CompleteActivityExecution("b6a5d0de-1d7e-4a43-9a0e-4b8f1f0f6f11");
    first->CreateEvent("TuneZLPResults");
    first->AddEventParameter("TuneZLPResults", "Success", true);
    first->AddEventParameter("TuneZLPResults", "ZlpShift", 1.5);
    first->AddEventParameter("TuneZLPResults", "Count", 3);
    // The text is wrapped because a bare literal prefers a bool parameter over a std::string one.
    first->AddEventParameter("TuneZLPResults", "Text", std::string("x"));
    first->SaveEvent("TuneZLPResults", "b6a5d0de-1d7e-4a43-9a0e-4b8f1f0f6f11");
    EXPECT_TRUE(RL::Testing::EventTable().empty());

    // The configurator creates nothing and returns the previous parent id.
    EXPECT_EQ(Qyr::Prismo::Unmanaged::GetRdLoggingConfigurator()->SetParentActivityExec("Host", "", "", ""), "");
    // The same text was logged as a warning when the instance was made; the configurator logs it
    // as an error, so the two levels are counted apart.
    EXPECT_EQ(log_->Count(Logging::Error, kNotSupported), 1);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

// NotInstalled stops at the presence query. NotReachable passes that query and fails at the
// connection, so the two rows cover both stages of the check.
INSTANTIATE_TEST_SUITE_P(Quillon, UnavailableServer,
                         testing::Values(UnavailableRow{"NotInstalled", false, false},
                                         UnavailableRow{"NotReachable", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class AvailabilityCheck : public QuillonTest {};

// The flag is true before the injected presence failure and must still be true after it, since the
// exception leaves before the flag is written.
TEST_F(AvailabilityCheck, APresenceFailureLeavesTheFlagAndLaterFailuresAnswerFalse)
{
    ASSERT_TRUE(RL::RdLogging::IsServerAvailable("activities.xml"));
    RT::FailOnce(RT::Operation::IsRdServicePresent);
    EXPECT_THROW(RL::RdLogging::IsServerAvailable("activities.xml"), Qyr::Recordia::RecordiaException);
    EXPECT_TRUE(RL::Testing::AvailabilityFlag());

    // Both operations run inside the check's try block, so their failures become a false answer
    // and not an exception.
    const RT::Operation later[] = {RT::Operation::SetQwilPath, RT::Operation::IsConnectable};
    for (auto operation : later) {
        RT::FailOnce(operation);
        EXPECT_FALSE(RL::RdLogging::IsServerAvailable("activities.xml"));
        EXPECT_FALSE(RL::Testing::AvailabilityFlag());
        // The failure is spent, so the next check sets the flag back to true for the next row.
        EXPECT_TRUE(RL::RdLogging::IsServerAvailable("activities.xml"));
    }
}

TEST_F(AvailabilityCheck, FailuresOfTheSessionOpeningReachTheCallerOfCreateRdLogging)
{
    // The rows follow the order of the calls in the session opening, so each failure comes after
    // the earlier steps have succeeded.
    const std::pair<const char*, RT::Operation> rows[] = {
        {"BeginSession", RT::Operation::BeginSession},
        {"RegisterAndGetActivityVersions", RT::Operation::RegisterAndGetActivityVersions},
        {"ReadAllTextFromFile", RT::Operation::ReadAllTextFromFile},
        {"SaveInstrumentConfigWithResult", RT::Operation::SaveInstrumentConfigWithResult}};
    for (const auto& [name, operation] : rows) {
        SCOPED_TRACE(name);
        RT::FailOnce(operation);
        try {
            RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
            // This marks the row as failed and lets the loop go on to the others.
            ADD_FAILURE() << "no exception";
        } catch (const Qyr::Recordia::RecordiaException& e) {
            EXPECT_NE(std::string(e.what()).find("Injected failure"), std::string::npos);
        }
    }
    // After four failed openings a plain call must work, which also shows that no lock was left
    // held.
    EXPECT_NO_THROW(RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml"));
}

} // namespace QuillonTests

namespace QuillonTests {

class RecordFailures : public QuillonTest {};

TEST_F(RecordFailures, LibraryFailuresOfRecordOperationsReachTheCallerUnchanged)
{
    auto logging = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    std::string id = logging->CreateActivityExecution("TuneZeroLossPeakTask", "t", "d");
    ASSERT_FALSE(id.empty());
    // The calls capture the instance and the id by reference, so both must outlive the table.
    struct Row {
        const char* name;
        RT::Operation operation;
        std::function<void()> call;
    };
    // The first row shows that creating an execution queries presence again, beyond the stored
    // flag that gates it. Operations used by several calls appear once for each call.
    const Row rows[] = {
        {"create: presence query", RT::Operation::IsRdServicePresent, [&] { logging->CreateActivityExecution("A", "t", "d"); }},
        {"create: save", RT::Operation::SaveActivityExecution, [&] { logging->CreateActivityExecution("A", "t", "d"); }},
        {"create under a parent: fetch", RT::Operation::GetActivityExecution, [&] { logging->CreateActivityExecution(id, "A", "t", "d"); }},
        {"complete: fetch", RT::Operation::GetActivityExecution, [&] { logging->CompleteActivityExecution(id); }},
        {"complete: save", RT::Operation::SaveActivityExecution, [&] { logging->CompleteActivityExecution(id); }},
        {"event: fetch", RT::Operation::GetActivityExecution, [&] { logging->SaveEvent("E", id); }},
        {"event: save", RT::Operation::SaveEvent, [&] { logging->SaveEvent("E", id); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RT::FailOnce(row.operation);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const Qyr::Recordia::RecordiaException& e) {
            // The whole message is compared, so wrapping or rewording the exception on its way out
            // would break this.
            EXPECT_EQ(std::string(e.what()), std::string("Injected failure: ") + RT::OperationName(row.operation));
        }
        EXPECT_NO_THROW(row.call());
    }
}

// The lock object is still alive while the record is made on the same thread, so the first
// creation can succeed only if the hold ends by itself within the busy timeout.
TEST_F(RecordFailures, AStoreHeldByAnotherProcessDelaysARecordOrFailsItPastTheBusyTimeout)
{
    auto logging = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
    std::size_t before = Store().Executions().size();
    {
        RT::ExternalStoreLock lock(StoreFile(), std::chrono::milliseconds(400));
        EXPECT_FALSE(logging->CreateActivityExecution("TuneZeroLossPeakTask", "t", "d").empty());
    }
    // With a timeout of 50 ms against a hold of 1000 ms, the wait runs out first and the creation
    // throws.
    RT::SetBusyTimeout(std::chrono::milliseconds(50));
    {
        RT::ExternalStoreLock lock(StoreFile(), std::chrono::milliseconds(1000));
        EXPECT_THROW(logging->CreateActivityExecution("TuneZeroLossPeakTask", "t", "d"), Qyr::Recordia::RecordiaException);
    }
    // Only the first creation adds a row; the one that timed out leaves nothing behind.
    EXPECT_EQ(Store().Executions().size(), before + 1);
}

} // namespace QuillonTests
