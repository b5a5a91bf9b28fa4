// The exception handler's crash path, end to end: a fault or an escaping exception inside
// Handler::Execute leaves a bug report with a symbolised stack and a dump, and the process ends
// with a failure; the user's answer decides what is written.
#include "CrashTestSupport.h"

#include "Diagnostics/Exception.h"
#include "Diagnostics/Handler.h"
#include "Diagnostics/MiniDumpGenerator.h"
#include "Diagnostics/Notification.h"
#include "Strings/StringConversion.h"

#include <excpt.h>

#include <boost/exception/get_error_info.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <csignal>
#include <regex>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace HandlerCrashTests {

using namespace Qyr::Oskel::Exception;
using namespace CrashTest;
using Qyr::Oskel::Conversion::String;

namespace {

// Volatile, so the compiler cannot work with the value and must emit a real load from it. The dump
// is expected to show the same number as its faulting address, 0x0000000000000018.
volatile std::uintptr_t g_unmapped = 0x18;
std::atomic<int> g_sink{0};

// Kept out of line so that it has a stack frame of its own; the report is searched for this
// function name followed by an offset.
__attribute__((noinline)) void FaultingWorkItem()
{
    g_sink = *reinterpret_cast<volatile int*>(g_unmapped);
}

// Out of line for its frame too, which the thread test looks for. The text is matched in the
// reports, so change both together.
__attribute__((noinline)) void ThrowingWorkItem()
{
    throw std::runtime_error("calibration table is corrupt");
}

// Every test starts with an empty dump folder and a fresh flag word; the crashing part runs in a
// child process (death test), which inherits the folder chosen here.
class HandlerCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearDumpFolder();
        // Asked for in the parent before a child exists. The tests look for the child's files
        // under this name, so both processes must arrive at the same one.
        name = String::ToUtf8(MiniDumpGenerator::GetTaggedDumpFileName());
    }
    // Flags set in a death test end with the child. This clears those of the tests that use
    // Handler in this process, so they do not reach the next test.
    void TearDown() override { Handler::SetFlags(0); }

    std::string Report() const { return ReadFile(DumpFolder() / (name + ".txt")); }
    std::string StandardDump() const { return ReadFile(DumpFolder() / (name + "_standard.dmp")); }

    std::string name;
};

// The child must die of the signal itself. If Execute returned, the child would reach exit(0) and
// fail the predicate, and the line printed before it would show in the failure output what
// happened.
TEST_F(HandlerCrash, FaultInsideExecuteWritesReportAndDumpThenEndsWithTheSignal)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(EnableReports | GuardExecute | RecordLastException);
            Handler::Initialize();
            Handler::Execute(FaultingWorkItem);
            std::fprintf(stderr, "Execute returned to the worker\n");
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "A unfiltered exception has been caught. Lumivo must be ended.");

    const std::string report = Report();
    EXPECT_NE(report.find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex("Faulting module: [^\r\n]*Common_Crash_tests\r\n"))) << report;
    // A frame line holds two 16-digit hex numbers, then the function with a hex offset, then the
    // source position if the build has line information. [^\r\n]* admits a prefix before the name
    // without letting the match run into another line.
    EXPECT_TRUE(std::regex_search(report, std::regex("\r\n[0-9A-F]{16}  [0-9A-F]{16}  [^\r\n]*FaultingWorkItem\\(\\)\\+[0-9A-F]+" +
                                                     LinePattern("HandlerCrashTests\\.cpp") + "\r\n")))
        << report;

    const std::string dump = StandardDump();
    EXPECT_NE(dump.find("Code: 0xc0000005"), std::string::npos) << dump.substr(0, 2000);
    // This is the value of g_unmapped, so the dump describes the load in FaultingWorkItem and not
    // some later fault.
    EXPECT_NE(dump.find("FaultingAddress: 0x0000000000000018"), std::string::npos);
    EXPECT_NE(dump.find("FaultingWorkItem"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat((DumpFolder() / (name + "_standard.dmp")).c_str(), &info), 0);
    // The mask removes the file type bits from st_mode. What is left must be read and write for
    // the owner and nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// With KillProcess the escaping exception ends the child with code 3. If Execute swallowed it,
// exit(0) would follow and the test would fail; if it got out of Execute, the exit code would not
// be 3 either.
TEST_F(HandlerCrash, EscapingExceptionWithKillProcessReportsThenEndsWithFailureCode)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(EnableReports | GuardExecute | KillProcess);
            Handler::Initialize();
            Handler::Execute(ThrowingWorkItem);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "Terminating Lumivo.");

    const std::string report = Report();
    EXPECT_NE(report.find("Exception code: E06D7363 CXX_EXCEPTION\r\nException message: calibration table is corrupt \r"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\r\nCall stack:\r\n"), std::string::npos);
    // gtest builds the class name of a test from suite and test name, so this finds the frame of
    // the test body that called Execute. RecordLastException is not set here; the thread test sets
    // it and asks for the throwing function's frame.
    EXPECT_TRUE(std::regex_search(report, std::regex("HandlerCrash_EscapingException[^\r\n]*\\+[0-9A-F]+" +
                                                     LinePattern("HandlerCrashTests\\.cpp") + "\r\n")))
        << report;
    EXPECT_NE(StandardDump().find("Code: 0xe06d7363"), std::string::npos);
}

// Runs in this process, without a death test: KillProcess is not set and the answer carries no
// callback, so ExecuteOrNotify has to return.
TEST_F(HandlerCrash, ErrorEscapingExecuteReachesTheUserWithItsReportAndExecuteReturns)
{
    Handler::SetFlags(EnableReports | GuardExecute);
        std::shared_ptr<Notification> seen;
    std::string reportText;
    int code = 0;
    Handler::ExecuteOrNotify(
        [] {
            ErrorWithCode error(4002, "stage lost its reference");
            throw error;
        },
        [&](std::shared_ptr<Notification> notification) {
            seen = notification;
            try {
                // Rethrowing is the way to get the exception's real type back from an
                // exception_ptr; code 4002 proves that it arrived as an ErrorWithCode.
                std::rethrow_exception(notification->exception);
            } catch (const ErrorWithCode& e) {
                code = e.GetErrorCode();
                // The full name is needed because a plain Report would find the fixture's member
                // function. Without attached info the pointer is null, reportText stays empty and
                // the checks below fail.
                if (const std::string* report = boost::get_error_info<Qyr::Oskel::Exception::Report>(e))
                    reportText = *report;
            } catch (...) {
            }
            // Says yes to the reports and gives an empty callback, so nothing ends the process
            // afterwards. Without this answer no file is written, as the next test shows.
            notification->promise.set_value(MinidumpActions{true, false, {}});
        });
    ASSERT_TRUE(seen);
    EXPECT_EQ(code, 4002);
    EXPECT_NE(reportText.find("(EEE) ------------ ERROR ------------ (EEE)\nError code (e06d7363) : CXX_EXCEPTION"),
              std::string::npos)
        << reportText;
    EXPECT_NE(reportText.find("Exception report\n//====="), std::string::npos);
    // The file on disk is a second product of the same error: it exists because of the yes above,
    // while reportText travelled with the exception.
    EXPECT_NE(Report().find("Exception message: stage lost its reference \r"), std::string::npos);
}

// The callback lets its reference go without touching the promise. The drop counts as an answer,
// so ExecuteOrNotify returns. SetUp emptied the folder, so a file found here would come from this
// test.
TEST_F(HandlerCrash, UnansweredQuestionWritesNothing)
{
    Handler::SetFlags(EnableReports | GuardExecute);
        bool asked = false;
    Handler::ExecuteOrNotify([] { throw std::logic_error("unreachable state"); },
                             [&](std::shared_ptr<Notification>) { asked = true; });   // dropped: "No"
    EXPECT_TRUE(asked);
    EXPECT_TRUE(FilesInDumpFolder(".dmp").empty());
    EXPECT_TRUE(FilesInDumpFolder(".txt").empty());
}

TEST_F(HandlerCrash, WarningGoesToNotifyAndNeverToTheCrashPath)
{
    Handler::SetFlags(EnableReports | GuardExecute | AlwaysNotify);
        std::string warning;
    Handler::ExecuteOrNotify([] { throw Warning("detector is warming up"); },
                             [&](std::shared_ptr<Notification> n) {
                                 try {
                                     std::rethrow_exception(n->exception);
                                 } catch (const Warning& w) {
                                     warning = w.what();
                                 }
                             });
    EXPECT_EQ(warning, "detector is warming up");
    EXPECT_FALSE(std::filesystem::exists(DumpFolder() / (name + ".txt")));
    // Without a notify function the warning is dropped.
    EXPECT_NO_THROW(Handler::ExecuteOrNotify([] { throw Warning("dropped"); }, {}));
}

TEST_F(HandlerCrash, WithoutFlagsNothingIsGuardedOrWritten)
{
    Handler::SetFlags(0);
        // GuardExecute is not set, so the exception must pass through Execute with its type
        // unchanged.
        EXPECT_THROW(Handler::Execute(ThrowingWorkItem), std::runtime_error);
    EXPECT_TRUE(FilesInDumpFolder(".txt").empty());
}

// Only the first top-level crash is reported, as the next test shows, so a breakpoint must not use
// up that one report. The filter is read by setting null and putting the returned one straight
// back. Exit code 10 marks a breakpoint that was not passed on, apart from the signal expected of
// the real fault.
TEST_F(HandlerCrash, BreakpointAtTheTopLevelDoesNotDisableTheNextCrashsReport)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(EnableReports | InstallUnhandledFilter);
            Handler::Initialize();
            // The filter is the process's top-level one now; a debugger's breakpoint reaches it
            // first and is passed on.
            LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
            SetUnhandledExceptionFilter(filter);
            FakeCrash breakpoint(EXCEPTION_BREAKPOINT, {}, nullptr);
            if (filter(&breakpoint.pointers) != EXCEPTION_CONTINUE_SEARCH)
                std::exit(10);
            FaultingWorkItem();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "An uncaught exceptions has been detected. Lumivo must be ended.");
    EXPECT_NE(Report().find("Exception code: C0000005 ACCESS_VIOLATION"), std::string::npos);
}

// Calls the filter by hand with two made-up records, so the process survives to compare both
// results. Each call must return EXCEPTION_EXECUTE_HANDLER, but the report has to name the
// division only; an ACCESS_VIOLATION in it would mean that the second crash was written too.
TEST_F(HandlerCrash, SecondTopLevelCrashIsNotReportedAgain)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(EnableReports | InstallUnhandledFilter);
            Handler::Initialize();
            LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
            SetUnhandledExceptionFilter(filter);
            FakeCrash first(EXCEPTION_INT_DIVIDE_BY_ZERO, {}, nullptr);
            FakeCrash second(EXCEPTION_ACCESS_VIOLATION, {0, 8}, nullptr);
            const LONG a = filter(&first.pointers);
            const LONG b = filter(&second.pointers);
            std::exit(a == EXCEPTION_EXECUTE_HANDLER && b == EXCEPTION_EXECUTE_HANDLER ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string report = Report();
    EXPECT_NE(report.find("INT_DIVIDE_BY_ZERO"), std::string::npos);
    EXPECT_EQ(report.find("ACCESS_VIOLATION"), std::string::npos);
}

TEST_F(HandlerCrash, UncaughtExceptionOnAThreadIsReportedFromTheThrowingStack)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(EnableReports | RecordLastException);
            Handler::Initialize();
            std::thread worker([] {
                // The worker sets up its own handler. Flags come first of all, since SetFlags is
                // refused once another thread has one.
                Handler::Initialize();
                // Nothing on this thread catches the exception, so std::terminate ends the process
                // with SIGABRT and the join is not passed.
                ThrowingWorkItem();
            });
            worker.join();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "is being abnormally terminated");
    const std::string report = Report();
    EXPECT_NE(report.find("Exception message: calibration table is corrupt \r"), std::string::npos) << report;
    EXPECT_NE(report.find("ThrowingWorkItem"), std::string::npos) << report;
}

// The parameters of an access violation: 0 stands for a read, 8 is the address.
const ULONG_PTR kReadParameters[] = {0, 8};

// The first raise is the original and raises 2 to 5 are repetitions 1 to 4. Raises 1 to 4 are
// resumed; the fifth is reported before it can be, hence four "resumed" lines directly before the
// message. The loop runs to 8 to go past that point, and an undetected loop would end in exit(0).
TEST_F(HandlerCrash, LoopOfIdenticalExceptionsIsReportedAtTheFourthRepetition)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(EnableReports | DetectExceptionLoops | KillProcess);
            Handler::Initialize();
            // A handler that resumes the faulting code lets the same exception come back again
            // and again from the same place.
            AddVectoredExceptionHandler(0, [](PEXCEPTION_POINTERS) -> LONG {
                std::fprintf(stderr, "resumed\n");
                // Makes RaiseException return to the loop, which then raises the same exception
                // from the same place.
                return EXCEPTION_CONTINUE_EXECUTION;
            });
            for (int i = 0; i < 8; ++i)
                RaiseException(0xC0000005, 0, 2, kReadParameters);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3),
        "(resumed\n){4}A suspicious loop of exceptions has been detected. Lumivo must be ended.");
    EXPECT_NE(Report().find("Exception code: C0000005 ACCESS_VIOLATION"), std::string::npos);
}

// The filter given to Guard accepts the exception, so without the detection the child would go on
// to exit(0). Code 3 shows that the handler acts before Guard's filter can settle it.
TEST_F(HandlerCrash, HeapCorruptionIsReportedOnceThenEndsTheProcess)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(EnableReports | DetectHeapCorruption | KillProcess);
            Handler::Initialize();
            Win32Seh::Guard([] { RaiseException(STATUS_HEAP_CORRUPTION, EXCEPTION_NONCONTINUABLE, 0, nullptr); },
                            [](PEXCEPTION_POINTERS) -> LONG { return EXCEPTION_EXECUTE_HANDLER; }, [](DWORD) {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "Heap corruption detected\n(.*\n)*Terminating Lumivo.");
    EXPECT_NE(Report().find("Exception code: C0000374 "), std::string::npos) << Report();
}

// Two promises fix the order: `initialized` holds SetFlags back until the other thread has its
// handler, and `done` keeps that thread alive during the call. Exit codes tell the outcomes apart:
// 0 is refused with the old flags kept, 1 is accepted, 2 is refused but with changed flags.
TEST_F(HandlerCrash, SetFlagsIsRefusedOnceOtherThreadsHaveHandlers)
{
    EXPECT_EXIT(
        {
            Handler::SetFlags(RecordLastException);
            std::promise<void> initialized;
            std::promise<void> done;
            std::thread other([&] {
                Handler::Initialize();
                initialized.set_value();
                done.get_future().wait();
            });
            initialized.get_future().wait();
            int status = 1;
            try {
                Handler::SetFlags(EnableReports | RecordLastException);
            } catch (const std::runtime_error&) {
                status = Handler::GetFlags() == RecordLastException ? 0 : 2;
            }
            done.set_value();
            other.join();
            std::exit(status);
        },
        ::testing::ExitedWithCode(0), "Handler::SetFlags should be set before instantiation of secondary threads");
}

TEST(NotificationAnswer, DroppedUnansweredReleasesTheWaiterWithoutReports)
{
    auto notification = std::make_shared<Notification>(std::make_exception_ptr(std::runtime_error("x")));
    notification->future = notification->promise.get_future().share();
    // Copied before the reset, because the member goes away with the notification.
    auto future = notification->future;
    notification.reset();
    // Would block for good if the dropped notification left its promise unanswered.
    const MinidumpActions answer = future.get();
    EXPECT_FALSE(answer.generate);
    EXPECT_FALSE(answer.allLevels);
    EXPECT_FALSE(answer.onMinidumpCreated);

    // A notification nobody waits on (a warning) answers nothing.
    auto warning = std::make_shared<Notification>(std::make_exception_ptr(Warning("w")));
    // Taken straight from the promise, with the notification's own `future` left unset, unlike
    // above. No value is stored on the drop, so get() reports a broken promise.
    std::future<MinidumpActions> direct = warning->promise.get_future();
    warning.reset();
    EXPECT_THROW(direct.get(), std::future_error);
}

} // namespace

} // namespace HandlerCrashTests
