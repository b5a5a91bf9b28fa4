/*
 * Writes energy spectra to disk through a vendor library whose functions are looked up by name at
 * run time. The header's dimensionality (0 spectrum, 1 line, 2 map) picks the family of library
 * calls for the exporter's whole life: the constructor initialises, the add methods pass channel
 * counts as 32-bit integers, and Finish saves and releases. Nonzero status codes from the library
 * become exceptions on the way. The file object at the end wraps the exporter in the general file
 * interface and remembers whether anything was added, so that its own Finish or its destructor
 * saves at most once per batch of data.
 */
#include "BrukerExporter.h"

#include "FileSupport.h"
#include "debugapi.h"
#include "libloaderapi.h"
#include "win32save.h"
#include "win32text.h"

#include <cmath>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Imaging::Spectrum {

// Stands in for the detector file when none exists. The library receives it as a plain C string
// through the pointer block.
const std::string DefaultDetectorHeaderXml =
    "<?xml version=\"1.0\" encoding=\"WINDOWS - 1252\" standalone=\"yes\"?>\n"
    "<TRTDetectorHeader>\n"
    "\t<RTHeader/>\n"
    "\t<ClassInstance Type=\"TRTDetectorHeader\">\n"
    "\t\t<TRTKnownHeader>\n"
    "\t\t<Type>RTDetector</Type>\n"
    "\t\t<Version>4</Version>\n"
    "\t\t<Size>9932</Size>\n"
    "\t\t</TRTKnownHeader>\n"
    "\t\t<Technology>SDDpr</Technology>\n"
    "\t\t<Type>Ardel</Type>\n"
    "\t\t<DetectorThickness>0.45</DetectorThickness>\n"
    "\t\t<SiDeadLayerThickness>0.08</SiDeadLayerThickness>\n"
    "\t\t<DetLayers>eNrzSaxMLSq2NbEOztRJSU1M0THQM7AwKM21dszRSc7PK0lMLgEJGYOEAvJzKnNTi3TKM/NS8suBwsYGIGGgzvSizBQdY4vSXAACzhm+</DetLayers>\n"
    "\t\t<WindowType>Custom type</WindowType>\n"
    "\t\t<WindowLayers/>\n"
    "\t\t<Corrections>\n"
    "\t\t<Escape/>\n"
    "\t\t<Tail/>\n"
    "\t\t<Shelf/>\n"
    "\t\t<Shift/>\n"
    "\t\t<FWHMShift/>\n"
    "\t\t</Corrections>\n"
    "\t\t<SampleCount>0</SampleCount>\n"
    "\t\t<SampleOffset>0</SampleOffset>\n"
    "\t\t<PulsePairResTimeCount>0</PulsePairResTimeCount>\n"
    "\t\t<PileUpMinEnergy>0</PileUpMinEnergy>\n"
    "\t\t<PileUpWithBG>False</PileUpWithBG>\n"
    "\t\t<TailFactor>0</TailFactor>\n"
    "\t\t<ShelfFactor>0</ShelfFactor>\n"
    "\t\t<ShiftFactor>0</ShiftFactor>\n"
    "\t\t<ShiftFactor2>0</ShiftFactor2>\n"
    "\t\t<ShiftData>0,0,</ShiftData>\n"
    "\t\t<CorrectionType>2</CorrectionType>\n"
    "\t</ClassInstance>\n"
    "</TRTDetectorHeader>";

namespace BrukerDetail {

constexpr double kDegreesPerRadian = 180.0 / 3.141592653589793;

using InitializeSpectrum = std::int32_t (*)(const BrukerPointerBlock*, const BrukerMicroscopeSettings*, const void*,
                                            std::int32_t*);
using AddSpectrumChannels = std::int32_t (*)(std::uint32_t, std::uint32_t, std::int32_t, const std::int32_t*);
using SaveSpectrum = std::int32_t (*)(std::uint32_t, const char16_t*);
using ReleaseSpectrum = std::int32_t (*)(std::uint32_t);
using InitializeProfile = std::int32_t (*)(std::uint32_t, const BrukerPointerBlock* const*, const BrukerImageSettings*,
                                           const BrukerMicroscopeSettings*, const void*);
using AddProfileChannels = std::int32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t,
                                            const std::int32_t*);
using SaveProfile = std::int32_t (*)(const char16_t*, std::uint8_t);
using ReleaseAll = std::int32_t (*)();
using InitializeMap = std::int32_t (*)(std::uint32_t, const BrukerPointerBlock* const*, std::uint32_t, std::uint8_t,
                                       const BrukerImageSettings*, const void*, const BrukerMicroscopeSettings*,
                                       const void*);
using AddMapChannels = std::int32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t,
                                        const std::int32_t*);
using SaveMap = std::int32_t (*)(const char16_t*, std::uint8_t, std::uint8_t);

// A channel value as the library takes it: unsigned integers widened (32-bit taken bit for bit),
// floats truncated toward zero through a 64-bit integer whose low 32 bits are kept (the one
// conversion rule of the spectrum library, which also defines NaN and huge values).
template <class T>
std::int32_t Channel(T value)
{
    // The final cast keeps the bits, so an unsigned 32-bit count of 4294967295 reaches the library
    // as -1. A float of -1.7 also becomes -1, and 4294967301.0 (2^32 + 5) becomes 5.
    return static_cast<std::int32_t>(ConvertValue<std::uint32_t>(value));
}

// Copies one spectrum into a contiguous 32-bit array, because the library takes a pointer and a
// count whatever the source encoding is. The caller has to keep the returned vector alive until
// the library call returns.
std::vector<std::int32_t> Channels(const spectrum_ref& spectrum)
{
    // The encoding is known only at run time; the dispatch turns it into a compile-time type T,
    // and the lambda is instantiated for the types it supports.
    return DispatchEncoding(spectrum.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto values = spectrum.get_spectrum_data<T>();
        std::vector<std::int32_t> out(static_cast<std::size_t>(values.bin_count));
        for (std::int64_t b = 0; b < values.bin_count; ++b)
            out[static_cast<std::size_t>(b)] = Channel(values[b]);
        return out;
    });
}

// Gives the detector description sent with the header. An absent file yields the built-in text,
// but a file that exists and cannot be read throws, so a damaged description is not silently
// replaced by the default.
std::string ReadDetectorText()
{
    std::error_code error;
    // A failed existence query counts as absence and also gives the default text.
    if (!std::filesystem::exists(BrukerExporter::kDetectorFile, error) || error)
        return DefaultDetectorHeaderXml;
    const auto unreadable = [] {
        return std::runtime_error(std::string("The detector file '") + BrukerExporter::kDetectorFile +
                                  "' exists but cannot be read");
    };
    // A save that wrote the file in place and was cut off: its earlier content back first, or the
    // file is not read (it may be torn, or is being saved now).
    std::string why;
    // If the absolute path cannot be formed, the recovery check is skipped and the file is opened
    // directly.
    const std::filesystem::path whole = std::filesystem::absolute(BrukerExporter::kDetectorFile, error);
    if (!error && Win32Save::PrepareToRead(whole.string(), &why) != 0)
        throw std::runtime_error(std::string("The detector file '") + BrukerExporter::kDetectorFile + "' cannot be read: " + why);
    // What the check found beside the file it reads (its earlier content put back, a mark that is
    // not a save's own and was ignored) goes to the log (the debug output), not dropped.
    if (!why.empty())
        OutputDebugStringA(("Detector file '" + whole.string() + "': " + why + "\n").c_str());
    // Text mode: on Windows CR LF pairs arrive as a single LF, so the size limit below counts
    // characters after that translation.
    std::FILE* file = std::fopen(BrukerExporter::kDetectorFile, "r");
    if (!file)
        throw unreadable();
    std::string text;
    char buffer[4096];
    std::size_t n;
    // The limit is tested before each read, so the text can pass it by at most one buffer of 4096
    // bytes. That overshoot is what the later check detects, while a file of exactly the limit is
    // accepted.
    while (text.size() <= BrukerExporter::kMaxDetectorFileBytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    // The error flag belongs to the stream and has to be read before fclose. Without it a read
    // error would look like the end of the file.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw unreadable();
    if (text.size() > BrukerExporter::kMaxDetectorFileBytes) {
        throw std::runtime_error(std::string("The detector file '") + BrukerExporter::kDetectorFile + "' is larger than " +
                                 std::to_string(BrukerExporter::kMaxDetectorFileBytes) + " bytes");
    }
    return text;
}

// Points the header's pointer block at its own records and the detector text (again after every
// copy: the block holds addresses).
void Link(BrukerSpectrumHeader& header, const std::string& detectorText)
{
    // These are addresses inside the header itself, so moving or copying it afterwards leaves the
    // block pointing at the old object. The detector text must also outlive the block and stay
    // unmodified, since only its character pointer is stored.
    header.pointers.calibration = &header.calibration;
    header.pointers.detector_data = &header.detector_data;
    header.pointers.geometry = &header.geometry;
    header.pointers.detector_text = detectorText.c_str();
}

} // namespace BrukerDetail

// Turns a library status into an exception: -2 to -7 are reported as invalid arguments, the other
// failures as runtime errors. Only 0 is success; a positive or unlisted value also throws.
void CheckBrukerStatus(std::int32_t status)
{
    switch (status) {
    case 0: return;
    case -1: throw std::runtime_error("unspecified Bruker error");
    case -2: throw std::invalid_argument("missing parameter");
    case -3: throw std::invalid_argument("invalid parameter");
    case -4: throw std::invalid_argument("map does not exist");
    case -5: throw std::invalid_argument("profile does not exist");
    case -6: throw std::invalid_argument("spectrum does not exist");
    case -7: throw std::invalid_argument("path does not exist");
    case -8: throw std::runtime_error("invalid image settings");
    case -9: throw std::runtime_error("invalid image format");
    case -10: throw std::runtime_error("invalid microscope settings");
    case -11: throw std::runtime_error("invalid calibration data");
    case -12: throw std::runtime_error("invalid detector geometry");
    case -13: throw std::runtime_error("invalid detector data");
    default: throw std::runtime_error("unhandled error");
    }
}

// Prepares the records and opens the matching data set in the library. The extension is checked
// before the first library call, so a wrong file name fails without loading the library.
BrukerExporter::BrukerExporter(std::wstring path, const SpectrumHeader& header, const ScanRegion& region)
    : m_path(std::move(path)), m_header(header), m_region(region)
{
    // Volts to kilovolts: 200000 becomes 200.
    m_microscope.beam_kv = header.info.acquisition.high_tension / 1000.0;
    m_microscope.region_value = region.microscope_value;
    m_detectorText = BrukerDetail::ReadDetectorText();
    m_spectrumHeader = MakeSpectrumHeader();
    // Linked only now that both members have their final contents; assigning either one later
    // would require linking again.
    BrukerDetail::Link(m_spectrumHeader, m_detectorText);

    const auto& edx = header.info.acquisition.edx;
    const double realTime = edx.initialized ? edx.value.real_time * 1000000.0 : 0.0;
    // Spreads the total time evenly over the pixels: a real_time of 2 on a 100 x 50 image gives
    // 2000000 / 5000 = 400. A zero width or height makes the quotient infinite or NaN, which the
    // next line turns into 0.
    const double quotient = realTime / (static_cast<double>(header.size.width) * static_cast<double>(header.size.height));
    m_pixelTime = std::isfinite(quotient) ? static_cast<std::int32_t>(ConvertValue<std::uint32_t>(quotient)) : 0;

    // A constructor that throws does not run its own destructor, so the handler below has to
    // unload the library itself.
    try {
        switch (header.dimensionality) {
        case 0:
            CheckExtension(L"spx");
            // Only the single spectrum gets a handle back, and the later add, save and release
            // calls pass it on. Lines and maps have none.
            Call<BrukerDetail::InitializeSpectrum>("SpectrumInitialize", &m_spectrumHeader.pointers, &m_microscope,
                                                   static_cast<const void*>(nullptr), &m_handle);
            break;
        case 1:
        case 2: {
            CheckExtension(header.dimensionality == 1 ? L"rtl" : L"bcf");
            // The settings, the header and the block array are locals of this case, so their
            // addresses are valid only during the initialise call. The header is linked after it
            // has been built in its final place.
            BrukerMicroscopeSettings microscope = m_microscope;
            BrukerImageSettings image = ImageSettings();
            BrukerSpectrumHeader spectrumHeader = MakeSpectrumHeader();
            BrukerDetail::Link(spectrumHeader, m_detectorText);
            const BrukerPointerBlock* blocks[1] = {&spectrumHeader.pointers};
            if (header.dimensionality == 1)
                Call<BrukerDetail::InitializeProfile>("SpectrumProfileInitialize", 1u,
                                                      static_cast<const BrukerPointerBlock* const*>(blocks),
                                                      static_cast<const BrukerImageSettings*>(&image),
                                                      static_cast<const BrukerMicroscopeSettings*>(&microscope),
                                                      static_cast<const void*>(nullptr));
            else
                Call<BrukerDetail::InitializeMap>("SpectrumMapInitialize", 1u,
                                                  static_cast<const BrukerPointerBlock* const*>(blocks),
                                                  static_cast<std::uint32_t>(header.bin_count), m_mapFlag,
                                                  static_cast<const BrukerImageSettings*>(&image),
                                                  static_cast<const void*>(nullptr),
                                                  static_cast<const BrukerMicroscopeSettings*>(&microscope),
                                                  static_cast<const void*>(nullptr));
            break;
        }
        default: throw std::runtime_error("Unknown format not supported.");
        }
    } catch (...) {
        if (m_module)
            FreeLibrary(static_cast<HMODULE>(m_module));
        throw;
    }
}

// Only unloads the library. Saving and releasing the collected data is the work of Finish.
BrukerExporter::~BrukerExporter()
{
    if (m_module)
        FreeLibrary(static_cast<HMODULE>(m_module));
}

// Translates the spectrum header into the library's records. The pointer block is not linked here,
// because the result is still to be moved to its final place; the caller must call Link
// afterwards.
BrukerSpectrumHeader BrukerExporter::MakeSpectrumHeader() const
{
    const auto& info = m_header.info;
    const auto& edx = info.acquisition.edx;
    BrukerSpectrumHeader h;
    // The start is the centre of the first bin, half a dispersion above the offset, in keV. With a
    // dispersion of 10 and an offset of -500 it is (5 - 500) / 1000 = -0.495.
    h.calibration.energy_start_kev = (info.dispersion * 0.5 + info.offset) / 1000.0;
    h.calibration.dispersion_kev = info.dispersion / 1000.0;
    if (edx.initialized) {
        const double noise = edx.value.electronic_noise;
        h.calibration.noise_kev = noise / 1000.0 * 2.35;
        // The noise is added in quadrature under the root, before scaling. A Fano factor of 0.12
        // and a noise of 20 give sqrt(2384.7 + 400) = 52.77, times 2.35 / 1000 = 0.124 keV.
        h.calibration.resolution_kev = std::sqrt(edx.value.fano_factor * 3.37 * 5897 + noise * noise) * 2.35 / 1000.0;
        h.detector_data.input_counts = static_cast<std::int32_t>(static_cast<std::uint32_t>(edx.value.input_counts_uncorrected));
        if (!edx.value.detectors.empty()) {
            // Only the first detector describes the geometry; with an empty list the record keeps
            // its initial values. Angles go from radians to degrees, and the tilt loses its sign:
            // -0.1 becomes about 5.73.
            const auto& head = edx.value.detectors.front();
            h.geometry.elevation_deg = head.elevation * BrukerDetail::kDegreesPerRadian;
            h.geometry.azimuth_deg = head.azimuth * BrukerDetail::kDegreesPerRadian;
            h.geometry.tilt_deg = std::abs(head.tilt * BrukerDetail::kDegreesPerRadian);
        }
    }
    // Set even without detector data, and passed as a whole number without the division by 1000
    // used for the calibration.
    h.detector_data.stop_energy = static_cast<std::int32_t>(ConvertValue<std::uint32_t>(info.stop_energy));
    return h;
}

// Derives the pixel step in micrometres from the scanned region.
BrukerImageSettings BrukerExporter::ImageSettings() const
{
    BrukerImageSettings image;
    image.image_value = m_imageValue;
    image.width = m_header.size.width;
    image.height = m_header.size.height;
    // A single point has no distance between pixels, so the steps keep their initial values.
    if (!(image.width == 1 && image.height == 1)) {
        const double dx = (m_region.right - m_region.left) * m_region.horizontal_scale;
        const double dy = (m_region.bottom - m_region.top) * m_region.vertical_scale;
        if (image.height == 1) {
            // A line may run at a slant, so its step is the length of the diagonal over the pixel
            // count: dx = 3e-6, dy = 4e-6 and 5 pixels give 1 micrometre. The test is on the
            // height, so a map of one row takes this path too.
            image.step_x_um = std::sqrt(dx * dx + dy * dy) / image.width * 1000000.0;
        } else {
            image.step_x_um = dx / image.width * 1000000.0;
            image.step_y_um = dy / image.height * 1000000.0;
        }
    }
    return image;
}

// Throws unless the path ends in the expected extension, ignoring case, so "Map.BCF" passes for
// bcf.
void BrukerExporter::CheckExtension(const wchar_t* expected) const
{
    // Cutting off the folders first keeps a dot in a folder name from being taken for the
    // extension: "run.spx/data" has none.
    const auto slash = m_path.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? m_path : m_path.substr(slash + 1);
    const auto dot = name.rfind(L'.');
    // The text after the last dot counts even when the dot comes first, so a file named ".spx" has
    // the extension spx. A name ending in a dot has an empty one.
    const std::wstring extension = (dot == std::wstring::npos || name == L"." || name == L"..") ? std::wstring()
                                                                                                : name.substr(dot + 1);
    const std::wstring wanted(expected);
    // Equal lengths are required before the loop, which indexes both strings with the same
    // counter.
    bool same = extension.size() == wanted.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i)
        same = std::towupper(static_cast<wint_t>(extension[i])) == std::towupper(static_cast<wint_t>(wanted[i]));
    if (!same)
        throw std::invalid_argument("file extension does not match file type. A single spectrum should have extenstion "
                                    "spx, A profile should have extension rtl and a cube should have extenstion bcf");
}

// Gives the path in the 16-bit units that the library's save functions take.
std::u16string BrukerExporter::Utf16(const std::wstring& path) const
{
    std::u16string out;
    for (const wchar_t c : path) {
        const auto code = static_cast<std::uint32_t>(c);
        // Applies only where wchar_t is wider than 16 bits; on Windows the units are already
        // UTF-16 and go through unchanged. As an example, 0x1F600 becomes the pair 0xD83D, 0xDE00.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// Resolves an exported function, loading the library on first use and keeping the module for later
// calls. A missing library or export throws.
void* BrukerExporter::Function(const char* name)
{
    if (!m_module) {
        // This flag limits the search to the application folder, System32 and folders added by the
        // process; the current directory and PATH are not searched.
        m_module = LoadLibraryExW(Win32Text::FromUtf8(kLibraryName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (!m_module)
            throw std::runtime_error(std::string(kLibraryName) + " not found!");
    }
    auto* function = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_module), name));
    if (!function)
        throw std::runtime_error(std::string("Function with name '") + name + "' not found");
    return function;
}

// Looks up the function, calls it and throws on a failing status. F is taken on trust: a signature
// that differs from the real export still compiles and would corrupt the call, so the aliases
// above must match the library exactly.
template <class F, class... A>
void BrukerExporter::Call(const char* name, A... arguments)
{
    const auto function = reinterpret_cast<F>(Function(name));
    CheckBrukerStatus(function(arguments...));
}

// Passes one spectrum to the open data set. A coordinate the dimensionality does not have is a
// runtime error, while one beyond the size is an invalid argument.
void BrukerExporter::AddData(std::uint32_t x, std::uint32_t y, const spectrum_ref& spectrum)
{
    // Clamped before the cast: a width of -1 would otherwise become 4294967295 and let nearly any
    // x through.
    const auto width = static_cast<std::uint32_t>(std::max(m_header.size.width, 0));
    const auto height = static_cast<std::uint32_t>(std::max(m_header.size.height, 0));
    if ((m_header.dimensionality == 0 && (x != 0 || y != 0)) || (m_header.dimensionality == 1 && y != 0))
        throw std::runtime_error("Incorrect Spectrum definition.");
    if (m_header.dimensionality != 0 && x >= width)
        throw std::invalid_argument("x out of range");
    if (m_header.dimensionality == 2 && y >= height)
        throw std::invalid_argument("y out of range");
    const auto values = BrukerDetail::Channels(spectrum);
    const auto count = static_cast<std::int32_t>(values.size());
    const auto pixelTime = static_cast<std::uint32_t>(m_pixelTime);
    // The constructor accepts only 0, 1 and 2, so the default branch is the map.
    switch (m_header.dimensionality) {
    case 0:
        Call<BrukerDetail::AddSpectrumChannels>("SpectrumAddChannelData", static_cast<std::uint32_t>(m_handle), pixelTime,
                                                count, values.data());
        break;
    case 1:
        Call<BrukerDetail::AddProfileChannels>("SpectrumProfileAddChannelData", 0u, x, pixelTime, count, values.data());
        break;
    default:
        Call<BrukerDetail::AddMapChannels>("SpectrumMapAddChannelData", 0u, x, y, pixelTime, count, values.data());
        break;
    }
}

// Fills a rectangle of the map. The source is indexed from the rectangle's corner, so its pixel
// (0, 0) lands at (area.left, area.top). The checks come before the first pixel, so a rejected
// call changes nothing in the map.
void BrukerExporter::AddSpectrumImage(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& image)
{
    if (bins.begin != 0 || bins.end != image.bin_count)
        throw std::invalid_argument("Only full bin range can be saved to bcf");
    // The empty action makes an encoding that the dispatch rejects fail here, before any pixel is
    // passed and even for an empty rectangle.
    DispatchEncoding(image.encoding, [](auto) {});
    if (m_header.dimensionality != 2)
        throw std::runtime_error("Incorrect Spectrum definition.");
    // Right and bottom are exclusive: on an image 100 wide, right may be 100. An empty rectangle
    // is accepted and passes no pixels.
    if (area.left < 0 || area.top < 0 || area.right > m_header.size.width || area.bottom > m_header.size.height ||
        area.right < area.left || area.bottom < area.top)
        throw std::invalid_argument("AddSpectrumImage: the rectangle does not lie inside the image");
    if (image.width < area.right - area.left || image.height < area.bottom - area.top)
        throw std::invalid_argument("AddSpectrumImage: the source does not cover the rectangle");
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            spectrum_ref pixel{image.pixel_address(x - area.left, y - area.top), image.encoding, image.bin_count, image.info};
            PassMapPixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), pixel);
        }
}

// The map branch of AddData without its checks; the caller must have verified the dimensionality
// and the coordinates.
void BrukerExporter::PassMapPixel(std::uint32_t x, std::uint32_t y, const spectrum_ref& spectrum)
{
    const auto values = BrukerDetail::Channels(spectrum);
    Call<BrukerDetail::AddMapChannels>("SpectrumMapAddChannelData", 0u, x, y, static_cast<std::uint32_t>(m_pixelTime),
                                       static_cast<std::int32_t>(values.size()), values.data());
}

// Saves and then releases the library's data, so it ends the life of this data set: nothing can be
// added or saved afterwards.
void BrukerExporter::Finish()
{
    // The vendor library saves beside the target (the extension last, as it expects) and the
    // whole file then takes the name: an earlier file stays until then.
    Win32Save::SafeSave save(Win32Text::ToUtf8(m_path), {0666, Win32Save::SafeSave::Tag::BeforeTheExtension});
    if (const int error = save.Error())
        throw std::runtime_error("Can't save file '" + Win32Text::ToUtf8(m_path) + "': " + save.Why(error));
    // Kept in a named variable because the save calls below take a pointer into it.
    const std::u16string temporaryPath = Utf16(Win32Text::FromUtf8(save.Path()));
    // Shared by the success and failure paths, so the library's data is released after a failed
    // save as well.
    const auto release = [&] {
        switch (m_header.dimensionality) {
        case 0: Call<BrukerDetail::ReleaseSpectrum>("SpectrumRelease", static_cast<std::uint32_t>(m_handle)); break;
        case 1: Call<BrukerDetail::ReleaseAll>("SpectrumProfileRelease"); break;
        default: Call<BrukerDetail::ReleaseAll>("SpectrumMapRelease"); break;
        }
    };
    try {
        switch (m_header.dimensionality) {
        case 0:
            Call<BrukerDetail::SaveSpectrum>("SpectrumSaveToFile", static_cast<std::uint32_t>(m_handle), temporaryPath.c_str());
            break;
        case 1: Call<BrukerDetail::SaveProfile>("SpectrumProfileSaveToFile", temporaryPath.c_str(), std::uint8_t{1}); break;
        default:
            Call<BrukerDetail::SaveMap>("SpectrumMapSaveToFile", temporaryPath.c_str(), m_mapFlag, std::uint8_t{1});
            break;
        }
    } catch (...) {
        try {
            release();
        } catch (...) {
            // The save's failure is the one to report.
        }
        throw;
    }
    // Comes before the commit, so a release that fails throws while the earlier target file is
    // still in place.
    release();
    if (const int error = save.Commit())
        throw std::runtime_error("The saved file cannot replace '" + Win32Text::ToUtf8(m_path) + "': " + save.Why(error));
}

// ---- the file object

FileIoEspritBcf::FileIoEspritBcf(const std::string& fileName, const SpectrumHeader& header,
                                 const BrukerExportOptions* options)
    : m_fileName(fileName), m_header(header),
      m_exporter(Win32Text::FromUtf8(fileName), header, options ? *options : BrukerExportOptions{})
{
}

// A destructor must not let an exception escape, so a failed save is only reported here. A caller
// that needs to handle the failure has to call Finish first.
FileIoEspritBcf::~FileIoEspritBcf()
{
    try {
        Finish();
    } catch (const std::exception& e) {
        ReportFinishFailure(m_fileName, e.what());
    }
}

// Does nothing unless data was added since the last call, so an object that received no spectrum
// saves no file.
void FileIoEspritBcf::Finish()
{
    if (!m_modified)
        return;
    // Cleared before the save: the exporter releases its data even when saving fails, so the
    // destructor must not try a second time.
    m_modified = false;
    m_exporter.Finish();
}

// This object only writes; both read overloads throw.
dynamic_spectrum_image_ref FileIoEspritBcf::GetSlice(Thread::ThreadPool&, const rectangle<int>&, range<int>,
                                                     dynamic_spectrum_image_ref*)
{
    throw std::runtime_error("not implemented");
}

dynamic_spectrum_image_ref FileIoEspritBcf::GetSlice(const rectangle<int>&, range<int>, dynamic_spectrum_image_ref*)
{
    throw std::runtime_error("not implemented");
}

// The constructor has already handed the header's values to the library, so a later change is
// refused.
void FileIoEspritBcf::SetHeader(const SpectrumHeader&)
{
    throw std::runtime_error("not implemented");
}

void FileIoEspritBcf::AddSpectrum(unsigned x, unsigned y, const spectrum_ref& spectrum)
{
    m_exporter.AddData(x, y, spectrum);
    // Reached only if the spectrum was accepted, so a rejected first spectrum does not cause a
    // save.
    m_modified = true;
}

// Writes a block of spectra according to the dimensionality. The rectangle and the bin range are
// used only for a map; a single spectrum takes the source's first pixel and a line takes its first
// row.
void FileIoEspritBcf::SetSlice(const rectangle<int>& requested, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    rectangle<int> area = requested;
    // A right or bottom of -1 stands for the source's own extent: (0, 0, -1, -1) with a 64 x 48
    // source becomes (0, 0, 64, 48).
    if (area.right == -1)
        area.right = source.width;
    if (area.bottom == -1)
        area.bottom = source.height;
    switch (m_header.dimensionality) {
    case 0: m_exporter.AddData(0, 0, PixelSpectrum(source, 0, 0)); break;
    case 1:
        // A wider source is accepted and its extra pixels are ignored. A narrower one is refused
        // before anything is passed, since the loop reads one source pixel for each pixel of the
        // line.
        if (source.width < m_header.size.width)
            throw std::invalid_argument("The line source is narrower than the line");
        for (int i = 0; i < m_header.size.width; ++i)
            m_exporter.AddData(static_cast<std::uint32_t>(i), 0, PixelSpectrum(source, i, 0));
        break;
    case 2: m_exporter.AddSpectrumImage(area, bins, source); break;
    default: throw std::runtime_error("not implemented");
    }
    m_modified = true;
}

} // namespace Qyr::Imaging::Spectrum
