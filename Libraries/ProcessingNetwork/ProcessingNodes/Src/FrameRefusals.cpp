/*
 * Gives each watched filter its own event sink, which calls back into this object, where the
 * refusal's reason becomes UTF-8 and goes to the one report function.
 */
#include "FrameRefusals.h"

#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "strainex/Strainex.h"

#include <win32text.h>

namespace Qyr::Oskel::DataProcessing {

struct FrameRefusals::Sink {
    explicit Sink(FrameRefusals& owner) : events(owner) {}
    Threading::DecoupledConnectionPointEventSink<FrameRefusals, Pipeline::StrainexLibrary, Strainex::IFrameRefusalEvents>
        events;
};

FrameRefusals::FrameRefusals(Report report) : m_report(std::move(report)) {}

FrameRefusals::~FrameRefusals()
{
    // Each sink unadvises as it goes and waits for a report running on another thread.
    m_sinks.clear();
}

void FrameRefusals::Watch(IUnknown* filter)
{
    auto sink = std::make_unique<Sink>(*this);
    // Registered before advising, so that the first event already finds its handler.
    sink->events.RegisterHandler(0, &FrameRefusals::OnFrameRefused);
    sink->events.Advise(filter);
    m_sinks.push_back(std::move(sink));
}

void FrameRefusals::OnFrameRefused(LONG, BSTR reason)
{
    // A null BSTR is reported as an empty string; SysStringLen keeps embedded null characters.
    if (m_report)
        m_report(reason ? Win32Text::ToUtf8(std::wstring(reason, SysStringLen(reason))) : std::string());
}

} // namespace Qyr::Oskel::DataProcessing
