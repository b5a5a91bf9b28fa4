// One 4 x 3 spectrum image of 16 channels written as TSF, SER, FRS, a Lispix RPL/RAW pair and a
// bcf through the export library's stand-in; one spot spectrum as EMSA/MAS and MPS. The TSF, SER
// and FRS files are read back and compared with the original; the section prints the files it
// wrote and what the stand-in received.
#include "DemoSection.h"

#include "spectrum/BrukerExporter.h"
#include "spectrum/Lispix.h"
#include "spectrum/SpectrumFiles.h"

#include "bruker/BrukerStandIn.h"
#include "win32text.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace SectionSpectrumFiles {

using namespace Qyr::Imaging::Spectrum;
namespace fs = std::filesystem;

SpectrumHeader SpectrumFilesHeader(int w, int h, int dimensionality)
{
    SpectrumHeader header;
    header.size = {w, h};
    header.bin_count = 16;
    header.encoding = UInt16;
    header.dimensionality = dimensionality;
    header.info.dispersion = 10;
    header.info.stop_energy = 160;
    header.info.acquisition.high_tension = 300000;
    InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage()).real_time = 1.2;
    return header;
}

int SpectrumFilesRun(const QyrHost::Options&)
{
    QyrHost::Heading("Spectrum files");
    const fs::path folder = fs::temp_directory_path() / "qyr-host-spectrum-files";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const SpectrumHeader header = SpectrumFilesHeader(4, 3, 2);
    auto image = MakeDenseSpectrumImage({0, 0, 4, 3}, {0, 16}, header);
    std::mt19937 random(56);
    auto* values = static_cast<std::uint16_t*>(image.data);
    for (int i = 0; i < 4 * 3 * 16; ++i)
        values[i] = random() % 4 == 0 ? static_cast<std::uint16_t>(random() % 50) : 0;
    const std::size_t bytes = 4 * 3 * 16 * sizeof(std::uint16_t);

    int failures = 0;
    for (const char* name : {"image.tsf", "image.ser", "image.frs"}) {
        const std::string file = (folder / name).string();
        auto writer = CreateFileIo(file, header, nullptr);
        writer->SetSlice({0, 0, -1, -1}, {0, 16}, image);
        const auto back = writer->GetSlice({0, 0, -1, -1}, {0, 16}, nullptr);
        const bool equal = std::memcmp(back.data, image.data, bytes) == 0;
        failures += equal ? 0 : 1;
        writer.reset();
        QyrHost::Line(file + ": " + std::to_string(fs::file_size(file)) + " bytes, read back " +
                      (equal ? "equal to the original" : "DIFFERENT"));
    }

    ContiguousSpectrumImageView view(image);
    ExportLispixByVector(view, (folder / "image.rpl").wstring());
    QyrHost::Line((folder / "image.rpl").string() + " and image.raw: " + std::to_string(fs::file_size(folder / "image.raw")) +
                  " bytes of values");

    Qyr::Platform::Bruker::BrukerStandInControls standIn;   // keeps the library's state readable
    const std::string bcf = (folder / "image.bcf").string();
    CreateFileIo(bcf, header, nullptr)->SetSlice({0, 0, -1, -1}, {0, 16}, image);
    const auto received = Qyr::Platform::Bruker::ReadBrukerStandInFile(bcf);
    QyrHost::Line(bcf + ": the stand-in received a " + received.kind + " of " + std::to_string(received.bin_count) +
                  " channels, " + std::to_string(received.spectra.size()) + " spectra, pixel time " +
                  std::to_string(received.spectra.empty() ? 0 : received.spectra[0].pixel_time) + " us, " +
                  std::to_string(received.detector_text.size()) + " characters of detector text");

    const SpectrumHeader spot = SpectrumFilesHeader(1, 1, 0);
    const spectrum_ref first = PixelSpectrum(image, 0, 0);
    for (const char* name : {"spot.msa", "spot.mps"}) {
        const std::string file = (folder / name).string();
        CreateFileIo(file, spot, nullptr)->SetSpectrum(0, 0, first);
        QyrHost::Line(file + ": " + std::to_string(fs::file_size(file)) + " bytes");
    }
    return failures == 0 ? 0 : 1;
}

const QyrHost::RegisterSection g_spectrumFilesSection(61, "spectrum-files", SpectrumFilesRun);

} // namespace SectionSpectrumFiles
