#pragma once

// An image output that calls back each time a sink is linked to it. Simulated sources use it to
// behave like an acquisition's source, which hands its current frame to a sink linked later.

#include "Operations/PipelineOutput.h"
#include "Operations/TypedOutputs.h"

#include <functional>
#include <utility>

namespace Qyr::Platform::HostSimulation {

class LinkReportingOutput : public Oskel::DataModel::ImageOutput
{
public:
    LinkReportingOutput(Oskel::DataModel::Operation& owner, Oskel::DataModel::SourcePointer source, std::function<void()> linked)
        : ImageOutput(owner, std::move(source)), m_linked(std::move(linked))
    {
    }

    Oskel::DataModel::PipelineOutputConnection Connect(Oskel::DataModel::SinkPointer sink) override
    {
        Oskel::DataModel::PipelineOutputConnection link = ImageOutput::Connect(std::move(sink));
        m_linked();
        return link;
    }

private:
    std::function<void()> m_linked;
};

} // namespace Qyr::Platform::HostSimulation
