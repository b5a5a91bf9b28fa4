#pragma once
// The read streams through which a spectrum cube hands its stored bytes to the spectral library:
// a stream over memory the creator owns, a stream over the filtered cube of a spectrum-image
// store, read in pieces through one transfer buffer, and a stream over the unfiltered cube of a
// store, read straight into the reader's memory.

#include "ComEvents/CComObjectEx.h"
#include "ExperimentExport.h"

#include "chromaline/StreamRemainingLength.h"

#include <atlbase.h>
#include <atlcom.h>
#include <objidl.h>

#include <cstdint>
#include <exception>
#include <vector>

namespace Qyr::Oskel::Filters {
class ISpectrumImageData;
}

namespace Qyr::Lumivo::DataProcessing {

class EXPERIMENT_EXPORT CMemoryStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ISequentialStream {
public:
    BEGIN_COM_MAP(CMemoryStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    // The memory stays the caller's and must outlive the stream's use.
    void Init(char* memory, std::uint64_t size);

    // Copies what is left, up to cb bytes; S_OK also when fewer were left. The count pointer may
    // be null.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    // E_INVALIDARG "Allocated buffer not large enough" when the bytes do not fit; nothing written.
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

private:
    char* m_memory = nullptr;
    std::uint64_t m_position = 0;
    std::uint64_t m_size = 0;
};

} // namespace Qyr::Lumivo::DataProcessing

namespace Qyr::Oskel::LumivoStorage::Emd {

class EXPERIMENT_EXPORT FilteredSpectrumImageReadStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                        public ISequentialStream {
public:
    BEGIN_COM_MAP(FilteredSpectrumImageReadStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    static constexpr std::size_t TransferSize = 65536;

    void Init(Filters::ISpectrumImageData* storageSink, std::uint64_t total);

    // At most the transfer buffer, the request and what is left; never more than the buffer holds
    // after the store's read. The count pointer may be null.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

private:
    Filters::ISpectrumImageData* m_storageSink = nullptr;
    std::vector<unsigned char> m_transfer = std::vector<unsigned char>(TransferSize, 0);
    std::uint64_t m_total = 0;
    std::uint64_t m_position = 0;
};

// Each read asks the store for the next bytes of its unfiltered cube, written by the store into
// the reader's own memory: a large read is one piece of the store's file, copied once. The stream
// holds the stored image alone and tells how many of its bytes are left (so that the image is read
// in large pieces to its end).
class EXPERIMENT_EXPORT UnfilteredSpectrumImageReadStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                                            public ISequentialStream,
                                                            public Chromaline::IStreamRemainingLength {
public:
    BEGIN_COM_MAP(UnfilteredSpectrumImageReadStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
        COM_INTERFACE_ENTRY(Chromaline::IStreamRemainingLength)
    END_COM_MAP()

    void Init(Filters::ISpectrumImageData* storageSink, std::uint64_t total);

    // At most the request and what is left of the total; S_OK also when fewer were left. The
    // count pointer may be null. A failing store read returns its error and is kept in Failure().
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    // The bytes of the total not read yet.
    HRESULT GetRemainingLength(ULONGLONG* bytes) override;

    // The exception of the store's first failed read (null when none failed).
    std::exception_ptr Failure() const { return m_failure; }

private:
    Filters::ISpectrumImageData* m_storageSink = nullptr;
    std::uint64_t m_total = 0;
    std::uint64_t m_position = 0;
    std::exception_ptr m_failure;
};

} // namespace Qyr::Oskel::LumivoStorage::Emd
