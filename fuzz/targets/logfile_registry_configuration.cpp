// The log-file library's writer configuration read from a registry key ("OutputFile",
// "BufferSize", "RotationCount", "Pattern" and the filter values), whose value file is the input.
// The configuration may only refuse with std::runtime_error.

#include "RegistryInput.h"

#include "Qyr/Logging/FileLogWriter/TextLogWriterRegistryConfiguration.h"

#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::WriteInput(FuzzSupport::FuzzKeyFolder() / ".values", data, size);
    try {
        const std::wstring path = std::wstring(L"HKCU\\") + FuzzSupport::kFuzzKeyPath;
        Qyr::Logging::FileLogWriter::TextLogWriterRegistryConfiguration configuration(path.c_str());
        (void)std::wstring(configuration.GetOutputFile());
        (void)std::wstring(configuration.GetPattern());
        (void)configuration.GetBufferSize();
        (void)configuration.GetRotationCount();
        for (unsigned severity : {1u, 2u, 4u, 8u})
            (void)configuration.IsEnabled(severity, 1u, L"fuzz");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
