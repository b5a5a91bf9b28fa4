/*
 * Keeps one process-wide event list and one instrument pointer behind a single mutex, which every
 * public function holds for its whole body. Events returns a copy, so callers never hold a
 * reference into the guarded vector.
 */
#include "Recorder.h"

#include <mutex>

namespace GantryPluginRecorder {

namespace {

struct State {
    std::mutex mutex;
    std::vector<std::string> events;
    Qyr::Tem::Kelvo::IInstrument* instrument = nullptr;
};

State& TheState()
{
    // Built by the first call, so it exists before anyone can lock its mutex.
    static State state;
    return state;
}

} // namespace

void Record(const std::string& plugin, const std::string& event)
{
    std::lock_guard lock(TheState().mutex);
    TheState().events.push_back(plugin + ":" + event);
}

std::vector<std::string> Events()
{
    std::lock_guard lock(TheState().mutex);
    return TheState().events;
}

void Clear()
{
    std::lock_guard lock(TheState().mutex);
    TheState().events.clear();
}

void SetInstrument(Qyr::Tem::Kelvo::IInstrument* instrument)
{
    std::lock_guard lock(TheState().mutex);
    TheState().instrument = instrument;
}

Qyr::Tem::Kelvo::IInstrument* Instrument()
{
    std::lock_guard lock(TheState().mutex);
    return TheState().instrument;
}

} // namespace GantryPluginRecorder
