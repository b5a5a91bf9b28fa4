// The owning spectrum value: copies own their bytes, moves hand them over, the info travels along.
#include "SharedSpectrum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace SharedSpectrumTests {

using Qyr::Imaging::Spectrum::spectrum_info;
using Qyr::Imaging::Spectrum::spectrum_ref;
using Qyr::Oskel::DataProcessing::SharedSpectrum;

// Sets the dispersion and leaves the other calibration fields at their defaults, so one number is
// enough to show that the info travelled with the bytes.
spectrum_info Calibrated(double dispersion)
{
    spectrum_info info;
    info.dispersion = dispersion;
    return info;
}

TEST(SharedSpectrum, CopiesTheSamplesOfEveryEncoding)
{
    struct Row {
        const char* name;
        int encoding;
        std::size_t elementSize;
    };
    const Row rows[] = {{"uint8", 0, 1}, {"uint16", 1, 2}, {"uint32", 2, 4}, {"float", 3, 4}, {"double", 4, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> samples(3 * row.elementSize);
        // The longest row has 24 bytes and ends in 23 * 7 + 1 = 162, so the pattern never wraps
        // within a byte. No two bytes of a row are equal and none is zero, which makes a swapped,
        // missing or cleared byte show up.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::uint8_t(i * 7 + 1);
        const spectrum_ref source{samples.data(), row.encoding, 3, Calibrated(2.5)};
        const SharedSpectrum spectrum(source);
        samples.assign(samples.size(), 0);   // the copy is independent of the source
        const spectrum_ref& view = spectrum.GetSpectrumRef();
        EXPECT_EQ(view.encoding, row.encoding);
        EXPECT_EQ(view.bin_count, 3);
        EXPECT_EQ(view.info.dispersion, 2.5);
        ASSERT_EQ(spectrum.GetStorage().size(), 3 * row.elementSize);
        // The view has to point into the object's own storage; if it kept the source address, the
        // zeroed samples would be seen through it.
        EXPECT_EQ(view.data, spectrum.GetStorage().data());
        for (std::size_t i = 0; i < spectrum.GetStorage().size(); ++i)
            EXPECT_EQ(spectrum.GetStorage()[i], std::uint8_t(i * 7 + 1));
    }
}

TEST(SharedSpectrum, RefusesUnknownEncodings)
{
    // The pointer is valid and the count is 1, so the encoding is the only reason for the refusal.
    // 5 is the first value after the five encodings of the table above.
    std::uint8_t sample = 0;
    try {
        SharedSpectrum spectrum(spectrum_ref{&sample, 5, 1, spectrum_info{}});
        FAIL() << "encoding 5 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
}

TEST(SharedSpectrum, EmptyReferenceOwnsNoBytesAndKeepsTheInfo)
{
    // A null pointer is accepted together with a count of 0. The encoding and the calibration must
    // still be kept, although no bytes are stored.
    const SharedSpectrum spectrum(spectrum_ref{nullptr, 3, 0, Calibrated(7.0)});
    EXPECT_TRUE(spectrum.GetStorage().empty());
    EXPECT_EQ(spectrum.GetSpectrumRef().bin_count, 0);
    EXPECT_EQ(spectrum.GetSpectrumRef().encoding, 3);
    EXPECT_EQ(spectrum.GetSpectrumRef().info.dispersion, 7.0);

    const SharedSpectrum empty;
    EXPECT_EQ(empty.GetSpectrumRef().encoding, 0);
    EXPECT_EQ(empty.GetSpectrumRef().bin_count, 0);
    EXPECT_EQ(empty.GetSpectrumRef().data, nullptr);
}

TEST(SharedSpectrum, CopiesPointAtTheirOwnBytesAndMovesHandThemOver)
{
    std::vector<float> samples{1.f, 2.f, 3.f, 4.f};
    SharedSpectrum original(spectrum_ref{samples.data(), 3, 4, Calibrated(3.0)});

    SharedSpectrum copy(original);
    EXPECT_NE(copy.GetSpectrumRef().data, original.GetSpectrumRef().data);
    EXPECT_EQ(copy.GetSpectrumRef().get_spectrum_data<float>()[3], 4.f);

    SharedSpectrum assigned;
    assigned = original;
    EXPECT_EQ(assigned.GetSpectrumRef().data, assigned.GetStorage().data());
    EXPECT_EQ(assigned.GetSpectrumRef().info.dispersion, 3.0);
    EXPECT_EQ(assigned.GetSpectrumRef().get_spectrum_data<float>()[1], 2.f);

    // The address is taken before the move, because afterwards the original reports null. Finding
    // the same address in the new object proves that the buffer was handed over and not copied.
    const void* bytes = original.GetSpectrumRef().data;
    SharedSpectrum moved(std::move(original));
    EXPECT_EQ(moved.GetSpectrumRef().data, bytes);
    EXPECT_EQ(original.GetSpectrumRef().bin_count, 0);
    EXPECT_EQ(original.GetSpectrumRef().data, nullptr);

    // The target already owns two floats, so the move assignment has to replace both its bytes and
    // its count: 2 becomes 4.
    SharedSpectrum target(spectrum_ref{samples.data(), 3, 2, spectrum_info{}});
    target = std::move(moved);
    EXPECT_EQ(target.GetSpectrumRef().data, bytes);
    EXPECT_EQ(target.GetSpectrumRef().bin_count, 4);
    EXPECT_EQ(moved.GetSpectrumRef().bin_count, 0);
}

} // namespace SharedSpectrumTests
