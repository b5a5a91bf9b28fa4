// The debug and null output streams.
#include "basic/DebugStream.h"

#include <debugapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace DebugStreamTests {

TEST(DebugStream, OneMessagePerLine)
{
    // The captured output is shared by the tests of this process, so each test empties it first.
    Win32Test::ClearDebugOutput();
    Qyr::dbgstream out;
    out << "abc\n";
    // Checked while the stream is still alive, so the line feed sent the message and not the
    // destructor.
    EXPECT_EQ(std::vector<std::string>{"abc\n"}, Win32Test::DebugOutput());
}

TEST(DebugStream, LongLinesGoOutInPiecesOf255AndTheRestAtTheLineFeed)
{
    // 600 characters make two full pieces of 255, sent at once, and 90 that wait. The line feed
    // then sends those 90 with itself as a third message of 91 characters. Both character widths
    // must behave alike.
    for (bool wide : {false, true}) {
        Win32Test::ClearDebugOutput();
        if (wide) {
            Qyr::wdbgstream out;
            out << std::wstring(600, L'x');
            EXPECT_EQ(2u, Win32Test::DebugOutput().size());
            out << L'\n';
        } else {
            Qyr::dbgstream out;
            out << std::string(600, 'x');
            EXPECT_EQ(2u, Win32Test::DebugOutput().size());
            out << '\n';
        }
        const auto messages = Win32Test::DebugOutput();
        ASSERT_EQ(3u, messages.size()) << wide;
        EXPECT_EQ(std::string(255, 'x'), messages[0]);
        EXPECT_EQ(std::string(255, 'x'), messages[1]);
        EXPECT_EQ(std::string(90, 'x') + "\n", messages[2]);
    }
}

TEST(DebugStream, FlushSendsWhatWasCollected)
{
    Win32Test::ClearDebugOutput();
    // No line feed is written, and none may be added by the flush.
    Qyr::WideDebugOut << L"partial" << std::flush;
    EXPECT_EQ(std::vector<std::string>{"partial"}, Win32Test::DebugOutput());
}

TEST(DebugStream, ThreadsNeverMixWithinAMessage)
{
    Win32Test::ClearDebugOutput();
    // Each thread its own stream (stream objects are not synchronised); the line buffer behind
    // them is the thread's.
    auto writer = [](char c) {
        Qyr::dbgstream out;
        for (int i = 0; i < 200; ++i) {
            for (int k = 0; k < 40; ++k)
                out << c;   // one character at a time, so the threads interleave
            out << '\n';
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    const auto messages = Win32Test::DebugOutput();
    // Two threads of 200 lines give 400 messages, each of 40 letters and a line feed. A message
    // holding letters of both threads would fail the count of its first letter.
    ASSERT_EQ(400u, messages.size());
    for (const auto& message : messages) {
        ASSERT_EQ(41u, message.size());
        EXPECT_EQ(40, std::count(message.begin(), message.end(), message[0])) << message;
    }
}

TEST(NullStream, SwallowsEverything)
{
    Win32Test::ClearDebugOutput();
    Qyr::NullOut << "gone " << 42 << std::endl;
    Qyr::WideNullOut << L"gone" << std::endl;
    // Discarding must still count as success: a stream that reported an error would stop being
    // good after the first insertion.
    EXPECT_TRUE(Qyr::NullOut.good());
    EXPECT_TRUE(Qyr::WideNullOut.good());
    EXPECT_TRUE(Win32Test::DebugOutput().empty());
}

} // namespace DebugStreamTests
