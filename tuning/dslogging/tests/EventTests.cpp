// Instrument events: the table of named events, their parameters and what goes to the store.
#include "QuillonTestSupport.h"

#include <functional>

namespace QuillonTests {

// Each test starts with a live service and one stored execution, since an event is sent only with
// a non-empty execution id. Tests fill the event table through logging_, then compare what
// SaveEvent sent by reading it back through Store().
class Events : public QuillonTest {
protected:
    // ASSERT_ macros return from the function they stand in, so they need one that returns void,
    // which a constructor is not. A fatal failure here also keeps the test body from running with
    // an empty execution id.
    void SetUp() override
    {
        logging_ = RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
        execution_ = logging_->CreateActivityExecution("TuneZeroLossPeakTask", "TuneZeroLossPeakTask", "run");
        ASSERT_FALSE(execution_.empty());
    }

    std::shared_ptr<RL::IRdLogging> logging_;
    std::string execution_;
};

// The defaulted comparison covers kind as well as text, so an int 1 and a string "1" count as
// different although both have the text 1.
struct SentParameter {
    std::string name;
    Types::ParameterKind kind;
    std::string text;
    bool operator==(const SentParameter&) const = default;
};

struct SentEvent {
    std::string name;
    std::vector<SentParameter> parameters;
    bool operator==(const SentEvent&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// SentEvent. Without it a failed EXPECT_EQ would show raw bytes instead of names, texts and kind
// numbers.
void PrintTo(const SentEvent& e, std::ostream* os)
{
    *os << '"' << e.name << "\" {";
    for (const auto& p : e.parameters)
        *os << ' ' << p.name << '=' << p.text << '(' << static_cast<int>(p.kind) << ')';
    *os << " }";
}

TEST_F(Events, EdgeCasesOfTheEventTable)
{
    using K = Types::ParameterKind;
    // The sent list holds what this row alone adds to the store, in sending order, not everything
    // the store contains by then.
    struct Row {
        const char* name;
        std::function<void(RL::IRdLogging&, const std::string& execution)> calls;
        std::vector<SentEvent> sent;
    };
    const Row rows[] = {
        {"a second CreateEvent drops the parameters added after the first",
         [](RL::IRdLogging& l, const std::string& x) {
             l.CreateEvent("E");
             l.AddEventParameter("E", "Lost", 1);
             l.CreateEvent("E");
             l.AddEventParameter("E", "Kept", true);
             l.SaveEvent("E", x);
         },
         {{"E", {{"Kept", K::Boolean, "true"}}}}},
        {"a parameter for an event never created is kept in an empty-named record",
         [](RL::IRdLogging& l, const std::string& x) {
             // The std::string wrapper is needed: a bare literal is a pointer, which converts to
             // bool more readily than to std::string, so the bool overload would be chosen.
             l.AddEventParameter("E", "P", std::string("v"));
             l.SaveEvent("E", x);
         },
         {{"", {{"P", K::String, "v"}}}}},
        {"CreateEvent after such a parameter discards it",
         [](RL::IRdLogging& l, const std::string& x) {
             l.AddEventParameter("E", "P", std::string("v"));
             l.CreateEvent("E");
             l.SaveEvent("E", x);
         },
         {{"E", {}}}},
        {"two parameters of one name are both sent, in order",
         [](RL::IRdLogging& l, const std::string& x) {
             l.CreateEvent("TuneZLPResults");
             l.AddEventParameter("TuneZLPResults", "ZlpShift", 1.5);
             l.AddEventParameter("TuneZLPResults", "ZlpShift", -2.25);
             l.SaveEvent("TuneZLPResults", x);
         },
         {{"TuneZLPResults", {{"ZlpShift", K::Double, "1.5"}, {"ZlpShift", K::Double, "-2.25"}}}}},
        {"SaveEvent with an empty execution id does nothing, not even an insertion",
         [](RL::IRdLogging& l, const std::string&) { l.SaveEvent("E", ""); },
         {}},
        {"SaveEvent of a name never used sends an empty record",
         [](RL::IRdLogging& l, const std::string& x) { l.SaveEvent("Unused", x); },
         {{"", {}}}},
        {"SaveEvent twice sends twice, with what was added in between",
         [](RL::IRdLogging& l, const std::string& x) {
             l.CreateEvent("E");
             l.AddEventParameter("E", "A", 1);
             l.SaveEvent("E", x);
             l.AddEventParameter("E", "B", false);
             l.SaveEvent("E", x);
         },
         {{"E", {{"A", K::Int, "1"}}}, {"E", {{"A", K::Int, "1"}, {"B", K::Boolean, "false"}}}}},
        {"a session begun between adding and saving empties the table",
         [](RL::IRdLogging& l, const std::string& x) {
             l.CreateEvent("E");
             l.AddEventParameter("E", "A", 1);
             // The returned service is dropped because only the side effect counts: beginning a
             // session clears the table. The save below then meets an unknown name and sends the
             // same empty record as a name never used.
             RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
             l.SaveEvent("E", x);
         },
         {{"", {}}}},
    };
    // The store keeps growing over the rows, so this index marks where the current row's events
    // start. It is 4 before the row with the empty execution id and still 4 after it, while the
    // row that saves twice moves it from 5 to 7.
    std::size_t before = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.calls(*logging_, execution_);
        auto events = Store().Events();
        std::vector<SentEvent> sent;
        for (std::size_t i = before; i < events.size(); ++i) {
            SentEvent e{events[i].Name, {}};
            for (const auto& p : events[i].Parameters)
                e.parameters.push_back({p.Name, p.Kind, p.Text});
            // The execution from SetUp serves all rows, although a new session is begun after each
            // of them.
            EXPECT_EQ(events[i].ExecutionId, execution_);
            EXPECT_EQ(events[i].ConfigurationId, RL::Testing::StoredConfigurationResult().ConfigurationId.GetGuid());
            EXPECT_EQ(events[i].TimeStamp, "0001-01-01T00:00:00.0000000+00:00");
            EXPECT_FALSE(events[i].Flag);
            sent.push_back(e);
        }
        EXPECT_EQ(sent, row.sent);
        before = events.size();
        // The check is tied to words in the row's name, so a reworded row must keep them. It has
        // to run before the table is emptied below, or it would pass whatever SaveEvent did.
        if (std::string(row.name).find("empty execution id") != std::string::npos) {
            EXPECT_EQ(RL::Testing::EventTable().count("E"), 0u);
        }
        // Start each row from an empty table.
        RL::IFactory::CreateRdLogging("instrument_QuarryAutoTuning.xml");
        ASSERT_TRUE(RL::Testing::EventTable().empty());
    }
}

TEST_F(Events, TheTypicalResultEventKeepsKindsValuesAndOrder)
{
    logging_->CreateEvent("TuneZLPResults");
    logging_->AddEventParameter("TuneZLPResults", "Success", true);
    logging_->AddEventParameter("TuneZLPResults", "ZlpShift", 1.5);
    logging_->AddEventParameter("TuneZLPResults", "Iterations", 7);
    logging_->AddEventParameter("TuneZLPResults", "Camera", std::string("Vemra"));
    logging_->SaveEvent("TuneZLPResults", execution_);
    auto events = Store().Events();
    ASSERT_EQ(events.size(), 1u);
    // The checks below index four parameters, so a shorter list has to end the test here.
    ASSERT_EQ(events[0].Parameters.size(), 4u);
    EXPECT_EQ(events[0].Parameters[0].Kind, Types::ParameterKind::Boolean);
    // Number holds a double for the bool and the int too, true as 1.0 and 7 as 7.0, so only Kind
    // tells these types apart.
    EXPECT_EQ(events[0].Parameters[0].Number, 1.0);
    EXPECT_EQ(events[0].Parameters[1].Kind, Types::ParameterKind::Double);
    EXPECT_DOUBLE_EQ(events[0].Parameters[1].Number, 1.5);
    EXPECT_EQ(events[0].Parameters[2].Kind, Types::ParameterKind::Int);
    EXPECT_EQ(events[0].Parameters[2].Number, 7.0);
    EXPECT_EQ(events[0].Parameters[3].Kind, Types::ParameterKind::String);
    EXPECT_EQ(events[0].Parameters[3].Text, "Vemra");
    // The table keeps the event after it is saved.
    EXPECT_EQ(RL::Testing::EventTable().at("TuneZLPResults").Parameters.size(), 4u);
}

TEST_F(Events, AnExecutionTheStoreCannotReturnFailsTheSaveAndKeepsTheInsertedEntry)
{
    // The id is well formed but belongs to no stored execution. The table entry is made before
    // that failure and is not taken back, hence the count of 1 below.
    EXPECT_THROW(logging_->SaveEvent("Fresh", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"), Qyr::Recordia::RecordiaException);
    EXPECT_EQ(RL::Testing::EventTable().count("Fresh"), 1u);
    // A text that is no guid fails with the same exception type, and neither attempt leaves an
    // event in the store.
    EXPECT_THROW(logging_->SaveEvent("Fresh", "not a guid"), Qyr::Recordia::RecordiaException);
    EXPECT_TRUE(Store().Events().empty());
}

} // namespace QuillonTests
