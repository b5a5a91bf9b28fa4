#pragma once
// The ends of the two kinds of pipeline that reach the operations: the COM filters' input and
// output ends (ImagingPipelineSink, ImagingPipelineSource) and the signal/slot pipeline's
// SignalSlotSink and SignalSlotSource with the Buffer they carry; the spectrum storage sink and
// the joiner of the latest buffer and metadata.

#include "ExperimentExport.h"

#include "Pipeline/PipelineInterfaces.h"

#include "Metadata/Metadata.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace Flumen {
struct IPipelineInput;
struct IPipelineSource;
struct IPipelinePins;
} // namespace Flumen

namespace Qyr::Oskel::Pipeline {

using Metadata = Qyr::MetadataLib::Metadata;

// A sink was asked to connect to a source of the wrong kind.
class EXPERIMENT_EXPORT InvalidPipelineSourceCastException : public std::exception
{
public:
    const char* what() const noexcept override;
};

// Data reached a storage sink that has no storage.
class EXPERIMENT_EXPORT NoSpectrumDataStoreException : public std::exception
{
public:
    const char* what() const noexcept override;
};

// Sample encodings of a buffer: 0 uint8, 1 uint16, 2 uint32, 3 float, 4 double.
enum BufferEncoding : int { UInt8 = 0, UInt16 = 1, UInt32 = 2, Float32 = 3, Float64 = 4 };

// Bytes per sample; std::runtime_error "BufferEncodingConverter: BufferEncoding is not supported"
// for any other encoding.
EXPERIMENT_EXPORT std::size_t BufferEncodingSize(int encoding);
// The spectrum encoding of a buffer encoding (the same number), with the check above.
EXPERIMENT_EXPORT int ToSpectrumEncoding(int encoding);

// What the samples of a spectrum buffer describe. Only the first three fields are read here.
struct SpectrumBufferDescription {
    double spectrumInfoValue = 0.0;   // handed to the spectrum information as its last argument
    double dispersion = 1.0;          // eV per channel
    double offset = 0.0;              // eV
    double reserved1 = 0.0;
    double reserved2 = 1.0;
    bool flag1 = false;
    bool flag2 = true;
};

using BufferDescription = std::variant<SpectrumBufferDescription>;

// A block of samples with its encoding and description. Copies copy the bytes.
class EXPERIMENT_EXPORT Buffer
{
public:
    Buffer();
    // `count` samples of `encoding` copied from `samples` (zeros when null).
    Buffer(int encoding, std::int64_t count, const void* samples = nullptr,
           BufferDescription description = SpectrumBufferDescription{});
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer& other);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    std::vector<std::uint8_t> storage;
    void* data = nullptr;
    int encoding = UInt8;
    std::int64_t count = 0;
    BufferDescription description;
};

// A filter's input end.
class EXPERIMENT_EXPORT ImagingPipelineSink : public ISink
{
public:
    explicit ImagingPipelineSink(Flumen::IPipelineInput* input);
    ~ImagingPipelineSink() override;
    // Links the input to an ImagingPipelineSource (InvalidPipelineSourceCastException for another
    // kind); COM failures raise HResultException.
    void Connect(ISource& source) override;
    void Disconnect() override;
    Flumen::IPipelineInput* GetInput() const;
    // From now on the input receives only frames sent after its link, also from a source that
    // sends no further frame (whose last frame every other input receives when linked): for what
    // records an acquisition's run or watches a source for a change. Call before linking.
    void TakeOnlyLaterFrames();

private:
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
};

// The same for the pipeline sink of a node, when it is a filter's input end (a sink of another
// kind is left as it is).
EXPERIMENT_EXPORT void TakeOnlyLaterFrames(const std::shared_ptr<ISink>& sink);

// A filter's output end.
class EXPERIMENT_EXPORT ImagingPipelineSource : public ISource
{
public:
    explicit ImagingPipelineSource(Flumen::IPipelineSource* source);
    ~ImagingPipelineSource() override;
    Flumen::IPipelineSource* GetPipelineSource() const;

private:
    ATL::CComPtr<Flumen::IPipelineSource> m_source;
};

// One ImagingPipelineSink per input of a pin collection, in index order (empty for an empty one).
EXPERIMENT_EXPORT std::vector<std::shared_ptr<ISink>> MakeImagingPipelineSinks(Flumen::IPipelinePins* inputs);

using BufferSignal = fastsignals::signal<void(const Buffer&)>;
using MetadataSignal = fastsignals::signal<void(const Metadata&)>;

// A source of the signal/slot pipeline (the host makes them).
class EXPERIMENT_EXPORT SignalSlotSource : public ISource
{
public:
    SignalSlotSource();
    ~SignalSlotSource() override;
    fastsignals::connection ConnectBufferSignal(fastsignals::function<void(const Buffer&)> slot);
    fastsignals::connection ConnectMetadataSignal(fastsignals::function<void(const Metadata&)> slot);
    // Emit on the calling thread.
    void EmitBuffer(const Buffer& buffer);
    void EmitMetadata(const Metadata& metadata);

private:
    BufferSignal m_bufferSignal;
    MetadataSignal m_metadataSignal;
};

// Attaches to one SignalSlotSource at a time and re-emits its buffers and metadata.
class EXPERIMENT_EXPORT SignalSlotSink : public ISink
{
public:
    SignalSlotSink();
    ~SignalSlotSink() override;
    // Detaches, then attaches to a SignalSlotSource (InvalidPipelineSourceCastException for another
    // kind, which leaves the sink detached).
    void Connect(ISource& source) override;
    void Disconnect() override;
    fastsignals::connection ConnectBufferSignal(fastsignals::function<void(const Buffer&)> slot);
    fastsignals::connection ConnectMetadataSignal(fastsignals::function<void(const Metadata&)> slot);

private:
    BufferSignal m_bufferSignal;
    MetadataSignal m_metadataSignal;
    fastsignals::connection m_bufferConnection;
    fastsignals::connection m_metadataConnection;
};

// The host's spectrum store (implemented outside this library).
class EXPERIMENT_EXPORT ISpectrumDataStorage
{
public:
    virtual ~ISpectrumDataStorage();
    virtual void Reserved() = 0;
    virtual int GetChannelCount() const = 0;
    virtual void ReadBuffer(Buffer& buffer) const = 0;
    virtual void StoreBuffer(const Buffer& buffer) = 0;
    virtual void ReadMetadata(Metadata& metadata) const = 0;
    virtual void StoreMetadata(const Metadata& metadata) = 0;
};

class EXPERIMENT_EXPORT ISpectrumStorageSink : public ISink
{
public:
    ~ISpectrumStorageSink() override;
    virtual void SetSpectrumDataStorage(ISpectrumDataStorage* storage) = 0;
    virtual std::shared_ptr<ISink> GetSink() = 0;
};

// Stores every buffer and metadata record that reaches its inner sink; data arriving without
// storage raises NoSpectrumDataStoreException to the emitter.
class EXPERIMENT_EXPORT SpectrumStorageSink : public ISpectrumStorageSink
{
public:
    SpectrumStorageSink();
    ~SpectrumStorageSink() override;
    void Connect(ISource& source) override;
    void Disconnect() override;
    void SetSpectrumDataStorage(ISpectrumDataStorage* storage) override;
    std::shared_ptr<ISink> GetSink() override;

private:
    std::shared_ptr<SignalSlotSink> m_sink;
    std::atomic<ISpectrumDataStorage*> m_storage{nullptr};
    fastsignals::scoped_connection m_bufferSubscription;
    fastsignals::scoped_connection m_metadataSubscription;
};

// Pairs the latest buffer with the latest metadata: once a non-empty buffer and a metadata record
// have arrived, every arrival of either emits the joined signal once with the newest pair. The
// latest values are guarded: readers on other threads get copies.
class EXPERIMENT_EXPORT BufferMetadataJoiner
{
public:
    BufferMetadataJoiner();
    ~BufferMetadataJoiner();
    void Connect(const std::shared_ptr<ISource>& source);
    fastsignals::connection ConnectJoinedSignal(fastsignals::function<void(const Buffer&, const Metadata&)> slot);
    // Copies of the latest values; an empty record before any metadata arrived.
    Buffer GetBuffer() const;
    Metadata GetMetadata() const;
    // Whether a metadata record has arrived.
    bool HasMetadata() const;

private:
    void OnBuffer(const Buffer& buffer);
    void OnMetadata(const Metadata& metadata);
    void EmitLatest(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<SignalSlotSink> m_sink;
    mutable std::mutex m_mutex;
    Buffer m_buffer;
    std::optional<Metadata> m_metadata;
    fastsignals::signal<void(const Buffer&, const Metadata&)> m_joined;
    fastsignals::scoped_connection m_bufferSubscription;
    fastsignals::scoped_connection m_metadataSubscription;
};

} // namespace Qyr::Oskel::Pipeline
