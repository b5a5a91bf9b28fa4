#pragma once
// DataAccessNode: ends a pipeline in a data-access filter (sink 1, no source), hands the filter's
// events to observers and reads the filter's current metadata.

#include "ExperimentExport.h"
#include "Node.h"

#include "Metadata/Metadata.h"

#include <atlbase.h>

#include <memory>

namespace Conduvia {
struct IDataAccessFilter;
}

namespace Qyr::Imaging::Pipeline {
class IDataAccessObserver;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT IDataAccessNode
{
public:
    virtual ~IDataAccessNode();
    // Observers are not owned; they are called on the filter's thread (see DataAccessEventsSink).
    virtual void AddObserver(Qyr::Imaging::Pipeline::IDataAccessObserver* observer) = 0;
    virtual void RemoveObserver(Qyr::Imaging::Pipeline::IDataAccessObserver* observer) = 0;
    // The metadata of the newest frame; a default record before any frame brought metadata.
    virtual Qyr::MetadataLib::Metadata GetMetadata() = 0;
};

class EXPERIMENT_EXPORT DataAccessNode : public IInternalNode, public IDataAccessNode, public Node
{
public:
    DataAccessNode();
    ~DataAccessNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;

    void AddObserver(Qyr::Imaging::Pipeline::IDataAccessObserver* observer) override;
    void RemoveObserver(Qyr::Imaging::Pipeline::IDataAccessObserver* observer) override;
    Qyr::MetadataLib::Metadata GetMetadata() override;

    // Returns once the filter has processed, and reported, every frame it received.
    void Flush();
    // The events object (for tests and callers that feed it themselves).
    IUnknown* GetEventsObject() const;

private:
    struct Events;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_filter;
    std::unique_ptr<Events> m_events;
};

} // namespace Qyr::Oskel::DataProcessing
