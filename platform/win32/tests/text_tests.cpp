// Wide text to UTF-8: the bytes of each code point as the UTF-8 definition gives them, across the
// places where a run of ASCII meets other text, and the strict conversion's refusal. UTF-8 to wide
// text: each sequence at each place of a block, short and long texts (decoded in the stack's room
// and on the heap), refusals and sizes.

#include "stringapiset.h"
#include "errhandlingapi.h"
#include "winerror.h"
#include <win32text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// In a row the strict conversion refuses, utf8 still holds what the lenient functions give, with
// EF BF BD (U+FFFD) in place of the bad unit.
struct EncodingCase {
    const char* name;
    std::wstring wide;
    std::string utf8;   // the expected bytes
    bool valid;         // whether the strict conversion takes it
};

// Runs through the alphabet and starts again, so Ascii(28) ends in "ab". The period of 26 is no
// multiple of 8 or 16, so a block that is repeated, skipped or swapped shows up in the comparison.
std::wstring Ascii(std::size_t count)
{
    std::wstring text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<wchar_t>(L'a' + i % 26);
    return text;
}

// Must follow the same pattern as Ascii: the rows pair the two with equal counts as input and
// expected output.
std::string AsciiBytes(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// A count of zero or less gives an empty text. The overload is picked by the string type, so a
// wide input and its expected bytes are built alike.
std::wstring Repeat(const std::wstring& part, int times)
{
    std::wstring text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

std::string Repeat(const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

} // namespace

// A row goes through three conversions. ToUtf8 and AppendUtf8 have to replace what cannot be
// encoded, while WideCharToMultiByte with WC_ERR_INVALID_CHARS has to refuse the same text as a
// whole.
TEST(Utf8Encoding, EachCodePointGetsTheBytesOfItsRange)
{
    // The rows rely on a wchar_t of 32 bits, where 0x1F600 fits in one unit. A surrogate pair must
    // be joined to the same code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. 0x10041 guards
    // the ASCII test, since cut to its low byte it would pass for 0x41, the letter A.
    std::vector<EncodingCase> cases = {
        {"empty", L"", "", true},
        {"eight ASCII", Ascii(8), AsciiBytes(8), true},
        {"seventeen ASCII", Ascii(17), AsciiBytes(17), true},
        {"last one-byte value", std::wstring(1, wchar_t(0x7F)), "\x7F", true},
        {"first two-byte value", std::wstring(1, wchar_t(0x80)), "\xC2\x80", true},
        {"last two-byte value", std::wstring(1, wchar_t(0x7FF)), "\xDF\xBF", true},
        {"first three-byte value", std::wstring(1, wchar_t(0x800)), "\xE0\xA0\x80", true},
        {"last three-byte value", std::wstring(1, wchar_t(0xFFFF)), "\xEF\xBF\xBF", true},
        {"four-byte value in one unit", std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80", true},
        {"four-byte value as a surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80", true},
        {"last code point", std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF", true},
        {"e-acute at the eighth unit", Ascii(7) + L"\u00E9" + Ascii(9), AsciiBytes(7) + "\xC3\xA9" + AsciiBytes(9), true},
        {"CJK after sixteen ASCII", Ascii(16) + L"\u4E2D", AsciiBytes(16) + "\xE4\xB8\xAD", true},
        {"non-ASCII first, ASCII after", L"\u00E9" + Ascii(12), "\xC3\xA9" + AsciiBytes(12), true},
        {"alternating", Repeat(L"ab\u00E9", 1000), Repeat(std::string("ab\xC3\xA9"), 1000), true},
        {"lone high surrogate between ASCII", Ascii(9) + wchar_t(0xD800) + Ascii(3), AsciiBytes(9) + "\xEF\xBF\xBD" + AsciiBytes(3), false},
        {"lone low surrogate", std::wstring(1, wchar_t(0xDC00)), "\xEF\xBF\xBD", false},
        {"high surrogate at the end", Ascii(8) + wchar_t(0xDBFF), AsciiBytes(8) + "\xEF\xBF\xBD", false},
        {"beyond the last code point", std::wstring(1, wchar_t(0x110000)), "\xEF\xBF\xBD", false},
        {"negative unit", std::wstring(1, static_cast<wchar_t>(-1)), "\xEF\xBF\xBD", false},
        {"a unit whose low byte is ASCII", Ascii(8) + wchar_t(0x10041) + Ascii(8),
         AsciiBytes(8) + "\xF0\x90\x81\x81" + AsciiBytes(8), true},
        {"a unit whose low byte is zero", Ascii(3) + wchar_t(0x100) + Ascii(12), AsciiBytes(3) + "\xC4\x80" + AsciiBytes(12),
         true},
    };
    // A non-ASCII unit in each of the eight places of a block of eight, after a whole ASCII block.
    for (int place = 0; place < 8; ++place) {
        // The array is static because EncodingCase keeps only a pointer to its name, so the text
        // has to outlive the loop step that adds the row.
        static const char* const names[] = {"place 0", "place 1", "place 2", "place 3",
                                            "place 4", "place 5", "place 6", "place 7"};
        // The row is 24 units long for any place. At place 3 there are 11 ASCII units, then U+0100
        // at index 11, the fourth of the second block, then 12 more. So a whole ASCII block
        // follows as well, and the fast path has to be picked up again.
        cases.push_back({names[place], Ascii(8 + place) + L"\u0100" + Ascii(7 - place + 8),
                         AsciiBytes(8 + place) + "\xC4\x80" + AsciiBytes(7 - place + 8), true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Win32Text::ToUtf8(c.wide), c.utf8);
        // Starting from "x" shows that AppendUtf8 adds to the text already there and does not
        // replace it.
        std::string appended = "x";
        Win32Text::AppendUtf8(appended, c.wide);
        EXPECT_EQ(appended, "x" + c.utf8);

        const int length = static_cast<int>(c.wide.size());
        // Eight bytes more than needed, so a refusal cannot come from lack of room.
        std::string converted(c.utf8.size() + 8, '\0');
        SetLastError(0);
        const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, c.wide.data(), length, converted.data(),
                                                static_cast<int>(converted.size()), nullptr, nullptr);
        if (c.valid) {
            EXPECT_EQ(written, static_cast<int>(c.utf8.size()));
            // The guard keeps a negative result from turning into a huge count in substr.
            EXPECT_EQ(converted.substr(0, written > 0 ? written : 0), c.utf8);
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        }
    }
}

// The added rows move the two-byte sequence through the second block of sixteen. At place 15 its
// bytes lie at offsets 31 and 32, so it straddles the border between two blocks and neither block
// holds it whole.
TEST(Utf8Decoding, EachSequenceGetsItsCodePointAndBadOnesTheReplacement)
{
    // The name is a std::string here, because the names of the added rows are put together at run
    // time.
    struct SequenceCase {
        std::string name;
        std::string utf8;
        std::wstring wide;   // the expected units, bad sequences replaced
        bool valid;          // whether the strict conversion takes it
    };
    // The ASCII rows lie around the block size: 15 is below one block, 16 fills it and 33 is two
    // blocks and one byte. The number of replacements is part of the expectation: C0 AF gives two,
    // one for each byte, while the three bytes of the surrogate and the two of the cut sequence
    // give one each.
    std::vector<SequenceCase> cases = {
        {"empty", "", L"", true},
        {"fifteen ASCII", AsciiBytes(15), Ascii(15), true},
        {"sixteen ASCII", AsciiBytes(16), Ascii(16), true},
        {"thirty-three ASCII", AsciiBytes(33), Ascii(33), true},
        {"two-byte", "\xC3\xA9", L"\u00E9", true},
        {"three-byte", "\xE4\xB8\xAD", L"\u4E2D", true},
        {"four-byte", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600)), true},
        {"stray continuation after ASCII", AsciiBytes(20) + "\x80" + AsciiBytes(3), Ascii(20) + L"\uFFFD" + Ascii(3), false},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD", false},
        {"surrogate", "\xED\xA0\x80", L"\uFFFD", false},
        {"cut at the end", AsciiBytes(16) + "\xE2\x82", Ascii(16) + L"\uFFFD", false},
        {"byte 0xFF", "\xFF", L"\uFFFD", false},
    };
    // A two-byte sequence at each place of a block of sixteen, after a whole ASCII block.
    for (std::size_t place = 0; place < 16; ++place)
        cases.push_back({"two-byte at place " + std::to_string(place), AsciiBytes(16 + place) + "\xC3\xA9" + AsciiBytes(20),
                         Ascii(16 + place) + L"\u00E9" + Ascii(20), true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Win32Text::FromUtf8(c.utf8), c.wide);

        std::wstring converted(c.wide.size() + 8, L'\0');
        SetLastError(0);
        // Win32 treats a source length of 0 as an invalid argument, so the empty row is checked
        // through FromUtf8 only and leaves the loop below.
        const int written = c.utf8.empty() ? 0
                                           : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.data(),
                                                                 static_cast<int>(c.utf8.size()), converted.data(),
                                                                 static_cast<int>(converted.size()));
        if (c.utf8.empty())
            continue;
        if (c.valid) {
            EXPECT_EQ(written, static_cast<int>(c.wide.size()));
            EXPECT_EQ(converted.substr(0, written > 0 ? written : 0), c.wide);
        } else {
            // Refusal covers the whole text: the row with twenty good bytes before the stray one
            // must give 0 and not 20.
            EXPECT_EQ(written, 0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        }
    }
}

struct DecodingCase {
    const char* name;
    std::string utf8;
    std::wstring wide;   // the characters expected
    bool valid;          // whether the strict conversion takes it
};

// A row is decoded leniently, then measured, then converted strictly into a marked buffer. Valid
// texts of more than one unit are also tried with a buffer one unit too short.
TEST(Utf8Decoding, ShortAndLongTextsGiveTheirCharacters)
{
    const std::string e = "\xC3\xA9";   // U+00E9
    // The sizes lie on both sides of 256 bytes, and bytes are what counts, not characters: 128
    // two-byte characters make exactly 256, 300 make 600, and 100 four-byte ones make 400 bytes
    // but only 100 units.
    const DecodingCase cases[] = {
        {"one ASCII", "a", L"a", true},
        {"256 ASCII bytes", AsciiBytes(256), Ascii(256), true},
        {"257 ASCII bytes", AsciiBytes(257), Ascii(257), true},
        {"128 two-byte characters (256 bytes)", Repeat(e, 128), Repeat(std::wstring(L"\u00E9"), 128), true},
        {"300 two-byte characters", Repeat(e, 300), Repeat(std::wstring(L"\u00E9"), 300), true},
        {"four-byte characters past 256 bytes", Repeat(std::string("\xF0\x9F\x98\x80"), 100),
         Repeat(std::wstring(1, wchar_t(0x1F600)), 100), true},
        {"stray continuation byte at 300", AsciiBytes(300) + "\x80" + AsciiBytes(2), Ascii(300) + L"\uFFFD" + Ascii(2), false},
        {"truncated sequence at the end of a short text", "ab\xC3", L"ab\uFFFD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Win32Text::FromUtf8(c.utf8), c.wide);
        const int length = static_cast<int>(c.utf8.size());
        SetLastError(0);
        // A target size of 0 asks for the number of units needed and writes nothing. Without the
        // strict flag bad sequences count as their replacement, so "ab" and a cut sequence measure
        // 3.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), length, nullptr, 0), static_cast<int>(c.wide.size()));

        // No expected text contains '#', so a mark that is gone shows where the call wrote.
        std::wstring converted(c.wide.size() + 4, L'#');
        SetLastError(0);
        const int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.data(), length, converted.data(),
                                                static_cast<int>(converted.size()));
        if (c.valid) {
            EXPECT_EQ(written, static_cast<int>(c.wide.size()));
            EXPECT_EQ(converted.substr(0, c.wide.size()), c.wide);
            EXPECT_EQ(converted.substr(c.wide.size()), L"####");   // nothing written past the text
            if (c.wide.size() > 1) {
                // One character short (room 0 would only measure): refused, the output left as it was.
                std::wstring tooSmall(c.wide.size() - 1, L'#');
                SetLastError(0);
                EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), length, tooSmall.data(),
                                              static_cast<int>(tooSmall.size())),
                          0);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
                EXPECT_EQ(tooSmall, std::wstring(c.wide.size() - 1, L'#'));
            }
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
            // The marks must survive a refusal too. With the stray byte at 300, the 300 good
            // characters before it must not reach the output either.
            EXPECT_EQ(converted, std::wstring(c.wide.size() + 4, L'#'));
        }
    }
}
