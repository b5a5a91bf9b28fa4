/*
 * Exercises the facade's free functions and the Logger with writers that keep records in memory.
 * The fixture resets the configuration around each test, so each one starts without writers and
 * installs its own. Records then travel through Write or a Logger member into lists that the test
 * compares as a whole, which checks content and order together. The last two tests cover logging
 * from inside a writer and from several threads.
 */
#include "LedgerlyTestSupport.h"

#include <functional>
#include <thread>

namespace FacadeTests {

using namespace LedgerlyTests;

TEST_F(FacadeTest, RecordsGoToThePrimaryThenTheAdditionalWritersInOrder)
{
    // If this record were kept and delivered later, the exact comparison below would fail.
    Write(Info, StateChanges, L"nobody", L"goes nowhere");   // no writers yet
    SetLogWriter(std::make_shared<RecordingWriter>("primary", records_));
    AddAdditionalLogWriter(std::make_shared<RecordingWriter>("first", records_));
    AddAdditionalLogWriter(std::make_shared<RecordingWriter>("second", records_));
    Write(Warning, Hardware, L"src", std::wstring(L"msg"));
    // All three writers append to one list, so its order is the order in which they were called.
    EXPECT_EQ((std::vector<Record>{{"primary", Warning, Hardware, L"src", L"msg"},
                                   {"first", Warning, Hardware, L"src", L"msg"},
                                   {"second", Warning, Hardware, L"src", L"msg"}}),
              records_);
}

TEST_F(FacadeTest, PrimaryWriterIsReplacedOrRemoved)
{
    auto writer = std::make_shared<RecordingWriter>("primary", records_);
    SetLogWriter(writer);
    EXPECT_EQ(writer, GetLogWriter());
    SetLogWriter(nullptr);
    EXPECT_EQ(nullptr, GetLogWriter());
    // The local pointer still keeps the writer alive, so an empty list shows that the facade no
    // longer calls it.
    Write(Error, InternalError, L"s", L"dropped");
    EXPECT_TRUE(records_.empty());
}

TEST_F(FacadeTest, RemovingAdditionalWritersKeepsTheOrderOfTheOthers)
{
    // Has no target, so calling it throws; the same object is used again at the end with writers
    // present.
    std::function<bool(std::shared_ptr<ILogWriter>)> none;
    EXPECT_NO_THROW(RemoveAdditionalLogWriter(none)) << "not called without additional writers";
    for (const char* name : {"a", "b", "c"})
        AddAdditionalLogWriter(std::make_shared<RecordingWriter>(name, records_));
    RemoveAdditionalLogWriter([](std::shared_ptr<ILogWriter> w) {
        // The cast holds because every additional writer here was made as a RecordingWriter.
        return std::static_pointer_cast<RecordingWriter>(w)->Name() == "b";
    });
    Write(Info, StateChanges, L"s", L"m");
    // ASSERT, not EXPECT, so that a wrong size stops the test before the indexing below.
    ASSERT_EQ(2u, records_.size());
    EXPECT_EQ("a", records_[0].writer);
    EXPECT_EQ("c", records_[1].writer);
    EXPECT_THROW(RemoveAdditionalLogWriter(none), std::bad_function_call);
}

TEST_F(FacadeTest, LoggerMembersChooseSeverityAndCategory)
{
    SetLogWriter(std::make_shared<RecordingWriter>("p", records_));
    auto logger = Logger::GetInstance();
    EXPECT_EQ(logger, Logger::GetInstance());
    logger->WriteInfo(L"s", L"info");
    logger->WriteWarning(std::wstring(L"s"), std::string("warning"));
    logger->WriteError(L"s", L"error");
    logger->WriteFatal(L"s", L"fatal");
    // The literal is split because a hex escape would otherwise take the following e as another
    // digit. The bytes c3 9f are UTF-8 for U+00DF.
    logger->WriteInfo(std::string("Stra\xc3\x9f" "e"), std::wstring(L"narrow source"));
    logger->WriteInfo(L"s", std::string("\xc2\xb5m"));
    EXPECT_EQ((std::vector<Record>{{"p", Info, DeveloperSpecific2, L"s", L"info"},
                                   {"p", Warning, DeveloperSpecific2, L"s", L"warning"},
                                   {"p", Error, InternalError, L"s", L"error"},
                                   {"p", Fatal, InternalError, L"s", L"fatal"},
                                   {"p", Info, DeveloperSpecific2, L"Stra\u00dfe", L"narrow source"},
                                   {"p", Info, DeveloperSpecific2, L"s", L"\u00b5m"}}),
              records_);
}

TEST_F(FacadeTest, AWriterMayLogThroughTheFacadeFromItsWrite)
{
    struct Echo : ILogWriter {
        int depth = 0;
        std::vector<std::wstring> seen;
        void Write(Severity, Category, const wchar_t*, const wchar_t* message) override
        {
            seen.emplace_back(message);
            // Only the outer call sees depth 0 and logs again; the nested one sees 1 and stops.
            // The qualified name is needed because plain Write would find this struct's member.
            if (depth++ == 0)
                Qyr::Prismo::Infra::Logging::Write(Info, StateChanges, L"echo", L"nested");   // same thread: no deadlock
        }
    };
    auto echo = std::make_shared<Echo>();
    SetLogWriter(echo);
    Write(Info, StateChanges, L"s", L"outer");
    EXPECT_EQ((std::vector<std::wstring>{L"outer", L"nested"}), echo->seen);
}

TEST_F(FacadeTest, RecordsFromSeveralThreadsReachAllWritersInTheSameOrder)
{
    // Both writers are named "p" because the name is part of a record's equality. Neither list has
    // a lock of its own; the facade's mutex serialises the appends.
    std::vector<Record> second;
    SetLogWriter(std::make_shared<RecordingWriter>("p", records_));
    AddAdditionalLogWriter(std::make_shared<RecordingWriter>("p", second));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value since the loop changes it while threads run. Messages are unique:
        // thread 3 writes 3000 to 3199.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Write(Info, StateChanges, L"t", std::to_wstring(t * 1000 + i));
        });
    }
    for (auto& t : threads)
        t.join();
    // 4 threads times 200 records; the threads are joined first, so the lists no longer change.
    EXPECT_EQ(800u, records_.size());
    EXPECT_EQ(records_, second);
}

} // namespace FacadeTests
