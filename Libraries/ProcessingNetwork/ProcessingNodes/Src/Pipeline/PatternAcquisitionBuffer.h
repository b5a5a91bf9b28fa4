#pragma once
// The pattern read view: the samples of a pipeline data object (a pattern or profile a filter
// delivered, or a new pattern buffer) with their count, kind and bits, readable and writable in
// place. The view keeps references to the data object and to its metadata until it goes.

#include "ExperimentExport.h"

#include <atlbase.h>

#include <memory>

namespace Motifset {
struct IRawPatternAcquisitionBuffer;
}
namespace MetadataLib {
struct IMetadata;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT PatternAcquisitionBuffer
{
public:
    // Sample kinds: 0 signed integer, 1 unsigned integer, 2 floating point, 3 and 4 further kinds.
    PatternAcquisitionBuffer(ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer, void* samples, int count,
                             int kind, int bits, ATL::CComPtr<::MetadataLib::IMetadata> metadata);
    ~PatternAcquisitionBuffer();
    PatternAcquisitionBuffer(const PatternAcquisitionBuffer&) = delete;
    PatternAcquisitionBuffer& operator=(const PatternAcquisitionBuffer&) = delete;

    void* Samples() const { return m_samples; }
    int Count() const { return m_count; }
    int Kind() const { return m_kind; }
    int Bits() const { return m_bits; }
    // Kind × 256 + bits: 544 is 32-bit float, 272 unsigned 16-bit.
    int FormatCode() const { return m_kind * 256 + m_bits; }
    // The samples as T (no check of kind and bits beyond the caller's).
    template <typename T>
    T* Data() const
    {
        return static_cast<T*>(m_samples);
    }
    Motifset::IRawPatternAcquisitionBuffer* DataObject() const { return m_buffer; }
    ::MetadataLib::IMetadata* Metadata() const { return m_metadata; }

private:
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> m_buffer;
    void* m_samples;
    int m_count;
    int m_kind;
    int m_bits;
    ATL::CComPtr<::MetadataLib::IMetadata> m_metadata;
};

// Opens the read view of a data object that answers the pattern buffer interface; a null object,
// another object or a failed accessor raises Qyr::HResultException.
EXPERIMENT_EXPORT std::unique_ptr<PatternAcquisitionBuffer> CreatePatternAcquisitionBuffer(IUnknown* data);

} // namespace Qyr::Oskel::DataProcessing
