// The request cycle's real-time deadlines against the stand-in: the three-second acknowledgement
// deadline with its one resend, and the liveness check while a request runs.
#include "StandInSession.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace RequestDeadlineTests {

namespace {

using namespace TunewrightTests;

class RequestDeadlineTest : public StandInTest {};

TEST_F(RequestDeadlineTest, NoAcknowledgementFailsAfterOneResend)
{
    Session s("no-ack");
    ASSERT_TRUE(s.process->Started());
    auto start = std::chrono::steady_clock::now();
    try {
        s.Version();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error while communicating with the server. Check logs for details.");
    }
    double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 5.9);
    EXPECT_LT(seconds, 8.0);
    EXPECT_EQ(log_->CountStartingWith(L"Executing request: "), 2u);
    auto journal = s.process->Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].substr(0, 9), Identity(1) + " ");
    EXPECT_EQ(journal[1].substr(0, 9), Identity(2) + " ");
    EXPECT_EQ(journal[0].substr(9), journal[1].substr(9));
    // The next request gets its own answer.
    EXPECT_EQ(s.Version(), kServerVersion);
}

TEST_F(RequestDeadlineTest, AcknowledgementOfTheResentRequestOnly)
{
    Session s("ack-resent-only");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Version(), kServerVersion);
    EXPECT_GE(SecondsSince(start), 2.9);
    EXPECT_EQ(log_->CountStartingWith(L"Executing request: "), 2u);
}

TEST_F(RequestDeadlineTest, ARequestResentForALateAcknowledgementRunsOnce)
{
    // The server starts the work at once but acknowledges only after the deadline: the request is
    // sent again on a new socket, and the server hands the running request to it instead of
    // running it a second time.
    Session s("late-ack:Scripted.run");
    std::vector<std::string> infos;
    s.endpoint.Server().Methods().Register("on_info", std::function<jsonrpc::Value(std::string)>([&](std::string text) {
                                                infos.push_back(text);
                                                return jsonrpc::Value();
                                            }));
    s.ImportScripted();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.connection.ExecuteForString(s.RunRequest(R"([["sleep", 4], ["info", "once"], ["return", "done"]])")), "done");
    const double seconds = SecondsSince(start);
    EXPECT_EQ(log_->CountStartingWith(L"Executing request: "), 3u);   // the import, the run and its resend
    EXPECT_EQ(infos, std::vector<std::string>{"once"});
    // One run of four seconds; a second run started by the resend would end three seconds later.
    EXPECT_GE(seconds, 3.9);
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(s.Version(), kServerVersion);
}

TEST_F(RequestDeadlineTest, ServerEndingAfterTheAcknowledgementFailsTheRequest)
{
    Session s("exit-after-ack");
    auto start = std::chrono::steady_clock::now();
    try {
        s.Version();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PrismoServer process terminated unexpectedly while task was executing");
    }
    EXPECT_LT(SecondsSince(start), 4.0);
}

TEST_F(RequestDeadlineTest, LongRunIsAwaitedWhileTheServerLives)
{
    Session s;
    s.ImportScripted();
    s.livenessChecks = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.connection.ExecuteForString(s.RunRequest(R"([["sleep", 7], ["return", "late but fine"]])")), "late but fine");
    EXPECT_GE(SecondsSince(start), 7.0);
    // Checked before the first receive and after every three seconds of silence.
    EXPECT_GE(s.livenessChecks, 3);
    EXPECT_LE(s.livenessChecks, 5);
}

} // namespace

} // namespace RequestDeadlineTests
