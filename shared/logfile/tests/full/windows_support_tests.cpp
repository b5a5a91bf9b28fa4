// Windows support: the exceptions' debugger output, system texts, the namespace and the mutex.
#include "log_test_support.h"

#include "Qyr/WindowsSupport/Exception.h"
#include "Qyr/WindowsSupport/InterprocessMutex.h"
#include "Qyr/WindowsSupport/PrivateNamespace.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <winreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Windows_support_testsLocal {

using namespace Qyr::WindowsSupport;
using LogTests::ScopedRegistryRoot;

TEST(WindowsSupport, ExceptionsWriteToTheDebuggerOnlyWhenTheSettingAllows)
{
    // Each run is a fresh process: the setting is read once per library instance.
    ScopedRegistryRoot root;
    // This run is the baseline: with no value in the registry root the same child stays silent, so
    // the text of the later run can only come from the setting.
    auto quiet = LogTests::RunChild({"exception"});
    ASSERT_EQ(0, quiet.exitCode);
    EXPECT_EQ("", quiet.output) << "no setting: nothing written";

    // The value is written by a child of its own, between the two exception runs, and has to
    // outlive that child for the next one to read it.
    auto set = LogTests::RunChild({"set-dword", "SOFTWARE\\Qyr\\Vorquel", "LogExceptionsMaxLevel", "1"});
    ASSERT_EQ(0, set.exitCode);
    auto loud = LogTests::RunChild({"exception"});
    ASSERT_EQ(0, loud.exitCode);
    // The whole output is compared, so the order of the two descriptions, the header before each
    // and the absence of other debugger text all count.
    EXPECT_EQ("Qyr Windows Support -> Exception ctor -> Description:\nfirst description\n"
              "Qyr Windows Support -> Exception ctor -> Description:\nsecond description\n",
              loud.output);
}

TEST(WindowsSupport, ExceptionsCopyTheirDescriptionAndCode)
{
    ExceptionWithCode original(5, L"text", 1);
    ExceptionWithCode copy = original;
    EXPECT_EQ(L"text", copy.Description());
    EXPECT_EQ(5u, copy.Code());
    EXPECT_EQ(nullptr, copy.Details());
    try {
        // Thrown as the namespace's own type and caught as the base by reference: this holds only
        // while PrivateNamespace::Exception derives publicly from ExceptionWithCode; otherwise it
        // would escape the handler and fail the test.
        throw PrivateNamespace::Exception(183, L"namespace", 1);
    } catch (const ExceptionWithCode& e) {
        EXPECT_EQ(183u, e.Code());
    }
}

TEST(WindowsSupport, SystemErrorTexts)
{
    EXPECT_EQ(L"Access is denied.\r\n", SystemErrorText(ERROR_ACCESS_DENIED).Text());
    // A code without a system text gives a fixed sentence, which has no line end, unlike the
    // system's text above.
    EXPECT_EQ(L"No error occured.", SystemErrorText(0x7654321).Text());
    // The default constructor takes the calling thread's last error, so no other call may come
    // between these two lines.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND), SystemErrorText().Code());
}

TEST(WindowsSupport, ObjectNamesInsideTheNamespace)
{
    PrivateNamespace& ns = PrivateNamespace::Instance();
    EXPECT_EQ(L"Qyr.Objects\\TextLoggingMutex", ns.GetObjectName(L"TextLoggingMutex"));
    // A leading backslash is not doubled: "\X" gives the same name as "X" would. An empty or null
    // name gives the namespace alone, without a trailing separator.
    EXPECT_EQ(L"Qyr.Objects\\X", ns.GetObjectName(L"\\X"));
    EXPECT_EQ(L"Qyr.Objects", ns.GetObjectName(L""));
    EXPECT_EQ(L"Qyr.Objects", ns.GetObjectName(nullptr));
    EXPECT_TRUE(ns.IsOpen());
    EXPECT_EQ(nullptr, ns.LastError());
}

TEST(WindowsSupport, WithoutTheNamespaceNoWriterCanBeMade)
{
    LogTests::ScratchFolder scratch;
    // Instance() is shared by the whole process, so the denied namespace is tried in a child and
    // leaves this process's own one usable.
    auto child = LogTests::RunChild({"namespace-denied", scratch / "denied.log"});
    ASSERT_EQ(0, child.exitCode);
    EXPECT_EQ("InterprocessMutex::InterprocessMutex::Failed to create mutex\ncode 5\n"
              "Access denied when creating the namespace.\r\nYou must be running as Administrator.\r\n",
              child.output);
}

TEST(WindowsSupport, InterprocessMutexIsRecursiveAndExcludesOtherThreads)
{
    InterprocessMutex a(kTextLoggingMutexName);
    InterprocessMutex b(kTextLoggingMutexName);
    a.lock();
    // Two holds now stand on one mutex, through two objects: b.unlock() leaves one and a.unlock()
    // none, and only then may the other thread get in.
    b.lock();   // the same kernel mutex, taken again by its owner
    EXPECT_NE(0u, a.OwnerThread());
    std::atomic<bool> got{false};
    std::thread other([&] {
        InterprocessMutex c(kTextLoggingMutexName);
        c.lock();
        got = true;
        c.unlock();
    });
    // The pauses cannot fail a correct mutex: a thread slow to start also leaves the flag false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    b.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load()) << "still held once";
    a.unlock();
    // Joined before the last checks, since until c.unlock() the other thread may still be the
    // owner and OwnerThread() would not be 0.
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(0u, a.OwnerThread());
}

} // namespace Windows_support_testsLocal
