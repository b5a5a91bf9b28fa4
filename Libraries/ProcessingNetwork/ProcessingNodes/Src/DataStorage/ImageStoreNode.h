#pragma once
// ImageStoreNode: stores the frames reaching its sink 0 into a data container through the
// pipeline's image store filter, and reports the stored share of the last frame and the
// filter's errors.

#include "ExperimentExport.h"
#include "Node.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>
#include <string>

namespace Strainex {
struct IImageStoreFilter;
}

namespace Qyr::Oskel::Filters {
class IImageData;
class ISpectrumData;
class ISpectrumStreamData;
} // namespace Qyr::Oskel::Filters

namespace Qyr::Oskel::DataStorage {

class EXPERIMENT_EXPORT IImageStoreNode
{
public:
    virtual ~IImageStoreNode();
    // The containers the frames go to from now on (not owned; null: none).
    virtual void SetImageDataStore(Filters::IImageData* store) = 0;
    virtual void SetSpectrumDataStore(Filters::ISpectrumData* store) = 0;
    virtual void SetSpectrumStreamDataStore(Filters::ISpectrumStreamData* store) = 0;
    // Drops the frames not stored yet.
    virtual void Stop() = 0;
    // The filter's flush with `mode` (0 flush, -1 stop), then the flushed signal.
    virtual void FlushWith(LONG mode) = 0;
    // The share (0-100) of the last frame stored so far.
    virtual int GetCount() = 0;
    virtual fastsignals::connection ConnectFlushed(fastsignals::function<void()> callback) = 0;
    virtual fastsignals::connection ConnectCountChanged(fastsignals::function<void(int)> callback) = 0;
    // The text put before the filter's error messages ("text: message"); UTF-8.
    virtual void SetText(const std::string& text) = 0;
};

class EXPERIMENT_EXPORT ImageStoreNode : public DataProcessing::IInternalNode, public IImageStoreNode, public DataProcessing::Node
{
public:
    ImageStoreNode();
    ~ImageStoreNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    // Flushes the filter, then calls the flushed signal.
    void Wait() override;

    void SetImageDataStore(Filters::IImageData* store) override;
    void SetSpectrumDataStore(Filters::ISpectrumData* store) override;
    void SetSpectrumStreamDataStore(Filters::ISpectrumStreamData* store) override;
    void Stop() override;
    void FlushWith(LONG mode) override;
    int GetCount() override;
    fastsignals::connection ConnectFlushed(fastsignals::function<void()> callback) override;
    fastsignals::connection ConnectCountChanged(fastsignals::function<void(int)> callback) override;
    void SetText(const std::string& text) override;

    // Event handlers (the filter's thread).
    void OnCountChanged();
    void OnError(BSTR message);

private:
    struct Events;

    ATL::CComPtr<Strainex::IImageStoreFilter> m_filter;
    fastsignals::signal<void()> m_flushed;
    fastsignals::signal<void(int)> m_countChanged;
    std::unique_ptr<Events> m_events;
};

} // namespace Qyr::Oskel::DataStorage
