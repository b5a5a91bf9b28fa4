// The zero-run code: its bytes, its limits, malformed codes, and round trips in all five value
// types; the value conversion between encodings and the encoding dispatch.

#include "TestBytes.h"

#include "spectrum/SpectrumEncoding.h"
#include "spectrum/ZeroRunCodec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Each test file keeps its helpers and using-directives in a namespace of its own.
namespace ZeroRunCodecTests {

using namespace Qyr::Imaging::Spectrum;
using SpectrumTestBytes::ToHex;

namespace {

// Checks the zero-run encoder and its two decoders, ZreDecompress and ZreScatter, first against
// codes worked out byte by byte and then on random data. Encode turns values into a code string,
// which the tests compare as hex text and feed back to a decoder; DecodeError runs a malformed
// code and hands back the message it raised. A run of zeros is coded as one zero symbol in the
// value's own width plus one byte holding the run length less one, so one group covers 1 to 256
// zeros. The last two tests turn to value conversion and the dispatch from encoding codes to
// types.
template <class T>
std::string Encode(const std::vector<T>& values)
{
    // The costliest input is zeros standing alone: each takes sizeof(T) + 1 bytes, which for 8-bit
    // values is exactly twice the input and for wider types less. The extra byte keeps the buffer
    // from being empty when there are no values.
    std::vector<unsigned char> code(2 * values.size() * sizeof(T) + 1);
    const std::size_t length = ZreCompress(values.data(), 1, values.size(), code.data());
    return std::string(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(length));
}

// Returns the message of the std::runtime_error that decoding raises, or an empty string if the
// code is accepted, so a wrongly accepted code fails the comparison with the expected text. An
// exception of another type is not caught here and fails the calling test.
template <class T>
std::string DecodeError(const std::string& code, std::size_t count)
{
    std::vector<T> out(count);
    try {
        ZreDecompress(reinterpret_cast<const unsigned char*>(code.data()), out.data(), count, code.size());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Takes the bytes as numbers because codes are full of zero bytes, and a string built from a plain
// literal would end at the first of them.
std::string Hex(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

} // namespace

TEST(ZeroRunCode, EightBitCodesOfTheWorkedExamplesAndRunLimits)
{
    struct Row { const char* name; std::vector<std::uint8_t> values; const char* hex; };
    // 300 zeros need two groups: FF stands for 256 and 2B (43) for the other 44. With 257 the
    // second group holds a single zero, hence the count byte 00.
    const Row rows[] = {
        {"5 0 0 0 7 0", {5, 0, 0, 0, 7, 0}, "05 00 02 07 00 00"},
        {"300 zeros", std::vector<std::uint8_t>(300, 0), "00 FF 00 2B"},
        {"256 zeros", std::vector<std::uint8_t>(256, 0), "00 FF"},
        {"257 zeros", std::vector<std::uint8_t>(257, 0), "00 FF 00 00"},
        {"one zero", {0}, "00 00"},
        {"one value", {9}, "09"},
        {"run at the end", {1, 2, 0, 0}, "01 02 00 01"},
        {"no zeros", {1, 2, 3}, "01 02 03"},
        {"nothing", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string code = Encode(row.values);
        EXPECT_EQ(ToHex(code), row.hex);
        EXPECT_LE(code.size(), 2 * row.values.size());
        // The filler occurs in none of the rows, so an element the decoder fails to write, a zero
        // in particular, shows up as a difference.
        std::vector<std::uint8_t> back(row.values.size(), 0xEE);
        ZreDecompress(reinterpret_cast<const unsigned char*>(code.data()), back.data(), back.size(), code.size());
        EXPECT_EQ(back, row.values);
    }
    // A single zero of 64-bit floats is the zero symbol plus its count byte: nine bytes.
    EXPECT_EQ(Encode(std::vector<double>{0.0}).size(), 9u);
}

TEST(ZeroRunCode, SixteenBitRunsThatEndAtAndAcrossEightValueBoundaries)
{
    // Runs of zeros of every length around the 8-value steps a run is scanned in, and around the
    // 256-value group limit; each code as the byte layout gives it (values little-endian).
    const auto zeros = [](std::size_t n) { return std::vector<std::uint16_t>(n, 0); };
    // Takes the vector by value, so the values are appended to a copy; that also lets calls be
    // nested, as in the last row.
    const auto then = [](std::vector<std::uint16_t> values, std::initializer_list<std::uint16_t> more) {
        values.insert(values.end(), more);
        return values;
    };
    struct Row { const char* name; std::vector<std::uint16_t> values; const char* hex; };
    // The count bytes step from 06 to 10 (hex) as runs go from 7 to 17 zeros. In the last row the
    // value 256 has the bytes 00 01: its low byte is zero, but it must end the run of five (count
    // 04) as a whole 16-bit value, and the nine zeros after it start a new run (count 08).
    const Row rows[] = {
        {"7 zeros, then 3", then(zeros(7), {3}), "00 00 06 03 00"},
        {"8 zeros, then 3", then(zeros(8), {3}), "00 00 07 03 00"},
        {"9 zeros, then 3", then(zeros(9), {3}), "00 00 08 03 00"},
        {"16 zeros, then 3", then(zeros(16), {3}), "00 00 0F 03 00"},
        {"17 zeros, then 3 and 4", then(zeros(17), {3, 4}), "00 00 10 03 00 04 00"},
        {"5, then 24 zeros at the end", then({5}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "05 00 00 00 17"},
        {"256 zeros, then 1", then(zeros(256), {1}), "00 00 FF 01 00"},
        {"257 zeros, then 1", then(zeros(257), {1}), "00 00 FF 00 00 00 01 00"},
        {"a value of 256 inside a run", then(then(zeros(5), {256}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 9}),
         "00 00 04 00 01 00 00 08 09 00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string code = Encode(row.values);
        EXPECT_EQ(ToHex(code), row.hex);
        std::vector<std::uint16_t> back(row.values.size(), 0xEEEE);
        ZreDecompress(reinterpret_cast<const unsigned char*>(code.data()), back.data(), back.size(), code.size());
        EXPECT_EQ(back, row.values);
    }
    // Long runs at the end of a spectrum, and a run that passes the group limit twice.
    std::vector<std::uint16_t> tail(301, 0);
    // One value leaves 300 zeros up to the end of the data, split as 256 + 44 just as for 8-bit
    // values; only the zero symbol is wider.
    tail[0] = 1;
    EXPECT_EQ(ToHex(Encode(tail)), "01 00 00 00 FF 00 00 2B");
    std::vector<std::uint16_t> twice(600, 0);
    // 600 zeros are 256 + 256 + 88, so the third count byte is 57 (87), and the 7 must follow it
    // directly.
    twice.push_back(7);
    EXPECT_EQ(ToHex(Encode(twice)), "00 00 FF 00 00 FF 00 00 57 07 00");
    std::vector<std::uint16_t> back(twice.size(), 0xEEEE);
    const std::string code = Encode(twice);
    ZreDecompress(reinterpret_cast<const unsigned char*>(code.data()), back.data(), back.size(), code.size());
    EXPECT_EQ(back, twice);
}

// The scan must compare values, not bits: -0.0f equals zero although its sign bit is set. All ten
// zeros therefore share one group with count 09, followed by the four bytes of 5.0f. The sign of a
// negative zero inside a run is not kept.
TEST(ZeroRunCode, ANegativeZeroInsideALongRunStaysInTheRun)
{
    std::vector<float> values(10, 0.0f);
    values[3] = -0.0f;
    values.push_back(5.0f);
    EXPECT_EQ(ToHex(Encode(values)), "00 00 00 00 09 00 00 A0 40");
}

TEST(ZeroRunCode, NegativeZeroStartsARunAndNanIsAValue)
{
    const std::vector<float> values = {-0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    const std::string code = Encode(values);
    // The two leading zeros take a symbol and a count, the NaN a plain symbol, and the last zero a
    // symbol and a count: 5 + 4 + 5 = 14 bytes.
    EXPECT_EQ(code.size(), 4u + 1 + 4 + 4 + 1);
    std::vector<float> back(4, 1.0f);
    ZreDecompress(reinterpret_cast<const unsigned char*>(code.data()), back.data(), 4, code.size());
    // Compared as bits because -0.0f == 0.0f would hold whichever sign came back. The run's symbol
    // carries the first zero's own bits; the count byte has no room for the signs of the others.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back[0]), 0x80000000u);   // -0.0 keeps its sign
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back[1]), 0u);            // further zeros are +0.0
    EXPECT_TRUE(std::isnan(back[2]));
    EXPECT_EQ(back[3], 0.0f);
}

// A null source means a pixel without counts: all five elements must be overwritten with zeros and
// nothing raised. That differs from a code of length zero behind a valid pointer, which the next
// but one test expects to be refused.
TEST(ZeroRunCode, NullSourceDecodesToZerosWithoutReading)
{
    std::vector<std::uint16_t> out(5, 7);
    ZreDecompress<std::uint16_t>(nullptr, out.data(), out.size(), 0);
    EXPECT_EQ(out, std::vector<std::uint16_t>(5, 0));
}

TEST(ZeroRunCode, NoValuesDecodeFromNothingIntoNothing)
{
    // An empty pixel of a cube with no bins: no source, no destination (the undefined-behaviour
    // sanitizer refuses a null buffer handed to the C library, even for no bytes).
    EXPECT_NO_THROW(ZreDecompress<std::uint16_t>(nullptr, nullptr, 0, 0));
    EXPECT_NO_THROW(ZreDecompress<double>(nullptr, nullptr, 0, 0));
}

TEST(ZeroRunCode, CodesThatOverrunOrEndEarlyRaiseTheMismatchWithoutWritingPastCount)
{
    // Ten symbols whose tenth is a zero with run count 2: twelve would be produced.
    const std::string overrun = Hex({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 2});
    // Two elements more than the count of 10 passed to the decoder, so a write beyond the count
    // lands on a marker inside this vector, where it can be seen.
    std::vector<std::uint8_t> guarded(12, 0xAB);
    try {
        ZreDecompress(reinterpret_cast<const unsigned char*>(overrun.data()), guarded.data(), 10, overrun.size());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ZreDecompress(): decompressed 12 instead of 10 symbols\n");
    }
    // The zero symbol itself still fits as the tenth value and is written; only the two further
    // zeros of its run, elements 10 and 11, must be held back. The message nevertheless gives the
    // full 9 + 3 = 12.
    EXPECT_EQ(guarded[9], 0);
    EXPECT_EQ(guarded[10], 0xAB);
    EXPECT_EQ(guarded[11], 0xAB);

    struct Row { const char* name; std::string code; std::size_t count; const char* message; };
    // A zero symbol counts as one value even when its count byte is missing, so the code 01 00
    // yields 2. A run that is complete but short, 00 01, also yields 2, from its count plus one.
    const Row rows[] = {
        {"ends after three symbols", Hex({1, 2, 3}), 5, "ZreDecompress(): decompressed 3 instead of 5 symbols\n"},
        {"ends inside a run's count", Hex({1, 0}), 5, "ZreDecompress(): decompressed 2 instead of 5 symbols\n"},
        {"empty code", "", 2, "ZreDecompress(): decompressed 0 instead of 2 symbols\n"},
        {"run too short", Hex({0, 1}), 4, "ZreDecompress(): decompressed 2 instead of 4 symbols\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeError<std::uint8_t>(row.code, row.count), row.message);
        std::vector<unsigned char> target(row.count + 4, 0xAB);
        try {
            // ZreScatter is given the same codes over the full range of values and must raise the
            // same text as ZreDecompress, so callers see one message whichever decoder they use.
            ZreScatter<std::uint8_t>(reinterpret_cast<const unsigned char*>(row.code.data()), row.code.size(), row.count, 0,
                                     row.count, target.data(), 1);
            ADD_FAILURE() << "scatter accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    // A 16-bit code cut inside a symbol.
    EXPECT_EQ(DecodeError<std::uint16_t>(Hex({1, 0, 2}), 2), "ZreDecompress(): decompressed 1 instead of 2 symbols\n");
}

namespace {
// Takes the generator by reference, so each value type continues the sequence instead of repeating
// the data of the one before. Lengths start at 0, so empty input can come up as well.
template <class T>
void RoundTripRandomSparse(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(0, 3000);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<T> values(static_cast<std::size_t>(length(random)));
        // At most about a fifth of the values are non-zero, which gives runs of many lengths.
        // Non-zero values lie between 1 and 200, so they fit the 8-bit type and cannot equal the
        // marker 250 used below.
        const double density = chance(random) * 0.2;
        for (T& v : values)
            v = chance(random) < density ? static_cast<T>(1 + random() % 200) : T(0);
        const std::string code = Encode(values);
        ASSERT_LE(code.size(), 2 * values.size() * sizeof(T));
        std::vector<T> back(values.size());
        ZreDecompress(reinterpret_cast<const unsigned char*>(code.data()), back.data(), back.size(), code.size());
        ASSERT_EQ(back, values);
        // A strided source: every other element of an interleaved buffer.
        std::vector<T> interleaved(2 * values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            interleaved[2 * i] = values[i];
        std::vector<unsigned char> strided(2 * values.size() * sizeof(T) + 1);
        // The source stride counts elements, here 2, whereas the target stride of ZreScatter below
        // counts bytes. The code must match that of the packed values byte for byte.
        const std::size_t n = ZreCompress(interleaved.data(), 2, values.size(), strided.data());
        ASSERT_EQ(std::string(strided.begin(), strided.begin() + std::ptrdiff_t(n)), code);
        // Scattered into every third element from a random first to a random end value: the
        // values that are not zero land there, everything else keeps the marker.
        std::uniform_int_distribution<std::size_t> at(0, values.size());
        std::size_t first = at(random), end = at(random);
        // The end is exclusive, so equal draws give an empty range, for which the target must stay
        // untouched.
        if (first > end)
            std::swap(first, end);
        const T marker = T(250);
        // The spare three elements keep the buffer non-empty even when there are no values.
        std::vector<T> scattered(3 * values.size() + 3, marker);
        ZreScatter<T>(reinterpret_cast<const unsigned char*>(code.data()), code.size(), values.size(), first, end,
                      reinterpret_cast<unsigned char*>(scattered.data()), 3 * std::ptrdiff_t(sizeof(T)));
        std::vector<T> want(scattered.size(), marker);
        // Targets are counted from the start of the range: with first = 10, value 12 belongs at
        // element 6. Zeros are skipped and not stored, so a caller that needs them must clear the
        // target beforehand.
        for (std::size_t i = first; i < end; ++i)
            if (values[i] != T(0))
                want[3 * (i - first)] = values[i];
        ASSERT_EQ(scattered, want) << "values " << first << " to " << end << " of " << values.size();
    }
}
} // namespace

TEST(ZeroRunCode, RandomSparseSpectraRoundTripInAllFiveTypes)
{
    std::mt19937 random(17);
    RoundTripRandomSparse<std::uint8_t>(random);
    RoundTripRandomSparse<std::uint16_t>(random);
    RoundTripRandomSparse<std::uint32_t>(random);
    RoundTripRandomSparse<float>(random);
    RoundTripRandomSparse<double>(random);
    // CompressZeroRuns is the same encoder.
    const std::vector<std::uint16_t> values = {0, 0, 4, 0};
    // Both buffers start as zeros and are compared whole, so bytes after the 8-byte code are
    // checked too. Sixteen is the upper bound for four 16-bit values.
    std::vector<unsigned char> a(16), b(16);
    EXPECT_EQ(CompressZeroRuns(values.data(), 1, values.size(), a.data()), ZreCompress(values.data(), 1, values.size(), b.data()));
    EXPECT_EQ(a, b);
}

// Floats going to a narrow integer are first cut toward zero to a wider integer, whose low bits
// are then kept; nothing is clamped. So 70000.2f becomes 70000 (0x11170) and then 0x1170, which is
// 4464.
TEST(ValueConversion, IntegersKeepLowBitsFloatsTruncateAndWideIntegersRound)
{
    EXPECT_EQ(ConvertValue<std::uint8_t>(std::uint16_t(0x1234)), 0x34);
    EXPECT_EQ(ConvertValue<std::uint16_t>(std::uint32_t(0x12345678)), 0x5678);
    EXPECT_EQ(ConvertValue<std::uint32_t>(std::uint8_t(200)), 200u);
    EXPECT_EQ(ConvertValue<std::uint8_t>(3.9f), 3);
    EXPECT_EQ(ConvertValue<std::uint8_t>(-1.5), 0xFF);             // -1, then its low byte
    EXPECT_EQ(ConvertValue<std::uint8_t>(300.7), 44);              // 300 = 0x12C
    EXPECT_EQ(ConvertValue<std::uint16_t>(70000.2f), 70000 & 0xFFFF);
    EXPECT_EQ(ConvertValue<std::uint32_t>(5e9), static_cast<std::uint32_t>(5000000000ll));   // through 64 bits
    EXPECT_EQ(ConvertValue<std::uint16_t>(std::nan("")), 0);        // the lowest 32-bit value's low bits
    EXPECT_EQ(ConvertValue<std::uint32_t>(1e30), 0u);
    // 16777217 is 2^24 + 1, one bit more than a float's 24-bit significand holds; it lies halfway
    // between two floats and goes to the even one.
    EXPECT_EQ(ConvertValue<float>(std::uint32_t(16777217)), 16777216.0f);   // rounded to nearest
    EXPECT_EQ(ConvertValue<float>(0.1), static_cast<float>(0.1));
    EXPECT_EQ(ConvertValue<double>(0.1f), static_cast<double>(0.1f));
    // 256 has a zero low byte and 511 (0x1FF) has 255, so the array version is seen to wrap as the
    // single conversion does, not to saturate.
    const std::uint16_t in[3] = {1, 256, 511};
    std::uint8_t out[3];
    ConvertValues(in, out, 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
}

TEST(EncodingDispatch, EachCodeSelectsItsTypeAndOthersAreRefused)
{
    const std::size_t sizes[] = {1, 2, 4, 4, 8};
    for (int code = 0; code < 5; ++code) {
        EXPECT_EQ(EncodingSize(code), sizes[code]);
        // The callable gets a tag object whose nested type is the selected one, and EncodingOf
        // maps that type back to its code. Sizes alone would not do: codes 2 and 3 both take 4
        // bytes, so swapping them would pass the check above.
        EXPECT_EQ(DispatchEncoding(code, [](auto type) { return EncodingOf<typename decltype(type)::type>; }), code);
    }
    // Tries the values just outside both ends of the valid range 0 to 4, and one far beyond it.
    for (int code : {-1, 5, 100}) {
        try {
            EncodingSize(code);
            ADD_FAILURE() << code;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "SWITCH_SPECTRUMENCODING: Encoding not implemented");
        }
    }
}

} // namespace ZeroRunCodecTests
