/*
 * Serves spectrum slices and sparse rows from an image held in memory and, for cube files, writes
 * that image to disk. Slice and sparse-row calls go straight to the owned view, while the header
 * is a copy taken at construction. A slice written through the cube class marks the cube as
 * changed; Close, called by the owner or by the destructor, then streams the whole image into a
 * temporary file that takes the target's name at Commit. A cube that never receives a slice writes
 * no file.
 */
#include "CompressedSpectrumFile.h"

#include "CompressedSpectrumImage.h"
#include "FileSupport.h"
#include "SparseSpectrumImage.h"

#include "thread/ThreadPool.h"

#include "debugapi.h"
#include "win32save.h"

#include <boost/archive/archive_exception.hpp>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace Qyr::Imaging::Spectrum {

namespace CubeFileDetail {

std::unique_ptr<SpectrumImageView> MakeCube(const SpectrumHeader& header, int kind)
{
    if (kind == 0) {
        // The image asks the pool only for its thread count while it is being built, so a local
        // pool that ends with this block is enough. The null stream makes the image start without
        // stored cells.
        Thread::SingleThreadedPool pool;
        return std::make_unique<CompressedSpectrumImage>(pool, header.encoding, header.bin_count, header.size,
                                                         header.info, nullptr);
    }
    if (kind == 1)
        return CreateSparseSpectrumImage(header.encoding, header.bin_count, header.size, header.info, nullptr);
    throw std::invalid_argument("FileIoCompressedSpectrum: kind " + std::to_string(kind) +
                                " is neither 0 (compressed) nor 1 (sparse)");
}

} // namespace CubeFileDetail

// ---- the view-backed base

FileIoBaseFromSpectrumImageView::FileIoBaseFromSpectrumImageView(std::unique_ptr<SpectrumImageView> view)
    : m_view(std::move(view))
{
    if (!m_view)
        throw std::invalid_argument("FileIoBaseFromSpectrumImageView: no view");
    // The getters for size, bin count, encoding and info answer from this copy, so after SetHeader
    // they report the new header while the view keeps its own shape.
    m_header.bin_count = m_view->GetBinCount();
    m_header.encoding = static_cast<SpectrumEncoding>(m_view->GetEncoding());
    m_header.info = m_view->GetSpectrumInfo();
    m_header.size = m_view->GetSize();
    // A single pixel is a spot, one row of several pixels a line (W x 1, the form the file formats
    // give a line); anything else, a single column included, a raster.
    if (m_header.size.width == 1 && m_header.size.height == 1)
        m_header.dimensionality = 0;
    else if (m_header.size.height == 1 && m_header.size.width > 1)
        m_header.dimensionality = 1;
    else
        m_header.dimensionality = 2;
}

FileIoBaseFromSpectrumImageView::~FileIoBaseFromSpectrumImageView()
{
    // The base SetSlice and SetHeader set m_modified. The cube class sets m_cubeModified in its
    // own SetSlice instead, so its slices do not raise this message, but a replaced header does.
    if (m_modified)
        OutputDebugStringA("FileIoBaseFromSpectrumImageView: Modifications will not be saved\n");
}

dynamic_spectrum_image_ref FileIoBaseFromSpectrumImageView::GetSlice(Thread::ThreadPool& pool, const rectangle<int>& area,
                                                                     range<int> bins, dynamic_spectrum_image_ref* destination)
{
    return m_view->GetSlice(pool, area, bins, destination);
}

dynamic_spectrum_image_ref FileIoBaseFromSpectrumImageView::GetSlice(const rectangle<int>& area, range<int> bins,
                                                                     dynamic_spectrum_image_ref* destination)
{
    return m_view->GetSlice(area, bins, destination);
}

void FileIoBaseFromSpectrumImageView::SetSlice(const rectangle<int>& area, range<int> bins,
                                               const dynamic_spectrum_image_ref& source)
{
    m_view->SetSlice(area, bins, source);
    m_modified = true;
}

bool FileIoBaseFromSpectrumImageView::IsSparse()
{
    return m_view->IsSparse();
}

void FileIoBaseFromSpectrumImageView::GetSparseRow(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out)
{
    m_view->GetSparseRow(pool, row, out);
}

void FileIoBaseFromSpectrumImageView::GetSparseRow(int row, DynamicSparseMatrix& out)
{
    m_view->GetSparseRow(row, out);
}

void FileIoBaseFromSpectrumImageView::GetSparseRowTransposed(Thread::ThreadPool& pool, int row, DynamicSparseMatrix& out)
{
    m_view->GetSparseRowTransposed(pool, row, out);
}

void FileIoBaseFromSpectrumImageView::GetSparseRowTransposed(int row, DynamicSparseMatrix& out)
{
    m_view->GetSparseRowTransposed(row, out);
}

void FileIoBaseFromSpectrumImageView::SetHeader(const SpectrumHeader& header)
{
    m_header = header;
    m_modified = true;
}

// ---- the cube files

FileIoCompressedSpectrum::FileIoCompressedSpectrum(std::string fileName, const SpectrumHeader& header, int kind)
    : FileIoBaseFromSpectrumImageView(CubeFileDetail::MakeCube(header, kind)), m_fileName(std::move(fileName)), m_kind(kind)
{
}

FileIoCompressedSpectrum::~FileIoCompressedSpectrum()
{
    if (!m_cubeModified)
        return;
    // Destructors are noexcept by default: an exception that got out here would end the process.
    try {
        Close();
    } catch (const std::exception& e) {
        ReportFinishFailure(m_fileName, e.what());
    } catch (...) {
        ReportFinishFailure(m_fileName, "unknown error");
    }
}

SparseSpectrumImageBase& FileIoCompressedSpectrum::Image()
{
    auto* image = dynamic_cast<SparseSpectrumImageBase*>(m_view.get());
    if (!image)
        throw std::logic_error("FileIoCompressedSpectrum: the view is not a sparse image");
    return *image;
}

void FileIoCompressedSpectrum::SetSlice(const rectangle<int>& area, range<int> bins, const dynamic_spectrum_image_ref& source)
{
    m_view->SetSlice(area, bins, source);
    // Set after the view has taken the slice, so a slice the view refuses by throwing does not
    // cause a write on its own.
    m_cubeModified = true;
}

void FileIoCompressedSpectrum::Close()
{
    if (!m_cubeModified)
        return;
    const std::string kind = m_kind == 0 ? "Compressed cube file" : "Sparse cube file";
    // A cube is written whole beside its name and then takes it: a failure removes what was
    // written and leaves an earlier file under the name as it was.
    Win32Save::SafeSave save(m_fileName);
    if (const int error = save.Error())
        throw std::runtime_error(kind + ": could not open '" + m_fileName + "' for writing: " + save.Why(error));
    // Cleared first because a stream call need not set errno; an error left by some earlier call
    // could otherwise be given as the reason.
    errno = 0;
    std::ofstream out(save.Path(), std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw std::runtime_error(kind + ": could not open '" + m_fileName + "' for writing: " + ErrorReason(errno));
    // The error number comes in as an argument, so errno is read before the clean-up can change
    // it. Stream exceptions go off first because close could throw again, and the stream lets go
    // of the file before Discard removes it.
    const auto fail = [&](const char* step, int error) {
        out.exceptions(std::ios::goodbit);
        out.close();
        save.Discard();
        ThrowWriteFailure(kind + ": could not " + step + " '" + m_fileName + "'", error, m_fileName);
    };
    try {
        // With exceptions on, a full disk ends WriteToStream at the first write that fails instead
        // of after all cells have been tried.
        out.exceptions(std::ios::failbit | std::ios::badbit);
        errno = 0;
        Image().WriteToStream(out);
        out.flush();
    } catch (const std::ios_base::failure&) {
        fail("write", errno);
    } catch (const boost::archive::archive_exception&) {
        fail("write", errno);
    }
    // Off again, so that a failing close shows in the stream state and is reported as the step
    // "close".
    out.exceptions(std::ios::goodbit);
    errno = 0;
    out.close();
    if (!out)
        fail("close", errno);
    // Commit follows the close: by then the buffered bytes have been handed to the system and the
    // stream no longer holds the file.
    if (const int error = save.Commit())
        fail(save.FailedStep(), error);
    // Reached on success alone. After a failure the flag stays set, so a later Close or the
    // destructor tries the write again.
    m_cubeModified = false;
}

} // namespace Qyr::Imaging::Spectrum
