// The plug-in's settling-time file, read by LatencyDataStorage::Reload as the plug-in reads it at
// start-up, then the three lookups for a few states. Reload logs an unreadable file or bad XML and
// leaves the storage empty; a file that parses but breaks the table grammar may throw boost's
// path and data errors (std::runtime_error), the number conversion's error (std::bad_cast), a
// missing constant's std::out_of_range or the library's own exception. The lookups may throw only
// the library's "Duration undefined" exception.

#include "FuzzSupport.h"

#include "LatencyLib/LatencyDataStorage.h"

#include <stdexcept>
#include <typeinfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::Tem::Kelvo::LatencyLib;
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "Kelvo.LatencyLib.Configuration.xml";
    FuzzSupport::WriteInput(file, data, size);
    LatencyDataStorage storage;
    try {
        storage.Reload(file.wstring());
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const std::bad_cast&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    } catch (const LatencyLibException&) {
        return 0;
    }
    const State states[] = {State{L"SetMagnification"}, State{L"SetIntensity", L"HighPrecision"},
                            State{L"CameraDetectorTask", L"Camera", L"HighPrecision"}, State{}};
    for (const State& state : states) {
        try {
            (void)storage.GetOperationLatency(state);
        } catch (const LatencyLibException&) {
        }
        try {
            (void)storage.GetAcquisitionLatency(state);
        } catch (const LatencyLibException&) {
        }
        (void)storage.GetSubTasks(state);
    }
    return 0;
}
