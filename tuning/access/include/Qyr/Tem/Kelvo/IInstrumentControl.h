#pragma once
// The tuning product's way into the microscope's instrument object model: whether an instrument
// server is installed, whether it is a simulation installation, whether a plug-in supports it,
// and the root of the object model. Handed out by the access factory; the client lives while
// somebody holds it, and so do the instrument pointer and every device reached from it.

#include "Gantry/GantryExport.h"

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

class IInstrument;

class GANTRY_EXPORT IInstrumentControl {
public:
    virtual ~IInstrumentControl();
    virtual bool IsInstalled() = 0;
    virtual bool IsSimulation() = 0;
    virtual bool IsServerSupported() = 0;
    virtual IInstrument* GetInstrument() = 0;

    // The process's client. Throws KelvoException when the instrument platform's logging has not
    // been set up by one of the three calls below.
    static std::shared_ptr<IInstrumentControl> GetInstance();
    static void SetLoggerConfiguration(const std::wstring& registryKey);
    static void SetLogFile(const std::wstring& file);
    static void UseDefaultLoggerConfiguration();
};

} // namespace Qyr::Tem::Kelvo
