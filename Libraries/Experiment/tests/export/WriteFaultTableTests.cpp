// One table over every writer of the system's files against the faults a disk and a folder give
// them during an acquisition or an export: a disk full from the first byte (/dev/full), a disk that
// fills at byte N (the file-size limit, for several N), a read-only folder (refusing root as well)
// and a folder removed after the writer was made, before it writes. For every row: the failure is
// an error that names the file and says what failed (for the read-only folder: the folder as the
// cause and what to do), the process lives on, no file under the final
// name claims more than it holds (each checked against the format's published layout and the
// values written), nothing else is left in the folder, and no descriptor stays open.
//
// A second table saves again under the name of an earlier good file: on a disk that cannot hold
// the new file, and over a read-only file, the earlier file stays as it was (read back by the
// format's published layout and compared value by value, its bytes and its mode unchanged; the
// refusal over the read-only file says who may not write it, its owner and its mode); a
// save that succeeds replaces it exactly (the new values, the earlier mode; a writer that appends
// leaves the earlier values followed by the new ones). A name of 247 bytes is saved and saved over
// like any other. A file shared by a group, saved over by another member of the group (who may give
// the group but not the owner: the seam Win32Test::RefuseOwnerChanges refuses the owner as the
// kernel refuses an unprivileged saver), keeps its group and mode.
//
// A third table leaves under each writer's names what a save killed midway leaves (a child
// process that is killed while it writes: this program again, DISABLED_WriteFaultsChild), then
// saves again: the next save removes the leftover, except an acquisition's (SER, FRS), which is
// kept for the user and holds, read by the published layout, exactly what its header claims. A
// fourth appends from two threads and from two processes at once: every table stays, whole.

#include "CsvTestSupport.h"
#include "ExportSupport.h"
#include "camexport/CamExportSupport.h"

#include "Export/ExperimentExporter.h"
#include "Operations/SpectrumQuantificationExporter.h"
#include "Settings/QuantificationSettingsModel.h"

#include "Diagnostics/Exception.h"
#include "Exporting/PlotExport.h"
#include "ImageIO/TiffExporter.h"
#include "Widgets/ExportDisplay.h"

#include "filefaults.h"
#include "win32testing.h"
#include "pixelbank/ImageFiles.h"
#include "pixelbank/MrcFile.h"
#include "pixelbank/MrcWriter.h"
#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/FileSupport.h"
#include "spectrum/Lispix.h"
#include "spectrum/SpectrumFileIo.h"
#include "spectrum/SparseSpectrumImageBase.h"
#include "spectrum/SpectrumImageView.h"
#include "spectrum/ZeroRunCodec.h"
#include "win32text.h"

#include <oleauto.h>
#include <share.h>

#include <tiffio.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QSvgRenderer>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win32save.h"

namespace WriteFaultTableTests {

using namespace ExportSupport;
namespace fs = std::filesystem;
namespace Sp = Qyr::Imaging::Spectrum;

std::vector<unsigned char> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint16_t U16(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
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

// Variant 0 is what the fault rows write; variant 1 is the earlier file of the overwrite rows.
std::uint16_t RasterValue(int x, int y, int b, int variant = 0)
{
    return static_cast<std::uint16_t>(1 + (x * 977 + y * 131 + b * 29 + variant * 7001) % 60000);
}

struct Raster {
    std::vector<std::uint16_t> values;
    explicit Raster(int variant = 0)
    {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int b = 0; b < kBins; ++b)
                    values.push_back(RasterValue(x, y, b, variant));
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

// ---- what a file holds, read by its published layout

// The values a file holds, flat in the format's own order, or nothing when it is no whole file of
// its format (each reader is an independent description of the layout).
using Values = std::optional<std::vector<double>>;

// The numbers on the lines after the line that starts with `begin`, up to the line that starts
// with `end` (an empty `end`: up to the first empty line).
Values TextValues(const fs::path& file, const std::string& begin, const std::string& end)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    bool inside = false;
    std::vector<double> values;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!inside) {
            inside = line.rfind(begin, 0) == 0;
            continue;
        }
        if (end.empty() ? line.empty() : line.rfind(end, 0) == 0)
            return values;
        values.push_back(std::stod(line));
    }
    return std::nullopt;   // the end line is missing: a cut file
}

// SER: the valid elements, each element's values.
Values SerValues(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes || bytes->size() < 30)
        return std::nullopt;
    const auto& b = *bytes;
    const std::uint32_t total = U32(b, 14), valid = U32(b, 18), arrays = U32(b, 22);
    if (valid > total || arrays + 8ull * total > b.size())
        return std::nullopt;
    std::vector<double> values;
    for (std::uint32_t i = 0; i < valid; ++i) {
        const std::uint32_t at = U32(b, arrays + 4 * i);
        if (at + 26ull > b.size() || U16(b, at + 20) != 2 || at + 26ull + 2ull * U32(b, at + 22) > b.size())
            return std::nullopt;
        for (std::uint32_t bin = 0; bin < U32(b, at + 22); ++bin)
            values.push_back(U16(b, at + 26 + 2 * bin));
    }
    return values;
}

// FRS: every pixel of the header's size, row by row.
Values FrsValues(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes || bytes->size() < 123)
        return std::nullopt;
    const auto& b = *bytes;
    const std::uint64_t count = std::uint64_t(U32(b, 31)) * U32(b, 35) * U32(b, 39);
    if (U32(b, 27) != 2 || 123 + 2 * count > b.size())
        return std::nullopt;
    std::vector<double> values;
    for (std::uint64_t i = 0; i < count; ++i)
        values.push_back(b[123 + 2 * i] | b[124 + 2 * i] << 8);
    return values;
}

// TSF: every pixel of the table, decoded from its record (a pixel never written is none).
Values TsfValues(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes || bytes->size() < 55 + 4 * kWidth * kHeight)
        return std::nullopt;
    const auto& b = *bytes;
    std::vector<std::uint32_t> starts;
    for (int k = 0; k < kWidth * kHeight; ++k)
        starts.push_back(U32(b, 55 + 4 * k));
    std::vector<std::uint32_t> sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> values;
    for (const std::uint32_t at : starts) {
        if (at == 0 || at >= b.size())
            return std::nullopt;
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), at);
        const std::size_t end = next == sorted.end() ? b.size() : *next;
        std::vector<std::uint16_t> pixel(kBins);
        try {
            Sp::ZreDecompress<std::uint16_t>(b.data() + at, pixel.data(), kBins, end - at);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        values.insert(values.end(), pixel.begin(), pixel.end());
    }
    return values;
}

// A compressed or sparse cube: every pixel's bins, read through the library's cube reader.
Values CubeValues(const fs::path& file)
{
    if (!RegularFileBytes(file))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    try {
        const auto cube = Sp::ReadSpectrumCube(in);
        const auto size = cube->GetSize();
        const auto slice = cube->GetSlice({0, 0, size.width, size.height}, {0, cube->GetBinCount()}, nullptr);
        const auto data = slice.get_spectrum_image_data<std::uint16_t>();
        std::vector<double> values;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                for (int bin = 0; bin < cube->GetBinCount(); ++bin)
                    values.push_back(data.at(x, y, bin));
        return values;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Lispix: the .rpl's size and the .raw's 16-bit values in vector order; both halves or none.
Values LispixValues(const fs::path& rpl)
{
    const fs::path raw = fs::path(rpl).replace_extension(".raw");
    const auto header = RegularFileBytes(rpl);
    const auto data = RegularFileBytes(raw);
    if (!header || !data)
        return std::nullopt;
    std::map<std::string, std::string> keys;
    std::istringstream lines(std::string(header->begin(), header->end()));
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            keys[line.substr(0, tab)] = line.substr(tab + 1, line.find('\r') - tab - 1);
    }
    if (keys["data-length"] != "2" || keys["record-by"] != "vector")
        return std::nullopt;
    const std::uint64_t count = std::stoull(keys["width"]) * std::stoull(keys["height"]) * std::stoull(keys["depth"]);
    if (data->size() != 2 * count)
        return std::nullopt;
    std::vector<double> values;
    for (std::uint64_t i = 0; i < count; ++i)
        values.push_back((*data)[2 * i] | (*data)[2 * i + 1] << 8);
    return values;
}

// MRC2014: NX x NY x NZ values of the header's mode (1: 16-bit signed, 2: 32-bit float), after the
// 1024-byte header and the extended header.
Values MrcValues(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes || bytes->size() < 1024)
        return std::nullopt;
    const auto& b = *bytes;
    if (std::string(b.begin() + 208, b.begin() + 212) != "MAP ")
        return std::nullopt;
    const std::uint64_t count = std::uint64_t(U32(b, 0)) * U32(b, 4) * U32(b, 8);
    const std::uint32_t mode = U32(b, 12);
    const std::uint64_t start = 1024 + U32(b, 92);
    const std::uint64_t size = mode == 1 ? 2 : 4;
    if ((mode != 1 && mode != 2) || start + size * count > b.size())
        return std::nullopt;
    std::vector<double> values;
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* p = b.data() + start + size * i;
        if (mode == 1) {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            values.push_back(v);
        } else {
            float v;
            std::memcpy(&v, p, 4);
            values.push_back(v);
        }
    }
    return values;
}

// A TIFF's first image, read through libtiff: grey 8- or 16-bit unsigned or 32-bit float samples.
Values TiffValues(const fs::path& file)
{
    if (!RegularFileBytes(file))
        return std::nullopt;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (!tiff)
        return std::nullopt;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, format = SAMPLEFORMAT_UINT, samples = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    std::vector<double> values;
    std::vector<unsigned char> row(static_cast<std::size_t>(std::max<tmsize_t>(TIFFScanlineSize(tiff), 0)));
    bool whole = samples == 1 && (bits == 8 || bits == 16 || (bits == 32 && format == SAMPLEFORMAT_IEEEFP)) &&
                 row.size() == width * (bits / 8u);
    for (std::uint32_t y = 0; whole && y < height; ++y) {
        whole = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        for (std::uint32_t x = 0; whole && x < width; ++x) {
            if (bits == 8)
                values.push_back(row[x]);
            else if (bits == 16)
                values.push_back(row[2 * x] | row[2 * x + 1] << 8);
            else {
                float v;
                std::memcpy(&v, row.data() + 4 * x, 4);
                values.push_back(v);
            }
        }
    }
    TIFFClose(tiff);
    return whole ? Values(values) : std::nullopt;
}

// The image-file stand-in's raw file: "QYRRAW1\0", width, height, bits, encoding (32-bit each),
// then 16-bit unsigned pixels.
Values QriValues(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes || bytes->size() < 24 || std::memcmp(bytes->data(), "QYRRAW1", 8) != 0)
        return std::nullopt;
    const auto& b = *bytes;
    const std::uint64_t count = std::uint64_t(U32(b, 8)) * U32(b, 12);
    if (U32(b, 16) != 16 || U32(b, 20) != 0 || b.size() != 24 + 2 * count)
        return std::nullopt;
    std::vector<double> values;
    for (std::uint64_t i = 0; i < count; ++i)
        values.push_back(b[24 + 2 * i] | b[25 + 2 * i] << 8);
    return values;
}

// A CSV file's numbers in file order (every cell that is all a number, a '\r' before the line end
// dropped), none when a row is cut (no line end at the end, a quote not closed).
Values CsvNumbers(const fs::path& file)
{
    const auto bytes = RegularFileBytes(file);
    if (!bytes)
        return std::nullopt;
    const auto csv = CsvTestSupport::ReadCsv(std::string(bytes->begin(), bytes->end()));
    if (!csv.whole || csv.rows.empty())
        return std::nullopt;
    std::vector<double> values;
    for (const auto& row : csv.rows)
        for (std::string cell : row) {
            if (!cell.empty() && cell.back() == '\r')
                cell.pop_back();
            char* end = nullptr;
            const double value = std::strtod(cell.c_str(), &end);
            if (!cell.empty() && end == cell.c_str() + cell.size())
                values.push_back(value);
        }
    return values;
}

// An SVG file drawn by Qt's SVG renderer into an image of its view box: the box's width and
// height, then every pixel's red, green and blue. None when it is no whole SVG document.
Values SvgPixels(const fs::path& file)
{
    if (!RegularFileBytes(file))
        return std::nullopt;
    QSvgRenderer renderer(QString::fromStdString(file.string()));
    const QSize size = renderer.viewBox().size();
    if (!renderer.isValid() || size.isEmpty())
        return std::nullopt;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    std::vector<double> values{double(size.width()), double(size.height())};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            values.insert(values.end(), {double(colour.red()), double(colour.green()), double(colour.blue())});
        }
    return values;
}

// ---- the writers

// A writer of the table: `write` makes the writer for the file (the first of its files, under the
// name given), calls `between` once the writer exists (before it writes; the folder-removed fault
// removes the folder there) and writes the values of the variant, the way its callers do; it
// returns the failure's text: what it threw and what its destructor reported, empty when it said
// it succeeded.
struct Writer {
    const char* name;
    std::vector<std::string> files;   // what it writes into the folder (the first is "the file")
    // It writes through the name it is given (so /dev/full behind the name reaches it); writers
    // that write beside the target and rename it into place never write through the name.
    bool throughTheName;
    // It makes the folders of its path itself (a removed folder is then made again).
    bool makesItsFolder;
    std::function<std::string(const fs::path& folder, const std::string& file, const std::function<void()>& between,
                              int variant)>
        write;
    // What is wrong with the file under the final name after a failure (empty: nothing).
    std::function<std::string(const fs::path& file)> check;
    // The values the file holds, by the format's published layout.
    std::function<Values(const fs::path& file)> read;
    // The values a write of the variant puts there.
    std::function<std::vector<double>(int variant)> expected;
    // The writer runs its writes on this worker (else on the test's thread).
    Threading::BackgroundWorker* worker = nullptr;
    // It takes any file name (the experiment export makes its names itself).
    bool anyName = true;
    // The earlier file of the overwrite rows, when the writer itself cannot make it with other
    // values (the experiment export writes the display's one image): writes expected(1) there.
    std::function<void(const fs::path& file)> earlier = nullptr;
    // It appends to the file under the name: a save over an earlier file leaves the earlier
    // values followed by the new ones.
    bool appends = false;
    // Its other files have names of their own, whatever the first file's name.
    bool othersNamedByTheWriter = false;
    // What a killed save of it leaves: the helper's temporary in its tag's form ("after",
    // "before"), or an acquisition of two of the raster's rows ("ser", "frs", "tsf").
    const char* killedAs = "after";
    // Its refusal says the save helper's cause and what to do: a folder that may not be written
    // is named, and so are the owner and mode of a file that may not be written. False only for a
    // writer known not to yet (its rows then print a note saying so).
    bool explainsRefusals = true;
    // Its failure on a full disk says so and what to do, as the save helper explains it. False
    // only for a writer known not to yet (its row then prints a note saying so).
    bool explainsAFullDisk = true;
};

// The files a writer writes for its first file's name (the Lispix pair shares the stem).
std::vector<std::string> FilesFor(const Writer& writer, const std::string& first)
{
    std::vector<std::string> files{first};
    for (std::size_t i = 1; i < writer.files.size(); ++i)
        files.push_back(writer.othersNamedByTheWriter
                            ? writer.files[i]
                            : fs::path(first).replace_extension(fs::path(writer.files[i]).extension()).string());
    return files;
}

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

std::uint32_t SpotCount(int i, int variant)
{
    return 1000000u + static_cast<std::uint32_t>(i) * 7919u + static_cast<std::uint32_t>(variant) * 13u;
}

Writer SpotWriter(const char* name, const char* file, const char* begin, const char* end)
{
    return {name, {file}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) {
                return Reported([&] {
                    std::vector<std::uint32_t> counts(kSpotBins);
                    for (int i = 0; i < kSpotBins; ++i)
                        counts[static_cast<std::size_t>(i)] = SpotCount(i, variant);
                    auto writer = Sp::CreateFileIo((folder / file).string(), SpotHeader(), nullptr);
                    between();
                    writer->SetSpectrum(0, 0, {counts.data(), Sp::UInt32, kSpotBins, {}});
                });
            },
            NoFile,
            [begin = std::string(begin), end = std::string(end)](const fs::path& file) { return TextValues(file, begin, end); },
            [](int variant) {
                std::vector<double> values;
                for (int i = 0; i < kSpotBins; ++i)
                    values.push_back(SpotCount(i, variant));
                return values;
            }};
}

std::vector<double> RasterValues(int variant)
{
    const Raster raster(variant);
    return {raster.values.begin(), raster.values.end()};
}

// An acquisition into a spectrum-image file: one row after the other, stopped at the first failure.
Writer RasterWriter(const char* name, const char* file, std::function<std::string(const fs::path&)> check,
                    std::function<Values(const fs::path&)> read, const char* kind)
{
    Writer writer{name, {file}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) {
                return Reported([&] {
                    Raster raster(variant);
                    auto writer = Sp::CreateFileIo((folder / file).string(), RasterHeader(), nullptr);
                    between();
                    for (int y = 0; y < kHeight; ++y)
                        writer->SetSlice({0, y, kWidth, y + 1}, {0, kBins}, raster.Row(y));
                });
            },
            std::move(check), std::move(read), RasterValues};
    writer.killedAs = kind;
    return writer;
}

// A cube is written whole by Close (the caller that must know), then the object goes.
Writer CubeWriter(const char* name, const char* file)
{
    return {name, {file}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) {
                return Reported([&] {
                    Raster raster(variant);
                    auto writer = Sp::CreateFileIo((folder / file).string(), RasterHeader(), nullptr);
                    between();
                    writer->SetSlice({0, 0, kWidth, kHeight}, {0, kBins}, raster.All());
                    dynamic_cast<Sp::FileIoCompressedSpectrum&>(*writer).Close();
                });
            },
            NoFile, CubeValues, RasterValues};
}

// A 32 x 16 float image of three frames, one pixel of the second frame NaN (variant 0; the earlier
// file of variant 1 has none).
std::vector<std::vector<float>> MrcFrames(int variant)
{
    std::vector<std::vector<float>> frames(3, std::vector<float>(32 * 16));
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (std::size_t i = 0; i < frames[f].size(); ++i)
            frames[f][i] = static_cast<float>(f * 1000 + i) * 0.5f + static_cast<float>(variant) * 0.25f;
    if (variant == 0)
        frames[1][5] = std::nanf("");
    return frames;
}

// The values as a file holds them, NaN compared as NaN (see SameValues).
std::vector<double> Flat(const std::vector<std::vector<float>>& frames)
{
    std::vector<double> values;
    for (const auto& frame : frames)
        values.insert(values.end(), frame.begin(), frame.end());
    return values;
}

HRESULT WriteMrcFrames(const std::vector<std::vector<float>>& frames, const std::string& path)
{
    const auto layout = PixelbankStandIn::PackedLayout(32, 16, 32, 2);
    std::vector<const BYTE*> sections;
    for (const auto& frame : frames)
        sections.push_back(reinterpret_cast<const BYTE*>(frame.data()));
    return PixelbankStandIn::WriteMrcStack(layout, sections, path);
}

Writer MrcStackWriter()
{
    return {"MRC stack", {"stack.mrc"}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) -> std::string {
                const auto frames = MrcFrames(variant);
                between();
                const HRESULT hr = WriteMrcFrames(frames, (folder / file).string());
                return SUCCEEDED(hr) ? std::string() : ComErrorText(hr);
            },
            NoFile, MrcValues, [](int variant) { return Flat(MrcFrames(variant)); }};
}

std::vector<std::int16_t> MrcObjectValues(int variant)
{
    std::vector<std::int16_t> values(64 * 32);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(static_cast<int>(i) * 3 - 2000 + variant * 5);
    return values;
}

Writer MrcObjectWriter()
{
    return {"MRC writer object", {"frames.mrc"}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) -> std::string {
                ATL::CComPtr<Pixelbank::IMrcWriter> writer;
                HRESULT hr = ::CoCreateInstance(Pixelbank::CLSID_MrcWriter, nullptr, CLSCTX_ALL,
                                                __uuidof(Pixelbank::IMrcWriter), reinterpret_cast<void**>(&writer));
                if (FAILED(hr))
                    return "not created: " + ComErrorText(hr);
                ATL::CComBSTR path((folder / file).wstring().c_str());
                if (FAILED(hr = writer->Open(path, 1024, 1)))
                    return ComErrorText(hr);
                ATL::CComPtr<Pixelbank::IMrcFrameCollection> frames;
                if (FAILED(hr = writer->get_Frames(&frames)))
                    return ComErrorText(hr);
                const auto values = MrcObjectValues(variant);
                for (int f = 0; f < 2; ++f)
                    if (FAILED(hr = frames->Add(MakeImage<std::int16_t>(64, 32, 1, values), nullptr)))
                        return ComErrorText(hr);
                between();
                return FAILED(hr = writer->Close()) ? ComErrorText(hr) : std::string();
            },
            NoFile, MrcValues,
            [](int variant) {
                const auto one = MrcObjectValues(variant);
                std::vector<double> values(one.begin(), one.end());
                values.insert(values.end(), one.begin(), one.end());
                return values;
            }};
}

std::vector<std::uint16_t> TiffPixels(int variant)
{
    std::vector<std::uint16_t> pixels(64 * 32);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint16_t>(i * 31 + static_cast<std::size_t>(variant) * 7);
    return pixels;
}

std::vector<double> TiffValuesOf(int variant)
{
    const auto pixels = TiffPixels(variant);
    return {pixels.begin(), pixels.end()};
}

// The TIFF export of the application; also the writer of the experiment export's earlier TIFF.
std::string ExportTiff(const fs::path& file, int variant)
{
    const auto pixels = TiffPixels(variant);
    try {
        ImageIO::TiffExporter().Export(file.wstring(), Qyr::Imaging::PixelType::UInt16, pixels.data(), {64, 32}, 0, nullptr);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

Writer TiffWriter()
{
    return {"TIFF export", {"image.tif"}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) {
                between();
                return ExportTiff(folder / file, variant);
            },
            NoFile, TiffValues, TiffValuesOf};
}

Writer LispixWriter()
{
    return {"Lispix RPL/RAW", {"cube.rpl", "cube.raw"}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) {
                return Reported([&] {
                    Raster raster(variant);
                    Sp::ContiguousSpectrumImageView view(raster.All());
                    between();
                    Sp::ExportLispixByVector(view, (folder / file).wstring());
                });
            },
            [](const fs::path& file) {
                const std::string rpl = NoFile(file);
                const std::string raw = NoFile(fs::path(file).replace_extension(".raw"));
                return rpl.empty() && raw.empty() ? std::string() : "rpl: " + rpl + "; raw: " + raw;
            },
            LispixValues, RasterValues};
}

// The image-file stand-in's own save (SaveImageFile): a 16-bit grey image of 40 x 30 pixels. Its
// raw file (2424 bytes) and its TIFF lie in the writers' buffers until the end, so every fault of
// the disk filling meets their closing flush.
std::vector<std::uint16_t> StandInPixels(int variant)
{
    std::vector<std::uint16_t> pixels(40 * 30);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint16_t>(i * 53 + 11 + static_cast<std::size_t>(variant) * 3);
    return pixels;
}

std::vector<double> StandInValues(int variant)
{
    const auto pixels = StandInPixels(variant);
    return {pixels.begin(), pixels.end()};
}

Writer StandInSaveWriter(const char* name, const char* file, std::function<Values(const fs::path&)> read)
{
    Writer writer{name, {file}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) -> std::string {
                const auto image = MakeImage<std::uint16_t>(40, 30, 0, StandInPixels(variant));
                between();
                const HRESULT hr = PixelbankStandIn::SaveImageFile(image, (folder / file).string());
                return SUCCEEDED(hr) ? std::string() : ComErrorText(hr);
            },
            NoFile, std::move(read), StandInValues};
    return writer;
}

// The image-file factory's file writer (the one the experiment export writes through).
Writer FileWriterWriter()
{
    return {"image-file writer (TIFF)", {"frame.tif"}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) -> std::string {
                ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
                HRESULT hr = ::CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL,
                                                __uuidof(Pixelbank::IImageFileFactory), reinterpret_cast<void**>(&factory));
                if (FAILED(hr))
                    return "not created: " + ComErrorText(hr);
                ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
                if (FAILED(hr = factory->Create(ATL::CComBSTR((folder / file).wstring().c_str()), 1, &writer)))
                    return ComErrorText(hr);
                if (FAILED(hr = writer->WriteImage(MakeImage<std::uint16_t>(40, 30, 0, StandInPixels(variant)))))
                    return ComErrorText(hr);
                between();
                return FAILED(hr = writer->Finish()) ? ComErrorText(hr) : std::string();
            },
            NoFile, TiffValues, StandInValues};
}

// The plot export's CSV (SingleFileExport, which names the file "<path>.csv"): 60 energies, two
// series of intensities, each a number its scientific form holds exactly.
Qyr::Oskel::Exporting::PlotExportDataSet PlotData(int variant)
{
    Qyr::Oskel::Exporting::PlotExportDataSet data;
    data.XColumn = {L"Energy", L"Energy", L"eV"};
    data.Columns = {{L"first", L"Intensity", L"counts"}, {L"second", L"Intensity", L"counts"}};
    data.Series.resize(2);
    for (int i = 0; i < 60; ++i)
        for (int s = 0; s < 2; ++s) {
            data.Series[static_cast<std::size_t>(s)].X.push_back(10.0 * i);
            data.Series[static_cast<std::size_t>(s)].Y.push_back(100.25 + 3 * i + 1000 * s + 7 * variant);
        }
    return data;
}

Writer PlotCsvWriter()
{
    return {"plot CSV export", {"plot.csv"}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) {
                return Reported([&] {
                    const auto data = PlotData(variant);
                    between();
                    Qyr::Oskel::Exporting::SingleFileExport::WriteDataSetToCsv(
                        (folder / fs::path(file).replace_extension("")).wstring(), data);
                });
            },
            NoFile, CsvNumbers,
            [](int variant) {
                const auto data = PlotData(variant);
                std::vector<double> values;
                for (std::size_t i = 0; i < data.Series[0].X.size(); ++i)
                    values.insert(values.end(), {data.Series[0].X[i], data.Series[0].Y[i], data.Series[1].Y[i]});
                return values;
            }};
}

// ---- the quantification results' CSV files (SpectrumQuantificationExporter)

namespace Brix = Qyr::Imaging::Brix;

// Twelve constituents whose percentages are typed in as the file shows them (the fractions are a
// hundredth of them): every number is one that six significant digits hold exactly.
struct Percentages {
    double netIntensity, netBackground, kfactor, absorption, atomic, atomicError, mass, massError, fitError;
};

Percentages PercentagesOf(int k, int variant, int spectrum)
{
    return {1000.0 + 10 * k + variant + 100 * spectrum, 50.0 + k + 0.5 * variant, 1.0 + 0.25 * k,
            1.0 - 0.0625 * (k % 4), 0.75 * (k + 1) + 0.25 * variant + spectrum, 0.25 * (k % 4 + 1),
            2.5 * (k + 1) + 0.5 * variant, 0.5 + spectrum, 0.25 * (variant + 1)};
}

constexpr int kConstituents = 12;
constexpr int kSpectra = 3;

Brix::Composition QuantifiedComposition(int variant, int spectrum)
{
    Brix::Composition composition;
    for (int k = 0; k < kConstituents; ++k) {
        const Percentages p = PercentagesOf(k, variant, spectrum);
        Brix::Constituent c;
        c.atomicNumber = 11 + k;
        c.netIntensity = p.netIntensity;
        c.netBackground = p.netBackground;
        c.kfactor = p.kfactor;
        c.absorptionCorrection = p.absorption;
        c.atomicFraction = p.atomic / 100;
        c.atomicFractionError = p.atomicError / 100;
        c.massFraction = p.mass / 100;
        c.massFractionError = p.massError / 100;
        c.fitError = p.fitError / 100;
        c.families = {Brix::K};
        composition.elements.push_back(c);
    }
    return composition;
}

// The numbers of one composition's table: per constituent Z and the nine numbers.
std::vector<double> CompositionNumbers(int variant)
{
    std::vector<double> values;
    for (int k = 0; k < kConstituents; ++k) {
        const Percentages p = PercentagesOf(k, variant, 0);
        values.insert(values.end(), {double(11 + k), p.netIntensity, p.netBackground, p.kfactor, p.absorption, p.atomic,
                                     p.atomicError, p.mass, p.massError, p.fitError});
    }
    return values;
}

// The numbers of the combined table: per spectrum (in label order) the five groups of numbers,
// each over the constituents.
std::vector<double> CombinedNumbers(int variant)
{
    std::vector<double> values;
    for (int spectrum = 0; spectrum < kSpectra; ++spectrum)
        for (double Percentages::*group : {&Percentages::atomic, &Percentages::atomicError, &Percentages::mass,
                                           &Percentages::massError, &Percentages::fitError})
            for (int k = 0; k < kConstituents; ++k)
                values.push_back(PercentagesOf(k, variant, spectrum).*group);
    return values;
}

// Forty identified lines: energy, intensity (no peak height: 0), Chi-Rho-Tau and k-factor.
std::vector<Brix::LineIdentifier> QuantifiedLines(int variant)
{
    std::vector<Brix::LineIdentifier> lines;
    for (int i = 0; i < 40; ++i) {
        Brix::LineIdentifier line(26, Brix::KA1, 6400.0 + 12.5 * i + variant, 0.0);
        line.peak.width = 60.0;
        line.chiRhoTau = 0.5 + 0.125 * (i % 8) + 0.25 * variant;
        line.kfactor = 1.25 + 0.5 * variant + 0.03125 * i;
        lines.push_back(line);
    }
    return lines;
}

std::vector<double> LineNumbers(int variant)
{
    std::vector<double> values;
    for (const auto& line : QuantifiedLines(variant))
        values.insert(values.end(), {line.peak.energy, 0.0, line.chiRhoTau, line.kfactor});
    return values;
}

struct QuantificationRig {
    Threading::BackgroundWorker worker{"WriteFaults quantification"};
    SpectrumQuantificationSettingsModel settings{worker};
};

// One export of the exporter in the mode: 0 the composition of "Area #1" (or, with lines, only its
// lines) into the folder under the base name "run", 1 the combined table of three spectra, 2 that
// table appended to the file. A composition is exported with its lines (an empty list: a line file
// of its two header rows, written after the composition's table).
Writer QuantificationWriter(QuantificationRig& rig, const char* name, const char* file, int mode, bool lines)
{
    std::vector<std::string> files{file};
    if (!lines)
        for (int spectrum = 0; spectrum < (mode == 0 ? 1 : kSpectra); ++spectrum)
            files.push_back("run-Area #" + std::to_string(spectrum + 1) + "-Lines.csv");
    Writer writer{name, files, true, false,
                  [&rig, mode, lines](const fs::path& folder, const std::string& file, const std::function<void()>& between,
                                      int variant) {
                      return Reported([&] {
                          SpectrumQuantificationExporter exporter(rig.settings);
                          if (lines)
                              exporter.AddSpectrumLineIdentifiers(QuantifiedLines(variant), 10.0, L"Area #1");
                          else
                              for (int spectrum = 0; spectrum < (mode == 0 ? 1 : kSpectra); ++spectrum) {
                                  const std::wstring label = L"Area #" + std::to_wstring(spectrum + 1);
                                  exporter.AddSpectrumComposition(QuantifiedComposition(variant, spectrum), label);
                                  exporter.AddSpectrumLineIdentifiers({}, 10.0, label);
                              }
                          Types::ExportQuantificationSettings request;
                          request.folder = folder.wstring();
                          request.baseName = L"run";
                          request.mode = mode;
                          request.combinedFilePath = (folder / file).wstring();
                          request.labelHeader = L"Spectrum";
                          between();
                          exporter.ExportSpectraCompositionAndLines(request);
                      });
                  },
                  NoFile, CsvNumbers,
                  [mode, lines](int variant) {
                      return lines ? LineNumbers(variant) : mode == 0 ? CompositionNumbers(variant) : CombinedNumbers(variant);
                  }};
    writer.anyName = mode == 2;   // the exporter names the other files itself
    writer.appends = mode == 2;
    writer.othersNamedByTheWriter = true;
    return writer;
}

std::vector<Writer> QuantificationWriters(QuantificationRig& rig)
{
    return {
        QuantificationWriter(rig, "quantification composition CSV", "run-Area #1-Composition.csv", 0, false),
        QuantificationWriter(rig, "quantification combined CSV", "run-Composition.csv", 1, false),
        QuantificationWriter(rig, "quantification combined CSV appended", "results.csv", 2, false),
        QuantificationWriter(rig, "quantification lines CSV", "run-Area #1-Lines.csv", 0, true),
    };
}

// ---- the export display's SVG: a drawing of one colour, its size and colour the variant's

QSize SvgSize(int variant)
{
    return variant == 0 ? QSize(12, 8) : QSize(9, 6);
}

QColor SvgColour(int variant)
{
    return variant == 0 ? QColor(200, 40, 10) : QColor(20, 120, 220);
}

Writer SvgWriter()
{
    return {"export display SVG", {"display.svg"}, true, false,
            [](const fs::path& folder, const std::string& file, const std::function<void()>& between, int variant) {
                return Reported([&] {
                    Widgets::ExportDisplay display(std::make_shared<Presenter::ExportRenderOperation>(), nullptr, nullptr, nullptr);
                    display.SetRenderedImage(SvgSize(variant), SvgColour(variant));
                    between();
                    display.RenderSVG((folder / file).wstring());
                });
            },
            NoFile, SvgPixels,
            [](int variant) {
                const QSize size = SvgSize(variant);
                const QColor colour = SvgColour(variant);
                std::vector<double> values{double(size.width()), double(size.height())};
                for (int i = 0; i < size.width() * size.height(); ++i)
                    values.insert(values.end(), {double(colour.red()), double(colour.green()), double(colour.blue())});
                return values;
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
    QuantificationRig quantification;
};

// The export writes the display's one image (2 x 2 bytes: 10, 20, 30, 40) whatever the variant;
// the earlier file of the overwrite rows is a file of the same format with other values.
Writer ExperimentExportWriter(ExportRig& rig, const char* name, const char* file, Exporting::ExportType type)
{
    const bool tiff = type != Exporting::MRC;
    Writer writer{name, {file}, false, true,
                  [&rig, type](const fs::path& folder, const std::string&, const std::function<void()>& between, int) {
                      between();
                      return rig.Export(folder, type);
                  },
                  NoFile, nullptr, nullptr, &rig.worker, false};
    writer.killedAs = tiff ? "before" : "after";   // the TIFF is saved with its extension last
    writer.read = tiff ? std::function<Values(const fs::path&)>(TiffValues) : std::function<Values(const fs::path&)>(MrcValues);
    writer.expected = [tiff](int variant) {
        if (variant == 0)
            return std::vector<double>{10, 20, 30, 40};
        return tiff ? TiffValuesOf(1) : Flat(MrcFrames(1));
    };
    writer.earlier = [tiff](const fs::path& at) {
        if (tiff)
            EXPECT_EQ(ExportTiff(at, 1), "");
        else
            EXPECT_EQ(WriteMrcFrames(MrcFrames(1), at.string()), S_OK);
    };
    return writer;
}

// ---- the table

enum class Fault { None, FullDisk, FillsAtByte, ReadOnlyFolder, FolderRemoved, NoSpaceLeft };

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "no fault";
    case Fault::FullDisk: return "a full disk (/dev/full)";
    case Fault::FillsAtByte: return "the disk fills at byte";
    case Fault::ReadOnlyFolder: return "a read-only folder";
    case Fault::FolderRemoved: return "the folder removed before the write";
    case Fault::NoSpaceLeft: return "a file system with no space left (every write answers ENOSPC)";
    }
    return "?";
}

// Whether the failure's text names one of the writer's files and says what failed.
bool NamesTheFileAndTheStep(const std::string& error, const std::vector<std::string>& files)
{
    if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return error.find(f) != std::string::npos; }))
        return false;
    for (const char* step : {"open", "creat", "writ", "clos", "remov", "put", "replac"})
        if (error.find(step) != std::string::npos)
            return true;
    return false;
}

struct RowResult {
    std::string error;
    std::uintmax_t size = 0;   // of the first file, when the row left one
};

// A small file system of its own (tmpfs) mounted in `at` and filled to its last block, as a
// disk with no space left: every write of a byte there answers ENOSPC, while files may still be
// made. Root only (Mounted() false otherwise); unmounted when it goes.
class ScopedDiskWithNoSpaceLeft {
public:
    explicit ScopedDiskWithNoSpaceLeft(const fs::path& at) : m_at(at)
    {
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            m_error = errno;
            return;
        }
        m_mounted = true;
        const int fd = ::open((at / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        m_full = fd >= 0 && errno == ENOSPC;
        if (fd >= 0)
            ::close(fd);
    }
    ~ScopedDiskWithNoSpaceLeft()
    {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    ScopedDiskWithNoSpaceLeft(const ScopedDiskWithNoSpaceLeft&) = delete;
    ScopedDiskWithNoSpaceLeft& operator=(const ScopedDiskWithNoSpaceLeft&) = delete;
    bool Mounted() const { return m_mounted; }
    bool Full() const { return m_full; }
    int Error() const { return m_error; }   // why it could not be mounted

private:
    fs::path m_at;
    int m_error = 0;
    bool m_mounted = false;
    bool m_full = false;
};

// One row: a fresh folder, the fault around the write, then the checks.
RowResult RunRow(const Writer& writer, Fault fault, std::uint64_t limit = 0)
{
    SCOPED_TRACE(std::string(writer.name) + ", " + FaultName(fault) +
                 (fault == Fault::FillsAtByte ? " " + std::to_string(limit) : std::string()));
    Win32Testing::ScratchFolder scratch;
    std::unique_ptr<ScopedDiskWithNoSpaceLeft> disk;
    if (fault == Fault::NoSpaceLeft) {
        disk = std::make_unique<ScopedDiskWithNoSpaceLeft>(scratch.Path() / "disk");
        if (!disk->Mounted()) {
            std::cout << "[ SKIPPED ROW ] " << writer.name << ", " << FaultName(fault) << ": a file system of its own needs root to mount ("
                      << std::strerror(disk->Error()) << ")\n";
            return {};
        }
        EXPECT_TRUE(disk->Full()) << "the small file system could not be filled: the row would prove nothing";
    }
    const fs::path folder = disk ? scratch.Path() / "disk" / "out" : scratch.Path() / "out";
    fs::create_directories(folder);
    const fs::path file = folder / writer.files.front();
    if (fault == Fault::FullDisk) {
        for (const auto& name : writer.files)
            if (Win32Testing::FullDiskName(folder, name).empty())
                ADD_FAILURE() << "no link to /dev/full";
    }
    const fs::path canonical = fs::canonical(folder);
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
        result.error = writer.write(folder, writer.files.front(), between, 0);
        sizeLimit.reset();
        if (there)
            writer.worker->Call([&] { there.reset(); });
        here.reset();
        readOnly.reset();
    }
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec)))
        result.size = fs::file_size(file, ec);

    EXPECT_EQ(Win32Testing::DescriptorsOpenOn(canonical), std::vector<std::string>{}) << "a descriptor was left open";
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
        // A folder that may not be written is the cause, not the file: the failure names the
        // folder and says what to do, as the save helper explains it.
        if (fault == Fault::ReadOnlyFolder) {
            const bool named = result.error.find("the folder '" + canonical.string() + "'") != std::string::npos &&
                               result.error.find("may not write that folder") != std::string::npos;
            if (writer.explainsRefusals)
                EXPECT_TRUE(named) << "the refusal does not name the folder as its cause and what to do: '" << result.error << "'";
            else if (!named)
                std::cout << "[ NOTE     ] " << writer.name << ": its refusal does not yet name the folder: " << result.error << "\n";
        }
        // The disk is the cause: the failure says it is full and what to do.
        if (fault == Fault::NoSpaceLeft) {
            const bool said = result.error.find("No space left on device") != std::string::npos &&
                              result.error.find("the disk that holds '" + canonical.string() + "' is full: make room on it") !=
                                  std::string::npos;
            if (writer.explainsAFullDisk)
                EXPECT_TRUE(said) << "the failure does not say the disk is full and what to do: '" << result.error << "'";
            else if (!said)
                std::cout << "[ NOTE     ] " << writer.name << ": its failure does not yet say the disk is full: " << result.error << "\n";
        }
    } else {
        EXPECT_EQ(result.error, "") << "the write failed without a fault";
        EXPECT_TRUE(fs::is_regular_file(file, ec)) << "no file was written";
    }
    return result;
}

std::vector<Writer> EveryWriter(ExportRig& rig)
{
    std::vector<Writer> writers{
        SpotWriter("EMSA/MAS spot spectrum", "spot.msa", "#SPECTRUM", "#ENDOFDATA"),
        SpotWriter("MPS spot spectrum", "spot.mps", "NrOfChannels", ""),
        RasterWriter("SER acquisition", "scan.ser", SerHoldsWhatItClaims, SerValues, "ser"),
        RasterWriter("FRS acquisition", "scan.frs", FrsHoldsWhatItClaims, FrsValues, "frs"),
        RasterWriter("TSF acquisition", "scan.tsf", TsfHoldsWhatItClaims, TsfValues, "tsf"),
        CubeWriter("compressed cube", "scan.ccube"),
        CubeWriter("sparse cube", "scan.scube"),
        LispixWriter(),
        MrcStackWriter(),
        MrcObjectWriter(),
        TiffWriter(),
        StandInSaveWriter("image-file stand-in TIFF", "saved.tif", TiffValues),
        StandInSaveWriter("image-file stand-in raw", "saved.qri", QriValues),
        FileWriterWriter(),
        ExperimentExportWriter(rig, "experiment export (TIFF)", "Run 7 HAADF.tif", Exporting::TIFF16),
        ExperimentExportWriter(rig, "experiment export (MRC)", "Run 7 HAADF.mrc", Exporting::MRC),
        PlotCsvWriter(),
        SvgWriter(),
    };
    for (Writer& writer : QuantificationWriters(rig.quantification))
        writers.push_back(std::move(writer));
    return writers;
}

TEST(WriteFaults, EveryWriterFailsCleanlyOnAFullDiskAReadOnlyFolderAndAVanishedFolder)
{
    ComApartment apartment;
    ExportRig rig;
    for (const Writer& writer : EveryWriter(rig)) {
        const RowResult whole = RunRow(writer, Fault::None);
        ASSERT_GT(whole.size, 20u) << writer.name;
        // A device full from its first byte, where this user may write it (a plain user's
        // /dev/full is 0644 on some machines, where the row would only meet the refused open).
        if (writer.throughTheName && ::access("/dev/full", W_OK) == 0)
            RunRow(writer, Fault::FullDisk);
        else if (writer.throughTheName)
            std::cout << "[ SKIPPED ROW ] " << writer.name << ", a full disk: /dev/full may not be written by this user here\n";
        // At the first byte, inside the header, halfway and at the very last byte.
        for (const std::uint64_t limit : {std::uint64_t(0), std::uint64_t(10), whole.size / 2, whole.size - 1})
            RunRow(writer, Fault::FillsAtByte, limit);
        RunRow(writer, Fault::ReadOnlyFolder);
        RunRow(writer, Fault::FolderRemoved);
        RunRow(writer, Fault::NoSpaceLeft);
    }
}

// ---- saving again under the name of an earlier file

enum class Again { DiskTooSmall, RenameRefused, ReadOnlyTarget, Succeeds, LongName, GroupShared };

const char* AgainName(Again again)
{
    switch (again) {
    case Again::DiskTooSmall: return "over an earlier file, on a disk that cannot hold the new one";
    case Again::RenameRefused: return "over an earlier file, the rename into its place refused";
    case Again::ReadOnlyTarget: return "over an earlier read-only file";
    case Again::Succeeds: return "over an earlier file";
    case Again::LongName: return "a new file and then over it, under a name of 247 bytes";
    case Again::GroupShared: return "over a file of the group (mode 0664), by a member who may not give its owner";
    }
    return "?";
}

// "" when the values are the expected ones (NaN where NaN is expected), else the first difference.
std::string SameValues(const Values& values, const std::vector<double>& expected)
{
    if (!values)
        return "no whole file of the format is there";
    if (values->size() != expected.size())
        return std::to_string(values->size()) + " values instead of " + std::to_string(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double v = (*values)[i], e = expected[i];
        if (!(v == e || (std::isnan(v) && std::isnan(e))))
            return "value " + std::to_string(i) + " is " + std::to_string(v) + ", not " + std::to_string(e);
    }
    return {};
}

unsigned ModeOf(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

gid_t GroupOf(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// A group the saver may give a file, other than its own: any as root (a number no one uses), else
// one of its supplementary groups; none when it is in no other group.
std::optional<gid_t> SharedGroup()
{
    if (::geteuid() == 0)
        return gid_t{61000};
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (const gid_t g : groups)
        if (g != ::getegid())
            return g;
    return std::nullopt;
}

// The first file's name for a row: the writer's own, or one of 247 bytes with its extension.
std::string FirstName(const Writer& writer, Again again)
{
    const std::string own = writer.files.front();
    if (again != Again::LongName)
        return own;
    const std::string extension = fs::path(own).extension().string();
    return std::string(247 - extension.size(), 'n') + extension;
}

// One row of the second table: an earlier good file (the values of variant 1, mode 0640, or 0444
// for the read-only row) under the name, then the save of variant 0 with the row's fault, then
// what lies under the name, read by the format's published layout.
void RunAgainRow(const Writer& writer, Again again, std::uintmax_t newSize)
{
    SCOPED_TRACE(std::string(writer.name) + ", " + AgainName(again));
    Win32Testing::ScratchFolder scratch;
    const fs::path folder = scratch.Path() / "out";
    fs::create_directories(folder);
    const std::string first = FirstName(writer, again);
    const std::vector<std::string> files = FilesFor(writer, first);
    const fs::path file = folder / first;

    if (writer.earlier)
        writer.earlier(file);
    else
        ASSERT_EQ(writer.write(folder, first, [] {}, 1), "") << "the earlier file could not be written";
    ASSERT_EQ(SameValues(writer.read(file), writer.expected(1)), "") << "the earlier file as read back";
    std::vector<std::vector<unsigned char>> earlierBytes;
    const unsigned earlierMode = again == Again::ReadOnlyTarget ? 0444 : again == Again::GroupShared ? 0664 : 0640;
    const gid_t group = SharedGroup().value_or(0);
    for (const auto& name : files) {
        earlierBytes.push_back(FileBytes(folder / name));
        ASSERT_EQ(::chmod((folder / name).c_str(), earlierMode), 0);
        if (again == Again::GroupShared)   // a colleague's file, where the test may make it so
            ASSERT_EQ(::chown((folder / name).c_str(), ::geteuid() == 0 ? 61001 : static_cast<uid_t>(-1), group), 0);
    }

    const fs::path canonical = fs::canonical(folder);
    std::string error;
    {
        std::unique_ptr<Win32Testing::ScopedWithoutFileOverride> here, there;
        std::unique_ptr<Win32Testing::ScopedFileSizeLimit> sizeLimit;
        if (again == Again::ReadOnlyTarget) {
            here = std::make_unique<Win32Testing::ScopedWithoutFileOverride>();
            if (writer.worker)
                writer.worker->Call([&] { there = std::make_unique<Win32Testing::ScopedWithoutFileOverride>(); });
            const auto refused = [&] {
                const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                return fd < 0 && errno == EACCES;
            };
            bool proves = refused();
            if (writer.worker)
                writer.worker->Call([&] { proves = proves && refused(); });
            if (!proves)
                ADD_FAILURE() << "the file is writable for the writing threads: the row would prove nothing";
        }
        if (again == Again::DiskTooSmall) {
            // An appending writer gets room for the earlier file and half of what it appends.
            const std::uintmax_t earlierSize = writer.appends ? earlierBytes.front().size() : 0;
            sizeLimit = std::make_unique<Win32Testing::ScopedFileSizeLimit>(earlierSize + newSize / 2);
            EXPECT_TRUE(sizeLimit->Active());
        }
        if (again == Again::RenameRefused)
            Win32Test::FailRenames("", -1);
        Win32Test::RefuseOwnerChanges(again == Again::GroupShared);
        error = writer.write(folder, first, [] {}, 0);
        Win32Test::RefuseOwnerChanges(false);
        Win32Test::ClearRenameFailures();
        sizeLimit.reset();
        if (there)
            writer.worker->Call([&] { there.reset(); });
        here.reset();
    }
    EXPECT_EQ(Win32Testing::DescriptorsOpenOn(canonical), std::vector<std::string>{}) << "a descriptor was left open";

    const bool fails = again == Again::DiskTooSmall || again == Again::RenameRefused || again == Again::ReadOnlyTarget;
    if (fails) {
        EXPECT_TRUE(NamesTheFileAndTheStep(error, files))
            << "the failure does not name the file '" << first << "' and what failed: '" << error << "'";
        if (again == Again::ReadOnlyTarget) {
            EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
            // The cause: who may not write which file, whose it is and its mode.
            const bool named = error.find(" may not write '" + (canonical / first).string() + "' (") != std::string::npos &&
                               error.find("mode 0444") != std::string::npos;
            if (writer.explainsRefusals)
                EXPECT_TRUE(named) << "the refusal does not say who may not write the file, whose it is and its mode: '" << error << "'";
            else if (!named)
                std::cout << "[ NOTE     ] " << writer.name << ": its refusal does not yet name the cause: " << error << "\n";
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_TRUE(FileBytes(folder / files[i]) == earlierBytes[i]) << files[i] << ": the earlier file was changed";
            EXPECT_EQ(ModeOf(folder / files[i]), earlierMode) << files[i];
        }
        EXPECT_EQ(SameValues(writer.read(file), writer.expected(1)), "") << "the earlier file after the failed save; it said: " << error;
    } else {
        EXPECT_EQ(error, "") << "the save failed without a fault";
        std::vector<double> expected = writer.expected(0);
        if (writer.appends) {
            expected = writer.expected(1);
            const auto appended = writer.expected(0);
            expected.insert(expected.end(), appended.begin(), appended.end());
        }
        EXPECT_EQ(SameValues(writer.read(file), expected), "") << "the file after the save";
        for (const auto& name : files) {
            EXPECT_EQ(ModeOf(folder / name), earlierMode) << name << ": the replaced file's mode";
            if (again == Again::GroupShared)
                EXPECT_EQ(GroupOf(folder / name), group) << name << ": the replaced file's group";
        }
    }
    for (const std::string& left : FilesIn(folder))
        if (std::find(files.begin(), files.end(), left) == files.end())
            ADD_FAILURE() << "left in the folder: " << left;
    for (const auto& name : files)
        ::chmod((folder / name).c_str(), 0644);
}

TEST(WriteFaults, ASaveOverAnEarlierFileKeepsItUntilTheNewOneIsWholeAndThenReplacesItExactly)
{
    ComApartment apartment;
    ExportRig rig;
    for (const Writer& writer : EveryWriter(rig)) {
        // The size of the new file, written where nothing lay.
        const RowResult whole = RunRow(writer, Fault::None);
        ASSERT_GT(whole.size, 20u) << writer.name;
        for (const Again again : {Again::DiskTooSmall, Again::RenameRefused, Again::ReadOnlyTarget, Again::Succeeds})
            RunAgainRow(writer, again, whole.size);
        if (SharedGroup())
            RunAgainRow(writer, Again::GroupShared, whole.size);
        else
            std::printf("%s: the group-shared row needs a group besides the user's own; left out\n", writer.name);
        if (writer.anyName)
            RunAgainRow(writer, Again::LongName, whole.size);
    }
}


// ---- what a save killed midway leaves, and the next save of the name

// The child's work (this program again): for each line "<kind>\t<path>" of the plan, what a
// killed save of that kind leaves at the path, kept open; then the plan's "ready" file, and a wait
// to be killed.
TEST(DISABLED_WriteFaultsChild, LeavesWhatAKilledSaveLeaves)
{
    const char* plan = std::getenv("QYR_KILLED_PLAN");
    ASSERT_NE(plan, nullptr);
    std::ifstream in(plan);
    std::vector<std::unique_ptr<Win32Save::SafeSave>> saves;
    std::vector<std::unique_ptr<Sp::FileIoBase>> acquisitions;
    Raster raster;
    for (std::string line; std::getline(in, line);) {
        const std::string kind = line.substr(0, line.find('\t'));
        const std::string path = line.substr(line.find('\t') + 1);
        if (kind == "after" || kind == "before") {
            saves.push_back(std::make_unique<Win32Save::SafeSave>(
                path, Win32Save::SafeSave::Options{.tag = kind == "before" ? Win32Save::SafeSave::Tag::BeforeTheExtension
                                                                           : Win32Save::SafeSave::Tag::AfterTheName}));
            ASSERT_EQ(saves.back()->Write(std::string(1000, 'x')), 0) << path;
            continue;
        }
        // An acquisition stopped by the kill after two of its four rows.
        acquisitions.push_back(Sp::CreateFileIo(path, RasterHeader(), nullptr));
        for (int y = 0; y < 2; ++y)
            acquisitions.back()->SetSlice({0, y, kWidth, y + 1}, {0, kBins}, raster.Row(y));
    }
    std::ofstream(std::string(plan) + ".ready") << "ready";
    for (;;)
        ::pause();
}

// The names in the folder that are a save's temporary.
std::vector<std::string> LeftIn(const fs::path& folder)
{
    std::vector<std::string> left;
    for (const std::string& file : FilesIn(folder))
        if (file.find(".saving-") != std::string::npos)
            left.push_back(file);
    return left;
}

TEST(WriteFaults, WhatASaveKilledMidwayLeftIsRemovedByTheNextSaveOrHoldsWhatItClaims)
{
    ComApartment apartment;
    ExportRig rig;
    const std::vector<Writer> writers = EveryWriter(rig);
    Win32Testing::ScratchFolder scratch;
    const fs::path plan = scratch.Path() / "plan.txt";
    {
        std::ofstream out(plan);
        for (std::size_t w = 0; w < writers.size(); ++w) {
            const fs::path folder = scratch.Path() / std::to_string(w);
            fs::create_directories(folder);
            for (const std::string& file : writers[w].files)
                out << writers[w].killedAs << "\t" << (folder / file).string() << "\n";
        }
    }
    const pid_t child = Win32Testing::StartTestChild("DISABLED_WriteFaultsChild.LeavesWhatAKilledSaveLeaves",
                                                     {{"QYR_KILLED_PLAN", plan.string()}});
    ASSERT_GT(child, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(plan.string() + ".ready") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGKILL);
    const auto status = Win32Testing::WaitForChild(child);
    ASSERT_TRUE(status && WIFSIGNALED(*status)) << "the child ended before it was killed";
    ASSERT_TRUE(fs::exists(plan.string() + ".ready")) << "the child never made its leftovers";

    for (std::size_t w = 0; w < writers.size(); ++w) {
        const Writer& writer = writers[w];
        SCOPED_TRACE(writer.name);
        const fs::path folder = scratch.Path() / std::to_string(w);
        const std::string kind = writer.killedAs;
        const bool kept = kind == "ser" || kind == "frs";
        const std::vector<std::string> left = LeftIn(folder);
        ASSERT_EQ(left.size(), writer.files.size()) << "the killed save left no temporary to try";
        if (kept) {
            // Read by the published layout: it claims exactly the two rows it holds.
            EXPECT_EQ(writer.check(folder / left[0]), "") << left[0];
            std::vector<double> rows = RasterValues(0);
            rows.resize(2u * kWidth * kBins);
            EXPECT_EQ(SameValues(writer.read(folder / left[0]), rows), "") << left[0] << ": the acquisition's leftover";
        }
        const std::string error = writer.write(folder, writer.files.front(), [] {}, 0);
        EXPECT_EQ(error, "");
        EXPECT_EQ(SameValues(writer.read(folder / writer.files.front()), writer.expected(0)), "") << "the file saved after";
        EXPECT_EQ(LeftIn(folder), kept ? left : std::vector<std::string>{})
            << (kept ? "the acquisition's leftover, kept for recovery, is gone" : "the killed save's leftover stayed");
    }
}

// ---- appends at once from two threads and two processes

// The appending writers' tables, each whole, in the file: how many of each variant, or nothing
// when the file holds anything else (a table cut, mixed, or one of neither variant).
std::optional<std::map<int, int>> TablesIn(const Writer& writer, const fs::path& file)
{
    const Values values = writer.read(file);
    if (!values)
        return std::nullopt;
    const std::vector<double> tables[2] = {writer.expected(0), writer.expected(1)};
    std::map<int, int> count;
    for (std::size_t at = 0; at < values->size();) {
        int found = -1;
        for (int v = 0; v < 2 && found < 0; ++v)
            if (at + tables[v].size() <= values->size() &&
                std::equal(tables[v].begin(), tables[v].end(), values->begin() + static_cast<std::ptrdiff_t>(at)))
                found = v;
        if (found < 0)
            return std::nullopt;
        ++count[found];
        at += tables[found].size();
    }
    return count;
}

constexpr int kAppends = 12;

// The child's work: the appending writers' appends of its variant, kAppends times.
TEST(DISABLED_WriteFaultsChild, Appends)
{
    const char* folder = std::getenv("QYR_APPEND_FOLDER");
    const char* variant = std::getenv("QYR_APPEND_VARIANT");
    ASSERT_TRUE(folder && variant);
    ComApartment apartment;
    QuantificationRig rig;
    for (const Writer& writer : QuantificationWriters(rig))
        if (writer.appends)
            for (int i = 0; i < kAppends; ++i)
                ASSERT_EQ(writer.write(folder, writer.files.front(), [] {}, std::atoi(variant)), "");
}

TEST(WriteFaults, AppendsFromTwoThreadsOrTwoProcessesAtOnceKeepEveryTableWhole)
{
    ComApartment apartment;
    QuantificationRig rigs[2];
    const std::vector<Writer> writers[2] = {QuantificationWriters(rigs[0]), QuantificationWriters(rigs[1])};
    for (std::size_t w = 0; w < writers[0].size(); ++w) {
        if (!writers[0][w].appends)
            continue;
        for (const bool processes : {false, true}) {
            SCOPED_TRACE(std::string(writers[0][w].name) + (processes ? ", two processes" : ", two threads"));
            Win32Testing::ScratchFolder scratch;
            const fs::path file = scratch.Path() / writers[0][w].files.front();
            if (processes) {
                pid_t children[2];
                for (int v = 0; v < 2; ++v)
                    children[v] = Win32Testing::StartTestChild(
                        "DISABLED_WriteFaultsChild.Appends",
                        {{"QYR_APPEND_FOLDER", scratch.Path().string()}, {"QYR_APPEND_VARIANT", std::to_string(v)}});
                for (const pid_t child : children) {
                    ASSERT_GT(child, 0);
                    EXPECT_TRUE(Win32Testing::EndedWell(Win32Testing::WaitForChild(child, std::chrono::seconds(120))));
                }
            } else {
                std::string errors[2];
                std::thread threads[2];
                for (int v = 0; v < 2; ++v)
                    threads[v] = std::thread([&, v] {
                        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                        for (int i = 0; i < kAppends; ++i)
                            errors[v] += writers[v][w].write(scratch.Path(), writers[v][w].files.front(), [] {}, v);
                        ::CoUninitialize();
                    });
                for (auto& thread : threads)
                    thread.join();
                EXPECT_EQ(errors[0] + errors[1], "");
            }
            auto tables = TablesIn(writers[0][w], file);
            ASSERT_TRUE(tables) << "the file holds a table cut short, mixed with another, or none";
            EXPECT_EQ((*tables)[0], kAppends) << "tables of the first writer";
            EXPECT_EQ((*tables)[1], kAppends) << "tables of the second writer";
            EXPECT_EQ(LeftIn(scratch.Path()), std::vector<std::string>{});
        }
    }
}

// An export whose files fail while they take their names: the quantification export of three
// spectra (three composition files, then three line files) over earlier files, the fourth of which
// (the first line file) is another user's, written in place by a saver who may not give its owner
// (the seam refuses owner changes), and whose earlier content the disk has no room to copy. The
// files before it are the new ones (byte for byte those of the same export into an empty folder),
// it and the ones after it hold what they held, and the warning names it.
TEST(WriteFaults, AQuantificationExportThatFailsWhileItsFilesTakeTheirNamesLeavesTheFilesBeforeNewAndTheOthersAsTheyWere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the earlier file another owner";
    constexpr uid_t kAnotherUser = 61003;
    ComApartment apartment;
    QuantificationRig rig;
    const auto exportInto = [&](const fs::path& folder) {
        return Reported([&] {
            SpectrumQuantificationExporter exporter(rig.settings);
            for (int spectrum = 0; spectrum < kSpectra; ++spectrum) {
                const std::wstring label = L"Area #" + std::to_wstring(spectrum + 1);
                exporter.AddSpectrumComposition(QuantifiedComposition(1, spectrum), label);
                exporter.AddSpectrumLineIdentifiers(QuantifiedLines(spectrum), 10.0, label);
            }
            Types::ExportQuantificationSettings request;
            request.folder = folder.wstring();
            request.baseName = L"run";
            request.mode = 0;
            exporter.ExportSpectraCompositionAndLines(request);
        });
    };
    std::vector<std::string> files;   // in the order the export saves them
    for (const char* kind : {"Composition", "Lines"})
        for (int spectrum = 1; spectrum <= kSpectra; ++spectrum)
            files.push_back("run-Area #" + std::to_string(spectrum) + "-" + kind + ".csv");
    Win32Testing::ScratchFolder fresh, over;
    ASSERT_EQ(exportInto(fresh.Path()), "");
    std::string big;
    while (big.size() < 512 * 1024)
        big += "earlier line " + std::to_string(big.size()) + "\n";
    std::vector<std::vector<unsigned char>> earlier;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ofstream(over.Path() / files[i], std::ios::binary) << (i == 3 ? big : "earlier " + files[i] + "\n");
        earlier.push_back(FileBytes(over.Path() / files[i]));
    }
    ASSERT_EQ(::chown((over.Path() / files[3]).c_str(), kAnotherUser, kAnotherUser), 0);
    ASSERT_EQ(::chmod((over.Path() / files[3]).c_str(), 0666), 0);
    std::string error;
    {
        Win32Testing::ScopedFileSizeLimit room(256 * 1024);
        ASSERT_TRUE(room.Active());
        Win32Test::RefuseOwnerChanges(true);
        error = exportInto(over.Path());
        Win32Test::RefuseOwnerChanges(false);
    }
    EXPECT_NE(error.find(files[3]), std::string::npos) << error;
    EXPECT_NE(error.find("could not replace it: File too large"), std::string::npos) << error;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i < 3)
            EXPECT_TRUE(FileBytes(over.Path() / files[i]) == FileBytes(fresh.Path() / files[i])) << files[i] << ": not the new file";
        else
            EXPECT_TRUE(FileBytes(over.Path() / files[i]) == earlier[i]) << files[i] << ": not the earlier file";
    }
    EXPECT_EQ(FilesIn(over.Path()), std::set<std::string>(files.begin(), files.end()));
}

} // namespace WriteFaultTableTests
