// One 4 x 3 spectrum image of 16 channels written as TSF, SER, FRS, a Lispix RPL/RAW pair and a
// bcf through the export library's stand-in; one spot spectrum as EMSA/MAS and MPS. Every file is
// read back and compared with the original values: TSF, SER and FRS through their own objects,
// and SER, FRS, the Lispix values and the text files also from their bytes by the published
// layouts (the SER header and dimension records, the FRS pixel places, one number per line), so
// a file another program would read wrongly fails the section. The energy axis (10 eV per channel
// from -480 eV) must come back from every object, from the SER elements' calibration and from the
// EMSA/MAS axis lines. The spot's counts go above a million and above 2^24, which a six-digit or
// float text would lose.
#include "DemoSection.h"

#include "spectrum/BrukerExporter.h"
#include "spectrum/Lispix.h"
#include "spectrum/SpectrumFiles.h"

#include "bruker/BrukerStandIn.h"
#include "win32text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace SectionSpectrumFiles {

using namespace Qyr::Imaging::Spectrum;
namespace fs = std::filesystem;

SpectrumHeader SpectrumFilesHeader(int w, int h, int dimensionality, SpectrumEncoding encoding = UInt16)
{
    SpectrumHeader header;
    header.size = {w, h};
    header.bin_count = 16;
    header.encoding = encoding;
    header.dimensionality = dimensionality;
    // 10 eV per channel from -480 eV: an axis whose offset a file could lose.
    header.info.dispersion = 10;
    header.info.offset = -480;
    header.info.stop_energy = -480 + 160;
    header.info.acquisition.high_tension = 300000;
    InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage()).real_time = 1.2;
    return header;
}

std::vector<unsigned char> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at)
{
    if (at + 4 > b.size())
        return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t U16(const std::vector<unsigned char>& b, std::size_t at)
{
    return at + 2 > b.size() ? 0 : static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A little-endian IEEE double; NaN beyond the end.
double F64(const std::vector<unsigned char>& b, std::size_t at)
{
    if (at + 8 > b.size())
        return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[at + static_cast<std::size_t>(i)];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The lines of a text file between the line starting with `after` and the line `before`.
std::vector<std::string> ValueLines(const fs::path& file, const std::string& after, const std::string& before)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> values;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (inside && line == before)
            break;
        if (inside)
            values.push_back(line);
        if (line.rfind(after, 0) == 0)
            inside = true;
    }
    return values;
}

int SpectrumFilesRun(const QyrHost::Options&)
{
    QyrHost::Checks check;
    QyrHost::Heading("Spectrum files");
    const fs::path folder = QyrHost::ScratchFolder();
    const int w = 4, h = 3, bins = 16;
    const SpectrumHeader header = SpectrumFilesHeader(w, h, 2);
    auto image = MakeDenseSpectrumImage({0, 0, w, h}, {0, bins}, header);
    std::mt19937 random(56);
    auto* values = static_cast<std::uint16_t*>(image.data);
    for (int i = 0; i < w * h * bins; ++i)
        values[i] = random() % 4 == 0 ? static_cast<std::uint16_t>(random() % 50 + 1) : 0;
    values[5 * bins + 3] = 65535;   // the largest count of the encoding, in pixel (1, 1)
    const std::size_t bytes = static_cast<std::size_t>(w * h * bins) * sizeof(std::uint16_t);
    // The value of pixel (x, y), bin b, as the original holds it.
    const auto original = [&](int x, int y, int b) { return values[(y * w + x) * bins + b]; };

    for (const char* name : {"image.tsf", "image.ser", "image.frs"}) {
        const std::string file = (folder / name).string();
        auto writer = CreateFileIo(file, header, nullptr);
        writer->SetSlice({0, 0, -1, -1}, {0, bins}, image);
        const auto back = writer->GetSlice({0, 0, -1, -1}, {0, bins}, nullptr);
        const bool equal = back.width == w && back.height == h && back.bin_count == bins &&
                           std::memcmp(back.data, image.data, bytes) == 0;
        writer.reset();
        QyrHost::Line(file + ": " + std::to_string(fs::file_size(file)) + " bytes, read back " +
                      (equal ? "equal to the original" : "DIFFERENT") + ", axis " + std::to_string(back.info.offset) +
                      " eV + " + std::to_string(back.info.dispersion) + " eV per channel");
        check.That(std::string(name) + " read back through its object equals the original", equal);
        check.Equal(std::string(name) + " offset read back (eV)", header.info.offset, back.info.offset);
        check.Equal(std::string(name) + " dispersion read back (eV per channel)", header.info.dispersion, back.info.dispersion);
    }

    // SER by its published layout: the header, one dimension record per axis, the offset arrays,
    // and each element's 26-byte header (its calibration, type and length) before its values.
    {
        const auto b = FileBytes(folder / "image.ser");
        check.Equal("SER TagTypeID (no tags)", 0, static_cast<int>(U32(b, 10)));
        check.Equal("SER TotalNumberElements", w * h, static_cast<int>(U32(b, 14)));
        check.Equal("SER NumberDimensions", 2, static_cast<int>(U32(b, 26)));
        check.Equal("SER first DimensionSize", w, static_cast<int>(U32(b, 30)));
        check.Equal("SER second DimensionSize", h, static_cast<int>(U32(b, 62)));
        const std::uint32_t arrayOffset = U32(b, 22);
        check.Equal("SER OffsetArrayOffset after the two dimension records", 30u + 2u * 32u, arrayOffset);
        int wrong = 0;
        for (int i = 0; i < w * h; ++i) {
            const std::uint32_t at = U32(b, arrayOffset + 4 * i);
            wrong += U32(b, arrayOffset + 4 * (w * h + i)) != 0 ? 1 : 0;   // tag offsets all zero
            wrong += U16(b, at + 20) != 2 || U32(b, at + 22) != static_cast<std::uint32_t>(bins) ? 1 : 0;
            // CalibrationOffset and CalibrationDelta open the element: the energy axis.
            wrong += F64(b, at) != header.info.offset || F64(b, at + 8) != header.info.dispersion ? 1 : 0;
            for (int v = 0; v < bins; ++v)
                wrong += U16(b, at + 26 + 2 * v) != original(i % w, i / w, v) ? 1 : 0;
        }
        check.Equal("SER elements whose header or values differ from the original", 0, wrong);
    }
    // FRS by its layout: a 123-byte header, then pixel (x, y) at 123 + (y * W + x) * B * 2.
    {
        const auto b = FileBytes(folder / "image.frs");
        check.Equal("FRS file size", 123 + bytes, b.size());
        check.Equal("FRS mode text", std::string("Raster"), std::string(b.begin() + 20, b.begin() + 26));
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int v = 0; v < bins; ++v)
                    wrong += U16(b, 123 + ((y * w + x) * bins + v) * 2) != original(x, y, v) ? 1 : 0;
        check.Equal("FRS values that differ from the original", 0, wrong);
    }

    ContiguousSpectrumImageView view(image);
    ExportLispixByVector(view, (folder / "image.rpl").wstring());
    QyrHost::Line((folder / "image.rpl").string() + " and image.raw: " + std::to_string(fs::file_size(folder / "image.raw")) +
                  " bytes of values");
    {
        // Vector order: each pixel's spectrum in one piece, pixels row by row.
        const auto raw = FileBytes(folder / "image.raw");
        check.Equal("Lispix raw size", bytes, raw.size());
        check.That("Lispix raw values equal the original in pixel order",
                   raw.size() == bytes && std::memcmp(raw.data(), image.data, bytes) == 0);
    }

    Qyr::Platform::Bruker::BrukerStandInControls standIn;   // keeps the library's state readable
    const std::string bcf = (folder / "image.bcf").string();
    CreateFileIo(bcf, header, nullptr)->SetSlice({0, 0, -1, -1}, {0, bins}, image);
    const auto received = Qyr::Platform::Bruker::ReadBrukerStandInFile(bcf);
    QyrHost::Line(bcf + ": the stand-in received a " + received.kind + " of " + std::to_string(received.bin_count) +
                  " channels, " + std::to_string(received.spectra.size()) + " spectra, pixel time " +
                  std::to_string(received.spectra.empty() ? 0 : received.spectra[0].pixel_time) + " us, " +
                  std::to_string(received.detector_text.size()) + " characters of detector text");
    check.Equal("bcf kind", std::string("map"), received.kind);
    check.Equal("bcf channels", static_cast<std::uint32_t>(bins), received.bin_count);
    check.Equal("bcf spectra (one per pixel)", static_cast<std::size_t>(w * h), received.spectra.size());
    int wrongSpectra = 0;
    for (const auto& spectrum : received.spectra) {
        bool same = spectrum.x < static_cast<std::uint32_t>(w) && spectrum.y < static_cast<std::uint32_t>(h) &&
                    spectrum.channels.size() == static_cast<std::size_t>(bins);
        for (int v = 0; same && v < bins; ++v)
            same = spectrum.channels[static_cast<std::size_t>(v)] ==
                   original(static_cast<int>(spectrum.x), static_cast<int>(spectrum.y), v);
        wrongSpectra += same ? 0 : 1;
    }
    check.Equal("bcf spectra whose channels differ from the original pixel", 0, wrongSpectra);

    // A spot of 32-bit counts, some above a million and above 2^24: each text line reads back as
    // the count itself.
    const SpectrumHeader spot = SpectrumFilesHeader(1, 1, 0, UInt32);
    std::vector<std::uint32_t> counts(bins);
    for (int v = 0; v < bins; ++v)
        counts[static_cast<std::size_t>(v)] = original(0, 0, v);
    counts[1] = 1000001;
    counts[2] = 16777217;
    counts[3] = 4294967295u;
    const spectrum_ref first{counts.data(), UInt32, bins, header.info};
    for (const char* name : {"spot.msa", "spot.mps"}) {
        const fs::path file = folder / name;
        CreateFileIo(file.string(), spot, nullptr)->SetSpectrum(0, 0, first);
        const bool msa = std::string(name) == "spot.msa";
        const auto lines = msa ? ValueLines(file, "#SPECTRUM", "#ENDOFDATA   : ") : ValueLines(file, "NrOfChannels", "");
        QyrHost::Line(file.string() + ": " + std::to_string(fs::file_size(file)) + " bytes, counts 2 to 4 written as " +
                      (lines.size() > 3 ? lines[1] + ", " + lines[2] + ", " + lines[3] : std::string("(missing)")));
        check.Equal(std::string(name) + " value lines", static_cast<std::size_t>(bins), lines.size());
        int wrong = 0;
        for (std::size_t v = 0; v < lines.size() && v < counts.size(); ++v)
            wrong += std::strtoull(lines[v].c_str(), nullptr, 10) != counts[v] || lines[v].find_first_not_of("0123456789") != std::string::npos ? 1 : 0;
        check.Equal(std::string(name) + " lines that do not read back as their count", 0, wrong);
        if (msa) {
            // The axis lines of the EMSA/MAS layout: channel width and the first channel's energy.
            const auto axis = ValueLines(file, "#NPOINTS", "#SPECTRUM    : ");
            for (const std::string line : {"#XPERCHAN    : 10", "#OFFSET      : -480"})
                check.That("spot.msa has the line \"" + line + "\"",
                           std::find(axis.begin(), axis.end(), line) != axis.end());
        }
    }
    return check.Result();
}

const QyrHost::RegisterSection g_spectrumFilesSection(61, "spectrum-files", SpectrumFilesRun);

} // namespace SectionSpectrumFiles
