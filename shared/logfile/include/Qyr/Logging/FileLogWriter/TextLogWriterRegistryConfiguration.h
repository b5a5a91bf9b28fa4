#pragma once
// A writer configuration read from a registry key: "OutputFile", "BufferSize", "RotationCount"
// and "Pattern" once, the filter ("Info", "Warning", "Error", "Fatal" category masks and
// "Enabled") at construction and again after every change of the key.

#include "Qyr/Logging/FileLogWriter/ITextLogWriterConfiguration.h"

#include <cstdint>
#include <string>

namespace Qyr::Logging::FileLogWriter {

class TextLogWriterRegistryConfigurationImpl;

class QYR_LOGFILE_API TextLogWriterRegistryConfiguration : public ITextLogWriterConfiguration {
public:
    // keyPath: an optional root ("HKEY_LOCAL_MACHINE\", "HKLM\", "HKEY_CURRENT_USER\", "HKCU\",
    // "HKEY_CLASSES_ROOT\", "HKEY_CURRENT_CONFIG\", "HKEY_USERS\", "HKEY_PERFORMANCE_DATA\",
    // matched without regard to case; none: HKEY_LOCAL_MACHINE) and the subkey path.
    // Throws std::runtime_error when the configuration cannot be read.
    explicit TextLogWriterRegistryConfiguration(const wchar_t* keyPath);
    ~TextLogWriterRegistryConfiguration() override;
    TextLogWriterRegistryConfiguration(const TextLogWriterRegistryConfiguration&) = delete;
    TextLogWriterRegistryConfiguration& operator=(const TextLogWriterRegistryConfiguration&) = delete;

    const wchar_t* GetOutputFile() override;
    std::size_t GetBufferSize() override;
    std::size_t GetRotationCount() override;
    const wchar_t* GetPattern() override;
    // Takes in a pending change of the key first. Not safe to call from two threads at once.
    bool IsEnabled(unsigned severity, unsigned category, const wchar_t* source) override;

private:
    TextLogWriterRegistryConfigurationImpl* d;
};

// The largest "RotationCount" a configuration accepts.
inline constexpr std::uint32_t kMaxRotationCount = 1000;

} // namespace Qyr::Logging::FileLogWriter
