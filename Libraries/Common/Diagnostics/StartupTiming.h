#pragma once
// Start-up timing: the shell measures its application object's initialisation and every module's
// loading and initialising with a Stopwatch each; the host reads the results per component.

#include "CommonExport.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace Qyr::Oskel::Timing {

struct ActivityTimeMeasurement {
    std::chrono::system_clock::time_point start;   // when the activity started
    double duration = 0.0;                          // seconds, on the steady clock
};

struct StartupTimingEntry {
    std::int64_t loadingStart = 0;        // whole seconds since 1970
    double loadingDuration = 0.0;         // seconds
    std::int64_t initializingStart = 0;   // whole seconds since 1970
    double initializingDuration = 0.0;    // seconds
};

using ActivityMeasurements = std::map<std::string, ActivityTimeMeasurement>;

class COMMON_EXPORT StartupTiming {
public:
    StartupTiming();
    ActivityMeasurements& GetLoadingComponentMeasurement();
    ActivityMeasurements& GetInitializingComponentMeasurement();
    // Zeros for what was never measured.
    StartupTimingEntry GetStartupTimingEntry(const std::string& name) const;

private:
    static ActivityTimeMeasurement FindTimeRange(const ActivityMeasurements& measurements, const std::string& name);

    ActivityMeasurements m_LoadingComponents;
    ActivityMeasurements m_InitializingComponents;
};

// Measures from construction to destruction and stores the result under the activity's name
// (replacing an earlier one).
class COMMON_EXPORT Stopwatch {
public:
    Stopwatch(std::string activity, ActivityMeasurements& measurements);
    ~Stopwatch();
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

private:
    std::chrono::steady_clock::time_point m_SteadyStart;
    std::chrono::system_clock::time_point m_SystemStart;
    std::string m_Activity;
    ActivityMeasurements& m_Measurements;
};

} // namespace Qyr::Oskel::Timing
