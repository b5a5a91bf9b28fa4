/*
 * Collects when named activities began and how long they took, and joins both phases of a
 * component into one entry. Stopwatches write into the maps handed out here, and lookups read them
 * by name.
 */
#include "Diagnostics/StartupTiming.h"

namespace Qyr::Oskel::Timing {

namespace {
std::int64_t WholeSeconds(std::chrono::system_clock::time_point time)
{
    // Fractions are cut off, so 1700000000.9 s becomes 1700000000.
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}
} // namespace

StartupTiming::StartupTiming() = default;

ActivityMeasurements& StartupTiming::GetLoadingComponentMeasurement()
{
    return m_LoadingComponents;
}

ActivityMeasurements& StartupTiming::GetInitializingComponentMeasurement()
{
    return m_InitializingComponents;
}

StartupTimingEntry StartupTiming::GetStartupTimingEntry(const std::string& name) const
{
    const ActivityTimeMeasurement loading = FindTimeRange(m_LoadingComponents, name);
    const ActivityTimeMeasurement initializing = FindTimeRange(m_InitializingComponents, name);
    return {WholeSeconds(loading.start), loading.duration, WholeSeconds(initializing.start), initializing.duration};
}

ActivityTimeMeasurement StartupTiming::FindTimeRange(const ActivityMeasurements& measurements, const std::string& name)
{
    const auto found = measurements.find(name);
    // Uses find because operator[] would insert an entry for an unknown name; the default start is
    // the epoch, which converts to 0.
    return found != measurements.end() ? found->second : ActivityTimeMeasurement{};
}

Stopwatch::Stopwatch(std::string activity, ActivityMeasurements& measurements)
    : m_SteadyStart(std::chrono::steady_clock::now()),
      m_SystemStart(std::chrono::system_clock::now()),
      m_Activity(std::move(activity)),
      m_Measurements(measurements)
{
}

Stopwatch::~Stopwatch()
{
    // The steady clock keeps the duration unaffected by changes to the system time.
    const auto elapsed = std::chrono::steady_clock::now() - m_SteadyStart;
    const double seconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1e9;
    // The map must outlive the stopwatch, and there is no lock, so stopwatches sharing a map must
    // not end at the same time.
    m_Measurements[m_Activity] = ActivityTimeMeasurement{m_SystemStart, seconds};
}

} // namespace Qyr::Oskel::Timing
