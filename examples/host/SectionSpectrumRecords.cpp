// A spectrum header archived through the portable archive, its bytes, and the header read
// back; then a synthetic sparse spectrum image compressed pixel by pixel with the zero-run code
// on a thread pool and decoded again.
#include "DemoSection.h"

#include "spectrum/SpectrumImageView.h"
#include "spectrum/SpectrumRecords.h"
#include "spectrum/ZeroRunCodec.h"
#include "thread/ThreadPool.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Spectrum = Qyr::Imaging::Spectrum;

// Formats up to count bytes, beginning at from, as two-digit hex cells with one space between
// them. A range that runs past the end is cut short, so the last row of a dump may have fewer
// cells.
std::string SpectrumSectionHex(const std::string& bytes, std::size_t from, std::size_t count)
{
    std::string text;
    char cell[4];
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
        // Without the cast, a byte such as 0xFF would be sign-extended where char is signed and
        // would print as FFFFFFFF, too long for cell.
        std::snprintf(cell, sizeof cell, "%02X", static_cast<unsigned char>(bytes[i]));
        text += (text.empty() ? "" : " ") + std::string(cell);
    }
    return text;
}

int SpectrumRecordsRun(const QyrHost::Options&)
{
    QyrHost::Heading("Spectrum header in the portable archive");
    Spectrum::SpectrumHeader header;
    header.size = {2, 1};
    header.bin_count = 1024;
    header.encoding = Spectrum::UInt16;
    header.info.dispersion = 10.0;
    header.info.stop_energy = 10240.0;
    header.info.acquisition.high_tension = 200000.0;
    header.dimensionality = 2;
    std::ostringstream out(std::ios::binary);
    // The returned count is later compared with the stream's size, so the stream must be empty
    // before this call.
    const std::size_t written = Spectrum::WriteSpectrumHeader(out, header);
    const std::string bytes = out.str();
    QyrHost::Line(std::to_string(written) + " bytes:");
    for (std::size_t at = 0; at < bytes.size(); at += 16)
        QyrHost::Line("  " + SpectrumSectionHex(bytes, at, 16));
    std::istringstream in(bytes, std::ios::binary);
    Spectrum::SpectrumHeader loaded;
    Spectrum::ReadSpectrumHeader(in, loaded);
    QyrHost::Line(std::string("Read back: ") + (loaded == header ? "equal to the header written" : "DIFFERENT"));
    QyrHost::Checks check;
    check.That("the header read back equals the header written", loaded == header);
    check.Equal("bytes written are the bytes in the stream", bytes.size(), written);

    QyrHost::Heading("Zero-run code of a sparse spectrum image");
    const int width = 64, height = 64, bins = 2048;
    // The size_t cast comes first so that the whole product is computed in that type: 64 * 64 *
    // 2048 = 8,388,608 samples, or 16,777,216 bytes.
    std::vector<std::uint16_t> cube(std::size_t(width) * height * bins);
    std::mt19937 random(15);
    std::bernoulli_distribution hit(0.03);
    // A hit draws from 1 to 30, never 0, so the share of non-zero samples is the hit rate itself.
    // The fixed seed makes runs repeatable.
    for (auto& v : cube)
        v = hit(random) ? static_cast<std::uint16_t>(1 + random() % 30) : 0;
    // Strides are in bytes, 2 per sample: 4096 from pixel to pixel and 262,144 from row to row.
    // Spectra therefore lie back to back, and pixel p starts at sample p * bins.
    const Spectrum::layout_2d layout{width, height, bins * 2, std::int64_t(width) * bins * 2};
    Spectrum::ContiguousSpectrumImageView view(Spectrum::dynamic_spectrum_image_ref(cube.data(), Spectrum::UInt16, bins, layout, {}));

    Qyr::Imaging::Thread::MultiThreadedPool pool(4);
    // Sized before the parallel loop, so each task fills only its own element and needs no lock.
    std::vector<std::vector<unsigned char>> codes(std::size_t(width) * height);
    pool.parallel({0, width * height}, [&](int pixel, int) {
        // For example, pixel 130 is column 2 of row 2.
        const int x = pixel % width, y = pixel / width;
        const auto data = view.GetSlice({x, y, x + 1, y + 1}, {0, bins}, nullptr).get_spectrum_image_data<std::uint16_t>();
        auto& code = codes[std::size_t(pixel)];
        // The compressor gets a bare pointer and no capacity, so the buffer starts at twice the
        // raw spectrum, 8192 bytes, and is then cut to the length returned.
        code.resize(2 * bins * sizeof(std::uint16_t));
        code.resize(Spectrum::ZreCompress(data.pixel(0, 0), 1, bins, code.data()));
    });
    std::size_t compressed = 0;
    for (const auto& code : codes)
        compressed += code.size();
    std::vector<std::uint16_t> decoded(cube.size());
    // Each pixel decodes into its own 2048 samples, so the tasks write to ranges that do not
    // overlap. The stored vector's size tells the decoder where the code ends.
    pool.parallel({0, width * height}, [&](int pixel, int) {
        const auto& code = codes[std::size_t(pixel)];
        Spectrum::ZreDecompress(code.data(), &decoded[std::size_t(pixel) * bins], bins, code.size());
    });
    const std::size_t raw = cube.size() * sizeof(std::uint16_t);
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "%.1f", double(raw) / double(compressed));
    QyrHost::Line(std::to_string(width) + " x " + std::to_string(height) + " pixels, " + std::to_string(bins) +
                  " channels, 16-bit, about 3 % non-zero, on " + std::to_string(pool.GetNumberOfThreads()) + " workers");
    QyrHost::Line(std::to_string(raw) + " bytes compress to " + std::to_string(compressed) + " bytes: ratio " + ratio + " : 1");
    QyrHost::Line(decoded == cube ? "Decoding gave back the same data." : "Decoding gave DIFFERENT data.");
    check.That("decoding gives back the cube encoded", decoded == cube);
    // About 97 % of the samples are zero runs: the code is far smaller than the raw cube.
    check.That("the zero-run code is smaller than the raw cube", compressed < raw,
               std::to_string(compressed) + " of " + std::to_string(raw) + " bytes");
    return check.Result();
}

// Constructed during static initialisation, which is how the section gets registered without a
// call from this file.
const QyrHost::RegisterSection g_spectrumRecordsSection(60, "spectrum-records", SpectrumRecordsRun);

} // namespace
