// The instrument simulator's configuration file, read by SimulatorConfigurationReader as the
// plug-in reads it at start-up, then every component's task tree, model, file path and range.
// The reader never fails because of the file; a component's configuration may fail with
// std::runtime_error (boost's path and data errors of a broken task tree) or Keelson's own
// exceptions.

#include "FuzzSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/SimulatorConfiguration.h"

#include <stdexcept>
#include <string>

namespace SimulatorConfigurationFuzz {

const wchar_t* const Components[] = {L"CameraDetector", L"VistrelDetector", L"ScreenCurrent", L"Stage", L""};
const wchar_t* const Tasks[] = {L"Images", L"Images::Dark", L"A::B::C", L"", L"::"};

} // namespace SimulatorConfigurationFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Qyr::Tem::Kelvo::Utilities;
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "Kelvo.Simulator.Configuration.xml";
    FuzzSupport::WriteInput(file, data, size);
    SimulatorConfigurationReader reader(file.wstring());
    for (const wchar_t* component : SimulatorConfigurationFuzz::Components) {
        if (!reader.IsComponentSimulated(component))
            continue;
        try {
            const auto configuration = reader.GetComponentConfiguration(component);
            for (const wchar_t* task : SimulatorConfigurationFuzz::Tasks) {
                (void)configuration->GetModel(task);
                (void)configuration->GetFilePath(task, 1);
            }
        } catch (const std::runtime_error&) {
        } catch (const Qyr::Tem::Kelvo::Exception::BaseException&) {
        }
    }
    return 0;
}
