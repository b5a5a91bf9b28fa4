/*
 * Picks a file object by file name extension, supplies the defaults and helpers these objects
 * share, and writes the two text formats for a single spot spectrum, MPS and EMSA/MAS. For the
 * text formats, SetSlice checks that the slice is one whole spectrum, views it through
 * PixelSpectrum and writes the file from its first line to its last in one go. Their GetSlice
 * takes values from m_cache and does not touch the file. PixelSpectrum and SinglePixelRef turn
 * image references into spectrum references and back without copying counts, so the memory must
 * outlive them. The base getters go through GetHeader on each call.
 */
#include "SpectrumFileIo.h"

#include "BrukerExporter.h"
#include "CompressedSpectrumFile.h"
#include "FileSupport.h"
#include "SpectrumFiles.h"

#include <QyrClock/Clock.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

namespace FileIoDetail {

constexpr double kDegreesPerRadian = 57.29577951308232;

// The text after the last "." of the name, lower-cased; empty without one or after a final ".".
std::string LowerExtension(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = fileName.substr(dot + 1);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes. "Map.SCUBE" gives "scube".
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Values as printf's "%g" writes them in the C locale (six significant digits, no trailing zeros).
std::string G(double value)
{
    return FormatG(value);
}

// The spot spectra's text files: a failed write removes the file (a spot spectrum is of no use in
// part); a file left unfinished by another failure (a header without the part a line needs) keeps
// the lines written before it.
void Line(CheckedOutputFile& out, const std::string& text)
{
    out.Write(text + "\r\n");
}

// Builds one comma-separated value for all detector heads; the member pointer selects which angle
// is printed. Angles are stored in radians and printed in degrees with six decimals, so heads at 0
// and 0.5 give "0.000000,28.647890". An empty list gives an empty string.
std::string JoinDegrees(const std::vector<EdxSpectrumAcquisitionInfo::DetectorLocation>& heads,
                        double EdxSpectrumAcquisitionInfo::DetectorLocation::*member)
{
    std::string joined;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        if (i)
            joined += ",";
        joined += fmt::format("{:f}", heads[i].*member * kDegreesPerRadian);
    }
    return joined;
}

// The comparison is exact: an area with right or bottom given as -1 is refused here, because the
// shorthand is resolved only by NormalizeArea.
void RequireSpot(const rectangle<int>& area, const char* message)
{
    if (!(area == rectangle<int>{0, 0, 1, 1}))
        throw std::runtime_error(message);
}

// Copies cached values [begin, end) into the spectrum's encoding.
void CopyToSpectrum(const std::vector<double>& cache, range<int> bins, const spectrum_ref& spectrum)
{
    // The destination must have room for the whole cached spectrum even when only some bins are
    // copied. With 2048 cached values and bins 100 to 200, cache[100] lands in element 0,
    // cache[199] in element 99, and elements 100 to 2047 keep their contents. The bins must lie
    // within the cache.
    if (spectrum.bin_count != static_cast<std::int64_t>(cache.size()))
        throw std::runtime_error("CopyToSpectrum: allocated bincount is incorrect");
    DispatchEncoding(spectrum.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        auto values = spectrum.get_spectrum_data<T>();
        for (int b = bins.begin; b < bins.end; ++b)
            values[b - bins.begin] = static_cast<T>(cache[static_cast<std::size_t>(b)]);
    });
}

} // namespace FileIoDetail

// ---- the base

size_2d<int> FileIoBase::GetSize()
{
    return GetHeader().size;
}

int FileIoBase::GetBinCount()
{
    return GetHeader().bin_count;
}

// Changes only the info: the header is copied, altered and handed back whole through SetHeader, so
// size, bin count and encoding stay as GetHeader reported them.
void FileIoBase::SetSpectrumInfo(const spectrum_info& info)
{
    auto header = GetHeader();
    header.info = info;
    SetHeader(header);
}

// The reference points at m_info, which is refreshed on each call. A caller that keeps it will see
// its contents change at the next call, and must copy the info to hold on to a snapshot.
const spectrum_info& FileIoBase::GetSpectrumInfo()
{
    m_info = GetHeader().info;
    return m_info;
}

int FileIoBase::GetEncoding()
{
    return GetHeader().encoding;
}

// The base offers no threaded read; callers use the overload without a pool.
dynamic_spectrum_image_ref FileIoBase::GetSlice(Thread::ThreadPool&, const rectangle<int>&, range<int>,
                                                dynamic_spectrum_image_ref*)
{
    ThrowNotImplemented();
}

// Treats the spectrum as a 1 by 1 image so that a derived class needs only SetSlice. The bin range
// covers the whole spectrum, which the text formats insist on.
void FileIoBase::SetSpectrum(int x, int y, const spectrum_ref& spectrum)
{
    SetSlice({x, y, x + 1, y + 1}, {0, static_cast<int>(spectrum.bin_count)}, SinglePixelRef(spectrum));
}

// The extension alone decides the class; the header is passed on without being examined here. The
// options reach only the spx, rtl and bcf writer and are ignored for other formats.
std::unique_ptr<FileIoBase> CreateFileIo(const std::string& fileName, const SpectrumHeader& header,
                                         const BrukerExportOptions* options)
{
    const std::string extension = FileIoDetail::LowerExtension(fileName);
    if (extension == "frs")
        return std::make_unique<FileIoFrs>(fileName, header);
    if (extension == "ser")
        return std::make_unique<FileIoSer>(fileName, header);
    if (extension == "tsf")
        return std::make_unique<FileIoTempSpectrumFormat>(fileName, header);
    if (extension == "mps")
        return std::make_unique<FileIoMps>(fileName, header);
    if (extension == "msa" || extension == "ems")
        return std::make_unique<FileIoMsa>(fileName, header);
    if (extension == "spx" || extension == "rtl" || extension == "bcf")
        return std::make_unique<FileIoEspritBcf>(fileName, header, options);
    // One class serves both cube streams; the last argument is 1 for scube and 0 for ccube.
    if (extension == "ccube" || extension == "scube")
        return std::make_unique<FileIoCompressedSpectrum>(fileName, header, extension == "scube" ? 1 : 0);
    throw std::runtime_error("The file format is not supported");
}

// Resolves negative right and bottom edges in place, counting back from the far side: with a width
// of 512, -1 becomes 512 (the full width) and -2 becomes 511. Left and top have no such shorthand,
// so a negative value there is refused.
void NormalizeArea(rectangle<int>& area, const SpectrumHeader& header)
{
    const int w = header.size.width;
    const int h = header.size.height;
    if (area.right < 0)
        area.right += w + 1;
    if (area.bottom < 0)
        area.bottom += h + 1;
    // The limit itself is allowed because right and bottom are exclusive edges. This check must
    // follow the adjustment above, or -1 would be refused. It does not compare opposite edges with
    // each other.
    const auto within = [](int v, int limit) { return v >= 0 && v <= limit; };
    if (!within(area.left, w) || !within(area.right, w) || !within(area.top, h) || !within(area.bottom, h))
        throw std::runtime_error("Area is out of bounds");
}

// Allocates a tightly packed block with bins innermost, then x, then y. For a 4 by 3 area with
// 1024 UInt16 bins, stride_bin is 2, stride_x 2048, stride_y 8192 and the block 24576 bytes.
// Extents are held in 64 bits so that the byte count is not computed in int.
dynamic_spectrum_image_ref AllocateSliceBuffer(const rectangle<int>& area, range<int> bins, SpectrumEncoding encoding,
                                               const spectrum_info& info)
{
    const std::int64_t w = area.right - area.left;
    const std::int64_t h = area.bottom - area.top;
    const std::int64_t n = bins.end - bins.begin;
    const auto s = static_cast<std::int64_t>(EncodingSize(encoding));
    // Must come before the allocation: a negative extent cast to size_t would ask for an enormous
    // block. An extent of zero is accepted.
    if (w < 0 || h < 0 || n < 0)
        throw std::invalid_argument("AllocateSliceBuffer: negative extent");
    auto owner = std::make_shared<UniqueArrayRef<unsigned char>>(static_cast<std::size_t>(w * h * n * s));
    dynamic_spectrum_image_ref ref;
    ref.info = info;
    ref.data = owner->get();
    ref.encoding = encoding;
    ref.width = static_cast<std::int32_t>(w);
    ref.height = static_cast<std::int32_t>(h);
    ref.bin_count = static_cast<std::int32_t>(n);
    ref.stride_x = n * s;
    ref.stride_y = w * n * s;
    ref.stride_bin = s;
    // The reference shares ownership of the block, so the data pointer taken earlier stays valid
    // after this function returns.
    ref.owner = std::move(owner);
    return ref;
}

// A view into the image's memory, not a copy; CopyToSpectrum writes through it into the
// destination image. No bin stride is carried over, so the values of a pixel must lie next to each
// other.
spectrum_ref PixelSpectrum(const dynamic_spectrum_image_ref& image, int x, int y)
{
    return {image.pixel_address(x, y), image.encoding, image.bin_count, image.info};
}

// The reverse of PixelSpectrum: a 1 by 1 image over the spectrum's own values. The owner is left
// unset, so the caller must keep the values alive while the result is used. Dispatching on the
// encoding supplies the element size for the strides; 1024 UInt32 bins give a stride_x of 4096.
dynamic_spectrum_image_ref SinglePixelRef(const spectrum_ref& spectrum)
{
    return DispatchEncoding(spectrum.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto values = spectrum.get_spectrum_data<T>();
        dynamic_spectrum_image_ref ref;
        ref.info = spectrum.info;
        ref.data = values.data;
        ref.encoding = spectrum.encoding;
        ref.width = 1;
        ref.height = 1;
        ref.bin_count = static_cast<std::int32_t>(spectrum.bin_count);
        ref.stride_bin = sizeof(T);
        ref.stride_x = static_cast<std::int64_t>(sizeof(T)) * spectrum.bin_count;
        ref.stride_y = ref.stride_x;
        return ref;
    });
}

// The directory is cut off first, so a dot in a directory name cannot be taken for the extension.
// Only the last extension goes: "/data/spot.1.mps" gives "spot.1".
std::string SampleIdentOf(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// A holder without a name here gives an empty string, which WriteMsa then prints as an empty
// value.
std::string HolderName(SampleHolder::type holder)
{
    switch (holder) {
    case SampleHolder::DoubleTilt: return "QYR Double Tilt";
    case SampleHolder::Peakor: return "Peakor";
    default: return {};
    }
}

// ---- MPS

FileIoMps::FileIoMps(std::string fileName, const SpectrumHeader& header) : m_fileName(std::move(fileName)), m_header(header) {}

// Needs a destination, since nothing is allocated here, and its bin count must equal the size of
// the cache.
dynamic_spectrum_image_ref FileIoMps::GetSlice(const rectangle<int>& area, range<int> bins,
                                               dynamic_spectrum_image_ref* destination)
{
    FileIoDetail::RequireSpot(area, "GetSlice: x,y coordinates are out-of-bounds");
    if (!destination)
        throw std::invalid_argument("GetSlice: a destination is needed");
    FileIoDetail::CopyToSpectrum(m_cache, bins, PixelSpectrum(*destination, 0, 0));
    return *destination;
}

void FileIoMps::SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    FileIoDetail::RequireSpot(area, "FileIoMps: Only spots are supported");
    // A partial range is refused because each call writes the complete file. The check also keeps
    // NrOfChannels, taken from the header, equal to the number of value lines, taken from the
    // source.
    if (m_header.bin_count != source.bin_count || bins.begin != 0 || bins.end != m_header.bin_count)
        throw std::runtime_error("SetSlice: bincount or binrange is unsupported");
    WriteMps(m_fileName, m_header, PixelSpectrum(source, 0, 0));
}

// The acquisition values come from the header given here, not from the info attached to the
// spectrum; WriteMsa does the opposite.
void FileIoMps::WriteMps(const std::string& fileName, const SpectrumHeader& header, const spectrum_ref& spectrum)
{
    CheckedOutputFile out(fileName, "MPS file", "MPS file: could not open output file",
                          CheckedOutputFile::Unkept::KeepUnfinished);
    const auto key = [&](const char* name, const std::string& value) {
        FileIoDetail::Line(out, fmt::format("{:<17s}: {:s}", name, value));
    };
    // Checks for EDX data only when a line needs it. Without EDX data the exception comes at
    // LiveTime, after SampleIdent, kV and Medium have been written.
    const auto edx = [&]() -> const EdxSpectrumAcquisitionInfo& {
        if (!header.info.acquisition.edx.initialized)
            throw std::runtime_error("Dereferenced empty optional value");
        return header.info.acquisition.edx.value;
    };
    key("SampleIdent", SampleIdentOf(fileName));
    key("kV", fmt::format("{:.0f}", header.info.acquisition.high_tension * 0.001));
    key("Medium", "Vacuum");
    key("LiveTime", fmt::format("{:.2f}", edx().live_time));
    key("TrueTime", fmt::format("{:.2f}", edx().real_time));
    // Offset and dispersion are held in eV and written here in keV, so a dispersion of 10 prints
    // as 0.010. The MSA file keeps them in eV.
    key("ZeroInit", fmt::format("{:.3f}", header.info.offset * 0.001));
    key("GainInit", fmt::format("{:.3f}", header.info.dispersion * 0.001));
    // The noise is scaled here but written unscaled by WriteMsa: 10 prints as 23.548 in this file
    // and as 10 there.
    key("NoiseInit", fmt::format("{:.3f}", 2.3548200450309493 * edx().electronic_noise));
    // A fixed value, independent of the fano_factor that WriteMsa prints.
    key("FanoInit", fmt::format("{:.3f}", 0.112));
    key("NrOfChannels", std::to_string(header.bin_count));
    DispatchEncoding(spectrum.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        for (const T value : spectrum.get_spectrum_data<T>())
            FileIoDetail::Line(out, FormatExact(value));
    });
    FileIoDetail::Line(out, "");
    out.Commit();
}

// ---- EMSA/MAS

FileIoMsa::FileIoMsa(std::string fileName, const SpectrumHeader& header) : m_fileName(std::move(fileName)), m_header(header) {}

dynamic_spectrum_image_ref FileIoMsa::GetSlice(const rectangle<int>& area, range<int> bins,
                                               dynamic_spectrum_image_ref* destination)
{
    FileIoDetail::RequireSpot(area, "Msa file format only supports spot-spectra");
    if (!destination)
        throw std::invalid_argument("GetSlice: a destination is needed");
    FileIoDetail::CopyToSpectrum(m_cache, bins, PixelSpectrum(*destination, 0, 0));
    return *destination;
}

void FileIoMsa::SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    FileIoDetail::RequireSpot(area, "Msa file format only supports spot-spectra");
    if (source.width != 1 || source.height != 1)
        throw std::runtime_error("Msa file format only supports spot-spectra");
    // The file is written in one pass with all its values, so bins cannot be added in later calls.
    if (bins.begin != 0 || bins.end != GetBinCount())
        throw std::runtime_error("Msa file: need to write all bins at once");
    WriteMsa(0, 0, PixelSpectrum(source, 0, 0));
}

void FileIoMsa::WriteMsa(int x, int y, const spectrum_ref& spectrum)
{
    using FileIoDetail::G;
    using FileIoDetail::Line;
    if (x != 0 || y != 0)
        throw std::runtime_error("Msa file format only supports spot-spectra with index (0,0)");
    CheckedOutputFile out(m_fileName, "Msa file", "Msa file: could not open output file",
                          CheckedOutputFile::Unkept::KeepUnfinished);

    // The date and time are those of writing, in UTC, not those of the acquisition.
    const std::time_t now = std::chrono::system_clock::to_time_t(Clock::SystemNow());
    std::tm utc{};
    gmtime_r(&now, &utc);
    const auto& info = spectrum.info;
    const auto& acquisition = info.acquisition;
    Line(out, "#FORMAT      : EMSA/MAS Spectral Data File");
    Line(out, "#VERSION     : 1.0");
    // std::tm counts months from 0 and years from 1900, hence the + 1 and + 1900.
    Line(out, fmt::format("#DATE        : {:02d}-{:02d}-{:04d}", utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900));
    Line(out, fmt::format("#TIME        : {:02d}:{:02d}", utc.tm_hour, utc.tm_min));
    Line(out, "#NPOINTS     : " + std::to_string(spectrum.bin_count));
    Line(out, "#NCOLUMNS    : 1");
    Line(out, "#XUNITS      : eV");
    Line(out, "#YUNITS      : Counts");
    Line(out, "#DATATYPE    : Y");
    Line(out, "#XPERCHAN    : " + G(info.dispersion));
    Line(out, "#OFFSET      : " + G(info.offset));
    // EDX data takes precedence when both kinds are set. With neither, no SIGNALTYPE line is
    // written and the common lines below still follow.
    if (acquisition.edx.initialized) {
        using Location = EdxSpectrumAcquisitionInfo::DetectorLocation;
        const auto& e = acquisition.edx.value;
        Line(out, "#SIGNALTYPE  : EDS");
        if (!e.detectors.empty()) {
            Line(out, "#AZIMANGLE   : " + FileIoDetail::JoinDegrees(e.detectors, &Location::azimuth));
            Line(out, "#ELEVANGLE   : " + FileIoDetail::JoinDegrees(e.detectors, &Location::elevation));
            Line(out, "##TILTANGLE   : " + FileIoDetail::JoinDegrees(e.detectors, &Location::tilt));
        }
        // Without a detector location the solid angle and the distance are those of none: 0.
        const Location first = e.detectors.empty() ? Location{} : e.detectors.front();
        Line(out, "#LIVETIME    : " + G(e.live_time));
        Line(out, "#REALTIME    : " + G(e.real_time));
        Line(out, "#SOLIDANGLE  : " + G(first.solid_angle));
        // Ozmund33 and Amptek share a window code with another preset, so an extra ## line tells
        // them apart. A preset not listed writes no EDSDET line.
        switch (e.detector_preset) {
        case EdxDetectorPreset::Windowless: Line(out, "#EDSDET      : SIWLS"); break;
        case EdxDetectorPreset::UltraThinWindow: Line(out, "#EDSDET      : SIUTW"); break;
        case EdxDetectorPreset::BerylliumWindow: Line(out, "#EDSDET      : SIBEW"); break;
        case EdxDetectorPreset::Ozmund33:
            Line(out, "#EDSDET      : SIBEW");
            Line(out, "##EDSDET     : Ozmund33");
            break;
        case EdxDetectorPreset::Amptek:
            Line(out, "#EDSDET      : SIUTW");
            Line(out, "##EDSDET     : Amptek");
            break;
        default: break;
        }
        Line(out, "#EDSNOISE    : " + G(e.electronic_noise));
        Line(out, "##EDSFANO    : " + G(e.fano_factor));
        Line(out, "#PPRT        : " + G(e.pulse_pair_resolution_time));
        Line(out, "#SHAPERTIME  : " + G(e.shaping_time));
        Line(out, "#NSR         : " + G(e.nsr));
        Line(out, "#INCOUNTS_UC : " + std::to_string(e.input_counts_uncorrected));
        Line(out, "#INCOUNTS    : " + std::to_string(e.input_counts));
        Line(out, "#OUTCOUNTS   : " + std::to_string(e.output_counts));
        // Guards the division; 50000 input counts in 10 s give a rate of 5000.
        if (e.real_time > 0)
            Line(out, "#ICR         : " + G(static_cast<double>(e.input_counts) / e.real_time));
        // Leaves out a value that is zero, negative or NaN instead of printing it as a
        // measurement. With no detector listed, the distance is 0 and its line is dropped.
        const auto positive = [&](const char* key, double value) {
            if (value > 0)
                Line(out, key + G(value));
        };
        positive("##GEOM_DETSD : ", first.distance);
        positive("##GEOM_DETW  : ", e.detector_size.width);
        positive("##GEOM_DETH  : ", e.detector_size.height);
        positive("##GEOM_DETR  : ", e.detector_radius);
        positive("##EDSPP_LECO : ", e.edspp_leco);
        positive("##EDSPP_LEW  : ", e.edspp_lew);
    } else if (acquisition.eels.initialized) {
        const auto& v = acquisition.eels.value;
        Line(out, "#SIGNALTYPE  : ELS");
        // Both values are scaled by 1000: a collection angle of 0.01 prints as 10, an integration
        // time of 0.05 as 50.
        Line(out, "#COLLANGLE   : " + G(v.collection_angle * 1000));
        Line(out, "#INTEGTIME   : " + G(v.integration_time * 1000));
        if (v.detector_type == Parallel)
            Line(out, "#ELSDET      : PARALL");
        else if (v.detector_type == Serial)
            Line(out, "#ELSDET      : SERIAL");
    }
    // The remaining lines apply to both signal types and convert stored values to the file's
    // units: 200000 V prints as 200, and a thickness of 5e-8 m as 50. Thickness, stage position
    // and tilts are written even when zero, while emission and density need a positive value.
    Line(out, "#BEAMKV      : " + G(acquisition.high_tension * 0.001));
    if (acquisition.emission_current > 0)
        Line(out, "#EMISSION    : " + G(acquisition.emission_current * 1000000));
    Line(out, "#THICKNESS   : " + G(acquisition.thickness * 1000000000));
    Line(out, "##STAGEX     : " + G(acquisition.stage_x * 1000000));
    Line(out, "##STAGEY     : " + G(acquisition.stage_y * 1000000));
    Line(out, "##STAGEZ     : " + G(acquisition.stage_z * 1000000));
    Line(out, "#XTILTSTGE   : " + G(acquisition.alpha_tilt * FileIoDetail::kDegreesPerRadian));
    Line(out, "#YTILTSTGE   : " + G(acquisition.beta_tilt * FileIoDetail::kDegreesPerRadian));
    if (acquisition.density > 0)
        Line(out, "##SM_DENSITY : " + G(acquisition.density));
    if (acquisition.sample_holder != SampleHolder::Unspecified) {
        Line(out, "##SM_HOLDER  : " + HolderName(acquisition.sample_holder));
    }
    // Closes the header: the lines after it are values, one per channel in ascending order, so a
    // new keyword must go above it.
    Line(out, "#SPECTRUM    : ");
    DispatchEncoding(spectrum.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        for (const T value : spectrum.get_spectrum_data<T>())
            Line(out, FormatExact(value));
    });
    Line(out, "#ENDOFDATA   : ");
    out.Commit();
}

} // namespace Qyr::Imaging::Spectrum
