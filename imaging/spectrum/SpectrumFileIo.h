#pragma once
// Spectrum files: FileIoBase, a spectrum-image view whose pixels go to a file of one format, and
// CreateFileIo, which picks the format from the file name's extension (the image formats are in
// SpectrumFiles.h, the vendor export in BrukerExporter.h). Here the two spot-spectrum text formats
// are built: MPS (FileIoMps, "mps") and EMSA/MAS 1.0 (FileIoMsa, "msa" and "ems").
// Both take only the spot (0, 0) with all its bins, write the whole file at each SetSlice (beside
// its name, which the whole file then takes: an earlier file stays until then, and for good when
// the write fails), and cannot read a file back. Also the small routines the formats share.

#include "SpectrumImageView.h"
#include "SpectrumRef.h"

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Imaging::Spectrum {

// The scanned region and the scale of the field: left, top, right, bottom as fractions of the
// field; a value passed on as the microscope record's second value; the horizontal and vertical
// extent of the field in metres; one value not used. The spectrum-file factory calls it
// BrukerExportOptions.
struct ScanRegion {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;
    double microscope_value = 0;
    double horizontal_scale = 0;
    double vertical_scale = 0;
    double unused = 0;
};
using BrukerExportOptions = ScanRegion;
static_assert(sizeof(ScanRegion) == 64);

class FileIoBase : public SpectrumImageView {
public:
    size_2d<int> GetSize() override;
    int GetBinCount() override;
    void SetSpectrumInfo(const spectrum_info& info) override;
    const spectrum_info& GetSpectrumInfo() override;
    int GetEncoding() override;
    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    using SpectrumImageView::GetSlice;

    virtual SpectrumHeader GetHeader() = 0;
    // Replaces the object's header; what was written stays.
    virtual void SetHeader(const SpectrumHeader& header) = 0;

    // SetSlice of the spot {x, y, x + 1, y + 1} with all the spectrum's bins.
    void SetSpectrum(int x, int y, const spectrum_ref& spectrum);

private:
    spectrum_info m_info;
};

// The writer for the file name (UTF-8) chosen by its lower-cased extension: frs, ser, tsf, mps,
// msa/ems, ccube/scube, spx/rtl/bcf (`options` goes only to the last three; null gives the full
// field). runtime_error "The file format is not supported" for any other extension.
std::unique_ptr<FileIoBase> CreateFileIo(const std::string& fileName, const SpectrumHeader& header,
                                         const BrukerExportOptions* options);

// Resolves a negative right or bottom from the end (-1: the width or height); runtime_error "Area
// is out of bounds" unless every side lies within the header's size.
void NormalizeArea(rectangle<int>& area, const SpectrumHeader& header);
// A new block of the area's pixels and the range's bins, owned by the reference.
dynamic_spectrum_image_ref AllocateSliceBuffer(const rectangle<int>& area, range<int> bins, SpectrumEncoding encoding,
                                               const spectrum_info& info);
// The spectrum of pixel (x, y) of the block.
spectrum_ref PixelSpectrum(const dynamic_spectrum_image_ref& image, int x, int y);
// A 1 x 1 block over the spectrum's own values (no copy, no owner).
dynamic_spectrum_image_ref SinglePixelRef(const spectrum_ref& spectrum);

// The text after the last "/" without the part from its last "." on.
std::string SampleIdentOf(const std::string& fileName);
// The EMSA/MAS name of a sample holder: "QYR Double Tilt", "Peakor", else empty.
std::string HolderName(SampleHolder::type holder);

class FileIoMps final : public FileIoBase {
public:
    FileIoMps(std::string fileName, const SpectrumHeader& header);
    SpectrumHeader GetHeader() override { return m_header; }
    void SetHeader(const SpectrumHeader& header) override { m_header = header; }
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    using FileIoBase::GetSlice;

    static void WriteMps(const std::string& fileName, const SpectrumHeader& header, const spectrum_ref& spectrum);

private:
    std::string m_fileName;
    SpectrumHeader m_header;
    std::vector<double> m_cache;
};

class FileIoMsa final : public FileIoBase {
public:
    FileIoMsa(std::string fileName, const SpectrumHeader& header);
    SpectrumHeader GetHeader() override { return m_header; }
    void SetHeader(const SpectrumHeader& header) override { m_header = header; }
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    using FileIoBase::GetSlice;

    // The EMSA/MAS file of the spectrum; its values come from the spectrum and its info alone.
    void WriteMsa(int x, int y, const spectrum_ref& spectrum);

private:
    std::string m_fileName;
    SpectrumHeader m_header;
    std::vector<double> m_cache;
};

} // namespace Qyr::Imaging::Spectrum
