// The portable archive's primitive encodings, its header and its format errors.

#include "TestBytes.h"

#include "spectrum/PortableArchive.h"

#include <boost/archive/archive_exception.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

// Each test file keeps its helpers and using-directives in a namespace of its own.
namespace PortableArchiveTests {

using Qyr::Imaging::PortableArchive::portable_iarchive;
using Qyr::Imaging::PortableArchive::portable_oarchive;
using Qyr::Imaging::PortableArchive::refuse_non_finite;
using SpectrumTestBytes::FromHex;
using SpectrumTestBytes::ToHex;

namespace {

// Pins the archive's byte format from both sides: values are written to a string and compared as
// hex, and hand-written hex is loaded and compared with values or error messages. Save and Load
// carry most of this traffic through in-memory binary streams, without a header unless a caller
// passes other flags, so the strings hold nothing but the encoded value. The header tests and the
// full-stream test construct archives directly with flags 0, because the header is written and
// checked in the constructor. Malformed content is expected as std::runtime_error, while a stream
// that ends early or refuses a write is expected as Boost's archive_exception.
constexpr unsigned kNoHeader = boost::archive::no_header;

template <class T>
std::string Save(const T& value, unsigned flags = kNoHeader)
{
    // The inner scope ends the archive's life before the string is taken, so nothing its
    // destructor might still do to the stream can be lost.
    std::ostringstream out(std::ios::binary);
    {
        portable_oarchive archive(out, flags);
        archive << value;
    }
    return out.str();
}

// The flags must match those used for writing: with 0 the constructor would take the first bytes
// of a bare value for a header. Bytes left over after the value go unnoticed here, so exact
// lengths are pinned by the hex comparisons instead.
template <class T>
T Load(const std::string& bytes, unsigned flags = kNoHeader)
{
    std::istringstream in(bytes, std::ios::binary);
    portable_iarchive archive(in, flags);
    T value{};
    archive >> value;
    return value;
}

std::uint64_t Bits(double value)
{
    // Comparing bits tells apart what == cannot: -0.0 equals 0.0, and a NaN does not equal itself.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(PortableArchive, HeaderIsMagicAndLibraryVersion17UnlessSuppressed)
{
    std::ostringstream with(std::ios::binary);
    { portable_oarchive archive(with, 0); }
    // The version is encoded like other integers, a size byte and then the value: 01 says one byte
    // follows, and 0x11 is 17.
    EXPECT_EQ(ToHex(with.str()), "7F 01 11");
    std::ostringstream without(std::ios::binary);
    { portable_oarchive archive(without, kNoHeader); }
    EXPECT_EQ(without.str(), "");

    std::istringstream in(with.str(), std::ios::binary);
    portable_iarchive reader(in, 0);
    EXPECT_EQ(reader.get_library_version(), boost::serialization::library_version_type(17));
}

TEST(PortableArchive, HeaderWithWrongMagicOrNewerVersionIsRefusedNamingIt)
{
    struct Row { const char* name; const char* bytes; const char* message; };
    // Version 300 is 0x012C, so it takes two bytes, low byte first: 02 2C 01. That row shows that
    // the version is read as a full integer and not as a single byte.
    const Row rows[] = {
        {"wrong magic", "16 01 11", "portable archive: wrong signature byte 0x16 (expected 0x7F)"},
        {"version 18", "7F 01 12", "portable archive: library version 18 is newer than 17"},
        {"version 300", "7F 02 2C 01", "portable archive: library version 300 is newer than 17"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::istringstream in(FromHex(row.bytes), std::ios::binary);
        try {
            // The constructor itself reads the header, so the line after it is reached only when a
            // bad header was let through.
            portable_iarchive archive(in, 0);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    // An older version is accepted and reported.
    std::istringstream older(FromHex("7F 01 05"), std::ios::binary);
    portable_iarchive archive(older, 0);
    EXPECT_EQ(archive.get_library_version(), boost::serialization::library_version_type(5));
}

TEST(PortableArchive, IntegersUseTheShortestSignedSizeByteFormAndRoundTrip)
{
    struct Row { const char* name; std::function<std::string()> save; std::function<bool(const std::string&)> loadsBack; const char* hex; };
    // The auto parameter fixes T for the row, so a value is loaded back into the very type it was
    // saved from. Wrapping both steps in std::function lets rows of different types share one
    // array, and capturing by value keeps the number alive after this lambda returns.
    auto row = [](const char* name, auto value, const char* hex) {
        using T = decltype(value);
        return Row{name, [value] { return Save(value); },
                   [value](const std::string& bytes) { return Load<T>(bytes) == value; }, hex};
    };
    // The size byte is signed and carries the sign of the value; the bytes after it are the low
    // two's complement bytes, lowest first, with the redundant top ones dropped. For -257
    // (0xFFFFFEFF) the bytes FF FE remain and the size is -2, giving FE FF FE. For 255 a single FF
    // is enough, because 01 already says it is positive. Zero has no value bytes, but -1 keeps
    // one.
    const Row rows[] = {
        row("int 0", std::int32_t(0), "00"),
        row("int 1", std::int32_t(1), "01 01"),
        row("int -1", std::int32_t(-1), "FF FF"),
        row("int 127", std::int32_t(127), "01 7F"),
        row("int -127", std::int32_t(-127), "FF 81"),
        row("int 128", std::int32_t(128), "01 80"),
        row("int -128", std::int32_t(-128), "FF 80"),
        row("int -129", std::int32_t(-129), "FF 7F"),
        row("int 255", std::int32_t(255), "01 FF"),
        row("int -255", std::int32_t(-255), "FF 01"),
        row("int 256", std::int32_t(256), "02 00 01"),
        row("int -256", std::int32_t(-256), "FF 00"),
        row("int -257", std::int32_t(-257), "FE FF FE"),
        row("int max", std::numeric_limits<std::int32_t>::max(), "04 FF FF FF 7F"),
        row("int min", std::numeric_limits<std::int32_t>::min(), "FC 00 00 00 80"),
        row("unsigned 32 max", std::numeric_limits<std::uint32_t>::max(), "04 FF FF FF FF"),
        row("unsigned 16 max", std::numeric_limits<std::uint16_t>::max(), "02 FF FF"),
        row("short min", std::numeric_limits<std::int16_t>::min(), "FE 00 80"),
        row("short max", std::numeric_limits<std::int16_t>::max(), "02 FF 7F"),
        row("unsigned 64 max", std::numeric_limits<std::uint64_t>::max(), "08 FF FF FF FF FF FF FF FF"),
        row("int64 min", std::numeric_limits<std::int64_t>::min(), "F8 00 00 00 00 00 00 00 80"),
        row("int64 max", std::numeric_limits<std::int64_t>::max(), "08 FF FF FF FF FF FF FF 7F"),
        row("int64 -1", std::int64_t(-1), "FF FF"),
        row("bool false", false, "00"),
        row("bool true", true, "01 54"),
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string bytes = r.save();
        // Both checks are needed: the round trip alone would still pass if writer and reader
        // changed their format together.
        EXPECT_EQ(ToHex(bytes), r.hex);
        EXPECT_TRUE(r.loadsBack(bytes));
    }
}

TEST(PortableArchive, DoublesAreTheirBitPatternAsAnUnsigned64BitInteger)
{
    // A quiet NaN with 0x1234 in its low bits, so that a payload surviving the trip would show.
    const double nanWithPayload = std::bit_cast<double>(std::uint64_t(0x7FF8000000001234ull));
    struct Row { const char* name; double value; const char* hex; std::uint64_t loadedBits; };
    // The pattern is treated as unsigned, so the size byte stays positive even for negative
    // doubles: -2.5 starts with 08, where the smallest int64 starts with F8. Shortening applies
    // here too: 0.0 is the single byte 00, and the smallest subnormal, whose pattern is 1, is 01
    // 01. The NaN row expects one fixed pattern, which is why the loaded bits are listed apart
    // from the value.
    const Row rows[] = {
        {"0.0", 0.0, "00", 0},
        {"-0.0", -0.0, "08 00 00 00 00 00 00 00 80", 0x8000000000000000ull},
        {"1.0", 1.0, "08 00 00 00 00 00 00 F0 3F", 0x3FF0000000000000ull},
        {"-2.5", -2.5, "08 00 00 00 00 00 00 04 C0", 0xC004000000000000ull},
        {"subnormal", std::numeric_limits<double>::denorm_min(), "01 01", 1},
        {"+infinity", std::numeric_limits<double>::infinity(), "08 00 00 00 00 00 00 F0 7F", 0x7FF0000000000000ull},
        {"-infinity", -std::numeric_limits<double>::infinity(), "08 00 00 00 00 00 00 F0 FF", 0xFFF0000000000000ull},
        {"NaN (its payload is not kept)", nanWithPayload, "08 FF FF FF FF FF FF FF 7F", 0x7FFFFFFFFFFFFFFFull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = Save(row.value);
        EXPECT_EQ(ToHex(bytes), row.hex);
        EXPECT_EQ(Bits(Load<double>(bytes)), row.loadedBits);
    }
}

TEST(PortableArchive, BooleanLoadingAcceptsBothWrittenFormsOnly)
{
    struct Row { const char* hex; bool value; };
    // The writer produces 00 and 01 54; the reader also takes 01 00 as false and 01 01 as true.
    const Row rows[] = {{"00", false}, {"01 00", false}, {"01 54", true}, {"01 01", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(Load<bool>(FromHex(row.hex)), row.value);
    }
}

TEST(PortableArchive, MalformedValuesRaiseTheFormatErrors)
{
    struct Row { const char* name; std::function<void()> run; const char* message; };
    // The size byte 80 is -128 and is refused before any value byte is read, since none follows.
    // The message depends on the target: an unsigned type objects to the sign, a signed one to the
    // size. The non-finite rows need refuse_non_finite; without it the doubles test loads these
    // same bytes successfully.
    const Row rows[] = {
        {"5 bytes into 32 bits", [] { Load<std::int32_t>(FromHex("05 01 02 03 04 05")); }, "size is too sizey"},
        {"9 bytes into 64 bits", [] { Load<std::uint64_t>(FromHex("09 01 02 03 04 05 06 07 08 09")); }, "size is too sizey"},
        {"size byte -128 into signed", [] { Load<std::int64_t>(FromHex("80")); }, "size is too sizey"},
        {"negative into unsigned", [] { Load<std::uint32_t>(FromHex("FF FF")); }, "size cannot be negative"},
        {"size byte -128 into unsigned", [] { Load<std::uint64_t>(FromHex("80")); }, "size cannot be negative"},
        {"boolean 02", [] { Load<bool>(FromHex("02 00")); }, "boolean load failed"},
        {"NaN load refused", [] { Load<double>(FromHex("08 FF FF FF FF FF FF FF 7F"), kNoHeader | refuse_non_finite); }, "nan error"},
        {"infinity load refused", [] { Load<double>(FromHex("08 00 00 00 00 00 00 F0 7F"), kNoHeader | refuse_non_finite); }, "nan error"},
        {"NaN save refused", [] { Save(std::nan(""), kNoHeader | refuse_non_finite); }, "no NaN support"},
        {"infinity save refused", [] { Save(-HUGE_VAL, kNoHeader | refuse_non_finite); }, "no NaN support"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.run();
            ADD_FAILURE() << "no error";
        } catch (const boost::archive::archive_exception& e) {
            ADD_FAILURE() << "archive error " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    // The payload byte is FF in both checks, and the size byte alone decides between -1 and 255.
    EXPECT_EQ(Load<std::int32_t>(FromHex("FF FF")), -1);
    EXPECT_EQ(Load<std::int32_t>(FromHex("01 FF")), 255);   // not sign-extended from its own top bit
}

TEST(PortableArchive, AStreamEndingInsideAValueRaisesTheInputStreamError)
{
    // The streams end at different points: before the size byte, after two of four promised bytes,
    // after two of eight, and right after the size byte. A format error would be a
    // std::runtime_error, which is not caught here and would fail the test.
    const char* cases[] = {"", "04 FF FF", "08 00 00", "01"};
    for (const char* hex : cases) {
        SCOPED_TRACE(hex);
        try {
            Load<std::int64_t>(FromHex(hex));
            ADD_FAILURE() << "no error";
        } catch (const boost::archive::archive_exception& e) {
            EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error);
        }
    }
    try {
        // A bool is loaded by its own rules, so its truncated form is checked separately: 01
        // promises a byte that never comes.
        Load<bool>(FromHex("01"));
        ADD_FAILURE() << "no error";
    } catch (const boost::archive::archive_exception& e) {
        EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error);
    }
}

TEST(PortableArchive, AWriteTheStreamRefusesRaisesTheOutputStreamError)
{
    // No put area is ever set, so the first character already goes to overflow, which reports
    // failure. That makes the stream refuse from byte one.
    struct FullBuffer : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
    } full;
    std::ostream out(&full);
    try {
        // Flags 0 matter: the header is what gets written, so the error has to come out of the
        // constructor.
        portable_oarchive archive(out, 0);
        ADD_FAILURE() << "no error";
    } catch (const boost::archive::archive_exception& e) {
        EXPECT_EQ(e.code, boost::archive::archive_exception::output_stream_error);
    }
}

} // namespace PortableArchiveTests
