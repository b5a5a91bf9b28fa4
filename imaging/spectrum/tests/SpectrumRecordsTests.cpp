// Spectrum records: defaults, copies and moves, their archived bytes and the loading of every
// older class version from the portable archive and from boost's native binary archive.

#include "TestBytes.h"

#include "spectrum/SpectrumSerialization.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

// Each test file keeps its helpers and using-directives in a namespace of its own.
namespace SpectrumRecordsTests {

using namespace Qyr::Imaging::Spectrum;
using Qyr::Imaging::Optional;
using Qyr::Imaging::PortableArchive::portable_iarchive;
using Qyr::Imaging::PortableArchive::portable_oarchive;
using SpectrumTestBytes::FromHex;
using SpectrumTestBytes::ToHex;
using Location = EdxSpectrumAcquisitionInfo::DetectorLocation;

namespace {

// Writes primitives in the portable encoding, for hand-built streams of older versions.
class PortableStream {
public:
    // The archive writes to m_out, so m_out must stay declared before it: members are constructed
    // in declaration order. no_header keeps the archive from writing its own opening bytes; a test
    // adds them with Header(), which has to be the first call of a chain.
    PortableStream() : m_archive(m_out, boost::archive::no_header) {}
    PortableStream& Header() { return Raw("7F 01 11"); }
    // Adds the bytes exactly as given, with no count or length in front, so a test can place
    // flags, preambles and stray bytes that the typed writers below would encode differently.
    PortableStream& Raw(const char* hex)
    {
        const std::string bytes = FromHex(hex);
        m_archive.save_binary(bytes.data(), bytes.size());
        return *this;
    }
    // A class preamble: tracking flag 00 and the class version.
    PortableStream& Preamble(unsigned version) { return Raw("00").U32(version); }
    // The typed writers fix the archived type by name, so a literal such as 2 cannot be archived
    // as another type by accident. Which one is called matters, as a double and an integer of the
    // same value have different bytes.
    PortableStream& D(double value) { m_archive.save(value); return *this; }
    PortableStream& I32(std::int32_t value) { m_archive.save(value); return *this; }
    PortableStream& I64(std::int64_t value) { m_archive.save(value); return *this; }
    PortableStream& U32(std::uint32_t value) { m_archive.save(value); return *this; }
    PortableStream& U64(std::uint64_t value) { m_archive.save(value); return *this; }
    // Returns a copy of the text, so it can end a chain that began on a temporary PortableStream.
    std::string Bytes() { m_out.flush(); return m_out.str(); }

private:
    std::ostringstream m_out{std::ios::binary};
    portable_oarchive m_archive;
};

// Writes primitives as boost's native binary archive stores them (raw little-endian values).
class NativeStream {
public:
    // Writes the opening of a native archive: the signature's length as 64 bits, its 22
    // characters, the library version, then the sizes of int, long, float and double and an int 1
    // that shows the byte order. From library version 6 the version takes a second byte. For
    // version 7 that makes 8 + 22 + 2 + 4 + 4 = 40 bytes.
    explicit NativeStream(unsigned libraryVersion) : m_version(libraryVersion)
    {
        Raw<std::uint64_t>(22);
        m_bytes += "serialization::archive";
        Raw<std::uint8_t>(static_cast<std::uint8_t>(libraryVersion));
        if (libraryVersion >= 6)
            Raw<std::uint8_t>(0);
        for (std::uint8_t size : {4, 8, 4, 8})
            Raw<std::uint8_t>(size);
        Raw<std::int32_t>(1);
    }
    // Appends the object's memory as it is, so the width in the stream is sizeof(T) and the byte
    // order is the host's; the streams are little-endian only on a little-endian machine. Where
    // the width matters, name T explicitly instead of letting a literal choose it.
    template <class T>
    NativeStream& Raw(T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_bytes.append(bytes, sizeof(T));
        return *this;
    }
    // Tracking flag and class version, one byte each in library versions 3 to 7.
    NativeStream& Preamble(unsigned version) { return Raw<std::uint8_t>(0).Raw<std::uint8_t>(static_cast<std::uint8_t>(version)); }
    NativeStream& D(double value) { return Raw(value); }
    NativeStream& I32(std::int32_t value) { return Raw(value); }
    NativeStream& I64(std::int64_t value) { return Raw(value); }
    NativeStream& Bool(bool value) { return Raw<std::uint8_t>(value ? 1 : 0); }
    // Collection sizes take 4 bytes before library version 6 and 8 bytes from then on. A count of
    // the wrong width would shift every value after it.
    NativeStream& Count(std::uint64_t count)
    {
        return m_version < 6 ? Raw<std::uint32_t>(static_cast<std::uint32_t>(count)) : Raw<std::uint64_t>(count);
    }
    unsigned Version() const { return m_version; }
    std::string Bytes() const { return m_bytes; }

private:
    unsigned m_version;
    std::string m_bytes;
};

// Archives one value as the root object. Unlike PortableStream it passes flags 0, so the archive
// writes its own three opening bytes, which tests skip with substr(3) when they look at the record
// alone. The inner scope ends the archive before the text is taken from the stream.
template <class T>
std::string SaveRoot(const T& value)
{
    std::ostringstream out(std::ios::binary);
    {
        portable_oarchive archive(out, 0);
        archive << value;
    }
    return out.str();
}

// Loads into the caller's object without resetting it first. The version tests depend on this:
// they pass prefilled targets to see which fields an older stream leaves alone. Archive errors
// pass through to the caller.
template <class T>
void LoadRoot(const std::string& bytes, T& value)
{
    std::istringstream in(bytes, std::ios::binary);
    portable_iarchive archive(in, 0);
    archive >> value;
}

// The 67 bytes spelled out in the archive test belong to exactly these values, so a change here
// needs a change there. Both optionals stay empty, and the axis end matches the rest: 1024
// channels of 10.0 give 10240.0.
SpectrumHeader ExampleHeader()
{
    SpectrumHeader header;
    header.size = {2, 1};
    header.bin_count = 1024;
    header.encoding = UInt16;
    header.info.dispersion = 10.0;
    header.info.stop_energy = 10240.0;
    header.info.acquisition.high_tension = 200000.0;
    header.dimensionality = 2;
    return header;
}

// An EDX record whose every archived and unarchived field differs from the defaults.
EdxSpectrumAcquisitionInfo PrefilledEdx()
{
    EdxSpectrumAcquisitionInfo edx;
    // The scalars run through different numbers, so a load that swaps two members or skips one
    // shows up in a comparison.
    edx.real_time = 11;
    edx.live_time = 12;
    edx.input_counts_uncorrected = 13;
    edx.input_counts = 14;
    edx.output_counts = 15;
    edx.shaping_time = 16;
    edx.pulse_pair_resolution_time = 17;
    edx.nsr = 18;
    edx.edspp_leco = 19;
    edx.edspp_lew = 20;
    edx.electronic_noise = 21;
    edx.fano_factor = 22;
    edx.extra_value_1 = 23;
    edx.extra_value_2 = 24;
    edx.detector_preset = EdxDetectorPreset::Amptek;
    // Two locations with no value in common let the tests tell which existing location supplied a
    // kept field: 0.3 can only come from the first, 1.3 only from the second.
    edx.detectors = {Location{0.1, 0.2, 0.3, 0.4, 0.5}, Location{1.1, 1.2, 1.3, 1.4, 1.5}};
    // The size and radius are not archived. Tests that compare a whole record after a round trip
    // clear both first.
    edx.detector_size = {2.0, 3.0};
    edx.detector_radius = 4.0;
    return edx;
}

} // namespace

TEST(SpectrumRecords, DefaultsCopiesAndMoves)
{
    const EdxSpectrumAcquisitionInfo edx;
    EXPECT_EQ(edx.electronic_noise, 28.6);
    EXPECT_EQ(edx.fano_factor, 0.112);
    EXPECT_EQ(edx.extra_value_2, 0.8);
    ASSERT_EQ(edx.detectors.size(), 1u);
    EXPECT_EQ(edx.detectors[0], Location{});
    // Starts from a record with nothing left at its default, so a field that the reset forgets
    // makes the comparison fail.
    EdxSpectrumAcquisitionInfo changed = PrefilledEdx();
    EXPECT_EQ(InitDefaultEdsAcquisitionInfo(changed), edx);

    const SpectrumHeader header;
    EXPECT_EQ(header.dimensionality, -1);
    EXPECT_FALSE(header.info.acquisition.edx.initialized);
    EXPECT_EQ(header.info.acquisition.edx.value, edx);   // the value exists, with the defaults
    try {
        (void)*header.info.acquisition.eels;
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Dereferenced empty optional value");
    }

    // Engages both optionals, one by assigning a whole value and one through Engage(), so that
    // copy and move have contents to carry.
    spectrum_info info;
    info.acquisition.edx = Optional<EdxSpectrumAcquisitionInfo>(PrefilledEdx());
    info.acquisition.eels.Engage().collection_angle = 0.01;
    const spectrum_info copy = info;
    EXPECT_EQ(copy, info);
    const spectrum_info moved = std::move(info);
    EXPECT_EQ(moved, copy);
    // Reading info after the move is deliberate. Moving from an Optional must leave it disengaged
    // and its detector list empty, not merely in some valid state.
    EXPECT_FALSE(info.acquisition.edx.initialized);
    EXPECT_FALSE(info.acquisition.eels.initialized);
    EXPECT_TRUE(info.acquisition.edx.value.detectors.empty());
}

TEST(SpectrumRecords, TheExampleHeaderArchivesToItsSixtySevenBytesAndReadsBackEqual)
{
    // Bars separate the fields. An integer is a byte count followed by its significant bytes, low
    // byte first, so 1024 is 02 00 04 and zero is a lone 00. A double goes the same way through
    // its bit pattern: 10.0 takes nine bytes, 0.0 one. Groups such as 00 01 04 are preambles, here
    // class version 4 of the acquisition record, and 00 01 01 00 is an empty optional: its
    // preamble, then a false flag.
    const std::string expected = FromHex(
        "7F 01 11 | 00 01 01 | 02 00 04 | 01 01 | 00 01 01 | 00 | 08 00 00 00 00 00 00 24 40 | "
        "08 00 00 00 00 00 00 C4 40 | 00 01 04 | 08 00 00 00 00 00 6A 08 41 | 00 | 00 | 00 | 00 01 01 00 | "
        "00 01 01 00 | 00 | 00 | 00 | 00 00 | 01 02 | 01 01 | 01 02");
    ASSERT_EQ(expected.size(), 67u);
    std::ostringstream out(std::ios::binary);
    EXPECT_EQ(WriteSpectrumHeader(out, ExampleHeader()), 67u);
    EXPECT_EQ(ToHex(out.str()), ToHex(expected));
    // The overload without a stream must report the same size as the one that writes.
    EXPECT_EQ(WriteSpectrumHeader(ExampleHeader()), 67u);

    std::istringstream in(out.str(), std::ios::binary);
    SpectrumHeader loaded;
    loaded.dimensionality = 0;
    ReadSpectrumHeader(in, loaded);
    EXPECT_EQ(loaded, ExampleHeader());
}

TEST(SpectrumRecords, EveryShortenedHeaderStreamRaisesTheInputStreamError)
{
    SpectrumHeader header = ExampleHeader();
    // With both optionals engaged, the cuts below also fall inside the EDX and EELS records and
    // their preambles.
    header.info.acquisition.edx.Engage();
    header.info.acquisition.eels.Engage();
    std::ostringstream out(std::ios::binary);
    WriteSpectrumHeader(out, header);
    const std::string bytes = out.str();
    // Starts at 3, just after the archive's opening bytes, and stops one byte short of the full
    // stream, so each prefix opens properly but lacks part of the header.
    for (std::size_t length = 3; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        std::istringstream in(bytes.substr(0, length), std::ios::binary);
        SpectrumHeader loaded;
        try {
            ReadSpectrumHeader(in, loaded);
            ADD_FAILURE() << "accepted";
        } catch (const boost::archive::archive_exception& e) {
            EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error);
        }
    }
}

TEST(SpectrumRecords, FullRecordsRoundTripAndUnarchivedFieldsKeepTheTargetsValues)
{
    SpectrumHeader header = ExampleHeader();
    header.dimensionality = -1;
    auto& acquisition = header.info.acquisition;
    acquisition.emission_current = 1e-9;
    acquisition.thickness = 5e-8;
    acquisition.density = 2.7;
    acquisition.alpha_tilt = -0.25;
    acquisition.beta_tilt = 0.5;
    acquisition.sample_holder = SampleHolder::Peakor;
    acquisition.edx = Optional<EdxSpectrumAcquisitionInfo>(PrefilledEdx());
    acquisition.eels = Optional<EelsSpectrumAcquisitionInfo>(EelsSpectrumAcquisitionInfo{Parallel, 0.01, 2.0, 0.003});
    std::ostringstream out(std::ios::binary);
    WriteSpectrumHeader(out, header);
    // -1 archives as FF FF at the very end.
    EXPECT_EQ(ToHex(out.str().substr(out.str().size() - 2)), "FF FF");

    SpectrumHeader loaded;
    // Set before loading, because the stage position is not in the stream: the load has to leave
    // 7.0 in place rather than reset it.
    loaded.info.acquisition.stage_x = 7.0;
    std::istringstream in(out.str(), std::ios::binary);
    ReadSpectrumHeader(in, loaded);
    EXPECT_EQ(loaded.info.acquisition.stage_x, 7.0);   // never archived
    EXPECT_EQ(loaded.info.acquisition.edx.value.detector_size, (Qyr::Imaging::size_2d<double>{}));
    // Levels the fields that the archive does not hold, on both sides, so that the final
    // comparison covers all the archived ones. The header is changed only now, after its bytes
    // were written.
    loaded.info.acquisition.stage_x = 0;
    header.info.acquisition.edx.value.detector_size = {};
    header.info.acquisition.edx.value.detector_radius = 0;
    EXPECT_EQ(loaded, header);
}

TEST(SpectrumRecords, OnlyTheFirstObjectOfAClassCarriesAPreamble)
{
    // A default EDX record archives one zero location: count 01 01, item version 01 01.
    EdxSpectrumAcquisitionInfo single;
    const std::string oneLocation = SaveRoot(single);
    // The 13 bytes after the archive's opening are the EDX preamble (3), the vector preamble (2),
    // the count (2), the item version (2), the location preamble (3) and the first location value,
    // a zero (1).
    EXPECT_EQ(ToHex(oneLocation.substr(3, 13)), "00 01 07 00 00 01 01 01 01 00 01 01 00");

    const std::vector<Location> two = {Location{}, Location{}};
    // After the single location preamble come ten 00 bytes: two locations of five zero doubles,
    // one byte each. A second preamble would add three bytes between them.
    EXPECT_EQ(ToHex(SaveRoot(two)), "7F 01 11 00 00 01 02 01 01 00 01 01 00 00 00 00 00 00 00 00 00 00");

    std::ostringstream out(std::ios::binary);
    {
        portable_oarchive archive(out, 0);
        // Saving the same object twice is enough, since its class is untracked (flag 00): the
        // second save writes the contents again, not a reference to the first.
        archive << single << single;
    }
    // The second record is the first one's bytes without the EDX, vector and location preambles.
    const std::string first = oneLocation.substr(3);
    // Each erase works on the string already shortened by the one before. Once the EDX and vector
    // preambles are gone, count and item version fill positions 0 to 3, which puts the location
    // preamble at 4.
    std::string second = first;
    second.erase(0, 3);            // EDX preamble 00 01 07
    second.erase(0, 2);            // vector preamble 00 00
    second.erase(4, 3);            // location preamble 00 01 01 after count and item version
    EXPECT_EQ(ToHex(out.str()), ToHex("\x7F\x01\x11" + first + second));
}

TEST(SpectrumRecords, OlderEdxVersionsLoadIntoFreshAndPrefilledRecords)
{
    // EDX parts inside an engaged optional, as they follow an acquisition record's tilts.
    const std::string version3 = PortableStream().Header().Preamble(1).Raw("01 54").Preamble(3)
        .D(0.5).D(30.0).D(0.25).D(1.0).D(2.0).I64(100).D(3.0).I64(90).D(4.0).D(5.0)
        .D(0.12).I32(2).Bytes();
    // Version 5 starts with a list of azimuths (count 3, item version 0), while the 0.4 after the
    // noise value is one angle shared by all three locations. Version 3 has a single azimuth, 0.5,
    // in the list's place and ends before the last two doubles.
    const std::string version5 = PortableStream().Header().Preamble(1).Raw("01 54").Preamble(5)
        .U64(3).U32(0).D(0.1).D(0.2).D(0.3).D(30.0).D(0.4).D(1.0).D(2.0).I64(100).D(3.0).I64(90).D(4.0).D(5.0)
        .D(0.12).I32(2).D(6.0).D(7.0).Bytes();

    // Holds pointers to the streams above, which outlive the table. A check must return void,
    // because a failing ASSERT inside it returns from the check alone; the loop then goes on.
    struct Row {
        const char* name;
        const std::string* bytes;
        bool prefilled;
        std::function<void(const EdxSpectrumAcquisitionInfo&)> check;
    };
    const Row rows[] = {
        {"version 3, fresh", &version3, false, [](const EdxSpectrumAcquisitionInfo& edx) {
             ASSERT_EQ(edx.detectors.size(), 1u);
             EXPECT_EQ(edx.detectors[0], (Location{0.25, 0.5, 0, 0, 0}));
             EXPECT_EQ(edx.detector_preset, EdxDetectorPreset::BerylliumWindow);
             EXPECT_EQ(edx.edspp_lew, 0);
             EXPECT_EQ(edx.nsr, 0);
         }},
        {"version 3, prefilled", &version3, true, [](const EdxSpectrumAcquisitionInfo& edx) {
             // One location: the stored geometry, the first existing location's other fields.
             ASSERT_EQ(edx.detectors.size(), 1u);
             // 0.25 and 0.5 come from the stream and the rest from the first prefilled location.
             // The second prefilled location is dropped, because this version describes one
             // detector.
             EXPECT_EQ(edx.detectors[0], (Location{0.25, 0.5, 0.3, 0.4, 0.5}));
             EXPECT_EQ(edx.edspp_lew, 20);
             EXPECT_EQ(edx.shaping_time, 16);
         }},
        {"version 5, fresh", &version5, false, [](const EdxSpectrumAcquisitionInfo& edx) {
             ASSERT_EQ(edx.detectors.size(), 3u);
             EXPECT_EQ(edx.detectors[0], (Location{0.4, 0.1, 0, 0, 0}));
             EXPECT_EQ(edx.detectors[2], (Location{0.4, 0.3, 0, 0, 0}));
             EXPECT_EQ(edx.edspp_lew, 6.0);
             EXPECT_EQ(edx.edspp_leco, 7.0);
             EXPECT_EQ(edx.nsr, 0);
         }},
        {"version 5, prefilled", &version5, true, [](const EdxSpectrumAcquisitionInfo& edx) {
             ASSERT_EQ(edx.detectors.size(), 3u);
             // Existing locations are matched by index: the second keeps its own 1.3, 1.4 and 1.5,
             // while the third has no predecessor and gets zeros.
             EXPECT_EQ(edx.detectors[1], (Location{0.4, 0.2, 1.3, 1.4, 1.5}));
             EXPECT_EQ(edx.detectors[2], (Location{0.4, 0.3, 0, 0, 0}));
             EXPECT_EQ(edx.nsr, 18);
             EXPECT_EQ(edx.shaping_time, 16);
             EXPECT_EQ(edx.input_counts_uncorrected, 13);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new optional for each row, so that nothing loaded by one row can pass for a kept value
        // in the next.
        Optional<EdxSpectrumAcquisitionInfo> edx;
        if (row.prefilled)
            edx = Optional<EdxSpectrumAcquisitionInfo>(PrefilledEdx());
        LoadRoot(*row.bytes, edx);
        ASSERT_TRUE(edx.initialized);
        EXPECT_EQ(edx.value.electronic_noise, 30.0);
        EXPECT_EQ(edx.value.extra_value_1, 1.0);
        EXPECT_EQ(edx.value.extra_value_2, 2.0);
        EXPECT_EQ(edx.value.input_counts, 100);
        EXPECT_EQ(edx.value.live_time, 3.0);
        EXPECT_EQ(edx.value.output_counts, 90);
        EXPECT_EQ(edx.value.pulse_pair_resolution_time, 4.0);
        EXPECT_EQ(edx.value.real_time, 5.0);
        EXPECT_EQ(edx.value.fano_factor, 0.12);
        row.check(edx.value);
    }

    // Version 7, the current one, round-trips whole.
    Optional<EdxSpectrumAcquisitionInfo> current(PrefilledEdx());
    current.value.detector_size = {};
    current.value.detector_radius = 0;
    Optional<EdxSpectrumAcquisitionInfo> loaded;
    LoadRoot(SaveRoot(current), loaded);
    EXPECT_EQ(loaded, current);
}

TEST(SpectrumRecords, VersionGatesOfAcquisitionEelsLocationsAndOptionals)
{
    // Acquisition version 1 holds no density, holder or current: the size that follows it in
    // the header is read correctly.
    const std::string acquisition1 = PortableStream().Header().Preamble(1).I32(64).I32(3)
        .Preamble(1).D(5.0).D(10.0).D(650.0).Preamble(1).D(300000.0).D(0.1).D(0.2).D(1e-7)
        .Preamble(1).Raw("00").Preamble(1).Raw("00").Preamble(0).I32(4).I32(5).I32(2).Bytes();
    SpectrumHeader header;
    // Density is absent from acquisition version 1, so this 9.0 has to survive the load. The size
    // and dimensionality checked afterwards show that no byte too many or too few was read.
    header.info.acquisition.density = 9.0;
    LoadRoot(acquisition1, header);
    EXPECT_EQ(header.bin_count, 64);
    EXPECT_EQ(header.encoding, Float32);
    EXPECT_EQ(header.info.offset, 5.0);
    EXPECT_EQ(header.info.acquisition.high_tension, 300000.0);
    EXPECT_EQ(header.info.acquisition.thickness, 1e-7);
    EXPECT_EQ(header.info.acquisition.density, 9.0);
    EXPECT_EQ(header.size, (Qyr::Imaging::size_2d<int>{4, 5}));
    EXPECT_EQ(header.dimensionality, 2);

    // EELS version 1 has no extra angle; version 2 has.
    struct EelsRow { unsigned version; double extraAngle; };
    // The target below holds 0.9 as its extra angle. Version 1 must leave it there; version 2 must
    // replace it with the stored 0.004.
    for (const EelsRow& row : {EelsRow{1, 0.9}, EelsRow{2, 0.004}}) {
        SCOPED_TRACE(row.version);
        PortableStream stream;
        stream.Header().Preamble(1).Raw("01 54").Preamble(row.version).D(2.0).D(0.02).I32(Serial);
        if (row.version > 1)
            stream.D(0.004);
        Optional<EelsSpectrumAcquisitionInfo> eels(EelsSpectrumAcquisitionInfo{Parallel, 1, 1, 0.9});
        LoadRoot(stream.Bytes(), eels);
        EXPECT_EQ(eels.value, (EelsSpectrumAcquisitionInfo{Serial, 0.02, 2.0, row.extraAngle}));
    }

    // Locations of class version 0 read no bytes and keep their values.
    const std::string locations0 = PortableStream().Header().Preamble(0).U64(2).U32(0).Preamble(0).Raw("AA").Bytes();
    std::vector<Location> locations = {Location{1, 2, 3, 4, 5}};
    // Opens the archive by hand instead of through LoadRoot, since the test needs the stream
    // afterwards to see where reading stopped. The AA byte behind the location preamble is the
    // marker.
    std::istringstream in(locations0, std::ios::binary);
    portable_iarchive archive(in, 0);
    archive >> locations;
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0], (Location{1, 2, 3, 4, 5}));
    EXPECT_EQ(locations[1], Location{});
    EXPECT_EQ(in.get(), 0xAA);   // nothing of the locations was read

    // A false flag resets an engaged optional, whose detector list is given up.
    Optional<EdxSpectrumAcquisitionInfo> engaged(PrefilledEdx());
    LoadRoot(PortableStream().Header().Preamble(1).Raw("00").Bytes(), engaged);
    EXPECT_FALSE(engaged.initialized);
    EXPECT_TRUE(engaged.value.detectors.empty());

    // Optional version 0 carries an item version before its value (library version above 3).
    Optional<EelsSpectrumAcquisitionInfo> old;
    LoadRoot(PortableStream().Header().Preamble(0).Raw("01 54").U32(0).Preamble(2).D(1.0).D(2.0).I32(2).D(3.0).Bytes(), old);
    // The stream stores 1.0 before 2.0, but the record lists the collection angle ahead of the
    // integration time, hence the changed order here.
    EXPECT_EQ(old.value, (EelsSpectrumAcquisitionInfo{Parallel, 2.0, 1.0, 3.0}));
}

TEST(SpectrumRecords, NativeBinaryStreamsOfLibraryVersions5And7Load)
{
    // The two versions lie on either side of the format change at 6. Version 5 has 32-bit counts
    // and an item version after the count; version 7 has 64-bit counts and no item version for
    // this list of doubles.
    for (unsigned libraryVersion : {5u, 7u}) {
        SCOPED_TRACE(libraryVersion);
        NativeStream s(libraryVersion);
        s.Preamble(1).I32(2048).I32(UInt32);
        s.Preamble(1).D(-10.0).D(5.0).D(10230.0);
        s.Preamble(4).D(120000.0).D(0.1).D(-0.1).D(3e-8);
        s.Preamble(1).Bool(true).Preamble(5);
        s.Count(2);
        if (libraryVersion == 4 || libraryVersion == 5)
            s.Raw<std::uint32_t>(0);   // item version of the azimuth list
        // The list is 0.7, 0.8, then come the noise 29.0 and the shared angle 0.35, so the second
        // location must load as {0.35, 0.8}.
        s.D(0.7).D(0.8).D(29.0).D(0.35).D(1.0).D(2.0).I64(500).D(9.0).I64(450).D(1e-6).D(10.0);
        s.D(0.11).I32(1).D(3.0).D(4.0);
        s.Preamble(1).Bool(false);
        s.D(8.9).I32(SampleHolder::DoubleTilt).D(2e-10);
        s.Preamble(0).I32(16).I32(8).I32(2);

        std::istringstream in(s.Bytes(), std::ios::binary);
        SpectrumHeader header;
        ReadSpectrumHeaderNative(in, header);
        EXPECT_EQ(header.bin_count, 2048);
        EXPECT_EQ(header.encoding, UInt32);
        EXPECT_EQ(header.info.offset, -10.0);
        EXPECT_EQ(header.info.dispersion, 5.0);
        const auto& acquisition = header.info.acquisition;
        EXPECT_EQ(acquisition.beta_tilt, -0.1);
        ASSERT_TRUE(acquisition.edx.initialized);
        ASSERT_EQ(acquisition.edx.value.detectors.size(), 2u);
        EXPECT_EQ(acquisition.edx.value.detectors[1], (Location{0.35, 0.8, 0, 0, 0}));
        EXPECT_EQ(acquisition.edx.value.electronic_noise, 29.0);
        EXPECT_EQ(acquisition.edx.value.real_time, 10.0);
        EXPECT_EQ(acquisition.edx.value.detector_preset, EdxDetectorPreset::UltraThinWindow);
        EXPECT_EQ(acquisition.edx.value.edspp_leco, 4.0);
        EXPECT_FALSE(acquisition.eels.initialized);
        EXPECT_EQ(acquisition.density, 8.9);
        EXPECT_EQ(acquisition.sample_holder, SampleHolder::DoubleTilt);
        EXPECT_EQ(acquisition.emission_current, 2e-10);
        EXPECT_EQ(header.size, (Qyr::Imaging::size_2d<int>{16, 8}));
        EXPECT_EQ(header.dimensionality, 2);
    }
}

TEST(SpectrumRecords, StoredCountsLargerThanTheStreamAreRefusedBeforeAllocation)
{
    struct Row { const char* name; std::function<void()> load; };
    // Each load has to end in input_stream_error. Only archive_exception is caught below, so an
    // allocation failure caused by a huge count would escape the handler and fail the test.
    const Row rows[] = {
        {"portable azimuth list of 2^40", [] {
             Optional<EdxSpectrumAcquisitionInfo> edx;
             LoadRoot(PortableStream().Header().Preamble(1).Raw("01 54").Preamble(5).U64(1ull << 40).U32(0).D(1.0).Bytes(), edx);
         }},
        {"portable azimuth list longer than the stream", [] {
             Optional<EdxSpectrumAcquisitionInfo> edx;
             // Claims 100 azimuths but supplies two, of nine bytes each. This count is small
             // enough to allocate, so the row checks the comparison with the stream's length and
             // not just a guard against huge numbers.
             LoadRoot(PortableStream().Header().Preamble(1).Raw("01 54").Preamble(5).U64(100).U32(0).D(1.0).D(2.0).Bytes(), edx);
         }},
        {"portable location list of 2^40", [] {
             std::vector<Location> locations;
             LoadRoot(PortableStream().Header().Preamble(0).U64(1ull << 40).U32(1).Bytes(), locations);
         }},
        {"native azimuth list longer than the stream", [] {
             NativeStream s(7);
             s.Preamble(1).I32(1).I32(0).Preamble(1).D(0).D(0).D(0).Preamble(4).D(0).D(0).D(0).D(0);
             // A million doubles would need 8,000,000 bytes; the stream holds eight after the
             // count.
             s.Preamble(1).Bool(true).Preamble(4).Count(1000000).D(1.0);
             std::istringstream in(s.Bytes(), std::ios::binary);
             SpectrumHeader header;
             ReadSpectrumHeaderNative(in, header);
         }},
        {"native stream cut inside the header", [] {
             // Twenty of the 40 opening bytes remain: the 8-byte length and 12 of the signature's
             // 22 characters.
             std::istringstream in(NativeStream(7).Bytes().substr(0, 20), std::ios::binary);
             SpectrumHeader header;
             ReadSpectrumHeaderNative(in, header);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.load();
            ADD_FAILURE() << "accepted";
        } catch (const boost::archive::archive_exception& e) {
            EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error);
        }
    }
    // A native optional flag other than 0 or 1 is refused.
    {
        NativeStream s(7);
        s.Preamble(1).I32(1).I32(0).Preamble(1).D(0).D(0).D(0).Preamble(4).D(0).D(0).D(0).D(0);
        // Writes the flag through Raw because Bool can produce only 0 or 1. The expected error is
        // a runtime_error, which archive_exception does not derive from, so a mere end-of-stream
        // error would not satisfy this check.
        s.Preamble(1).Raw<std::uint8_t>(2);
        std::istringstream in(s.Bytes(), std::ios::binary);
        SpectrumHeader header;
        try {
            ReadSpectrumHeaderNative(in, header);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "boolean load failed");
        }
    }
    // A native stream with another signature is refused by name.
    std::string wrong = NativeStream(7).Bytes();
    // Index 8 is the first letter of the signature, right behind its 8-byte length. The length
    // stays correct, so the text alone causes the refusal.
    wrong[8] = 'X';
    std::istringstream in(wrong, std::ios::binary);
    SpectrumHeader header;
    try {
        ReadSpectrumHeaderNative(in, header);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "native binary archive: invalid signature");
    }
}

} // namespace SpectrumRecordsTests
