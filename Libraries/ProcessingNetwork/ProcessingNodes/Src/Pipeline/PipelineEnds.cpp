/*
 * Links pipeline outputs to inputs in two ways: the COM ends pass the link on to the filter's own
 * input, while the signal/slot ends subscribe to a source's signals and re-emit what arrives. Both
 * find out the source's kind by a dynamic cast in Connect and throw on a mismatch. The storage
 * sink and the joiner subscribe to an inner SignalSlotSink in their constructors, so sources can
 * be linked and unlinked without touching those subscriptions. Data then runs synchronously from
 * EmitBuffer or EmitMetadata through the inner sink to the storage or to the joined signal.
 */
#include "Pipeline/PipelineEnds.h"

#include "strainexin/Strainexin.h"

#include "ComErrors/HResultException.h"
#include "flumen/Flumen.h"

#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::Pipeline {

const char* InvalidPipelineSourceCastException::what() const noexcept
{
    return "InvalidPipelineSourceCastException";
}

const char* NoSpectrumDataStoreException::what() const noexcept
{
    return "NoSpectrumDataStoreException";
}

// Serves as the validity check for encodings too: the Buffer constructor and ToSpectrumEncoding
// rely on its throw for unknown numbers.
std::size_t BufferEncodingSize(int encoding)
{
    switch (encoding) {
    case UInt8: return 1;
    case UInt16: return 2;
    case UInt32: return 4;
    case Float32: return 4;
    case Float64: return 8;
    default: throw std::runtime_error("BufferEncodingConverter: BufferEncoding is not supported");
    }
}

int ToSpectrumEncoding(int encoding)
{
    // Called only for its throw; the size is not needed.
    BufferEncodingSize(encoding);
    return encoding;
}

// ---- Buffer -------------------------------------------------------------------------------------

Buffer::Buffer() : description(SpectrumBufferDescription{}) {}

// Allocates count times sample size in bytes, so 3 Float32 samples take 12 bytes, and the caller's
// block must hold at least that many. An unknown encoding throws even when the count is 0.
Buffer::Buffer(int encodingCode, std::int64_t sampleCount, const void* samples, BufferDescription bufferDescription)
    : encoding(encodingCode), count(sampleCount), description(std::move(bufferDescription))
{
    // Must come before the cast below, which would turn -1 into a huge unsigned size.
    if (sampleCount < 0)
        throw std::invalid_argument("Buffer: negative sample count");
    storage.assign(static_cast<std::size_t>(sampleCount) * BufferEncodingSize(encodingCode), 0);
    if (samples && !storage.empty())
        std::memcpy(storage.data(), samples, storage.size());
    // An empty buffer has a null data pointer, whatever the vector itself would return.
    data = storage.empty() ? nullptr : storage.data();
}

Buffer::Buffer(const Buffer& other)
    : storage(other.storage), encoding(other.encoding), count(other.count), description(other.description)
{
    // Points at this object's own copy; a memberwise copy would keep pointing into the other
    // buffer's storage.
    data = storage.empty() ? nullptr : storage.data();
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (this != &other) {
        storage = other.storage;
        encoding = other.encoding;
        count = other.count;
        description = other.description;
        data = storage.empty() ? nullptr : storage.data();
    }
    return *this;
}

// Takes over the bytes and leaves the source as an empty buffer: no storage, null data and count
// 0. The source keeps its encoding.
Buffer::Buffer(Buffer&& other) noexcept
    : storage(std::move(other.storage)), encoding(other.encoding), count(other.count), description(std::move(other.description))
{
    data = storage.empty() ? nullptr : storage.data();
    other.storage.clear();
    other.data = nullptr;
    other.count = 0;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    // Without this test a self-move would reach the clearing steps below and wipe its own samples.
    if (this != &other) {
        storage = std::move(other.storage);
        encoding = other.encoding;
        count = other.count;
        description = std::move(other.description);
        data = storage.empty() ? nullptr : storage.data();
        // A moved-from vector is only promised to be in a valid state, so clearing it makes
        // storage agree with the count of 0.
        other.storage.clear();
        other.data = nullptr;
        other.count = 0;
    }
    return *this;
}

Buffer::~Buffer() = default;

// ---- COM ends -----------------------------------------------------------------------------------

ImagingPipelineSink::ImagingPipelineSink(Flumen::IPipelineInput* input) : m_input(input) {}
ImagingPipelineSink::~ImagingPipelineSink() = default;

void ImagingPipelineSink::Connect(ISource& source)
{
    // The kind is tested before the input, so a wrong source raises the cast exception even on a
    // sink that has no input.
    auto* imaging = dynamic_cast<ImagingPipelineSource*>(&source);
    if (!imaging)
        throw InvalidPipelineSourceCastException();
    if (!m_input)
        throw HResultException(E_POINTER, "ImagingPipelineSink without input");
    ThrowIfFailed(m_input->Connect(imaging->GetPipelineSource()));
}

void ImagingPipelineSink::Disconnect()
{
    if (!m_input)
        throw HResultException(E_POINTER, "ImagingPipelineSink without input");
    ThrowIfFailed(m_input->Disconnect());
}

void ImagingPipelineSink::TakeOnlyLaterFrames()
{
    ThrowIfFailed(PipelineStandIn::TakeOnlyLaterFrames(m_input), "PipelineStandIn::TakeOnlyLaterFrames");
}

void TakeOnlyLaterFrames(const std::shared_ptr<ISink>& sink)
{
    // A null sink also ends up here without effect, because a dynamic cast of a null pointer gives
    // null.
    if (auto* input = dynamic_cast<ImagingPipelineSink*>(sink.get()))
        input->TakeOnlyLaterFrames();
}

// Returns the pointer without adding a reference; a caller that keeps it longer than this sink
// must add its own.
Flumen::IPipelineInput* ImagingPipelineSink::GetInput() const
{
    return m_input;
}

ImagingPipelineSource::ImagingPipelineSource(Flumen::IPipelineSource* source) : m_source(source) {}
ImagingPipelineSource::~ImagingPipelineSource() = default;

// As with GetInput, the pointer is borrowed from this object's reference.
Flumen::IPipelineSource* ImagingPipelineSource::GetPipelineSource() const
{
    return m_source;
}

// Keeps sink positions equal to pin indices, counted from 0. A null item still gets a sink, one
// without input, whose Connect and Disconnect throw E_POINTER; skipping it would shift the sinks
// after it.
std::vector<std::shared_ptr<ISink>> MakeImagingPipelineSinks(Flumen::IPipelinePins* inputs)
{
    if (!inputs)
        throw HResultException(E_POINTER, "null pipeline input collection");
    LONG count = 0;
    ThrowIfFailed(inputs->get_Count(&count));
    std::vector<std::shared_ptr<ISink>> sinks;
    // A negative count must not reach reserve as a huge unsigned number; the loop then runs zero
    // times and the result is empty.
    sinks.reserve(count > 0 ? std::size_t(count) : 0);
    for (LONG i = 0; i < count; ++i) {
        // Declared inside the loop so that each call gets an empty pointer to fill and the
        // previous item is released.
        ATL::CComPtr<IDispatch> item;
        ThrowIfFailed(inputs->get_Item(i, &item));
        ATL::CComPtr<Flumen::IPipelineInput> input;
        if (item)
            ThrowIfFailed(item->QueryInterface(__uuidof(Flumen::IPipelineInput), reinterpret_cast<void**>(&input)));
        sinks.push_back(std::make_shared<ImagingPipelineSink>(input));
    }
    return sinks;
}

// ---- Signal/slot ends ---------------------------------------------------------------------------

SignalSlotSource::SignalSlotSource() = default;
SignalSlotSource::~SignalSlotSource() = default;

// The returned connection is the way to end the subscription; a plain connection, unlike a scoped
// one, does not disconnect when it is destroyed.
fastsignals::connection SignalSlotSource::ConnectBufferSignal(fastsignals::function<void(const Buffer&)> slot)
{
    return m_bufferSignal.connect(std::move(slot));
}

fastsignals::connection SignalSlotSource::ConnectMetadataSignal(fastsignals::function<void(const Metadata&)> slot)
{
    return m_metadataSignal.connect(std::move(slot));
}

void SignalSlotSource::EmitBuffer(const Buffer& buffer)
{
    // Slots get a reference to the caller's buffer, so a slot that needs the samples after it
    // returns must copy them, as the joiner does.
    m_bufferSignal(buffer);
}

void SignalSlotSource::EmitMetadata(const Metadata& metadata)
{
    m_metadataSignal(metadata);
}

SignalSlotSink::SignalSlotSink() = default;

SignalSlotSink::~SignalSlotSink()
{
    // The slots placed in the source capture this object, so they must be gone before its signals
    // are destroyed.
    Disconnect();
}

void SignalSlotSink::Connect(ISource& source)
{
    // Detaching first keeps a second Connect from delivering data twice, and it happens before the
    // kind is tested, so a failed Connect also drops the old link.
    Disconnect();
    auto* signalSource = dynamic_cast<SignalSlotSource*>(&source);
    if (!signalSource)
        throw InvalidPipelineSourceCastException();
    m_bufferConnection = signalSource->ConnectBufferSignal([this](const Buffer& buffer) { m_bufferSignal(buffer); });
    m_metadataConnection =
        signalSource->ConnectMetadataSignal([this](const Metadata& metadata) { m_metadataSignal(metadata); });
}

// Cuts only the link to the source; subscribers to this sink's own signals stay and receive data
// again after the next Connect. It also runs before the first link, when both connections are
// still empty.
void SignalSlotSink::Disconnect()
{
    m_bufferConnection.disconnect();
    m_metadataConnection.disconnect();
}

fastsignals::connection SignalSlotSink::ConnectBufferSignal(fastsignals::function<void(const Buffer&)> slot)
{
    return m_bufferSignal.connect(std::move(slot));
}

fastsignals::connection SignalSlotSink::ConnectMetadataSignal(fastsignals::function<void(const Metadata&)> slot)
{
    return m_metadataSignal.connect(std::move(slot));
}

// ---- Storage sink -------------------------------------------------------------------------------

ISpectrumDataStorage::~ISpectrumDataStorage() = default;
ISpectrumStorageSink::~ISpectrumStorageSink() = default;

SpectrumStorageSink::SpectrumStorageSink() : m_sink(std::make_shared<SignalSlotSink>())
{
    m_bufferSubscription = m_sink->ConnectBufferSignal([this](const Buffer& buffer) {
        // The pointer is loaded once, so the null test and the call use the same storage even if
        // another thread replaces it in between.
        ISpectrumDataStorage* storage = m_storage.load();
        if (!storage)
            throw NoSpectrumDataStoreException();
        storage->StoreBuffer(buffer);
    });
    m_metadataSubscription = m_sink->ConnectMetadataSignal([this](const Metadata& metadata) {
        ISpectrumDataStorage* storage = m_storage.load();
        if (!storage)
            throw NoSpectrumDataStoreException();
        storage->StoreMetadata(metadata);
    });
}

SpectrumStorageSink::~SpectrumStorageSink()
{
    // The inner sink may outlive this object (GetSink hands it out): its slots must not.
    m_bufferSubscription.disconnect();
    m_metadataSubscription.disconnect();
}

void SpectrumStorageSink::Connect(ISource& source)
{
    m_sink->Connect(source);
}

void SpectrumStorageSink::Disconnect()
{
    m_sink->Disconnect();
}

// The storage is not owned: it must outlive its use here, including a store call already running
// when it is replaced. Setting null makes the next arrival throw.
void SpectrumStorageSink::SetSpectrumDataStorage(ISpectrumDataStorage* storage)
{
    m_storage = storage;
}

// Hands out the inner sink, not this object; a source linked to it feeds the same storage.
std::shared_ptr<ISink> SpectrumStorageSink::GetSink()
{
    return m_sink;
}

// ---- Joiner -------------------------------------------------------------------------------------

BufferMetadataJoiner::BufferMetadataJoiner() : m_sink(std::make_shared<SignalSlotSink>())
{
    m_bufferSubscription = m_sink->ConnectBufferSignal([this](const Buffer& buffer) { OnBuffer(buffer); });
    m_metadataSubscription = m_sink->ConnectMetadataSignal([this](const Metadata& metadata) { OnMetadata(metadata); });
}

BufferMetadataJoiner::~BufferMetadataJoiner()
{
    m_bufferSubscription.disconnect();
    m_metadataSubscription.disconnect();
}

void BufferMetadataJoiner::Connect(const std::shared_ptr<ISource>& source)
{
    // The pointer is dereferenced below, so a null source is reported in the same way as one of
    // the wrong kind.
    if (!source)
        throw InvalidPipelineSourceCastException();
    m_sink->Connect(*source);
}

fastsignals::connection BufferMetadataJoiner::ConnectJoinedSignal(
    fastsignals::function<void(const Buffer&, const Metadata&)> slot)
{
    return m_joined.connect(std::move(slot));
}

Buffer BufferMetadataJoiner::GetBuffer() const
{
    // The returned copy is made before the lock is released, so a concurrent arrival cannot change
    // it halfway.
    std::lock_guard lock(m_mutex);
    return m_buffer;
}

Metadata BufferMetadataJoiner::GetMetadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata ? *m_metadata : Metadata{};
}

// Tells a missing record from an empty one, for which GetMetadata gives equal results.
bool BufferMetadataJoiner::HasMetadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata.has_value();
}

// An empty buffer also replaces the stored one and holds back emission until samples arrive again.
// For example, M1 emits nothing, B1 emits (B1, M1), M2 emits (B1, M2), an empty buffer and M3 emit
// nothing, and B2 emits (B2, M3).
void BufferMetadataJoiner::OnBuffer(const Buffer& buffer)
{
    std::unique_lock lock(m_mutex);
    m_buffer = buffer;
    EmitLatest(lock);
}

void BufferMetadataJoiner::OnMetadata(const Metadata& metadata)
{
    std::unique_lock lock(m_mutex);
    m_metadata = metadata;
    EmitLatest(lock);
}

// Emits copies, outside the lock, so subscribers may read the joiner.
void BufferMetadataJoiner::EmitLatest(std::unique_lock<std::mutex>& lock)
{
    // On this early return the lock is still held and is released by the caller's unique_lock.
    if (m_buffer.count == 0 || !m_metadata)
        return;
    const Buffer buffer = m_buffer;
    const Metadata metadata = *m_metadata;
    // The mutex is not recursive, so a slot calling GetBuffer under it would deadlock. Once it is
    // released, pairs from two emitting threads may reach subscribers at the same time or in
    // either order.
    lock.unlock();
    m_joined(buffer, metadata);
}

} // namespace Qyr::Oskel::Pipeline
