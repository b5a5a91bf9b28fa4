// The simulated devices' image indices and the restart of a file series.
#include "Simulator/ImageSeries.h"

#include "Simulator/SimulatorManager.h"

#include <Keelson/Exceptions.h>
#include <Keelson/ImageHelper.h>
#include <Keelson/Logging.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>

#include <limits>

namespace Qyr::Tem::Kelvo::Simulator {

// Keeps the atomic position in a simulated file series and turns it into the file to load.
// LoadSeriesOutput takes the image count from GetRange, lets Current bring the index into range,
// and loads the file that GetFilePath gives for it. Loading does not advance the index; that takes
// a separate call to Advance. The compare-exchange loops let several threads change one index
// without losing a step or overflowing it.
void ImageIndex::Advance()
{
    std::int32_t value = m_value.load();
    while (value < std::numeric_limits<std::int32_t>::max() && !m_value.compare_exchange_weak(value, value + 1)) {
    }
}

std::int32_t ImageIndex::Current(std::int32_t count)
{
    if (SimulatorManager::IsSampleChanged()) {
        Reset();
        return 0;
    }
    std::int32_t value = m_value.load();
    // A failed exchange reloads value, so the range test runs again on what another thread stored.
    // With count 5, index 4 is returned as it is and index 5 is set back to 0. The test for 0 ends
    // the loop when count is 0 or negative.
    while (value >= count) {
        if (value == 0 || m_value.compare_exchange_weak(value, 0))
            return 0;
    }
    return value;
}

ImageIndex& CameraContextImageIndex()
{
    static ImageIndex index;
    return index;
}

ImageIndex& VistrelContextImageIndex()
{
    static ImageIndex index;
    return index;
}

ImageIndex& VistrelTaskImageIndex()
{
    static ImageIndex index;
    return index;
}

std::wstring SampleName(IInstrument* instrument)
{
    if (!instrument)
        throw KelvoException("No instrument");
    return instrument->GetSimulation().GetSampleName();
}

std::string NarrowEachCharacter(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    // No encoding conversion takes place: 0x0141 becomes 0x41, and the result has one byte per
    // wchar_t.
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

std::string TryToLoadText(const std::wstring& path, const std::wstring& task)
{
    return "Try to load '" + NarrowEachCharacter(path) + "' according to '" + NarrowEachCharacter(task) + "'";
}

ATL::CComPtr<Flumen::IPipelineSource> LoadSeriesOutput(Utilities::ISimulatorConfiguration& configuration, const std::wstring& task,
                                                       ImageIndex& index, const wchar_t* source,
                                                       const MtaComPtr<Conduvia::IInputFilter>& filter, Utilities::ImageHelper& helper)
{
    const std::wstring path = configuration.GetFilePath(task, index.Current(configuration.GetRange(task)));
    // Logged before the filter check and the load, so a failed attempt still leaves its path in
    // the log.
    Logging::Logger::GetInstance()->WriteInfo(source, TryToLoadText(path, task));
    if (!filter)
        throw KelvoException("The input filter has not been set!");
    return helper.LoadPipelineSourceImage(path, filter);
}

void WarnFailedLoad(const wchar_t* source, const std::wstring& task, const char* text)
{
    Logging::Logger::GetInstance()->WriteWarning(source, std::string(task.empty() ? "Task not specified" : text));
}

} // namespace Qyr::Tem::Kelvo::Simulator
