#pragma once
// The export of spectra, line profiles and spectrum maps to the vendor's spx, rtl and bcf files
// through its spectrum-export library "BrukerDataGeneration64.dll", loaded at run time by its
// bare name with LoadLibraryExW and LOAD_LIBRARY_SEARCH_DEFAULT_DIRS (the executable's folder,
// then the dynamic linker's search; never the current folder).
//
// The records handed to the library are packed and little-endian; every one starts with the
// 32-bit integer 1. The library receives the pointer block of a BrukerSpectrumHeader (offset 88),
// never the record's start. Paths reach the library as NUL-terminated UTF-16.
//
// The output file is replaced only at Finish: the library saves under a temporary name with the
// same extension beside the target, which is then renamed over it; a failed save leaves the old
// file as it was.

#include "SpectrumFileIo.h"

#include <cstddef>

#include <cstdint>
#include <string>

namespace Qyr::Imaging::Spectrum {


#pragma pack(push, 1)
struct BrukerCalibration {
    std::int32_t one = 1;
    double energy_start_kev = 0;     // (dispersion * 0.5 + offset) / 1000
    double dispersion_kev = 0;
    double noise_kev = 0;
    double resolution_kev = 0;
};
struct BrukerDetectorData {
    std::int32_t one = 1;
    std::int32_t input_counts = 0;
    std::int32_t stop_energy = 0;
    std::int32_t zero = 0;
};
struct BrukerDetectorGeometry {
    std::int32_t one = 1;
    double elevation_deg = 0;
    double zero = 0;
    double azimuth_deg = 0;
    double tilt_deg = 0;
};
struct BrukerPointerBlock {
    std::int32_t one = 1;
    const BrukerCalibration* calibration = nullptr;
    const BrukerDetectorData* detector_data = nullptr;
    const BrukerDetectorGeometry* geometry = nullptr;
    const char* detector_text = nullptr;
};
struct BrukerSpectrumHeader {
    BrukerCalibration calibration;
    BrukerDetectorData detector_data;
    BrukerDetectorGeometry geometry;
    BrukerPointerBlock pointers;
};
struct BrukerMicroscopeSettings {
    std::int32_t one = 1;
    double beam_kv = 0;
    double region_value = 0;
    double zero = 0;
};
#pragma pack(pop)
struct BrukerImageSettings {
    std::int32_t one = 1;
    std::int32_t image_value = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double step_x_um = 0;
    double step_y_um = 0;
};
static_assert(sizeof(BrukerCalibration) == 36);
static_assert(sizeof(BrukerDetectorData) == 16);
static_assert(sizeof(BrukerDetectorGeometry) == 36);
static_assert(sizeof(BrukerPointerBlock) == 36);
static_assert(sizeof(BrukerSpectrumHeader) == 124);
static_assert(offsetof(BrukerSpectrumHeader, detector_data) == 36);
static_assert(offsetof(BrukerSpectrumHeader, geometry) == 52);
static_assert(offsetof(BrukerSpectrumHeader, pointers) == 88);
static_assert(sizeof(BrukerMicroscopeSettings) == 28);
static_assert(sizeof(BrukerImageSettings) == 32);

// The built-in detector header passed when "ardel.det" is not in the current folder: 1099
// characters of XML. Its DetLayers value is our own: the base64 text of the zlib-compressed
// layer description "Layers=4;Si,dead,0.080um;Al,contact,0.030um;Polymer,window,0.300um;Si,grid,38um".
extern const std::string DefaultDetectorHeaderXml;

// Raises the exception of a library status other than 0 (the status table).
void CheckBrukerStatus(std::int32_t status);

class BrukerExporter {
public:
    static constexpr const char* kLibraryName = "BrukerDataGeneration64.dll";
    static constexpr const char* kDetectorFile = "ardel.det";
    // The largest detector file read (8 MiB, the limit of the configuration and data files the
    // system reads); a larger one is refused, as one that cannot be read.
    static constexpr std::size_t kMaxDetectorFileBytes = std::size_t{8} << 20;

    // Builds the records, checks the extension for the header's dimensionality (0 spx, 1 rtl,
    // 2 bcf) and initialises the library's spectrum, profile or map. An existing file is left
    // alone until Finish.
    BrukerExporter(std::wstring path, const SpectrumHeader& header, const ScanRegion& region);
    ~BrukerExporter();
    BrukerExporter(const BrukerExporter&) = delete;
    BrukerExporter& operator=(const BrukerExporter&) = delete;

    // One spectrum at (x, y): spot (0, 0); line x < width, y 0; map x < width, y < height.
    void AddData(std::uint32_t x, std::uint32_t y, const spectrum_ref& spectrum);
    // Every pixel of `area` (which must lie in the image) with all bins; source pixel
    // (x - left, y - top) goes to map position (x, y).
    void AddSpectrumImage(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& image);
    // Saves the file and releases the library's object, also when the save fails.
    void Finish();

    std::int32_t PixelTime() const { return m_pixelTime; }
    const BrukerSpectrumHeader& SpectrumHeaderRecord() const { return m_spectrumHeader; }
    const BrukerMicroscopeSettings& MicroscopeSettings() const { return m_microscope; }
    BrukerImageSettings ImageSettings() const;

private:
    void* Function(const char* name);
    template <class F, class... A>
    void Call(const char* name, A... arguments);
    void CheckExtension(const wchar_t* expected) const;
    BrukerSpectrumHeader MakeSpectrumHeader() const;
    std::u16string Utf16(const std::wstring& path) const;
    void PassMapPixel(std::uint32_t x, std::uint32_t y, const spectrum_ref& spectrum);

    std::wstring m_path;
    SpectrumHeader m_header;
    ScanRegion m_region;
    BrukerMicroscopeSettings m_microscope;
    std::string m_detectorText;
    BrukerSpectrumHeader m_spectrumHeader;
    std::int32_t m_handle = 0;
    std::int32_t m_imageValue = 0;
    std::int32_t m_pixelTime = 0;
    void* m_module = nullptr;
    std::uint8_t m_mapFlag = 1;
};

// The spectrum file object of the extensions spx, rtl and bcf: feeds a BrukerExporter and has it
// save the file when destroyed after data was added. A failed save at destruction goes to
// ReportFinishFailure; call Finish to learn of it as an exception instead.
class FileIoEspritBcf final : public FileIoBase {
public:
    FileIoEspritBcf(const std::string& fileName, const SpectrumHeader& header, const BrukerExportOptions* options);
    ~FileIoEspritBcf() override;

    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    SpectrumHeader GetHeader() override { return m_header; }
    void SetHeader(const SpectrumHeader& header) override;
    virtual void AddSpectrum(unsigned x, unsigned y, const spectrum_ref& spectrum);

    // Saves now when data was added (the destructor then has nothing left to do).
    void Finish();

private:
    std::string m_fileName;
    SpectrumHeader m_header;
    BrukerExporter m_exporter;
    bool m_modified = false;
};

} // namespace Qyr::Imaging::Spectrum
