/*
 * Turns an untyped COM object into a view over its pattern samples. The factory asks for the
 * buffer interface, reads one property after another and throws at the first failure, so it
 * returns a view only once every value was read. The values are stored at that moment, so the view
 * does not follow a later change of count or format.
 */
#include "Pipeline/PatternAcquisitionBuffer.h"

#include "ComErrors/HResultException.h"
#include "motifset/Motifset.h"

namespace Qyr::Oskel::DataProcessing {

PatternAcquisitionBuffer::PatternAcquisitionBuffer(ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer,
                                                   void* samples, int count, int kind, int bits,
                                                   ATL::CComPtr<::MetadataLib::IMetadata> metadata)
    : m_buffer(std::move(buffer)), m_samples(samples), m_count(count), m_kind(kind), m_bits(bits), m_metadata(std::move(metadata))
{
}

// The header only forward-declares both interfaces, and releasing a CComPtr needs the complete
// type, so the destructor is defined out of line.
PatternAcquisitionBuffer::~PatternAcquisitionBuffer() = default;

std::unique_ptr<PatternAcquisitionBuffer> CreatePatternAcquisitionBuffer(IUnknown* data)
{
    if (!data)
        throw HResultException(E_POINTER, "null pattern data");
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> buffer;
    // The reference handed back here belongs to the CComPtr, which also releases it when a later
    // accessor throws.
    ThrowIfFailed(data->QueryInterface(__uuidof(Motifset::IRawPatternAcquisitionBuffer), reinterpret_cast<void**>(&buffer)),
                  "IRawPatternAcquisitionBuffer");
    void* samples = nullptr;
    ThrowIfFailed(buffer->GetSamples(&samples), "IRawPatternAcquisitionBuffer::GetSamples");
    LONG count = 0;
    ThrowIfFailed(buffer->get_SampleCount(&count), "IRawPatternAcquisitionBuffer::get_SampleCount");
    LONG kind = 0;
    ThrowIfFailed(buffer->get_SampleKind(&kind), "IRawPatternAcquisitionBuffer::get_SampleKind");
    LONG bits = 0;
    ThrowIfFailed(buffer->get_BitsPerSample(&bits), "IRawPatternAcquisitionBuffer::get_BitsPerSample");
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    ThrowIfFailed(buffer->get_Metadata(&metadata), "IRawPatternAcquisitionBuffer::get_Metadata");
    // The buffer is moved only now, because the accessor calls above still need it.
    return std::make_unique<PatternAcquisitionBuffer>(std::move(buffer), samples, count, kind, bits, std::move(metadata));
}

} // namespace Qyr::Oskel::DataProcessing
