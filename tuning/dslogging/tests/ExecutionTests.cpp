// Activity executions as the store holds them: roots, the "AutoFunction" parent, explicit
// parents, completion.
#include "QuillonTestSupport.h"

namespace QuillonTests {

// Tests create executions through the service, then look up the stored row by the returned id.
// Status is expected to be 4 after creation and 14 after completion. RootMarker is 5 when no
// parent was involved and 0 when one was given or current.
class Executions : public QuillonTest {
protected:
    std::shared_ptr<RL::IRdLogging> Open() { return RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml"); }

    // The result refers into rows, so that vector must outlive it. A missing id throws, because
    // ASSERT_ macros cannot be used in a function that returns a value; GoogleTest reports the
    // exception as a failure of the test.
    static const RT::ExecutionRecord& Find(const std::vector<RT::ExecutionRecord>& rows, const std::string& id)
    {
        auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.Id == id; });
        if (found == rows.end())
            throw std::runtime_error("no execution " + id);
        return *found;
    }
};

TEST_F(Executions, WithoutAParentANewExecutionIsARootAndRunning)
{
    auto logging = Open();
    std::string id = logging->CreateActivityExecution("TuneZeroLossPeakTask", "TuneZeroLossPeakTask",
                                                      "Perform Tune Zero Loss Peak activity");
    ASSERT_FALSE(id.empty());
    // The row is copied on purpose: the vector from Executions() is a temporary that is gone after
    // this statement, and a reference into it would dangle.
    auto row = Find(Store().Executions(), id);
    EXPECT_EQ(row.RootMarker, 5);
    EXPECT_EQ(row.Status, 4);
    EXPECT_EQ(row.ParentId, "");
    EXPECT_EQ(row.ActivityName, "TuneZeroLossPeakTask");
    EXPECT_EQ(row.ActivityVersion, "1.0");
    EXPECT_EQ(row.ExecutionText, "TuneZeroLossPeakTask");
    EXPECT_EQ(row.Description, "Perform Tune Zero Loss Peak activity");
}

TEST_F(Executions, AfterSetParentActivityExecNewExecutionsAreFiledUnderTheAutoFunctionExecution)
{
    auto configurator = Qyr::Prismo::Unmanaged::GetRdLoggingConfigurator();
    // This call begins a session itself, so it works before Open(). The parent it sets survives
    // the session that Open() begins next, as the child's ParentId shows.
    std::string parent = configurator->SetParentActivityExec("Tuning host", "", "", "");
    ASSERT_FALSE(parent.empty());
    EXPECT_EQ(RL::Testing::CurrentParentExecutionId(), parent);
    EXPECT_EQ(log_->Count(Logging::Info, "Set Parent Activity execution"), 1);
    auto logging = Open();
    std::string child = logging->CreateActivityExecution("TuneZeroLossPeakTask", "TuneZeroLossPeakTask", "d");

    // The vector gets a name here because two references into it are used below.
    auto rows = Store().Executions();
    const auto& autoFunction = Find(rows, parent);
    EXPECT_EQ(autoFunction.Status, 14);
    EXPECT_EQ(autoFunction.Description, "Set Parent ActivityExec");
    EXPECT_EQ(autoFunction.RootMarker, 5);
    EXPECT_EQ(autoFunction.ExecutionText, "Tuning host");
    EXPECT_EQ(autoFunction.ActivityName, "AutoFunction");
    const auto& run = Find(rows, child);
    EXPECT_EQ(run.ParentId, parent);
    EXPECT_EQ(run.RootMarker, 0);
    EXPECT_EQ(run.Status, 4);
    EXPECT_EQ(autoFunction.LastFetchFlag, std::optional<bool>(true));   // fetched as the parent
}

// A client whose fetched records come back without description.
class BlankDescriptions : public RecordingClient {
public:
    Types::ActivityExecution GetActivityExecution(const Types::Rdid& id, bool flag) override
    {
        // The real fetch still takes place and only the returned copy is blanked, so the
        // description in the store stays as it was.
        auto e = RecordingClient::GetActivityExecution(id, flag);
        e.Description.clear();
        return e;
    }
};

TEST_F(Executions, AParentFetchedWithAnEmptyDescriptionGivesNoLink)
{
    Qyr::Prismo::Unmanaged::GetRdLoggingConfigurator()->SetParentActivityExec("Host", "", "", "");
    auto logging = Open();
    // The client is swapped only after the parent is set and the session begun, so the blank
    // description is first met when the child looks up its parent.
    RL::SetFactory(RL::GetFactory(), std::shared_ptr<RL::IRecordiaClass>(std::make_shared<BlankDescriptions>()));
    std::string child = logging->CreateActivityExecution("TuneZeroLossPeakTask", "t", "d");
    auto row = Find(Store().Executions(), child);
    EXPECT_EQ(row.ParentId, "");
    // A current parent exists, so the execution is not marked as a root even though the link is
    // left out: 0, not 5.
    EXPECT_EQ(row.RootMarker, 0);
}

TEST_F(Executions, AnUnknownActivityGetsADefaultVersionAndJoinsTheTable)
{
    auto logging = Open();
    // This precondition proves that the entry found at the end was added by the call and did not
    // come from the activity file.
    ASSERT_EQ(RL::Testing::ActivityVersionTable().count("Calibrate"), 0u);
    std::string id = logging->CreateActivityExecution("Calibrate", "run", "d");
    ASSERT_FALSE(id.empty());
    auto row = Find(Store().Executions(), id);
    // The asked name becomes a key of the table but does not reach the stored row, which gets the
    // empty name and version of the default entry.
    EXPECT_EQ(row.ActivityName, "");
    EXPECT_EQ(row.ActivityVersion, "");
    EXPECT_EQ(RL::Testing::ActivityVersionTable().count("Calibrate"), 1u);
}

TEST_F(Executions, TheParentedFormLinksTheGivenParentAndSavesNothingWithoutOne)
{
    auto logging = Open();
    std::string parent = logging->CreateActivityExecution("AutoFunction", "p", "parent");
    // With four texts the first is the parent id; with three it is the activity name. An empty
    // parent gives an empty id, and the store still holds just the one execution made above.
    EXPECT_EQ(logging->CreateActivityExecution("", "TuneZeroLossPeakTask", "t", "d"), "");
    EXPECT_EQ(Store().Executions().size(), 1u);
    std::string child = logging->CreateActivityExecution(parent, "TuneZeroLossPeakTask", "t", "d");
    auto row = Find(Store().Executions(), child);
    EXPECT_EQ(row.ParentId, parent);
    EXPECT_EQ(row.RootMarker, 0);
    EXPECT_EQ(RL::Testing::CurrentParentExecutionId(), "");   // this form leaves the current parent alone
}

TEST_F(Executions, CompletionMarksTheExecutionFinishedAndKeepsItsParent)
{
    Qyr::Prismo::Unmanaged::GetRdLoggingConfigurator()->SetParentActivityExec("Host", "", "", "");
    auto logging = Open();
    std::string id = logging->CreateActivityExecution("TuneZeroLossPeakTask", "t", "d");
    // The rows are read before the call with an empty id, so that an equal SavedAt afterwards
    // shows that the execution was not saved again.
    auto before = Store().Executions();
    logging->CompleteActivityExecution("");
    auto unchanged = Store().Executions();
    ASSERT_EQ(unchanged.size(), before.size());
    EXPECT_EQ(Find(unchanged, id).SavedAt, Find(before, id).SavedAt);

    logging->CompleteActivityExecution(id);
    auto row = Find(Store().Executions(), id);
    EXPECT_EQ(row.Status, 14);
    EXPECT_EQ(row.ParentId, RL::Testing::CurrentParentExecutionId());
    // Completing an execution fetches it with the flag false, whereas filing a child fetches its
    // parent with true.
    EXPECT_EQ(row.LastFetchFlag, std::optional<bool>(false));
    // The two times may be equal when both calls fall within one step of the clock, so the check
    // allows equality.
    EXPECT_GE(row.StatusTime, Find(before, id).StatusTime);
}

TEST_F(Executions, SetParentActivityExecStillAttemptsTheAutoFunctionExecutionWhenTheFilesAreMissing)
{
    // The server answers (Qwil.config lies here) but the named activity file is nowhere: no
    // session is begun, and saving the parent execution fails in the data-services library.
    try {
        Qyr::Prismo::Unmanaged::GetRdLoggingConfigurator()->SetParentActivityExec("Host", "", "", "", "missing.xml");
        FAIL() << "no exception";
    } catch (const Qyr::Recordia::RecordiaException& e) {
        // The message is compared as well as the type, which is why the test catches the exception
        // itself instead of using EXPECT_THROW.
        EXPECT_STREQ(e.what(), "No data-services session has been begun in this process.");
    }
    EXPECT_EQ(log_->Count(Logging::Error, kCannotLoad), 1);
    // The failed save leaves no current parent behind, so later executions would not be filed
    // under an id that was never stored.
    EXPECT_EQ(RL::Testing::CurrentParentExecutionId(), "");
}

} // namespace QuillonTests
