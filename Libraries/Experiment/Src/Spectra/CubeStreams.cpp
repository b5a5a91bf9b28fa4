/*
 * Sequential COM streams that serve bytes from a running position: one over plain memory, two over
 * the cube of a spectrum-image store. Init sets the source and rewinds, and has to run before the
 * first read. Each Read cuts the request down to what is left and moves the position only after
 * the bytes have arrived, so a failed read can be repeated from the same place. Exceptions inside
 * Read are turned into the returned HRESULT, as they must not cross the COM boundary.
 */
#include "Spectra/CubeStreams.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComErrors/HResultException.h"
#include "filters/SpectrumImageData.h"

#include <algorithm>
#include <cstring>

namespace Qyr::Lumivo::DataProcessing {

void CMemoryStream::Init(char* memory, std::uint64_t size)
{
    m_memory = memory;
    m_size = size;
    m_position = 0;
}

HRESULT CMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    try {
        // With 100 bytes in all and the position at 90, a request for 64 yields 10. At the end it
        // yields 0 with S_OK, so the reader has to look at the count. The position never passes
        // the size, which keeps the unsigned difference from wrapping.
        const std::uint64_t n = std::min<std::uint64_t>(cb, m_size - m_position);
        if (n)
            std::memcpy(pv, m_memory + m_position, static_cast<std::size_t>(n));
        m_position += n;
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    } catch (...) {
        return Qyr::ExceptionToErrorInfo();
    }
}

HRESULT CMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    try {
        if (cb == 0) {
            if (pcbWritten)
                *pcbWritten = 0;
            return S_OK;
        }
        // All or nothing: at position 90 of 100, 10 bytes still fit, while 20 fail and leave the
        // position unchanged.
        if (m_position + cb > m_size)
            throw Qyr::HResultException(E_INVALIDARG, "Allocated buffer not large enough");
        std::memcpy(m_memory + m_position, pv, cb);
        m_position += cb;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    } catch (...) {
        return Qyr::ExceptionToErrorInfo();
    }
}

} // namespace Qyr::Lumivo::DataProcessing

namespace Qyr::Oskel::LumivoStorage::Emd {

void FilteredSpectrumImageReadStream::Init(Filters::ISpectrumImageData* storageSink, std::uint64_t total)
{
    m_storageSink = storageSink;
    m_total = total;
    m_position = 0;
}

HRESULT FilteredSpectrumImageReadStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    try {
        // A request for 200000 bytes returns at most one transfer buffer, 65536 at its initial
        // size, so readers must loop. The store is given a begin and an end position, not a
        // length.
        std::uint64_t n = std::min<std::uint64_t>({m_transfer.size(), cb, m_total - m_position});
        if (n)
            m_storageSink->ReadFilteredCube(m_transfer, m_position, m_position + n);
        // The store may have resized the buffer: never copy more than it holds now.
        n = std::min<std::uint64_t>(n, m_transfer.size());
        if (n)
            std::memcpy(pv, m_transfer.data(), static_cast<std::size_t>(n));
        m_position += n;
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    } catch (...) {
        return Qyr::ExceptionToErrorInfo();
    }
}

// Discards the data and reports success with a count of 0, whereas the unfiltered stream refuses
// writes with an error.
HRESULT FilteredSpectrumImageReadStream::Write(const void*, ULONG, ULONG* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = 0;
    return S_OK;
}

void UnfilteredSpectrumImageReadStream::Init(Filters::ISpectrumImageData* storageSink, std::uint64_t total)
{
    m_storageSink = storageSink;
    m_total = total;
    m_position = 0;
    m_failure = nullptr;
}

HRESULT UnfilteredSpectrumImageReadStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    // Cleared up front so that a failed read reports 0 bytes.
    if (pcbRead)
        *pcbRead = 0;
    try {
        const std::uint64_t n = std::min<std::uint64_t>(cb, m_total - m_position);
        if (n)
            m_storageSink->ReadUnfilteredCube(static_cast<unsigned char*>(pv), m_position, m_position + n);
        m_position += n;
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    } catch (...) {
        // Only the first failure is kept; a later one, possibly just a consequence, does not
        // replace it. Init clears it for the next run.
        if (!m_failure)
            m_failure = std::current_exception();
        return Qyr::ExceptionToErrorInfo();
    }
}

HRESULT UnfilteredSpectrumImageReadStream::GetRemainingLength(ULONGLONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = m_total - m_position;
    return S_OK;
}

HRESULT UnfilteredSpectrumImageReadStream::Write(const void*, ULONG, ULONG* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
}

} // namespace Qyr::Oskel::LumivoStorage::Emd
