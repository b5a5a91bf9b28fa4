// The tuning product's configuration file "Prismo.config.xml", read by ConfigurationReader as
// the bridge reads it at start-up. Every failure must be one std::runtime_error.

#include "FuzzSupport.h"

#include "server/ConfigurationReader.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader looks beside the executable for a relative name; an absolute one is read as is.
    static const std::filesystem::path file = FuzzSupport::ScratchFolder() / "Prismo.config.xml";
    FuzzSupport::WriteInput(file, data, size);
    // The reader makes the executable's folder the current one; the fuzzer's own relative paths
    // (corpus, findings) need the folder it started in.
    static const std::filesystem::path startFolder = std::filesystem::current_path();
    try {
        Qyr::Prismo::Infra::Utilities::ConfigurationReader reader(file.wstring());
        (void)reader.GetPythonEnvironmentType();
    } catch (const std::runtime_error&) {
    }
    std::filesystem::current_path(startFolder);
    return 0;
}
