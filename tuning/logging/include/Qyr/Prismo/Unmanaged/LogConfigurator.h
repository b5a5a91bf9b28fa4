#pragma once
// How the tuning product's host configures logging: the static members of LogConfigurator, or
// the same four operations through the interface that the C export GetLogConfigurator hands out.

#include "Ledgerly/LedgerlyExport.h"

#include <memory>
#include <string>

namespace Qyr::Prismo::Unmanaged {

class LEDGERLY_EXPORT ILogConfigurator {
public:
    virtual ~ILogConfigurator() = default;
    virtual void SetRegistryKey(const std::wstring& registryKey) = 0;
    virtual void SetLogFile(const std::wstring& file) = 0;
    virtual void UseDefaultConfiguration() = 0;
    virtual void ResetConfiguration() = 0;
};

class LEDGERLY_EXPORT LogConfigurator {
public:
    // A filtered writer on the key becomes the primary writer; on failure the previous one stays.
    static void SetRegistryKey(const std::wstring& registryKey);
    // A text writer on the file (1 MiB files, 3 rotated) becomes the primary writer.
    static void SetLogFile(const std::wstring& file);
    // A DefaultLogWriter on "HKEY_LOCAL_MACHINE\Software\Qyr\Prismo\Diagnostics\TextDataRecorder".
    static void UseDefaultConfiguration();
    // No primary and no additional writers.
    static void ResetConfiguration();
};

} // namespace Qyr::Prismo::Unmanaged

// Stores a new configurator in `configurator`, releasing what it held.
extern "C" LEDGERLY_EXPORT void GetLogConfigurator(std::shared_ptr<Qyr::Prismo::Unmanaged::ILogConfigurator>& configurator);
