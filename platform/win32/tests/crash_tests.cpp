// The crash path of the Win32 stand-in: faults and raised exceptions reach vectored handlers,
// guards and the top-level filter with the faulting state; stacks are walked and symbolised; the
// dump writer leaves a file a person can read.
#include <dbghelp.h>
#include <excpt.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <errhandlingapi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CrashPath = ::testing::Test;

// Takes the results of the faulting read and of the division, so both expressions have a use the
// compiler must respect.
std::atomic<int> g_sink{0};

// A low address that is never mapped (a literal null would be caught by the sanitizer first).
volatile std::uintptr_t g_lowAddress = 0x8;

// Kept out of line so that it has a stack frame and a symbol of its own: the tests search walked
// stacks for the name ReadNull and one takes its address.
__attribute__((noinline)) void ReadNull()
{
    // The address is itself read from a volatile, so the compiler cannot see a constant low
    // address here and reject or rearrange the access.
    g_sink = *reinterpret_cast<volatile int*>(g_lowAddress);
}

// The address passed in comes back as the second exception parameter, which is how a test can tell
// that the fault was reported for the right access.
__attribute__((noinline)) void WriteAt(std::uintptr_t address)
{
    *reinterpret_cast<volatile int*>(address) = 1;
}

// The undefined-behaviour sanitizer would report the division before the processor faults.
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero()
{
    // Volatile keeps the divisor unknown at compile time, so the division is really executed and
    // faults instead of being folded away.
    volatile int zero = 0;
    g_sink = 7 / zero;
}

// A build without debug information (a plain release build) has symbols but no source lines.
bool HasLineInfo()
{
    // Tests call this to decide whether they may expect a source file name in a stack. It tries a
    // real lookup on a function of this file, so the answer fits the build that is running.
    SymInitialize(GetCurrentProcessForCrash(), nullptr, TRUE);
    IMAGEHLP_LINE64 line{};
    DWORD displacement = 0;
    // Four bytes past the entry lies inside the function's code, much like the address of a frame
    // in a walked stack.
    const bool known = SymGetLineFromAddr64(nullptr, reinterpret_cast<DWORD64>(&DivideByZero) + 4, &displacement, &line);
    // Ends the symbol session opened above, so that a later FramesText can open its own.
    SymCleanup(GetCurrentProcessForCrash());
    return known;
}

// Turns a context into text with one line per frame: the symbol name, then "file:line". The two
// lookups are independent, so a frame may show either part, both, or an empty line. It is called
// inside exception filters as well as from ordinary test code.
std::string FramesText(const CONTEXT& context)
{
    SymInitialize(GetCurrentProcessForCrash(), nullptr, TRUE);
    std::ostringstream out;
    STACKFRAME64 frame{};
    // StackWalk64 takes a writable context and may change it while it unwinds, so the walk gets a
    // copy and the caller's context stays as it was.
    CONTEXT copy = context;
    while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcessForCrash(), nullptr, &frame, &copy, nullptr,
                       nullptr, nullptr, nullptr)) {
        // SYMBOL_INFO ends in a name of variable length that runs on past the struct. The 512
        // extra bytes give it room, and the alignment makes the cast of a char array valid.
        alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 512];
        auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
        // This is the size of the fixed struct alone, without the room for the name; the limit of
        // 500 characters below stays within the 512 extra bytes.
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 500;
        DWORD64 displacement = 0;
        if (SymFromAddr(nullptr, frame.AddrPC.Offset, &displacement, symbol))
            out << symbol->Name;
        IMAGEHLP_LINE64 line{};
        DWORD lineDisplacement = 0;
        if (SymGetLineFromAddr64(nullptr, frame.AddrPC.Offset, &lineDisplacement, &line))
            out << " " << line.FileName << ":" << line.LineNumber;
        out << "\n";
    }
    SymCleanup(GetCurrentProcessForCrash());
    return out.str();
}

// Faults inside a guard: the filter sees the code, the parameters and the faulting frame before
// anything unwinds; the handler block runs; then the process ends with the fault's signal.
struct FaultCase {
    // Shown through SCOPED_TRACE, so a failure names the case it belongs to.
    const char* name;
    void (*fault)();
    DWORD code;
    // The signal that has to end the child even though a filter and a handler block ran first.
    int signal;
    // The function that must appear in the stack text. For the write it is WriteAt, where the
    // store happens, and not FaultWrite, which merely calls it.
    const char* function;
};

// Gives WriteAt the argument-free signature that FaultCase and Guard take. The address 0x10
// differs from the 0x8 that ReadNull uses.
void FaultWrite() { WriteAt(0x10); }

const FaultCase kFaults[] = {
    {"read of null", ReadNull, EXCEPTION_ACCESS_VIOLATION, SIGSEGV, "ReadNull"},
    {"write to a low address", FaultWrite, EXCEPTION_ACCESS_VIOLATION, SIGSEGV, "WriteAt"},
    {"integer division by zero", DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO, SIGFPE, "DivideByZero"},
};

// The fault ends the process, so each case runs in a death-test child and its evidence has to
// travel through standard error. The expected text also fixes the order: first the filter's line,
// then the frames, then the handler block.
TEST_F(CrashPath, FaultInsideGuardReachesFilterWithFaultingStateAndEndsProcess)
{
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                Win32Seh::Guard(
                    c.fault,
                    [&](PEXCEPTION_POINTERS pointers) -> LONG {
                        // The record and the context are read here, before unwinding, while the
                        // faulting function is still on the stack.
                        const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
                        const std::string frames = FramesText(*pointers->ContextRecord);
                        std::fprintf(stderr, "code=%08X params=%u p0=%lx p1=%lx\n%s", r.ExceptionCode,
                                     r.NumberParameters, static_cast<unsigned long>(r.ExceptionInformation[0]),
                                     static_cast<unsigned long>(r.ExceptionInformation[1]), frames.c_str());
                        // For a real fault this choice runs the handler block but does not let the
                        // program go on. If Guard did return, the child would exit with 0 and the
                        // KilledBySignal check would fail.
                        return EXCEPTION_EXECUTE_HANDLER;
                    },
                    [](DWORD code) { std::fprintf(stderr, "handler block ran for %08X\n", code); });
                std::fprintf(stderr, "guard returned\n");
                std::exit(0);
            },
            ::testing::KilledBySignal(c.signal),
            [&] {
                // Eight hexadecimal digits and the terminator fit easily in 16 bytes.
                char code[16];
                std::snprintf(code, sizeof code, "%08X", c.code);
                // For the first case with line information this gives "code=C0000005", the rest of
                // that line, any number of lines, then "ReadNull" with "crash_tests.cpp" on the
                // same line, and later "handler block ran for C0000005". Without line information
                // the file name is left out of the pattern.
                return std::string("code=") + code + "[^\n]*\n(.*\n)*.*" + c.function +
                       (HasLineInfo() ? "[^\n]*crash_tests.cpp" : "") + "(.*\n)*handler block ran for " + code;
            }());
    }
}

// The first parameter tells the kind of access, 1 for a write, and the second holds the address
// that was touched.
TEST_F(CrashPath, AccessViolationParametersTellReadFromWriteAndTheAddress)
{
    EXPECT_EXIT(
        {
            Win32Seh::Guard(FaultWrite,
                            [](PEXCEPTION_POINTERS p) -> LONG {
                                // Both values are printed without a prefix, so the write to 0x10
                                // has to show up as "kind=1 address=10".
                                std::fprintf(stderr, "kind=%lu address=%lx\n",
                                             static_cast<unsigned long>(p->ExceptionRecord->ExceptionInformation[0]),
                                             static_cast<unsigned long>(p->ExceptionRecord->ExceptionInformation[1]));
                                return EXCEPTION_EXECUTE_HANDLER;
                            },
                            [](DWORD) {});
        },
        ::testing::KilledBySignal(SIGSEGV), "kind=1 address=10");
}

// No guard is active here, so the fault has to reach the top-level filter. The filter is installed
// inside the child and therefore never stays behind in the test process.
TEST_F(CrashPath, UnhandledFaultGoesToTopLevelFilterThenEndsWithSignal)
{
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter([](PEXCEPTION_POINTERS p) -> LONG {
                // The text proves that the filter ran, while the signal proves that its
                // EXCEPTION_EXECUTE_HANDLER did not let the process carry on to the exit call.
                std::fprintf(stderr, "top-level filter saw %08X\n", p->ExceptionRecord->ExceptionCode);
                return EXCEPTION_EXECUTE_HANDLER;
            });
            ReadNull();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "top-level filter saw C0000005");
}

// Records which handler ran at which position. The handlers are plain function pointers without a
// user argument, so they share this array and the counter below as globals; a test resets the
// counter before it raises anything.
LONG g_vectoredOrder[4];
int g_vectoredCalls = 0;
// Searching on passes the exception to the next vectored handler and then to the guard, so both
// handlers get to record their visit.
LONG FirstHandler(PEXCEPTION_POINTERS) { g_vectoredOrder[g_vectoredCalls++] = 1; return EXCEPTION_CONTINUE_SEARCH; }
LONG SecondHandler(PEXCEPTION_POINTERS) { g_vectoredOrder[g_vectoredCalls++] = 2; return EXCEPTION_CONTINUE_SEARCH; }

// Unlike a processor fault, a raised exception that a guard handles lets Guard return true and the
// test go on. The body's stack is unwound on the way.
TEST_F(CrashPath, RaisedExceptionVisitsVectoredHandlersNewestFirstThenUnwindsToHandlingGuard)
{
    g_vectoredCalls = 0;
    // Both handlers are registered with 1, which asks for the front of the list. The second one
    // therefore lands before the first, and the recorded order is 2, 1.
    PVOID first = AddVectoredExceptionHandler(1, FirstHandler);
    PVOID second = AddVectoredExceptionHandler(1, SecondHandler);
    bool destructorRan = false;
    DWORD handledCode = 0;
    const ULONG_PTR args[] = {0, 42};
    const bool handled = Win32Seh::Guard(
        [&] {
            // A local object whose destructor sets a flag shows that the unwinding runs C++
            // destructors in the guarded body.
            struct Probe {
                bool& ran;
                ~Probe() { ran = true; }
            } probe{destructorRan};
            // Passes the two values 0 and 42; the filter accepts the exception only when the
            // second arrives unchanged.
            RaiseException(0xE0000001u, 0, 2, args);
            ADD_FAILURE() << "RaiseException returned although a guard handled it";
        },
        [](PEXCEPTION_POINTERS p) -> LONG {
            return p->ExceptionRecord->ExceptionInformation[1] == 42 ? EXCEPTION_EXECUTE_HANDLER
                                                                       : EXCEPTION_CONTINUE_SEARCH;
        },
        [&](DWORD code) { handledCode = code; });
    EXPECT_TRUE(handled);
    EXPECT_EQ(handledCode, 0xE0000001u);
    EXPECT_TRUE(destructorRan);
    // An assertion that stops the test, because with fewer calls the slots read below would hold
    // nothing from this run.
    ASSERT_EQ(g_vectoredCalls, 2);
    EXPECT_EQ(g_vectoredOrder[0], 2);
    EXPECT_EQ(g_vectoredOrder[1], 1);

    // The first removal reports 1. Repeating it with the same handle reports 0, since that handler
    // is no longer registered.
    EXPECT_EQ(RemoveVectoredExceptionHandler(second), 1u);
    EXPECT_EQ(RemoveVectoredExceptionHandler(second), 0u);
    g_vectoredCalls = 0;
    // With SecondHandler gone, a new exception must be counted exactly once, by FirstHandler.
    Win32Seh::Guard([&] { RaiseException(0xE0000002u, 0, 0, nullptr); },
                    [](PEXCEPTION_POINTERS) -> LONG { return EXCEPTION_EXECUTE_HANDLER; }, [](DWORD) {});
    EXPECT_EQ(g_vectoredCalls, 1);
    // Vectored handlers apply to the whole process, so a handler left here would also run in later
    // tests.
    RemoveVectoredExceptionHandler(first);
}

TEST_F(CrashPath, InnerGuardThatSearchesOnLetsOuterGuardHandle)
{
    // Collects the steps in the order they happen. Filters run from the inside outwards before a
    // handler block does, and the inner block must not run at all because its filter passed the
    // exception on.
    std::vector<std::string> seen;
    const bool outerHandled = Win32Seh::Guard(
        [&] {
            Win32Seh::Guard([] { RaiseException(0xE0000003u, 0, 0, nullptr); },
                            [&](PEXCEPTION_POINTERS) -> LONG { seen.push_back("inner filter"); return EXCEPTION_CONTINUE_SEARCH; },
                            [&](DWORD) { seen.push_back("inner handler"); });
        },
        [&](PEXCEPTION_POINTERS) -> LONG { seen.push_back("outer filter"); return EXCEPTION_EXECUTE_HANDLER; },
        [&](DWORD) { seen.push_back("outer handler"); });
    EXPECT_TRUE(outerHandled);
    EXPECT_EQ(seen, (std::vector<std::string>{"inner filter", "outer filter", "outer handler"}));
}

// A C++ exception that leaves the guarded body is offered to the filter as an exception record:
// parameter 0 is a marker, 2 the type and 3 a std::exception view of the object.
TEST_F(CrashPath, EscapingCppExceptionBecomesThrowRecordWithTheObject)
{
    std::string message;
    const std::type_info* type = nullptr;
    const bool handled = Win32Seh::Guard(
        [] { throw std::runtime_error("disk on fire"); },
        [&](PEXCEPTION_POINTERS p) -> LONG {
            const EXCEPTION_RECORD& r = *p->ExceptionRecord;
            EXPECT_EQ(r.ExceptionCode, EXCEPTION_CXX_THROW);
            EXPECT_EQ(r.ExceptionInformation[0], EXCEPTION_CXX_MAGIC);
            // A type_info lives until the program ends, so this pointer may still be used after
            // the guard has returned.
            type = reinterpret_cast<const std::type_info*>(r.ExceptionInformation[2]);
            // The view is null for objects that do not derive from std::exception. The message is
            // copied here, while the exception object is certain to exist.
            if (auto* e = reinterpret_cast<const std::exception*>(r.ExceptionInformation[3]))
                message = e->what();
            return EXCEPTION_EXECUTE_HANDLER;
        },
        [](DWORD) {});
    EXPECT_TRUE(handled);
    EXPECT_EQ(message, "disk on fire");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(*type, typeid(std::runtime_error));

    // A non-std object has no std::exception view; a filter that searches on lets it through.
    ULONG_PTR asStd = 1;
    // When the filter searches on, the original exception must leave Guard with its type intact,
    // so an int is caught outside.
    EXPECT_THROW(Win32Seh::Guard([] { throw 17; },
                                 [&](PEXCEPTION_POINTERS p) -> LONG {
                                     asStd = p->ExceptionRecord->ExceptionInformation[3];
                                     return EXCEPTION_CONTINUE_SEARCH;
                                 },
                                 [](DWORD) {}),
                 int);
    // The variable started at 1, so a 0 here can only have been written by the filter.
    EXPECT_EQ(asStd, 0u);
}

// Out of line so that its name can be found in the worker's stack. It sets the flag from inside
// itself: once the test sees parked, the worker is in this function or in something it called,
// until release is set.
__attribute__((noinline)) void ParkedThreadWaits(std::atomic<bool>& release, std::atomic<bool>& parked)
{
    parked = true;
    while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(CrashPath, OtherThreadsStackIsReadThroughSnapshotAndThreadContext)
{
    std::atomic<bool> release{false}, parked{false};
    std::atomic<DWORD> id{0};
    std::thread worker([&] {
        id = Win32Seh::CurrentThreadId();
        ParkedThreadWaits(release, parked);
    });
    // The worker stores its id before it sets parked, so after this loop the id is valid too.
    while (!parked)
        std::this_thread::yield();

    bool listed = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    // The size has to be filled in before the first call, as the toolhelp functions use it to
    // check the struct.
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        listed = listed || entry.th32ThreadID == id;
    EXPECT_TRUE(listed);

    CONTEXT context{};
    // The context must be taken before release is set; a worker that was let go could already have
    // left ParkedThreadWaits.
    ASSERT_TRUE(GetThreadContext(OpenThread(THREAD_GET_CONTEXT, FALSE, id), &context));
    release = true;
    worker.join();
    // The walk starts from the captured context after the worker has been joined.
    EXPECT_NE(FramesText(context).find("ParkedThreadWaits"), std::string::npos) << FramesText(context);

    // An id that belongs to no thread must give a null handle.
    EXPECT_EQ(OpenThread(THREAD_GET_CONTEXT, FALSE, 0x7ffffff0u), nullptr);
}

// The context holds an instruction pointer and otherwise zeros, so there is no stack to follow.
// The walk has to report that one address and then stop.
TEST_F(CrashPath, StackWalkOfAHandMadeContextYieldsItsOneFrame)
{
    CONTEXT context{};
    context.Rip = reinterpret_cast<DWORD64>(&ReadNull);
    STACKFRAME64 frame{};
    int frames = 0;
    while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, nullptr, nullptr, &frame, &context, nullptr, nullptr, nullptr,
                       nullptr))
        ++frames;
    EXPECT_EQ(frames, 1);
    // Compares what remains after the last call, the one that returned false and ended the loop.
    EXPECT_EQ(frame.AddrPC.Offset, context.Rip);
}

// Returns the whole file, or an empty string when it cannot be opened, in which case the searches
// in the dump test fail.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(CrashPath, DumpWrittenInsideTheFaultHandlerIsReadable)
{
    char pattern[] = "/tmp/qyr-dump-XXXXXX";
    // mkstemp creates the file and opens it. The test needs just the unique name, so it closes the
    // descriptor and lets the child open the file again.
    const int probe = mkstemp(pattern);
    ASSERT_GE(probe, 0);
    close(probe);
    // The filter below must convert to a plain function pointer and so cannot capture a local; a
    // static can be used without a capture. It is set before the child starts.
    static std::string path;
    path = pattern;
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter([](PEXCEPTION_POINTERS p) -> LONG {
                // There is no O_CREAT because mkstemp has already made the file.
                const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
                // FALSE says that the exception pointers belong to the address space of the
                // process that writes the dump.
                MINIDUMP_EXCEPTION_INFORMATION info{Win32Seh::CurrentThreadId(), p, FALSE};
                MiniDumpWriteDump(GetCurrentProcessForCrash(), 0, Win32Crash::FileHandleFromDescriptor(fd),
                                  static_cast<MINIDUMP_TYPE>(0x20036), &info, nullptr, nullptr);
                close(fd);
                return EXCEPTION_EXECUTE_HANDLER;
            });
            ReadNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string dump = ReadFile(path);
    // Removed before the checks, so a failed expectation does not leave the file behind.
    std::remove(path.c_str());
    // Each piece is searched for on its own, so their order in the dump is not checked. The
    // faulting address 8 is the value of g_lowAddress. Without line information the file name is
    // replaced by a second search for ReadNull, which keeps the list the same length.
    for (const char* piece : {"QYR-MINIDUMP 1\n", "DumpType: 0x00020036 WithFullMemory WithHandleData ScanMemory",
                              "[Exception]\nCode: 0xc0000005", "Signal: 11 SIGSEGV", "FaultingAddress: 0x0000000000000008",
                              "[Registers] thread", "rip 0x", "(faulting)\n  #0", "ReadNull",
                              HasLineInfo() ? "crash_tests.cpp:" : "ReadNull",
                              "[Stack memory]", "[Modules]\n", "platform_win32_tests", "\nEND\n"})
        EXPECT_NE(dump.find(piece), std::string::npos) << piece << "\n" << dump.substr(0, 3000);
}

TEST_F(CrashPath, DumpToABadHandleFails)
{
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcessForCrash(), 0, nullptr, MiniDumpNormal, nullptr, nullptr, nullptr));
}

} // namespace

namespace {

// Covers creation, the two ways a second open is refused while the first handle is open, and a
// symbolic link in place of the file.
TEST(CrashDumpFile, IsPrivateExclusiveAndNeverReplacedWhenCreatedNew)
{
    // The process id keeps test runs that happen at the same time apart. mkdir fails on an
    // existing folder, so the test is sure to begin with an empty one.
    const std::string folder = ::testing::TempDir() + "qyr-dumpfile-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/a.dmp";
    const std::wstring wide(path.begin(), path.end());

    HANDLE file = Win32Crash::CreateDumpFile(wide.c_str(), true);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Nobody but the owner may read or write the dump.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Win32Crash::DumpFilePath(file), path);

    // While the first handle is open both modes fail, but with different errors: 80 when a new
    // file is demanded and 32 when an existing one would do.
    EXPECT_EQ(Win32Crash::CreateDumpFile(wide.c_str(), true), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 80u);
    EXPECT_EQ(Win32Crash::CreateDumpFile(wide.c_str(), false), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 32u);
    // Closed before the link is tried, so the refusal below cannot come from this open handle.
    EXPECT_TRUE(Win32Crash::CloseDumpFile(file));

    const std::string link = folder + "/link.dmp";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    const std::wstring wideLink(link.begin(), link.end());
    // The link points to an existing file that is no longer held, and the open is still refused.
    EXPECT_EQ(Win32Crash::CreateDumpFile(wideLink.c_str(), false), INVALID_HANDLE_VALUE);

    // rmdir removes empty folders only, so the link and the file have to go first.
    std::remove(link.c_str());
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

} // namespace

#include <winuser.h>

namespace {

// Counts presenter calls. Presenters are plain functions, so the count is a global that the test
// resets itself.
int g_presented = 0;
// Returning 0 means no answer: MessageBoxW then falls back to standard error and the default
// button.
int DecliningPresenter(HWND, const std::wstring&, const std::wstring&, UINT) { ++g_presented; return 0; }
int AnsweringNoPresenter(HWND, const std::wstring& text, const std::wstring&, UINT) { ++g_presented; return text == L"go?" ? IDNO : 0; }

TEST(MessageBox, WithoutDisplayGoesToStandardErrorWithTheDefaultButton)
{
    // The answer is the default button of each type. MB_DEFBUTTON2 moves it to the second one,
    // which is No for a Yes/No box and Cancel for an OK/Cancel box.
    const struct {
        UINT type;
        int answer;
        const char* shown;
    } cases[] = {
        {MB_YESNO | MB_ICONERROR, IDYES, "answered Yes"},
        {MB_YESNO | MB_DEFBUTTON2, IDNO, "answered No"},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, "answered Cancel"},
        {MB_OK, IDOK, "answered OK"},
    };
    auto previous = Win32Ui::SetMessageBoxPresenter(nullptr);
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // The accented letter checks the conversion of wide text: U+00E9 must come out as the two
        // UTF-8 bytes C3 A9.
        EXPECT_EQ(MessageBoxW(nullptr, L"Generate the reports? \u00e9", L"Lumivo", c.type), c.answer);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[Lumivo] Generate the reports? \xc3\xa9\n"), std::string::npos) << err;
        EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    }
    // The presenter is shared by the whole process, so the earlier one is put back for other
    // tests.
    Win32Ui::SetMessageBoxPresenter(previous);
}

TEST(MessageBox, PresenterAnswersOrDeclines)
{
    auto previous = Win32Ui::SetMessageBoxPresenter(AnsweringNoPresenter);
    g_presented = 0;
    EXPECT_EQ(MessageBoxW(nullptr, L"go?", L"c", MB_YESNO), IDNO);
    Win32Ui::SetMessageBoxPresenter(DecliningPresenter);
    ::testing::internal::CaptureStderr();
    // The presenter declines, so the answer is the default Yes. Standard error is captured just to
    // keep the fallback text out of the test output.
    EXPECT_EQ(MessageBoxW(nullptr, L"other", L"c", MB_YESNO), IDYES);
    ::testing::internal::GetCapturedStderr();
    // One call for each box: the declining presenter was asked too before the fallback was used.
    EXPECT_EQ(g_presented, 2);
    Win32Ui::SetMessageBoxPresenter(previous);
}

} // namespace
