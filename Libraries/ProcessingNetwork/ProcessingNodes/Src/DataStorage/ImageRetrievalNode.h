#pragma once
// ImageRetrievalNode: plays the frames stored in an image container into its source 1, one
// selected frame at a time or all of them at their recorded pace. SpectrumRetrievalNode: sends a
// stored spectrum into its source 1.

#include "ExperimentExport.h"
#include "Node.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Strainex {
struct IImageRetrievalFilter;
}
namespace Flumen {
struct IPipelineSource;
}

namespace Qyr::Oskel::Filters {
class IImageData;
class ISpectrumData;
} // namespace Qyr::Oskel::Filters

namespace Qyr::Oskel::DataStorage {

// Every operation but SetDataStore does nothing until a container was bound.
class EXPERIMENT_EXPORT IImageRetrievalNode
{
public:
    virtual ~IImageRetrievalNode();
    // Binds the container (not owned); the node stays bound for its life.
    virtual void SetDataStore(Filters::IImageData* store) = 0;
    // The stored frame with this index; returns once the frame was passed on.
    virtual void SelectFrame(std::uint32_t index) = 0;
    virtual void SelectFrameAsync(std::uint32_t index) = 0;
    // The stored frame nearest to the index (the last one for an index beyond it).
    virtual void SelectNearestFrameSync(std::uint32_t number) = 0;
    virtual void SelectNearestFrame(std::uint32_t number) = 0;
    virtual void Play() = 0;
    virtual void StopPlayback() = 0;
    virtual void Stop() = 0;
    virtual fastsignals::connection ConnectPlayFinished(fastsignals::function<void()> callback) = 0;
    virtual fastsignals::connection ConnectPlayProgressChanged(fastsignals::function<void(const double&)> callback) = 0;
};

class EXPERIMENT_EXPORT ImageRetrievalNode : public DataProcessing::IInternalNode,
                                             public IImageRetrievalNode,
                                             public DataProcessing::Node
{
public:
    ImageRetrievalNode();
    // Flushes a bound filter first.
    ~ImageRetrievalNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    // When bound: waits for the selected frames.
    void Wait() override;

    void SetDataStore(Filters::IImageData* store) override;
    void SelectFrame(std::uint32_t index) override;
    void SelectFrameAsync(std::uint32_t index) override;
    void SelectNearestFrameSync(std::uint32_t number) override;
    void SelectNearestFrame(std::uint32_t number) override;
    void Play() override;
    void StopPlayback() override;
    void Stop() override;
    fastsignals::connection ConnectPlayFinished(fastsignals::function<void()> callback) override;
    fastsignals::connection ConnectPlayProgressChanged(fastsignals::function<void(const double&)> callback) override;

    bool IsBound() const { return m_bound; }

    // Event handlers (the filter's thread).
    void OnPlayFinished();
    void OnPlayProgress(double progress);

private:
    struct Events;
    void Select(LONG synchronous, std::uint32_t index, bool nearest);

    ATL::CComPtr<Strainex::IImageRetrievalFilter> m_filter;
    // Set on the thread that binds the store, read by the threads that select frames (a frame
    // integration selects its next frame from the thread that stores its output).
    std::atomic<bool> m_bound{false};
    fastsignals::signal<void()> m_playFinished;
    fastsignals::signal<void(const double&)> m_playProgress;
    ATL::CComPtr<Flumen::IPipelineSource> m_output;
    std::unique_ptr<Events> m_events;
};

class EXPERIMENT_EXPORT ISpectrumRetrievalNode
{
public:
    virtual ~ISpectrumRetrievalNode();
    virtual void SetDataStore(Filters::ISpectrumData* store) = 0;
    // Sends the container's current spectrum and metadata.
    virtual void Start() = 0;
};

class EXPERIMENT_EXPORT SpectrumRetrievalNode : public DataProcessing::IInternalNode,
                                                public ISpectrumRetrievalNode,
                                                public DataProcessing::Node
{
public:
    SpectrumRetrievalNode();
    ~SpectrumRetrievalNode() override;

    // No sinks: an empty pointer for every id, without a look at the table.
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    // Flushes the filter.
    void Wait() override;

    void SetDataStore(Filters::ISpectrumData* store) override;
    void Start() override;

private:
    ATL::CComPtr<Strainex::IImageRetrievalFilter> m_filter;
};

} // namespace Qyr::Oskel::DataStorage
