#pragma once
// View-backed spectrum files. FileIoBaseFromSpectrumImageView turns an owned SpectrumImageView
// into a FileIoBase: pixel operations go to the view, the header is kept by the object.
// FileIoCompressedSpectrum holds a compressed (kind 0, "ccube") or sparse (kind 1, "scube") image
// in memory and writes its cube stream to the file when it is closed or destroyed after a
// SetSlice.
//
// Write failures: Close() writes the cube and lets a failure reach the caller (the object then
// writes nothing more). A cube still unwritten at destruction is written by the destructor, which
// lets no exception leave it: a failure goes to ReportFinishFailure (FileSupport.h: the debug
// output and the handler the application's logging installs, which records it at error severity
// naming the file). Callers that must know call Close().

#include "SpectrumFileIo.h"

#include <functional>
#include <memory>
#include <string>

namespace Qyr::Imaging::Spectrum {

class SparseSpectrumImageBase;

class FileIoBaseFromSpectrumImageView : public FileIoBase {
public:
    explicit FileIoBaseFromSpectrumImageView(std::unique_ptr<SpectrumImageView> view);
    ~FileIoBaseFromSpectrumImageView() override;

    size_2d<int> GetSize() override { return m_header.size; }
    int GetBinCount() override { return m_header.bin_count; }
    const spectrum_info& GetSpectrumInfo() override { return m_header.info; }
    int GetEncoding() override { return m_header.encoding; }
    dynamic_spectrum_image_ref GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    dynamic_spectrum_image_ref GetSlice(const rectangle<int>& area, range<int> bins,
                                        dynamic_spectrum_image_ref* destination) override;
    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    bool IsSparse() override;
    void GetSparseRow(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out) override;
    void GetSparseRow(int row, DynamicSparseMatrix& out) override;
    void GetSparseRowTransposed(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out) override;
    void GetSparseRowTransposed(int row, DynamicSparseMatrix& out) override;

    SpectrumHeader GetHeader() override { return m_header; }
    // Replaces the cached header only; the view keeps its own (a change is never stored).
    void SetHeader(const SpectrumHeader& header) override;

    SpectrumImageView& View() { return *m_view; }

protected:
    std::unique_ptr<SpectrumImageView> m_view;
    SpectrumHeader m_header;
    bool m_modified = false;
};

class FileIoCompressedSpectrum final : public FileIoBaseFromSpectrumImageView {
public:
    // kind 0: CompressedSpectrumImage; kind 1: the sparse image of the header's encoding. Any
    // other kind is refused with std::invalid_argument. No file is opened here.
    FileIoCompressedSpectrum(std::string fileName, const SpectrumHeader& header, int kind);
    ~FileIoCompressedSpectrum() override;

    void SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source) override;
    // Writes the cube when it changed since construction or the last Close. A cube is written
    // whole or not at all: a failure removes what reached the file and raises
    // std::ios_base::failure "<Compressed|Sparse> cube file: could not write '<file>': <reason>"
    // (or "could not close"; std::runtime_error "... could not open '<file>' for writing: <reason>"
    // when it cannot be created), and leaves the cube marked unwritten.
    void Close();

    SparseSpectrumImageBase& Image();

private:
    std::string m_fileName;
    int m_kind = 0;
    bool m_cubeModified = false;
};

} // namespace Qyr::Imaging::Spectrum
