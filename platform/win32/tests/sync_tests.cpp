/*
 * Exercises the Win32 event, mutex, private namespace and security descriptor calls on a POSIX
 * system, where fork and stat give an outside view of them. Mutexes are tried from a second
 * handle, a second thread and a child process in turn, because ownership belongs to a thread while
 * a name is shared between processes. The helpers supply names that separate runs do not share and
 * turn a child's exit status into a value to compare. The last test creates real folders from
 * security descriptor text and reads their permission bits back.
 */
#include "test_support.h"

#include <windows.h>
#include <winerror.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Joins the stem, the process id and the steady clock's tick count, as in "QyrPrivate.4242.98765".
// Named objects are visible to other processes, so a fixed name could meet one held by a test run
// going on at the same time.
std::wstring UniqueName(const wchar_t* stem)
{
    return std::wstring(stem) + L"." + std::to_wstring(getpid()) + L"." +
           std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Blocks until the child ends. A child killed by a signal has no exit code and gives -1, which
// cannot match the 0 the tests expect.
int WaitChild(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Events, AutomaticAndManualReset)
{
    HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(automatic, 10));
    SetEvent(automatic);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(automatic, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(automatic, 0)) << "an automatic event resets when a wait takes it";

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0)) << "a manual event stays set";
    ResetEvent(manual);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manual, 0));

    // The event is unset here, so the main thread has to block and be woken by another thread. The
    // 5000 ms limit turns a lost wake-up into a failed check instead of a hang.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SetEvent(automatic);
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(automatic, 5000));
    setter.join();

    // The wait above took the automatic event's signal, so just the manual one is set. With FALSE
    // one set handle is enough, and the result carries its index: manual stands at 1, hence
    // WAIT_OBJECT_0 + 1.
    HANDLE both[] = {automatic, manual};
    SetEvent(manual);
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, both, FALSE, 0));

    EXPECT_TRUE(CloseHandle(automatic));
    EXPECT_TRUE(CloseHandle(manual));
    // A closed handle must be refused by a second close as well as by a wait, which answers
    // WAIT_FAILED and not a timeout.
    EXPECT_FALSE(CloseHandle(manual));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(manual, 0));
}

TEST(Mutexes, OwnedByAThreadAndRecursiveForIt)
{
    std::wstring name = UniqueName(L"Local\\QyrRecursive");
    HANDLE a = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, a);
    // Creating a mutex under an existing name succeeds and opens it. Only the last error tells the
    // two outcomes apart, so it is read before any other call can change it.
    HANDLE b = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(a, INFINITE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b, 0)) << "the owner takes it again through another handle";

    // Packs two results into one number: the wait's result plus 1000 times the error of the
    // refused release. WAIT_TIMEOUT is 258 and ERROR_NOT_OWNER is 288, so 288258 is expected. A
    // release that succeeded would leave 258.
    std::atomic<DWORD> other{0};
    std::thread([&] {
        other = WaitForSingleObject(a, 50);
        if (!ReleaseMutex(a))
            other = other + 1000 * GetLastError();
    }).join();
    EXPECT_EQ(WAIT_TIMEOUT + 1000 * ERROR_NOT_OWNER, other.load()) << "another thread waits and cannot release it";

    // The takes through a and b count on the same mutex, so two releases are needed, through
    // whichever handle. The third finds it no longer owned and fails.
    EXPECT_TRUE(ReleaseMutex(b));
    EXPECT_TRUE(ReleaseMutex(a));
    EXPECT_FALSE(ReleaseMutex(a)) << "released as often as taken";

    // A fresh thread can take the mutex only if the count really went back to zero. It releases
    // before it ends, since ending as owner would abandon the mutex.
    std::thread([&] { other = WaitForSingleObject(a, 1000); ReleaseMutex(a); }).join();
    EXPECT_EQ(WAIT_OBJECT_0, other.load());
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Mutexes, AbandonedWhenTheOwnerThreadEnds)
{
    HANDLE m = CreateMutexW(nullptr, FALSE, UniqueName(L"QyrAbandonThread").c_str());
    // The thread ends without releasing. The join comes before the next wait, so the owner is gone
    // by the time the mutex is asked for.
    std::thread([&] { WaitForSingleObject(m, INFINITE); }).join();
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(m, 1000));
    // An abandoned result still hands over ownership, so it needs a release like a normal take.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0)) << "abandoned once only";
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST(Mutexes, ExcludeOtherProcessesAndAreAbandonedWhenTheOwnerDies)
{
    std::wstring name = UniqueName(L"Global\\QyrCross");
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, INFINITE));

    // While this process holds it, a child cannot take it.
    pid_t child = fork();
    if (child == 0) {
        // The child opens the mutex by name for a handle of its own. The last error is stored
        // before the wait, which could overwrite it, and proves that the name led to the parent's
        // mutex and not to a new one.
        HANDLE c = CreateMutexW(nullptr, FALSE, name.c_str());
        bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        DWORD r = WaitForSingleObject(c, 100);
        // _exit ends the child at once, without running the exit handlers or flushing the stdio
        // buffers it copied from the test process.
        _exit(r == WAIT_TIMEOUT && existed ? 0 : 1);
    }
    EXPECT_EQ(0, WaitChild(child));
    ASSERT_TRUE(ReleaseMutex(m));

    // A child that dies holding it leaves it abandoned.
    child = fork();
    if (child == 0) {
        HANDLE c = CreateMutexW(nullptr, FALSE, name.c_str());
        // Exit code 0 means the child got the mutex. It leaves without ReleaseMutex, so its death
        // is what ends the ownership.
        _exit(WaitForSingleObject(c, 1000) == WAIT_OBJECT_0 ? 0 : 1);
    }
    EXPECT_EQ(0, WaitChild(child));
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(m, 5000));
    EXPECT_TRUE(ReleaseMutex(m));

    // A child that releases properly leaves it fine.
    child = fork();
    if (child == 0) {
        HANDLE c = CreateMutexW(nullptr, FALSE, name.c_str());
        bool ok = WaitForSingleObject(c, 1000) == WAIT_OBJECT_0 && ReleaseMutex(c);
        _exit(ok ? 0 : 1);
    }
    EXPECT_EQ(0, WaitChild(child));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 5000));
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST(Mutexes, LockFilesArePrivateToTheUser)
{
    std::wstring name = UniqueName(L"QyrPrivate");
    // A null DACL asks for access by everyone; the stand-in keeps the object private anyway.
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, TRUE};
    HANDLE m = CreateMutexW(&sa, FALSE, name.c_str());
    ASSERT_NE(nullptr, m);
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An unset or empty XDG_RUNTIME_DIR falls back to a folder with the user id in its name, such
    // as /tmp/qyr-1000. With /run/user/1000 it is /run/user/1000/qyr.
    std::string folder = xdg && *xdg ? std::string(xdg) + "/qyr" : "/tmp/qyr-" + std::to_string(getuid());
    struct stat st {};
    ASSERT_EQ(0, stat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    // A name without a Local or Global prefix is looked up under local. Copying the name character
    // by character into a narrow string works because UniqueName yields plain ASCII here.
    std::string file = folder + "/local/" + std::string(name.begin(), name.end()) + ".mutex";
    ASSERT_EQ(0, stat(file.c_str(), &st)) << file;
    EXPECT_EQ(0600u, st.st_mode & 0777);
    CloseHandle(m);
}

TEST(PrivateNamespaces, PlaceNamesAndRefuseUnknownAliases)
{
    std::wstring alias = UniqueName(L"Qyr.TestObjects");
    std::wstring inside = alias + L"\\M";
    EXPECT_EQ(nullptr, CreateMutexW(nullptr, FALSE, inside.c_str())) << "no namespace with that alias is open";
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());

    HANDLE boundary = CreateBoundaryDescriptorW(L"Zantho", 0);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, sid, &sidSize));
    // A SID has 8 bytes of header and 4 for each sub-authority. The one for everyone has a single
    // sub-authority: 8 + 4 = 12.
    EXPECT_EQ(12u, sidSize);
    ASSERT_TRUE(AddSIDToBoundaryDescriptor(&boundary, sid));

    HANDLE ns = CreatePrivateNamespaceW(nullptr, boundary, alias.c_str());
    ASSERT_NE(nullptr, ns);
    EXPECT_EQ(nullptr, CreatePrivateNamespaceW(nullptr, boundary, alias.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    HANDLE opened = OpenPrivateNamespaceW(boundary, alias.c_str());
    ASSERT_NE(nullptr, opened);

    HANDLE m = CreateMutexW(nullptr, FALSE, inside.c_str());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));
    ReleaseMutex(m);
    CloseHandle(m);

    // While the switch is on, creating a namespace fails even under an unused alias. It is turned
    // off again before the rest of the test goes on.
    Win32Test::SetPrivateNamespaceDenied(true);
    EXPECT_EQ(nullptr, CreatePrivateNamespaceW(nullptr, boundary, L"Qyr.Other"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    Win32Test::SetPrivateNamespaceDenied(false);

    // Both the created and the opened handle are closed before the last check expects the alias to
    // be unknown again.
    EXPECT_TRUE(ClosePrivateNamespace(opened, 0));
    EXPECT_TRUE(ClosePrivateNamespace(ns, 0));
    DeleteBoundaryDescriptor(boundary);
    EXPECT_EQ(nullptr, CreateMutexW(nullptr, FALSE, inside.c_str())) << "closed: the alias is gone";
}

TEST(Security, DescriptorsFromTextGiveFolderPermissionsWithoutWriteForOthers)
{
    struct Case {
        const char* name;
        const wchar_t* sddl;
        unsigned mode;
    };
    // Rights for everyone or for user groups end up in the group and other bits, with write
    // dropped: read and execute make 4 + 1 = 5, so GRGWGX gives 0755 and GR alone 0744. Rights for
    // the owner alone leave those bits at 0.
    const Case cases[] = {
        {"log folder entries", L"D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIIOID;GA;;;CO)(A;OICIID;GRGWGX;;;AU)(A;OICIID;GRGWGX;;;BU)", 0755},
        {"owner only", L"D:(A;;GA;;;CO)", 0700},
        {"everyone full access", L"D:(A;;GA;;;WD)", 0755},
        {"read for users", L"D:(A;;GR;;;BU)", 0744},
    };
    Win32Tests::ScratchFolder scratch;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
        std::string folder = scratch / ("f" + std::to_string(i++));
        // With a umask of 022 a folder asked for with 0777 would also read back as 0755. Clearing
        // the mask makes the bits on disk the ones the call chose.
        mode_t old = umask(0);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), &sa));
        umask(old);
        struct stat st {};
        ASSERT_EQ(0, stat(folder.c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 0777);
        LocalFree(sd);
    }
    PSECURITY_DESCRIPTOR bad = nullptr;
    // An entry has six fields separated by semicolons. This one has three, so the whole text is
    // refused.
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA)", SDDL_REVISION_1, &bad, nullptr));
}
