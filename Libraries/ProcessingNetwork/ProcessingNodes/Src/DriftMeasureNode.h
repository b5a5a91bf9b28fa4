#pragma once
// DriftMeasureNode: the pipeline's shift-measure filter, which cross-correlates every frame with a
// reference frame and reports the shift. Sink 1 is the filter's input; sources 0 to n - 1 are its
// output pins (0 the measured frame, 1 the reference, 2 the correlation image). Each measurement
// reaches the subscribers of ConnectDriftMeasured as a DriftMeasureResult, on the filter's thread.
//
// The correlation parameters come from the user's "CCParameters.txt" in the folder "QYR" of the
// roaming application data (ReadCrossCorrelationParameters), read once per node.

#include "Acquisition/DriftMeasureResult.h"
#include "ExperimentExport.h"
#include "Node.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>
#include <string>

struct IDispatch;

namespace Flumen {
struct IPipelineSource;
}

namespace Strainex {
struct IShiftMeasureFilter;
}

namespace Qyr::Oskel::DataProcessing {

// The content of the parameters file.
struct CrossCorrelationParameters {
    float alpha = 0.0f;
    float tapering = 0.7f;
    float lowPass = 0.6f;
    std::int32_t highPass = 1;
};

// Reads "<roaming application data>\QYR\CCParameters.txt": lines of key=value with the keys
// "Alpha", "Tapering", "LowPassFilter" and "HighPassFilter", compared exactly; a later line wins.
// What it reads and what it refuses is written to the standard output. A value that does not
// convert, or that the filter would refuse (NaN, infinite, alpha outside 0 to 2, tapering outside
// 0 to 1, low-pass not above 0, high-pass below 0), is reported as "Unable to fully parse an
// entry......" and leaves the field as it was. No file: the defaults, nothing written. No roaming
// folder: std::runtime_error "Unable to get to users AppData/Roaming path".
EXPERIMENT_EXPORT CrossCorrelationParameters ReadCrossCorrelationParameters();

// Whether a result is a measurement to act on: a new reference (status 1), or a measured frame
// (status 0) whose shift the measure decided (quality above 0). A frame it could not decide
// (quality 0: near-equal candidates a lattice vector apart that nothing tells apart, or no
// candidate that matches) carries only a best guess, and a frame it did not measure (status 2) no
// shift at all: neither is a measurement, and what follows the drift keeps what it had.
inline bool IsDecided(const DriftMeasureResult& result)
{
    return result.status == 1 || (result.status == 0 && result.thirdValue > 0);
}

class EXPERIMENT_EXPORT IDriftMeasureNode
{
public:
    struct EXPERIMENT_EXPORT Settings : ISettings {
        ~Settings() override;
        std::unique_ptr<ISettings> Clone() const override;
        std::int32_t correlation = 0;   // 0 cross-correlation, 1 phase correlation
    };
    using DriftMeasuredCallback = fastsignals::function<void(const DriftMeasureResult&)>;

    virtual ~IDriftMeasureNode();
    // Resets the filter's reference and connects its input to `source`.
    virtual void ConnectPipeline(Flumen::IPipelineSource* source) = 0;
    virtual void DisconnectPipeline() = 0;
    // The filter with a reference added for the caller.
    virtual ATL::CComPtr<Strainex::IShiftMeasureFilter> GetFilter() = 0;
    virtual fastsignals::connection ConnectDriftMeasured(DriftMeasuredCallback callback) = 0;
};

class EXPERIMENT_EXPORT DriftMeasureNode : public IInternalNode, public Node, public IDriftMeasureNode
{
public:
    DriftMeasureNode();
    ~DriftMeasureNode() override;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;
    // Stores the correlation; one outside {0, 1} then throws std::out_of_range "Cannot find key"
    // and nothing reaches the filter. Another record type: std::invalid_argument.
    void SetSettings(const ISettings& settings) override;
    const ISettings& GetSettings() const override;
    void Wait() override {}

    void ConnectPipeline(Flumen::IPipelineSource* source) override;
    void DisconnectPipeline() override;
    ATL::CComPtr<Strainex::IShiftMeasureFilter> GetFilter() override;
    fastsignals::connection ConnectDriftMeasured(DriftMeasuredCallback callback) override;

    // Event handler (the filter's thread).
    void OnShiftMeasured(LONG frameNumber, LONG status, IDispatch* result);

private:
    struct Events;
    void ApplyCorrelation();

    const std::wstring m_parametersPath = L"\\QYR\\CCParameters.txt";
    ATL::CComPtr<Strainex::IShiftMeasureFilter> m_filter;
    Settings m_settings;
    std::shared_ptr<fastsignals::signal<void(const DriftMeasureResult&)>> m_measured;
    std::unique_ptr<Events> m_events;
};

} // namespace Qyr::Oskel::DataProcessing
