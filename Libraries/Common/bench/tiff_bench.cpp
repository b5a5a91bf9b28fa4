// TIFF writing and reading of a 4096 x 4096 16-bit image, each against bare libtiff in the same
// run and the same folder: TiffExporter::Export with a full metadata record against TIFFOpen, the
// same baseline tags and TIFFWriteEncodedStrip of the same strips; TiffReader::Open against
// TIFFReadEncodedStrip of that file's strips into a buffer. bytes_per_second is the pixel data.

#include "ImageIO/TiffExporter.h"
#include "ImageIO/TiffReader.h"
#include "Metadata/Metadata.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Qyr;

namespace {

// The strip loops below need a side that is a multiple of 32: 4096 / 32 = 128 strips with no rows
// left over.
constexpr int Side = 4096;
// Widened before the multiplication, so that a larger side cannot overflow int: 4096 * 4096 * 2 =
// 33554432 would still fit, 65536 * 65536 * 2 would not.
constexpr std::int64_t ImageBytes = std::int64_t(Side) * Side * 2;

// The one folder of the run's files, removed when the run ends.
struct BenchFolder {
    // The process id keeps two runs at the same time out of each other's folder.
    BenchFolder() : path(std::filesystem::temp_directory_path() / ("qyr-tiff-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~BenchFolder()
    {
        // The overload with an error code reports a failed removal instead of throwing, which
        // inside a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

std::filesystem::path Folder()
{
    // Made on the first call and destroyed at normal exit, so the files stay available to every
    // benchmark of the run.
    static const BenchFolder folder;
    return folder.path;
}

const std::vector<std::uint16_t>& Pixels()
{
    static const std::vector<std::uint16_t> pixels = [] {
        std::vector<std::uint16_t> p(std::size_t(Side) * Side);
        // The product is taken before the shift, and the cast keeps its bits 16 to 31: i = 1 gives
        // 40503, i = 2 gives 15470. Neighbouring pixels differ widely, yet each run has the same
        // image.
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        return p;
    }();
    return pixels;
}

MetadataLib::Metadata FullMetadata()
{
    MetadataLib::Metadata m;
    m.Core.Comment = "benchmark";
    m.Instrument.Manufacturer = "Qyr";
    m.Optics.AccelerationVoltage = 300000;
    m.Optics.BeamCurrent = 1e-9;
    m.Optics.Apertures.push_back({std::string("C2"), 2, "Motorized", "Circular", 5e-5, 1, std::nullopt});
    m.Stage.TiltAlpha = 0.1;
    m.Scan.ScanSize = {Side, Side};
    m.Scan.DwellTime = 1e-6;
    m.Vacuum.VacuumMode = "High";
    // The number and its unit are set separately: 1e-10 with the "m" below is 0.1 nm per pixel.
    m.BinaryResult.PixelSize = std::make_pair(1e-10, 1e-10);
    m.BinaryResult.PixelSizeXUnit = "m";
    m.BinaryResult.PixelSizeYUnit = "m";
    m.BinaryResult.IntensityScale = 1;
    m.Sample.SampleID = "S";
    return m;
}

void ExportWithMetadata(benchmark::State& state)
{
    const auto metadata = FullMetadata();
    // Record and path are prepared before the loop, so that building them is not timed.
    const std::wstring path = (Folder() / "exporter.tif").wstring();
    Oskel::ImageIO::TiffExporter exporter;
    for (auto _ : state)
        exporter.Export(path, Imaging::PixelType::UInt16, Pixels().data(), {Side, Side}, 0, &metadata);
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}

void WriteBareLibtiff(benchmark::State& state)
{
    const std::string path = (Folder() / "bare.tif").string();
    for (auto _ : state) {
        // Mode "w" truncates the file, so each iteration writes a whole new one, from the header
        // to the directory.
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, Side);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, Side);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 32);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
        // One strip is 4096 * 2 * 32 = 262144 bytes, and 128 of them make up ImageBytes.
        const tmsize_t stripBytes = tmsize_t(Side) * 2 * 32;
        // TIFFWriteEncodedStrip takes a pointer to non-const data. Mode "w" writes in the byte
        // order of the host, so no swap is needed; a mode that forces the other order could make
        // libtiff swap these shared pixels in place.
        auto* data = reinterpret_cast<std::uint8_t*>(const_cast<std::uint16_t*>(Pixels().data()));
        for (std::uint32_t s = 0; s < Side / 32; ++s)
            TIFFWriteEncodedStrip(tiff, s, data + s * stripBytes, stripBytes);
        // Closing writes out what is still pending and the tag directory, so it belongs inside the
        // timed loop.
        TIFFClose(tiff);
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}

void OpenWithReader(benchmark::State& state)
{
    const auto metadata = FullMetadata();
    const std::wstring path = (Folder() / "read.tif").wstring();
    // The input is written here, untimed, so this benchmark also works when a filter leaves out
    // the others.
    Oskel::ImageIO::TiffExporter().Export(path, Imaging::PixelType::UInt16, Pixels().data(), {Side, Side}, 0, &metadata);
    Oskel::ImageIO::TiffReader reader;
    reader.Open(path);   // the buffer is allocated once, as the baseline's is
    for (auto _ : state) {
        reader.Open(path);
        benchmark::DoNotOptimize(reader.GetRawImageData());
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}

void ReadBareLibtiff(benchmark::State& state)
{
    const auto metadata = FullMetadata();
    const std::wstring widePath = (Folder() / "read.tif").wstring();
    Oskel::ImageIO::TiffExporter().Export(widePath, Imaging::PixelType::UInt16, Pixels().data(), {Side, Side}, 0, &metadata);
    const std::string path = (Folder() / "read.tif").string();
    // Allocated and zeroed once, so the loop times the reading and no page faults of a new buffer.
    std::vector<std::uint8_t> buffer(ImageBytes);
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        const tmsize_t stripBytes = tmsize_t(Side) * 2 * 32;
        // The strip count comes from the file, but the offset assumes strips of 32 rows: strip 1
        // goes to byte 262144. If the exporter's strip height changes, stripBytes has to follow,
        // or the strips land in the wrong place.
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s)
            TIFFReadEncodedStrip(tiff, s, buffer.data() + s * stripBytes, stripBytes);
        TIFFClose(tiff);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * ImageBytes);
}

} // namespace

// Wall-clock time makes waiting for the disk count in the rate; CPU time would hide it. Seven
// repetitions are reduced to aggregates such as mean and median.
BENCHMARK(WriteBareLibtiff)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(ExportWithMetadata)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(ReadBareLibtiff)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(OpenWithReader)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
