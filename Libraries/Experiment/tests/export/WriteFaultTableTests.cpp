// One table over every writer of the system's files against the faults a disk and a folder give
// them during an acquisition or an export: a disk full from the first byte (/dev/full), a disk that
// fills at byte N (the file-size limit, for several N), a read-only folder (refusing root as well)
// and a folder removed after the writer was made, before it writes. For every row: the failure is
// an error that names the file and says what failed, the process lives on, no file under the final
// name claims more than it holds (each checked against the format's published layout and the
// values written), nothing else is left in the folder, and no descriptor stays open.

#include "ExportSupport.h"
#include "camexport/CamExportSupport.h"

#include "Export/ExperimentExporter.h"

#include "Diagnostics/Exception.h"
#include "ImageIO/TiffExporter.h"

#include "filefaults.h"
#include "win32testing.h"
#include "pixelbank/MrcFile.h"
#include "pixelbank/MrcWriter.h"
#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/FileSupport.h"
#include "spectrum/Lispix.h"
#include "spectrum/SpectrumFileIo.h"
#include "spectrum/SpectrumImageView.h"
#include "spectrum/ZeroRunCodec.h"
#include "win32text.h"

#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WriteFaultTableTests {

using namespace ExportSupport;
namespace fs = std::filesystem;
namespace Sp = Qyr::Imaging::Spectrum;

std::vector<unsigned char> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// The regular files below the folder (symbolic links, such as the one to /dev/full, are no files).
std::set<std::string> FilesIn(const fs::path& folder)
{
    std::set<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink())
            files.insert(fs::relative(it->path(), folder).generic_string());
    return files;
}

// The description of the calling thread's COM error information.
std::string ComErrorText(HRESULT hr)
{
    std::string text = "HRESULT " + std::to_string(static_cast<unsigned long>(hr));
    ATL::CComPtr<IErrorInfo> info;
    if (::GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description)
            text += ": " + Win32Text::ToUtf8(std::wstring(description, ::SysStringLen(description)));
        ::SysFreeString(description);
    }
    return text;
}

// ---- what the writers write

// The acquisition every spectrum-image writer gets: 8 x 4 pixels of 64 16-bit bins, written row by
// row as a scan delivers them. Values vary so that the zero-run code hardly shortens them.
constexpr int kWidth = 8, kHeight = 4, kBins = 64;

std::uint16_t RasterValue(int x, int y, int b)
{
    return static_cast<std::uint16_t>(1 + (x * 977 + y * 131 + b * 29) % 60000);
}

struct Raster {
    std::vector<std::uint16_t> values;
    Raster()
    {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int b = 0; b < kBins; ++b)
                    values.push_back(RasterValue(x, y, b));
    }
    Sp::dynamic_spectrum_image_ref Row(int y)
    {
        return {values.data() + static_cast<std::size_t>(y) * kWidth * kBins, Sp::UInt16, kBins,
                {kWidth, 1, 2 * kBins, 2 * kBins * kWidth}, {}};
    }
    Sp::dynamic_spectrum_image_ref All()
    {
        return {values.data(), Sp::UInt16, kBins, {kWidth, kHeight, 2 * kBins, 2 * kBins * kWidth}, {}};
    }
};

Sp::SpectrumHeader RasterHeader()
{
    Sp::SpectrumHeader header;
    header.size = {kWidth, kHeight};
    header.bin_count = kBins;
    header.encoding = Sp::UInt16;
    header.dimensionality = 2;
    header.info.dispersion = 10.0;
    return header;
}

// The spot spectrum of the text writers: 2048 counts, more than a stream buffer holds as text.
constexpr int kSpotBins = 2048;

Sp::SpectrumHeader SpotHeader()
{
    Sp::SpectrumHeader header;
    header.size = {1, 1};
    header.bin_count = kSpotBins;
    header.encoding = Sp::UInt32;
    header.dimensionality = 0;
    header.info.dispersion = 10.0;
    Sp::InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage());
    return header;
}

// ---- what a file may claim

// Each check returns what is wrong with the file under the final name, empty when nothing is: a
// writer that removes its file after a failure leaves none; the acquisition formats keep what
// reached the disk under a header that says no more than that.

// The bytes of the regular file under the name (none: a name that leads nowhere or to a device
// claims nothing); a problem when it is shorter than its fixed part.
std::optional<std::vector<unsigned char>> RegularFileBytes(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::nullopt;
    return FileBytes(file);
}

std::string ShorterThan(const char* kind, std::size_t size, const char* part)
{
    return std::string(kind) + " of " + std::to_string(size) + " bytes, shorter than its " + part;
}

std::string NoFile(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    return bytes ? "a file of " + std::to_string(bytes->size()) + " bytes was left" : std::string();
}

// SER: every element the header counts as valid (ValidNumberElements) lies in the file and holds
// the pixel written there.
std::string SerHoldsWhatItClaims(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes)
        return {};
    const auto& b = *bytes;
    if (b.size() < 30)
        return ShorterThan("a SER file", b.size(), "header");
    const std::uint32_t total = U32(b, 14), valid = U32(b, 18), arrays = U32(b, 22);
    if (total != kWidth * kHeight || valid > total)
        return "SER counts " + std::to_string(total) + " elements, " + std::to_string(valid) + " valid";
    if (arrays + 8ull * total > b.size())
        return "the SER offset arrays end beyond the file (" + std::to_string(b.size()) + " bytes)";
    for (std::uint32_t i = 0; i < valid; ++i) {
        const std::uint32_t at = U32(b, arrays + 4 * i);
        if (at + 26ull + 2 * kBins > b.size())
            return "valid SER element " + std::to_string(i) + " ends beyond the file (" + std::to_string(b.size()) +
                   " bytes, " + std::to_string(valid) + " valid)";
        if (U32(b, at + 22) != kBins)
            return "SER element " + std::to_string(i) + " has another length";
        for (int bin = 0; bin < kBins; ++bin)
            if ((b[at + 26 + 2 * bin] | b[at + 27 + 2 * bin] << 8) != RasterValue(i % kWidth, i / kWidth, bin))
                return "valid SER element " + std::to_string(i) + " holds other values";
    }
    return {};
}

// FRS: the file holds every pixel of the width x height its header gives, each as written.
std::string FrsHoldsWhatItClaims(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes)
        return {};
    const auto& b = *bytes;
    if (b.size() < 123)
        return ShorterThan("an FRS file", b.size(), "header");
    const std::uint32_t bins = U32(b, 31), width = U32(b, 35), height = U32(b, 39);
    if (bins != kBins || width != kWidth || height > kHeight)
        return "the FRS header says " + std::to_string(width) + " x " + std::to_string(height) + " x " +
               std::to_string(bins);
    if (123ull + std::uint64_t(width) * height * 2 * kBins > b.size())
        return "the FRS header claims " + std::to_string(height) + " rows, the file (" + std::to_string(b.size()) +
               " bytes) holds fewer";
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int bin = 0; bin < kBins; ++bin) {
                const std::size_t at = 123 + ((y * width + x) * kBins + bin) * 2;
                if ((b[at] | b[at + 1] << 8) != RasterValue(static_cast<int>(x), static_cast<int>(y), bin))
                    return "FRS pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") holds other values";
            }
    return {};
}

// TSF: every pixel its offset table points at is a record inside the file (ending where the next
// record begins, or at the end of the file) that decodes to the pixel written.
std::string TsfHoldsWhatItClaims(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes)
        return {};
    const auto& b = *bytes;
    const std::size_t tableEnd = 55 + 4 * kWidth * kHeight;
    if (b.size() < tableEnd)
        return ShorterThan("a TSF file", b.size(), "header and table");
    std::vector<std::uint32_t> starts;
    for (int k = 0; k < kWidth * kHeight; ++k)
        if (const auto at = U32(b, 55 + 4 * k))
            starts.push_back(at);
    std::sort(starts.begin(), starts.end());
    for (int k = 0; k < kWidth * kHeight; ++k) {
        const std::uint32_t at = U32(b, 55 + 4 * k);
        if (at == 0)
            continue;
        if (at < tableEnd || at >= b.size())
            return "TSF pixel " + std::to_string(k) + " points at " + std::to_string(at) + ", outside the records";
        const auto next = std::upper_bound(starts.begin(), starts.end(), at);
        const std::size_t end = next == starts.end() ? b.size() : *next;
        std::vector<std::uint16_t> values(kBins);
        try {
            Sp::ZreDecompress<std::uint16_t>(b.data() + at, values.data(), kBins, end - at);
        } catch (const std::exception& e) {
            return "TSF pixel " + std::to_string(k) + " does not decode: " + e.what();
        }
        for (int bin = 0; bin < kBins; ++bin)
            if (values[static_cast<std::size_t>(bin)] != RasterValue(k % kWidth, k / kWidth, bin))
                return "TSF pixel " + std::to_string(k) + " holds other values";
    }
    return {};
}

// ---- the writers

// A writer of the table: `write` makes the writer for the file, calls `between` once the writer
// exists (before it writes; the folder-removed fault removes the folder there) and writes, the way
// its callers do; it returns the failure's text: what it threw and what its destructor reported,
// empty when it said it succeeded.
struct Writer {
    const char* name;
    std::vector<std::string> files;   // what it writes into the folder (the first is "the file")
    // It writes through the name it is given (so /dev/full behind the name reaches it); writers
    // that write beside the target and rename it into place never write through the name.
    bool throughTheName;
    // It makes the folders of its path itself (a removed folder is then made again).
    bool makesItsFolder;
    std::function<std::string(const fs::path& folder, const std::function<void()>& between)> write;
    // What is wrong with the file under the final name after a failure (empty: nothing).
    std::function<std::string(const fs::path& file)> check;
    // The writer runs its writes on this worker (else on the test's thread).
    Threading::BackgroundWorker* worker = nullptr;
};

// Runs a writer of the spectrum-file factory and collects both kinds of failure report.
template <class Work>
std::string Reported(Work&& work)
{
    std::string reports;
    const auto previous = Sp::SetFinishFailureHandler([&](const std::string& file, const std::string& what) {
        reports += (reports.empty() ? "" : " | ") + std::string("finish of '") + file + "': " + what;
    });
    std::string thrown;
    try {
        work();
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (const char* text) {
        thrown = text;
    } catch (...) {
        thrown = "an exception of another kind";
    }
    Sp::SetFinishFailureHandler(previous);
    return thrown + (thrown.empty() || reports.empty() ? "" : " | ") + reports;
}

Writer SpotWriter(const char* name, const char* file)
{
    return {name, {file}, true, false,
            [file](const fs::path& folder, const std::function<void()>& between) {
                return Reported([&] {
                    std::vector<std::uint32_t> counts(kSpotBins);
                    for (int i = 0; i < kSpotBins; ++i)
                        counts[static_cast<std::size_t>(i)] = 1000000u + static_cast<std::uint32_t>(i) * 7919u;
                    auto writer = Sp::CreateFileIo((folder / file).string(), SpotHeader(), nullptr);
                    between();
                    writer->SetSpectrum(0, 0, {counts.data(), Sp::UInt32, kSpotBins, {}});
                });
            },
            NoFile};
}

// An acquisition into a spectrum-image file: one row after the other, stopped at the first failure.
Writer RasterWriter(const char* name, const char* file, std::function<std::string(const fs::path&)> check)
{
    return {name, {file}, true, false,
            [file](const fs::path& folder, const std::function<void()>& between) {
                return Reported([&] {
                    Raster raster;
                    auto writer = Sp::CreateFileIo((folder / file).string(), RasterHeader(), nullptr);
                    between();
                    for (int y = 0; y < kHeight; ++y)
                        writer->SetSlice({0, y, kWidth, y + 1}, {0, kBins}, raster.Row(y));
                });
            },
            std::move(check)};
}

// A cube is written whole by Close (the caller that must know), then the object goes.
Writer CubeWriter(const char* name, const char* file)
{
    return {name, {file}, true, false,
            [file](const fs::path& folder, const std::function<void()>& between) {
                return Reported([&] {
                    Raster raster;
                    auto writer = Sp::CreateFileIo((folder / file).string(), RasterHeader(), nullptr);
                    between();
                    writer->SetSlice({0, 0, kWidth, kHeight}, {0, kBins}, raster.All());
                    dynamic_cast<Sp::FileIoCompressedSpectrum&>(*writer).Close();
                });
            },
            NoFile};
}

// A 32 x 16 float image of three frames, one pixel of the second frame NaN.
std::vector<std::vector<float>> MrcFrames()
{
    std::vector<std::vector<float>> frames(3, std::vector<float>(32 * 16));
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (std::size_t i = 0; i < frames[f].size(); ++i)
            frames[f][i] = static_cast<float>(f * 1000 + i) * 0.5f;
    frames[1][5] = std::nanf("");
    return frames;
}

Writer MrcStackWriter()
{
    return {"MRC stack", {"stack.mrc"}, true, false,
            [](const fs::path& folder, const std::function<void()>& between) -> std::string {
                const auto frames = MrcFrames();
                const auto layout = PixelbankStandIn::PackedLayout(32, 16, 32, 2);
                std::vector<const BYTE*> sections;
                for (const auto& frame : frames)
                    sections.push_back(reinterpret_cast<const BYTE*>(frame.data()));
                between();
                const HRESULT hr = PixelbankStandIn::WriteMrcStack(layout, sections, (folder / "stack.mrc").string());
                return SUCCEEDED(hr) ? std::string() : ComErrorText(hr);
            },
            NoFile};
}

Writer MrcObjectWriter()
{
    return {"MRC writer object", {"frames.mrc"}, true, false,
            [](const fs::path& folder, const std::function<void()>& between) -> std::string {
                ATL::CComPtr<Pixelbank::IMrcWriter> writer;
                HRESULT hr = ::CoCreateInstance(Pixelbank::CLSID_MrcWriter, nullptr, CLSCTX_ALL,
                                                __uuidof(Pixelbank::IMrcWriter), reinterpret_cast<void**>(&writer));
                if (FAILED(hr))
                    return "not created: " + ComErrorText(hr);
                ATL::CComBSTR path((folder / "frames.mrc").wstring().c_str());
                if (FAILED(hr = writer->Open(path, 1024, 1)))
                    return ComErrorText(hr);
                ATL::CComPtr<Pixelbank::IMrcFrameCollection> frames;
                if (FAILED(hr = writer->get_Frames(&frames)))
                    return ComErrorText(hr);
                std::vector<std::int16_t> values(64 * 32);
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i] = static_cast<std::int16_t>(i * 3 - 2000);
                for (int f = 0; f < 2; ++f)
                    if (FAILED(hr = frames->Add(MakeImage<std::int16_t>(64, 32, 1, values), nullptr)))
                        return ComErrorText(hr);
                between();
                return FAILED(hr = writer->Close()) ? ComErrorText(hr) : std::string();
            },
            NoFile};
}

Writer TiffWriter()
{
    return {"TIFF export", {"image.tif"}, true, false,
            [](const fs::path& folder, const std::function<void()>& between) -> std::string {
                std::vector<std::uint16_t> pixels(64 * 32);
                for (std::size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = static_cast<std::uint16_t>(i * 31);
                ImageIO::TiffExporter exporter;
                between();
                try {
                    exporter.Export((folder / "image.tif").wstring(), Qyr::Imaging::PixelType::UInt16, pixels.data(), {64, 32}, 0,
                                    nullptr);
                } catch (const std::exception& e) {
                    return e.what();
                }
                return {};
            },
            NoFile};
}

Writer LispixWriter()
{
    return {"Lispix RPL/RAW", {"cube.rpl", "cube.raw"}, true, false,
            [](const fs::path& folder, const std::function<void()>& between) {
                return Reported([&] {
                    Raster raster;
                    Sp::ContiguousSpectrumImageView view(raster.All());
                    between();
                    Sp::ExportLispixByVector(view, (folder / "cube.rpl").wstring());
                });
            },
            [](const fs::path& file) {
                const std::string rpl = NoFile(file);
                const std::string raw = NoFile(fs::path(file).replace_extension(".raw"));
                return rpl.empty() && raw.empty() ? std::string() : "rpl: " + rpl + "; raw: " + raw;
            }};
}

// ---- the experiment export: a display's image written by the exporter's job on the worker

struct ExportRig {
    ExportRig()
    {
        experiment.SetOffscreenRenderingInfrastructure(offscreen.Infrastructure());
        worker.Call([this] {
            ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            AddFeature<DisplayFeature>(experiment, L"HAADF", 1, 1u);
            exporter = std::make_unique<ExperimentExporter>(worker, experiment, L"/data/Run 7.dat");
            connection = exporter->ConnectExportFinished([this] { ++finished; });
        });
    }
    ~ExportRig()
    {
        worker.Call([this] {
            connection.disconnect();
            exporter.reset();
            ::CoUninitialize();
        });
    }
    ExportRig(const ExportRig&) = delete;
    ExportRig& operator=(const ExportRig&) = delete;

    // Exports the display into the folder; the warning's text, empty when the export succeeded.
    std::string Export(const fs::path& folder, Exporting::ExportType type)
    {
        Exporting::ExperimentExportSettings settings;
        settings.exportType = type;
        settings.folder = folder.wstring();
        settings.exportRendered = false;
        const int before = finished;
        std::string warning;
        worker.Call([&] {
            try {
                exporter->Export(settings);
            } catch (const std::exception& error) {
                warning = error.what();
            }
        });
        if (!RunWorkerUntil(worker, [&] { return finished > before; }))
            return warning + " | the export never finished";
        return warning;
    }

    ComApartment apartment;
    CamExportSupport::OffscreenResources offscreen;
    Testing::TestExperiment experiment;
    Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    std::unique_ptr<ExperimentExporter> exporter;
    int finished = 0;
    fastsignals::connection connection;
};

Writer ExperimentExportWriter(ExportRig& rig, const char* name, const char* file, Exporting::ExportType type)
{
    return {name, {file}, false, true,
            [&rig, type](const fs::path& folder, const std::function<void()>& between) {
                between();
                return rig.Export(folder, type);
            },
            NoFile, &rig.worker};
}

// ---- the table

enum class Fault { None, FullDisk, FillsAtByte, ReadOnlyFolder, FolderRemoved };

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "no fault";
    case Fault::FullDisk: return "a full disk (/dev/full)";
    case Fault::FillsAtByte: return "the disk fills at byte";
    case Fault::ReadOnlyFolder: return "a read-only folder";
    case Fault::FolderRemoved: return "the folder removed before the write";
    }
    return "?";
}

// Whether the failure's text names one of the writer's files and says what failed.
bool NamesTheFileAndTheStep(const std::string& error, const std::vector<std::string>& files)
{
    if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return error.find(f) != std::string::npos; }))
        return false;
    for (const char* step : {"open", "creat", "writ", "clos", "remov", "put"})
        if (error.find(step) != std::string::npos)
            return true;
    return false;
}

struct RowResult {
    std::string error;
    std::uintmax_t size = 0;   // of the first file, when the row left one
};

// One row: a fresh folder, the fault around the write, then the checks.
RowResult RunRow(const Writer& writer, Fault fault, std::uint64_t limit = 0)
{
    SCOPED_TRACE(std::string(writer.name) + ", " + FaultName(fault) +
                 (fault == Fault::FillsAtByte ? " " + std::to_string(limit) : std::string()));
    Win32Testing::ScratchFolder scratch;
    const fs::path folder = scratch.Path() / "out";
    fs::create_directories(folder);
    const fs::path file = folder / writer.files.front();
    if (fault == Fault::FullDisk) {
        for (const auto& name : writer.files)
            if (Win32Testing::FullDiskName(folder, name).empty())
                ADD_FAILURE() << "no link to /dev/full";
    }
    const int descriptors = Win32Testing::OpenDescriptorCount();
    RowResult result;
    const auto onWritingThreads = [&](const std::function<void()>& work) {
        work();
        if (writer.worker)
            writer.worker->Call(work);
    };
    {
        std::unique_ptr<Win32Testing::ScopedReadOnlyFolder> readOnly;
        std::unique_ptr<Win32Testing::ScopedWithoutFileOverride> here, there;
        std::unique_ptr<Win32Testing::ScopedFileSizeLimit> sizeLimit;
        if (fault == Fault::ReadOnlyFolder) {
            readOnly = std::make_unique<Win32Testing::ScopedReadOnlyFolder>(folder);
            here = std::make_unique<Win32Testing::ScopedWithoutFileOverride>();
            if (writer.worker)
                writer.worker->Call([&] { there = std::make_unique<Win32Testing::ScopedWithoutFileOverride>(); });
            bool refused = true;
            onWritingThreads([&] { refused = refused && readOnly->Refuses(); });
            if (!refused)
                ADD_FAILURE() << "the folder is not read-only for the writing threads: the row would prove nothing";
        }
        if (fault == Fault::FillsAtByte) {
            sizeLimit = std::make_unique<Win32Testing::ScopedFileSizeLimit>(limit);
            EXPECT_TRUE(sizeLimit->Active());
        }
        const auto between = [&] {
            if (fault == Fault::FolderRemoved)
                fs::remove_all(folder);
        };
        result.error = writer.write(folder, between);
        sizeLimit.reset();
        if (there)
            writer.worker->Call([&] { there.reset(); });
        here.reset();
        readOnly.reset();
    }
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec)))
        result.size = fs::file_size(file, ec);

    EXPECT_EQ(Win32Testing::OpenDescriptorCount(), descriptors) << "a descriptor was left open";
    if (!result.error.empty()) {
        const std::string problem = writer.check(file);
        EXPECT_EQ(problem, "") << "the file under the final name claims more than it holds; the writer said: "
                               << result.error;
    }
    // Nothing else is left: no temporary file, no half of a pair.
    for (const std::string& left : FilesIn(folder))
        if (std::find(writer.files.begin(), writer.files.end(), left) == writer.files.end())
            ADD_FAILURE() << "left in the folder: " << left;
    const bool mustFail = fault != Fault::None && !(fault == Fault::FolderRemoved && writer.makesItsFolder);
    if (mustFail) {
        EXPECT_TRUE(NamesTheFileAndTheStep(result.error, writer.files))
            << "the failure does not name the file '" << writer.files.front() << "' and what failed: '" << result.error
            << "'";
    } else {
        EXPECT_EQ(result.error, "") << "the write failed without a fault";
        EXPECT_TRUE(fs::is_regular_file(file, ec)) << "no file was written";
    }
    return result;
}

TEST(WriteFaults, EveryWriterFailsCleanlyOnAFullDiskAReadOnlyFolderAndAVanishedFolder)
{
    ComApartment apartment;
    ExportRig rig;
    const std::vector<Writer> writers = {
        SpotWriter("EMSA/MAS spot spectrum", "spot.msa"),
        SpotWriter("MPS spot spectrum", "spot.mps"),
        RasterWriter("SER acquisition", "scan.ser", SerHoldsWhatItClaims),
        RasterWriter("FRS acquisition", "scan.frs", FrsHoldsWhatItClaims),
        RasterWriter("TSF acquisition", "scan.tsf", TsfHoldsWhatItClaims),
        CubeWriter("compressed cube", "scan.ccube"),
        CubeWriter("sparse cube", "scan.scube"),
        LispixWriter(),
        MrcStackWriter(),
        MrcObjectWriter(),
        TiffWriter(),
        ExperimentExportWriter(rig, "experiment export (TIFF)", "Run 7 HAADF.tif", Exporting::TIFF16),
        ExperimentExportWriter(rig, "experiment export (MRC)", "Run 7 HAADF.mrc", Exporting::MRC),
    };
    for (const Writer& writer : writers) {
        const RowResult whole = RunRow(writer, Fault::None);
        ASSERT_GT(whole.size, 20u) << writer.name;
        if (writer.throughTheName)
            RunRow(writer, Fault::FullDisk);
        // At the first byte, inside the header, halfway and at the very last byte.
        for (const std::uint64_t limit : {std::uint64_t(0), std::uint64_t(10), whole.size / 2, whole.size - 1})
            RunRow(writer, Fault::FillsAtByte, limit);
        RunRow(writer, Fault::ReadOnlyFolder);
        RunRow(writer, Fault::FolderRemoved);
    }
}

} // namespace WriteFaultTableTests
