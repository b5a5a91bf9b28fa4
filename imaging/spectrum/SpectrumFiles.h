#pragma once
// The spectrum-image file formats that read back what they wrote: the temporary spectrum format
// (TSF, zero-run compressed pixels appended in write order), the SER series file and the FRS raw
// spectrum file. Each owns its open file from construction to destruction; the destructor
// finishes the file and never lets an exception out (a failure goes to ReportFinishFailure).
// The file is written beside its name (Win32Save::SafeSave) and takes the name when the
// destructor has finished it whole, so an earlier file under the name stays until then and stays
// for good when the acquisition fails; a failed acquisition into a new name leaves its partial
// file, its header made true, under the name (FinishAcquisitionFile). While a SER or FRS file is
// written, its header claims only the elements or rows that lie in it, so what a killed
// acquisition leaves beside the name holds what it claims; the next save of the name keeps it for
// the user to recover (TSF's table is written at the end: its leftover claims nothing and goes).
//
// GetSlice reuses the caller's destination only when its width and height equal the area's and it
// has at least end - begin bins; otherwise it allocates a new block. TSF converts into the
// destination's encoding; SER and FRS refuse another encoding.

#include "FileSupport.h"
#include "SpectrumFileIo.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qyr::Imaging::Spectrum {

// Whether a caller's destination can take the slice of `area` and `bins`.
bool DestinationFits(const dynamic_spectrum_image_ref* destination, const rectangle<int>& area, range<int> bins);

// ---- TSF

class FileIoTempSpectrumFormat final : public FileIoBase {
public:
    static constexpr std::uint32_t kTablePosition = 55;

    // Makes the file (beside its name) and writes the header and an all-zero offset table (into
    // the stream's buffer); runtime_error naming the file when it cannot be created. The
    // destructor writes the table; after a write failure the table keeps only the records that
    // reached the file (see the library's README, "Write failures").
    FileIoTempSpectrumFormat(std::string fileName, const SpectrumHeader& header);
    ~FileIoTempSpectrumFormat() override;
    FileIoTempSpectrumFormat(const FileIoTempSpectrumFormat&) = delete;
    FileIoTempSpectrumFormat& operator=(const FileIoTempSpectrumFormat&) = delete;

    SpectrumHeader GetHeader() override { return m_header; }
    void SetHeader(const SpectrumHeader& header) override { m_header = header; }
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    using FileIoBase::GetSlice;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;

    virtual void Reserved() {}
    // Pixel (x, y), all bins, into the spectrum's encoding; a pixel never written reads as zeros.
    virtual void ReadData(unsigned x, unsigned y, const spectrum_ref& spectrum);
    // GetSlice of the area with all bins into the destination (dropped unless it fits).
    virtual void ReadSlice(dynamic_spectrum_image_ref& destination, const rectangle<int>& area);
    // Appends pixel (x, y) at the end of the file and points its table entry at it.
    virtual void WriteData(unsigned x, unsigned y, const spectrum_ref& spectrum);
    virtual void WriteSlice(const dynamic_spectrum_image_ref& source, const rectangle<int>& area);

    // The per-pixel steps: convert the spectrum to the file encoding, compress it and append it
    // at the end of the file; read `length` bytes at the file position, decompress them and
    // convert bins [begin, end) into the destination.
    void ConvertCompressAndWrite(const spectrum_ref& spectrum);
    void DecompressAndConvert(const spectrum_ref& destination, std::size_t length, range<int> bins);
    void DecompressAndConvert(const dynamic_spectrum_image_ref& destination, int x, int y, std::size_t length,
                              range<int> bins);

    // Test seam: the largest file offset the table can hold (0xFFFFFFFF by default).
    static void SetOffsetLimitForTesting(std::uint64_t limit);

private:
    void CheckPixel(unsigned x, unsigned y) const;
    // Positions the file at pixel k's record and returns its length (0: never written).
    std::size_t SeekRecord(std::size_t k);
    // The destructor's work before the close: the table (after a failure only the records that
    // reached the file), the header again when it was lost, the bytes after the last record cut.
    void Finish();
    void WriteTable();
    // Writes n bytes at `offset`; a failure raises std::ios_base::failure
    // "TSF file '<name>': could not write: <reason>".
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n);
    [[noreturn]] void Failed(int error, const char* step);
    // Returns the number of pixels whose records did not reach the file.
    std::size_t ForgetWhatWasLost() noexcept;
    void CutAfterTheLastRecord() noexcept;

    static constexpr std::uint64_t kUnknownPosition = ~std::uint64_t(0);

    std::string m_fileName;
    SpectrumHeader m_header;
    std::unique_ptr<char[]> m_streamBuffer;   // outlives m_file's close in the destructor body
    std::FILE* m_file = nullptr;
    std::unique_ptr<Win32Save::SafeSave> m_save;   // the file is written beside its name
    std::uint64_t m_writePosition = kUnknownPosition;   // where the stream stands after the last write
    bool m_modified = false;
    bool m_failed = false;        // a write failed: the finish keeps only what reached the file
    bool m_headerLost = false;    // the header and table never reached the file
    bool m_removeAtClose = false;
    std::vector<unsigned char> m_headerBytes;   // the 55 bytes before the table
    std::vector<std::uint32_t> m_table;
    std::vector<std::uint32_t> m_recordStarts;   // record starts in append order (ascending)
    std::uint64_t m_tableEnd = 0;           // where the first record goes
    std::uint64_t m_end = 0;                // end of the file: where the next record goes
    std::vector<unsigned char> m_compressed;
    std::vector<unsigned char> m_converted;   // a pixel's values in the file's encoding
    StlSpectrum m_pixel;
};

// ---- SER

#pragma pack(push, 1)
struct SerHeader {
    std::uint16_t ByteOrder = 0x4949;
    std::uint16_t SeriesID = 0x0197;
    std::uint16_t SeriesVersion = 0x0210;
    std::int32_t DataTypeID = 0x4120;
    std::int32_t TagTypeID = 0;
    std::int32_t TotalNumberElements = 0;
    std::int32_t ValidNumberElements = 0;
    std::int32_t OffsetArrayOffset = 0;
    std::int32_t NumberDimensions = 0;
};
struct SerElementHeader {
    double CalibrationOffset = 0;
    double CalibrationDelta = 0;
    std::int32_t CalibrationElement = 0;
    std::uint16_t DataType = 0;
    std::int32_t ArrayLength = 0;
};
#pragma pack(pop)
static_assert(sizeof(SerHeader) == 30);
static_assert(sizeof(SerElementHeader) == 26);

// One dimension record (32 bytes with its empty description and units).
struct SerDimension {
    std::int32_t DimensionSize = 0;
    double CalibrationOffset = 0.0;
    double CalibrationDelta = 1.0;
    std::int32_t CalibrationElement = 0;
    std::string Description;
    std::string Units;
};

// The SER data type of an encoding: 1, 2, 3, 7, 8; runtime_error
// "Encoding2SerType: encoding not supported" otherwise.
std::uint16_t Encoding2SerType(int encoding);

class FileIoSer final : public FileIoBase {
public:
    // Refuses a dimensionality outside 0-2 and a layout whose offsets exceed 32 bits before
    // anything is written; runtime_error "Could not open SER file '<file>': <reason>" when it
    // cannot be created, std::ios_base::failure "SER file '<file>': could not write the header"
    // (the file removed) when the disk refuses the header and offset arrays.
    FileIoSer(std::string fileName, const SpectrumHeader& header);
    ~FileIoSer() override;
    FileIoSer(const FileIoSer&) = delete;
    FileIoSer& operator=(const FileIoSer&) = delete;

    SpectrumHeader GetHeader() override { return m_header; }
    void SetHeader(const SpectrumHeader& header) override { m_header = header; }
    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;

    // The file offset of element i.
    std::uint64_t DataOffset(std::int64_t i) const;

private:
    // After a write failure: ValidNumberElements becomes the number of elements from the first on
    // that were written and lie in the file; a file without its header and offsets is removed at
    // close.
    void MakeHeaderTrue() noexcept;
    bool ClaimValid(std::int32_t valid) noexcept;

    std::string m_fileName;
    SpectrumHeader m_header;
    std::FILE* m_file = nullptr;
    std::unique_ptr<Win32Save::SafeSave> m_save;   // the file is written beside its name
    std::uint64_t m_fixedBytes = 0;     // header, dimensions and both offset arrays
    std::uint64_t m_elementBytes = 0;   // element header and values
    std::vector<bool> m_elementWritten;
    bool m_failed = false;
    bool m_removeAtClose = false;
    std::mutex m_mutex;
    SerHeader m_serHeader;
    std::vector<SerDimension> m_dimensions;
    std::vector<std::uint32_t> m_dataOffsets;
    std::vector<std::uint32_t> m_tagOffsets;
};

// ---- FRS

#pragma pack(push, 1)
struct FrsRecord {
    std::int32_t type = 0;
    std::int32_t bin_count = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t reserved[16] = {};
    double dispersion = 0;
    double offset = 0;
    double stop_energy = 0;
    double shaping_time = 0;
    double real_time = 0;
    double live_time = 0;
    std::int64_t input_counts = 0;
    std::int64_t output_counts = 0;
};
#pragma pack(pop)
static_assert(sizeof(FrsRecord) == 96);

// Pixel addressing of an FRS file.
struct FrsLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t pixel_bytes = 0;
    std::int64_t data_start = 123;
    std::int64_t row_bytes() const { return width * pixel_bytes; }
    std::int64_t PixelOffset(std::int64_t x, std::int64_t y) const { return data_start + y * row_bytes() + x * pixel_bytes; }
};

// The FRS value type code: 1, 2, 4, 5, 8; 0 for any other encoding.
std::int32_t FrsEncodingCode(int encoding);

class FileIoFrs final : public FileIoBase {
public:
    FileIoFrs(std::string fileName, const SpectrumHeader& header);
    ~FileIoFrs() override;

    SpectrumHeader GetHeader() override { return m_header; }
    void SetHeader(const SpectrumHeader& header) override { m_header = header; }
    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;

    const FrsLayout& Layout() const { return m_layout; }

private:
    // Where the header keeps the height (the record's fourth value).
    static constexpr std::int64_t kHeightOffset = 27 + 12;

    void CheckBins(range<int> bins) const;
    template <class Work>
    void WithStream(const char* what, bool writing, Work&& work);
    // After a write failure: the header's height becomes the number of rows that lie whole in
    // the file; a file shorter than its header is removed at close.
    void MakeHeaderTrue() noexcept;
    bool ClaimRows(std::int64_t rows) noexcept;

    std::string m_fileName;
    SpectrumHeader m_header;
    std::fstream m_stream;
    FrsLayout m_layout;
    std::unique_ptr<Win32Save::SafeSave> m_save;   // the file is written beside its name
    std::int64_t m_claimedRows = 0;   // the height the file's header says
    std::vector<bool> m_pixelWritten;  // the pixels written whole (every bin)
    bool m_failed = false;
    bool m_removeAtClose = false;
};

} // namespace Qyr::Imaging::Spectrum
