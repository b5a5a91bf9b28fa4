// The camera simulation's settings file "Settings.xml" beside a task's images, read by
// ReadSettingsFile key by key as the simulator reads it before a task. Every failure the reader
// names (the file does not parse or is refused, no root, an unknown key, a number that does not
// read or lies out of its limits, a missing coefficient, an image the loader refuses) is a
// std::exception with the error's text. The sample image's path goes to a loader that only keeps
// it: no image file is read.

#include "FuzzSupport.h"

#include "Simulator/Models/SettingsFile.h"

#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::Tem::Kelvo::Simulator;
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "Settings.xml";
    FuzzSupport::WriteInput(file, data, size);
    SimulatorSettings settings;
    std::wstring samplePath;
    const SampleImageLoader loader = [&](const std::wstring& path, SimulatorSettings&) { samplePath = path; };
    try {
        ReadSettingsFile(file.string(), settings, loader);
    } catch (const std::exception&) {
        return 0;
    }
    return 0;
}
