// The stand-in records what it is given: sessions, registrations, executions, configurations and
// events, read back from the store file.
#include "RecordiaTestSupport.h"
#include "XmlLimits/DeepDocuments.h"
#include "XmlLimits/FloodDocuments.h"

#include <fstream>
#include <string>
#include <sstream>
#include <thread>

#include <sys/wait.h>

namespace RecordiaTests {

// Walks a table of texts through the Rdid constructor. Accepted texts must come back from GetGuid
// in lower case and without braces; the others must throw RecordiaException. A new row needs the
// normalised form in its last field, which is only compared when the row is accepted.
TEST(RecordiaTypes, RdidAcceptsGuidTextsOnlyAndNormalisesThem)
{
    struct Row {
        const char* name;
        std::string text;
        bool accepted;
        std::string guid;
    };
    // The refused rows each break one rule. "too short" has 35 characters instead of 36. "dash
    // misplaced" keeps all 36 but groups them 9-3-4-4-12, so a check of the length alone would let
    // it through, and "not hex" has the right shape with two wrong digits.
    const Row rows[] = {
        {"lower case", "0f8fad5b-d9cb-469f-a165-70867728950e", true, "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"upper case", "0F8FAD5B-D9CB-469F-A165-70867728950E", true, "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"braces", "{0f8fad5b-d9cb-469f-a165-70867728950e}", true, "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"empty", "", false, ""},
        {"too short", "0f8fad5b-d9cb-469f-a165-70867728950", false, ""},
        {"dash misplaced", "0f8fad5bd-9cb-469f-a165-70867728950e", false, ""},
        {"not hex", "0f8fad5b-d9cb-469f-a165-7086772895zz", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.accepted)
            EXPECT_EQ(Types::Rdid(row.text).GetGuid(), row.guid);
        else
            EXPECT_THROW(Types::Rdid{row.text}, Qyr::Recordia::RecordiaException);
    }
    Types::Rdid fresh = Types::Rdid::NewGuid();
    // Index 14 is the first character of the third group: 8 digits, a dash, 4 digits and a dash
    // come before it.
    EXPECT_EQ(fresh.GetGuid()[14], '4');   // version 4
    EXPECT_NE(fresh, Types::Rdid::NewGuid());
    EXPECT_EQ(Types::Rdid(fresh.GetGuid()), fresh);
    // The default constructor gives an empty identifier, whereas constructing from an empty text
    // throws, as the table above checks.
    EXPECT_TRUE(Types::Rdid().IsEmpty());
}

TEST(RecordiaTypes, TimeStampsRoundTripThroughTheirText)
{
    EXPECT_EQ(Types::DateTimeOffset().ToString(), "0001-01-01T00:00:00.0000000+00:00");
    // The two fixed samples end in 123, so a text that dropped the finest digits would not parse
    // back to an equal value. Their offsets have opposite signs and neither is a multiple of 60,
    // which exercises both parts of the offset as well as its sign.
    const Types::DateTimeOffset samples[] = {Types::DateTimeOffset(), Types::DateTimeOffset::Now(),
                                             Types::DateTimeOffset(638000000000000123LL, 90),
                                             Types::DateTimeOffset(638000000000000123LL, -330)};
    for (const auto& t : samples)
        EXPECT_EQ(Types::DateTimeOffset::Parse(t.ToString()), t) << t.ToString();
    EXPECT_THROW(Types::DateTimeOffset::Parse("yesterday"), Qyr::Recordia::RecordiaException);
    auto now = Types::DateTimeOffset::Now().ToString();
    // Comparing as text works because the year has four digits and comes first. The check depends
    // on the machine's clock being set to 2024 or later.
    EXPECT_GE(now.substr(0, 4), "2024");
}

TEST_F(StoreTest, InstallationAndConnectionFollowTheRecordAndTheConfiguration)
{
    EXPECT_TRUE(Types::RDInstance::IsRdServicePresent());
    EXPECT_TRUE(Types::RDInstance::IsConnectable());
    RT::RefuseConnections(true);
    EXPECT_FALSE(Types::RDInstance::IsConnectable());
    // Connections must be allowed again before the configuration checks, or the false results
    // below would say nothing about the configuration.
    RT::RefuseConnections(false);

    // The configuration is looked for in the folder given, else in the current folder.
    Win32Testing::ScratchFolder other;
    // The new folder holds no configuration yet, while the current folder has the one the fixture
    // wrote. The false result shows that once a folder is given, the current one is no longer
    // consulted.
    Types::RDInstance::SetQwilPath(other.Path().string());
    EXPECT_FALSE(Types::RDInstance::IsConnectable());
    RT::WriteQwilConfig(other.Path().string(), "sub/none/store.sqlite");   // a folder that does not exist
    EXPECT_FALSE(Types::RDInstance::IsConnectable());
    RT::WriteQwilConfig(other.Path().string(), "elsewhere.sqlite");
    EXPECT_TRUE(Types::RDInstance::IsConnectable());
    // A relative store name is resolved against the folder of its configuration, not against the
    // current folder, which is still the fixture's.
    EXPECT_EQ(RT::CurrentStorePath(), (other.Path() / "elsewhere.sqlite").string());
    {
        // Opening the stream replaces the valid configuration, and the temporary closes at the end
        // of the statement, so the text is on disk before the next check reads it.
        std::ofstream(other.Path() / "Qwil.config") << "no equals sign here\n";
    }
    EXPECT_FALSE(Types::RDInstance::IsConnectable());
    // An empty path withdraws the given folder, so the fixture's configuration and its store apply
    // again.
    Types::RDInstance::SetQwilPath("");
    EXPECT_EQ(RT::CurrentStorePath(), StoreFile());

    RT::Uninstall();
    EXPECT_FALSE(Types::RDInstance::IsRdServicePresent());
}

TEST_F(StoreTest, CallsThatNeedASessionRefuseBeforeTheFirstOne)
{
    Types::ActivityExecution e;
    EXPECT_THROW(Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty), Qyr::Recordia::RecordiaException);
    EXPECT_THROW(Methods::ActivityMethods::RegisterAndGetActivityVersions(Types::SessionHandle::Empty), Qyr::Recordia::RecordiaException);
    EXPECT_THROW(Methods::SystemMethods::SaveInstrumentConfigWithResult("", "", "", "", "", "", "", "", ""),
                 Qyr::Recordia::RecordiaException);
    EXPECT_THROW(Methods::LoggingMethods::SaveEvent({}, {}, nullptr, false, Types::SessionHandle::Empty),
                 Qyr::Recordia::RecordiaException);
    // The refusals must come before the store is created, so even the file may not exist
    // afterwards.
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(StoreTest, RegistrationReturnsEachActivityVersionAndKeepsIdentifiersStable)
{
    Types::RDInstance::BeginSession();
    // This overload gets no path. It finds the activities.xml that the fixture wrote, because the
    // fixture also made that folder the current one.
    auto first = Methods::ActivityMethods::RegisterAndGetActivityVersions(Types::SessionHandle::Empty);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first["AutoFunction"].Version, "2.1");
    EXPECT_EQ(first["TuneZeroLossPeakTask"].ActivityName, "TuneZeroLossPeakTask");
    // Registers the same file again, this time by its path. The equal Id and the count of two rows
    // show that a known name and version is reused rather than inserted a second time.
    auto again = Methods::ActivityMethods::RegisterAndGetActivityVersions(Path("activities.xml"), Types::SessionHandle::Empty);
    EXPECT_EQ(again["AutoFunction"].Id, first["AutoFunction"].Id);
    EXPECT_EQ(RT::StoreReader(StoreFile()).Activities().size(), 2u);
}

TEST_F(StoreTest, MissingOrMalformedActivityFilesAreRefused)
{
    Types::RDInstance::BeginSession();
    std::string deep = "<Activities>";
    // At 10 characters a tag this comes to about 500,000 characters, far less than the 9 MiB of
    // the "too large" row.
    for (int i = 0; i < 50000; ++i)   // enough to run the parser out of stack
        deep += "<Activity>";
    const std::pair<const char*, std::string> rows[] = {
        {"not XML", "<Activities><Activity Name=\"A\""},
        {"wrong root", "<Things/>"},
        {"no version", "<Activities><Activity Name=\"A\"/></Activities>"},
        {"unknown element", "<Activities><Task Name=\"A\" Version=\"1\"/></Activities>"},
        {"nested too deep", deep},
        {"too large", "<Activities>" + std::string(9u << 20, ' ') + "</Activities>"},
    };
    for (const auto& [name, content] : rows) {
        SCOPED_TRACE(name);
        // The rows share one file name, so each write truncates what the last one left. The
        // temporary stream is closed before the call reads the file.
        std::ofstream(Path("bad.xml"), std::ios::trunc) << content;
        EXPECT_THROW(Methods::ActivityMethods::RegisterAndGetActivityVersions(Path("bad.xml"), Types::SessionHandle::Empty),
                     Qyr::Recordia::RecordiaException);
    }
    EXPECT_THROW(Methods::ActivityMethods::RegisterAndGetActivityVersions(Path("missing.xml"), Types::SessionHandle::Empty),
                 Qyr::Recordia::RecordiaException);
    // Nesting hidden from a count of quoted tags, and floods of nodes within the size limit, are
    // refused before parsing, with the reader's text.
    const auto refused = [&](const std::string& name, const std::string& text, const std::string& reason) {
        SCOPED_TRACE(name);
        std::ofstream(Path("bad.xml"), std::ios::trunc) << text;
        try {
            Methods::ActivityMethods::RegisterAndGetActivityVersions(Path("bad.xml"), Types::SessionHandle::Empty);
            ADD_FAILURE() << "read";
        } catch (const Qyr::Recordia::RecordiaException& e) {
            EXPECT_EQ(std::string(e.what()), "The activity file \"" + Path("bad.xml") + "\" is refused: " + reason + ".");
        }
    };
    // A depth of 100 lies beyond the 64 levels named in the expected reason.
    for (const auto& document : Qyr::XmlLimitsTesting::DeepDocuments(100))
        refused(document.name, document.text, "elements are nested deeper than 64 levels");
    for (const auto& document : Qyr::XmlLimitsTesting::FloodDocuments())
        refused(document.name, document.text, document.refusal);
    // One look at the end covers all the files above: an activity left behind by a refused file
    // would show up here.
    EXPECT_TRUE(RT::StoreReader(StoreFile()).Activities().empty());
}

TEST_F(StoreTest, ExecutionsGetIdentifiersAndKeepTheirParentWhenSavedAgain)
{
    Types::RDInstance::BeginSession();
    Types::ActivityExecution parent;
    parent.Description = "parent";
    parent.RootMarker = 5;
    parent.Status = Types::ActivityExecutionStatus(Qyr::Recordia::Enums::Completed, Types::DateTimeOffset::Now());
    Methods::ActivityMethods::SaveActivityExecution(parent, Types::SessionHandle::Empty);
    // Saving fills in the Id of the object passed. The child's row is checked against this Id
    // below, so going on with an empty one would be pointless.
    ASSERT_FALSE(parent.Id.IsEmpty());

    Types::ActivityExecution child;
    child.ExecutionText = "run";
    child.Version = {"TuneZeroLossPeakTask", "1.0", Types::Rdid::NewGuid()};
    child.Status = Types::ActivityExecutionStatus(Qyr::Recordia::Enums::Running, Types::DateTimeOffset::Now());
    // Parent points at the local object, so the parent has to stay alive until the child has been
    // saved.
    child.Parent = &parent;
    Methods::ActivityMethods::SaveActivityExecution(child, Types::SessionHandle::Empty);

    auto fetched = Methods::ActivityMethods::GetActivityExecution(child.Id, false, nullptr);
    EXPECT_EQ(fetched.ParentId, parent.Id);
    // A fetched execution knows its parent by ParentId only. Saving it again therefore happens
    // with a null Parent, and that must not clear the stored link, as the check of
    // rows[1].ParentId confirms.
    EXPECT_EQ(fetched.Parent, nullptr);
    EXPECT_EQ(fetched.Version.ActivityName, "TuneZeroLossPeakTask");
    fetched.Status = Types::ActivityExecutionStatus(Qyr::Recordia::Enums::Completed, Types::DateTimeOffset::Now());
    Methods::ActivityMethods::SaveActivityExecution(fetched, Types::SessionHandle::Empty);

    auto rows = RT::StoreReader(StoreFile()).Executions();
    // Three saves give two rows, because the second save of the child updates its row instead of
    // adding one.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Id, child.Id.GetGuid());
    EXPECT_EQ(rows[1].ParentId, parent.Id.GetGuid());
    // The second save changed the status from Running to Completed, and 14 is the number the store
    // holds for it.
    EXPECT_EQ(rows[1].Status, 14);
    // The flag is the false passed to GetActivityExecution above. Comparing with a filled optional
    // also fails if no fetch was recorded.
    EXPECT_EQ(rows[1].LastFetchFlag, std::optional<bool>(false));
    EXPECT_EQ(rows[0].RootMarker, 5);
    EXPECT_EQ(rows[0].ParentId, "");

    // An unknown identifier raises an exception and does not yield an empty execution.
    EXPECT_THROW(Methods::ActivityMethods::GetActivityExecution(Types::Rdid::NewGuid(), true, nullptr),
                 Qyr::Recordia::RecordiaException);
}

TEST_F(StoreTest, EventsKeepTheirParametersInOrderWithKindsAndValues)
{
    Types::RDInstance::BeginSession();
    auto config = Methods::SystemMethods::SaveInstrumentConfigWithResult("doc", "", "Qyr", "host", "None", "ZIV", "?", "", "");
    Types::ActivityExecution e;
    Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty);

    Types::InstrumentEvent event;
    event.Name = "TuneZLPResults";
    event.Parameters.push_back(std::make_shared<Types::InstrumentParameterBoolean>("Success", true));
    event.Parameters.push_back(std::make_shared<Types::InstrumentParameterDouble>("ZlpShift", 1.5));
    event.Parameters.push_back(std::make_shared<Types::InstrumentParameterInt>("Count", -7));
    // The second "Count" is deliberate: a parameter's name is not a key, so two with the same name
    // and different kinds must both survive, in the order they were added.
    event.Parameters.push_back(std::make_shared<Types::InstrumentParameterString>("Count", "x"));
    Methods::LoggingMethods::SaveEvent(event, config.ConfigurationId, &e.Id, false, Types::SessionHandle::Empty);

    auto events = RT::StoreReader(StoreFile()).Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ConfigurationId, config.ConfigurationId.GetGuid());
    EXPECT_EQ(events[0].ExecutionId, e.Id.GetGuid());
    // The event's time was not set, so the default DateTimeOffset is stored as it is and not
    // replaced by the current time.
    EXPECT_EQ(events[0].TimeStamp, "0001-01-01T00:00:00.0000000+00:00");
    // Stops the test here if the count is wrong, since the loop below indexes four parameters.
    ASSERT_EQ(events[0].Parameters.size(), 4u);
    using K = Types::ParameterKind;
    const std::tuple<std::string, K, std::string> expected[] = {
        {"Success", K::Boolean, "true"}, {"ZlpShift", K::Double, "1.5"}, {"Count", K::Int, "-7"}, {"Count", K::String, "x"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[0].Parameters[i].Name, std::get<0>(expected[i]));
        EXPECT_EQ(events[0].Parameters[i].Kind, std::get<1>(expected[i]));
        EXPECT_EQ(events[0].Parameters[i].Text, std::get<2>(expected[i]));
    }
    EXPECT_DOUBLE_EQ(events[0].Parameters[1].Number, 1.5);
    auto configs = RT::StoreReader(StoreFile()).Configurations();
    ASSERT_EQ(configs.size(), 1u);
    // The nine texts come back in argument order, with the empty ones kept in their places.
    EXPECT_EQ(configs[0].Texts, (std::vector<std::string>{"doc", "", "Qyr", "host", "None", "ZIV", "?", "", ""}));
    ASSERT_TRUE(config.Texts);
    EXPECT_EQ(config.Texts->at(2), "Qyr");
}

TEST_F(StoreTest, QuotesAndSqlKeywordsAreStoredVerbatim)
{
    // Each text would change or break a statement built by pasting it in: quotes that end a
    // literal, a second statement, a separator, a bare NULL, and characters of several bytes.
    const std::string nasty[] = {"it's", "\"quoted\"", "x'); DROP TABLE executions; --", "a;b", "NULL", "ünïcødé \xE2\x82\xAC"};
    Types::RDInstance::BeginSession();
    for (const auto& text : nasty) {
        Types::ActivityExecution e;
        e.Description = text;
        e.ExecutionText = text;
        Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty);
        Types::InstrumentEvent event;
        event.Name = text;
        event.Parameters.push_back(std::make_shared<Types::InstrumentParameterString>(text, text));
        // No execution is passed, which the reader reports as an empty ExecutionId below.
        Methods::LoggingMethods::SaveEvent(event, {}, nullptr, true, Types::SessionHandle::Empty);
    }
    RT::StoreReader reader(StoreFile());
    auto executions = reader.Executions();
    auto events = reader.Events();
    // Both counts are asserted before the loop indexes by the position in nasty; rows are expected
    // in the order they were saved.
    ASSERT_EQ(executions.size(), std::size(nasty));
    ASSERT_EQ(events.size(), std::size(nasty));
    for (std::size_t i = 0; i < std::size(nasty); ++i) {
        EXPECT_EQ(executions[i].Description, nasty[i]);
        EXPECT_EQ(events[i].Name, nasty[i]);
        EXPECT_EQ(events[i].Parameters.at(0).Name, nasty[i]);
        EXPECT_EQ(events[i].Parameters.at(0).Text, nasty[i]);
        EXPECT_EQ(events[i].ExecutionId, "");
    }
}

TEST_F(StoreTest, SessionTextsNeverReachTheStoreFile)
{
    // The texts are distinctive enough that finding one among the file's bytes could hardly be
    // chance.
    const std::string secrets[] = {"operator-name-3141", "pa55-w0rd-2718", "domain-secret-1618"};
    Types::RDInstance::BeginSession(secrets[0], secrets[1], secrets[2]);
    Types::ActivityExecution e;
    Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty);
    auto sessions = RT::StoreReader(StoreFile()).Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // The session row records that credentials were given, not what they were.
    EXPECT_TRUE(sessions[0].CredentialsGiven);
    EXPECT_EQ(sessions[0].Id, RT::CurrentSessionId());
    // Reads the raw bytes rather than going through StoreReader, so a text left anywhere in the
    // file is found, whichever table or column it landed in.
    std::ifstream in(StoreFile(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // If the file could not be read, bytes would be empty and the searches below would pass
    // without having looked at anything.
    ASSERT_FALSE(bytes.empty());
    for (const auto& secret : secrets)
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

TEST_F(StoreTest, EachFailureControlFailsItsOperationOnceOrAlways)
{
    using Op = RT::Operation;
    struct Row {
        Op operation;
        std::function<void()> call;
    };
    Types::RDInstance::BeginSession();
    Types::ActivityExecution saved;
    // Gives the GetActivityExecution row an identifier that exists, so that its call can succeed
    // when no failure is set.
    Methods::ActivityMethods::SaveActivityExecution(saved, Types::SessionHandle::Empty);
    const Row rows[] = {
        {Op::IsRdServicePresent, [] { Types::RDInstance::IsRdServicePresent(); }},
        {Op::SetQwilPath, [] { Types::RDInstance::SetQwilPath(""); }},
        {Op::IsConnectable, [] { Types::RDInstance::IsConnectable(); }},
        {Op::BeginSession, [] { Types::RDInstance::BeginSession(); }},
        {Op::RegisterAndGetActivityVersions, [] { Methods::ActivityMethods::RegisterAndGetActivityVersions(Types::SessionHandle::Empty); }},
        {Op::SaveActivityExecution, [] { Types::ActivityExecution e; Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty); }},
        {Op::GetActivityExecution, [&] { Methods::ActivityMethods::GetActivityExecution(saved.Id, true, nullptr); }},
        {Op::SaveEvent, [] { Methods::LoggingMethods::SaveEvent({}, {}, nullptr, false, Types::SessionHandle::Empty); }},
        {Op::SaveInstrumentConfigWithResult, [] { Methods::SystemMethods::SaveInstrumentConfigWithResult("", "", "", "", "", "", "", "", ""); }},
        {Op::ReadAllTextFromFile, [this] { Qyr::Recordia::Utils::TypeUtils::ReadAllTextFromFile(Path("Qwil.config")); }},
    };
    for (const auto& row : rows) {
        std::string name = "operation " + std::to_string(static_cast<int>(row.operation));
        SCOPED_TRACE(name);
        // The first call uses up the single failure and the second must succeed. With FailAlways
        // two calls in a row must fail, which tells the two controls apart.
        RT::FailOnce(row.operation);
        EXPECT_THROW(row.call(), Qyr::Recordia::RecordiaException);
        EXPECT_NO_THROW(row.call());
        RT::FailAlways(row.operation);
        EXPECT_THROW(row.call(), Qyr::Recordia::RecordiaException);
        EXPECT_THROW(row.call(), Qyr::Recordia::RecordiaException);
        // The lasting failure has to be cleared before a session is begun, otherwise the row for
        // BeginSession would make the next line throw. The new session is there for the next row,
        // whose call may need one.
        RT::ResetProcessState();
        Types::RDInstance::BeginSession();
    }
}

TEST_F(StoreTest, AStoreLockedByAnotherProcessDelaysACallAndFailsItPastTheBusyTimeout)
{
    Types::RDInstance::BeginSession();
    {
        RT::ExternalStoreLock lock(StoreFile(), std::chrono::milliseconds(600));
        auto start = std::chrono::steady_clock::now();
        Types::ActivityExecution e;
        Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty);
        // The lock is held for 600 ms but the clock starts only after its constructor returns, so
        // the bound of 300 ms leaves room for that delay while still proving that the call waited.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    }
    // With 100 ms of patience against a lock of 1500 ms, the save runs out of time long before the
    // store is free.
    RT::SetBusyTimeout(std::chrono::milliseconds(100));
    {
        RT::ExternalStoreLock lock(StoreFile(), std::chrono::milliseconds(1500));
        Types::ActivityExecution e;
        EXPECT_THROW(Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty), Qyr::Recordia::RecordiaException);
        // A failed save leaves the Id empty, so the object does not look as if it had been stored.
        EXPECT_TRUE(e.Id.IsEmpty());
    }
    // Only the save that waited out the first lock is in the store.
    EXPECT_EQ(RT::StoreReader(StoreFile()).Executions().size(), 1u);
}

TEST_F(StoreTest, TwoThreadsSavingAtOnceLoseNothing)
{
    Types::RDInstance::BeginSession();
    constexpr int kEach = 40;
    // The lambda captures nothing; kEach is a constant expression and can be used without it. Both
    // threads work in the one session begun above.
    auto work = [](const std::string& tag) {
        for (int i = 0; i < kEach; ++i) {
            Types::ActivityExecution e;
            e.Description = tag + std::to_string(i);
            Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty);
            Types::InstrumentEvent event;
            event.Name = tag;
            event.Parameters.push_back(std::make_shared<Types::InstrumentParameterInt>("i", i));
            // The preceding save has just filled in e.Id, so each event refers to the execution of
            // its own round.
            Methods::LoggingMethods::SaveEvent(event, {}, &e.Id, false, Types::SessionHandle::Empty);
        }
    };
    std::thread a(work, "a"), b(work, "b");
    a.join();
    b.join();
    // Read only after both joins, when 2 x 40 = 80 of each kind must be present.
    RT::StoreReader reader(StoreFile());
    EXPECT_EQ(reader.Executions().size(), 2u * kEach);
    EXPECT_EQ(reader.Events().size(), 2u * kEach);
}

// Records written by other processes, at the same time, are all there afterwards.
TEST_F(StoreTest, TwoProcessesSavingAtOnceLoseNothingAndRecordsOutliveThem)
{
    constexpr int kEach = 30;
    auto child = [&](const char* tag) {
        // This process has begun no session in this test, so each child opens the store for
        // itself. A SQLite connection must not be carried across a fork.
        pid_t pid = fork();
        if (pid == 0) {
            int code = 0;
            try {
                Types::RDInstance::BeginSession();
                for (int i = 0; i < kEach; ++i) {
                    Types::ActivityExecution e;
                    e.Description = tag;
                    Methods::ActivityMethods::SaveActivityExecution(e, Types::SessionHandle::Empty);
                }
            } catch (...) {
                // An exception must not leave the child's branch, where it would reach the copied
                // test framework; it becomes an exit code that the parent checks.
                code = 1;
            }
            // Ends the child without running destructors or exit handlers. A plain return would
            // let it carry on with the test run and tear down the fixture that the parent is still
            // using.
            _exit(code);
        }
        return pid;
    };
    pid_t first = child("first");
    pid_t second = child("second");
    for (pid_t pid : {first, second}) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED comes first because the exit code means something only if the child ended by
        // itself and not by a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RT::StoreReader reader(StoreFile());
    // One session per child, since the parent began none.
    EXPECT_EQ(reader.Sessions().size(), 2u);
    auto executions = reader.Executions();
    EXPECT_EQ(executions.size(), 2u * kEach);
    // With 60 rows in total, 30 tagged "first" leave exactly 30 for the other child.
    EXPECT_EQ(std::count_if(executions.begin(), executions.end(), [](const auto& r) { return r.Description == "first"; }), kEach);
}

} // namespace RecordiaTests
