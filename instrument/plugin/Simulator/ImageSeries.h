#pragma once
// What the simulated contexts and the simulated screen-camera task share: the process-wide image
// indices of a file series, the restart of a series, and the sample name that chooses the task.

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>
#include <Keelson/SimulatorConfiguration.h>

#include <atlbase.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Conduvia {
struct IInputFilter;
}
namespace Flumen {
struct IPipelineSource;
}
namespace Qyr::Tem::Kelvo::Utilities {
class ImageHelper;
}

namespace Qyr::Tem::Kelvo::Simulator {

// One process-wide image index of a series: read, reset and advanced from any thread (callers,
// acquisition threads, image pumps), never past the 32-bit maximum.
class ImageIndex {
public:
    std::int32_t Get() const { return m_value.load(); }
    void Reset() { m_value.store(0); }
    void Set(std::int32_t value) { m_value.store(value); }
    // Adds 1, held at the maximum.
    void Advance();
    // The index a series of `count` images uses now: 0 after a change of the sample name (the
    // manager's flag, which this read clears) or when the index is at or past the count; else the
    // index as it is.
    std::int32_t Current(std::int32_t count);

private:
    std::atomic<std::int32_t> m_value{0};
};

// The indices of the camera contexts, the screen-camera contexts and the screen-camera tasks:
// three, independent of one another.
ImageIndex& CameraContextImageIndex();
ImageIndex& VistrelContextImageIndex();
ImageIndex& VistrelTaskImageIndex();

// The simulated sample name: the task the configuration is asked for.
std::wstring SampleName(IInstrument* instrument);
// Each character's low byte, as the log records of the series write the path and the task.
std::string NarrowEachCharacter(const std::wstring& text);
// "Try to load '<path>' according to '<task>'".
std::string TryToLoadText(const std::wstring& path, const std::wstring& task);

// The simulated contexts' file series: the task's file at the index (as Current gives it), its
// "Try to load" record under `source`, loaded through the filter (KelvoException "The input filter
// has not been set!" without one).
ATL::CComPtr<Flumen::IPipelineSource> LoadSeriesOutput(Utilities::ISimulatorConfiguration& configuration, const std::wstring& task,
                                                       ImageIndex& index, const wchar_t* source,
                                                       const MtaComPtr<Conduvia::IInputFilter>& filter, Utilities::ImageHelper& helper);
// The warning of a load that failed: "Task not specified" for an empty task, else `text`.
void WarnFailedLoad(const wchar_t* source, const std::wstring& task, const char* text);

} // namespace Qyr::Tem::Kelvo::Simulator
