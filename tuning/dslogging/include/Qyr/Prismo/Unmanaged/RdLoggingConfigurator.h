#pragma once
// How a host opens the data-services session and creates the parent execution under which all
// later executions are filed. The C export GetRdLogingConfigurator hands out a configurator to
// hosts that bind functions by plain names (dlsym).

#include "Quillon/QuillonExport.h"

#include <memory>
#include <string>

namespace Qyr::Prismo::Unmanaged {

class QUILLON_EXPORT IRdLoggingConfigurator {
public:
    IRdLoggingConfigurator() = default;
    virtual ~IRdLoggingConfigurator();
    virtual std::string SetParentActivityExec(const std::string& parentText, const std::string& a, const std::string& b,
                                              const std::string& c, const std::string& activityFile) = 0;
    // The same with "activities.xml".
    virtual std::string SetParentActivityExec(const std::string& parentText, const std::string& a, const std::string& b,
                                              const std::string& c) = 0;
};

// A new configurator.
QUILLON_EXPORT std::shared_ptr<IRdLoggingConfigurator> GetRdLoggingConfigurator();

} // namespace Qyr::Prismo::Unmanaged

// Stores a new configurator in `*target`, releasing what it held (a null target is ignored).
extern "C" QUILLON_EXPORT void GetRdLogingConfigurator(std::shared_ptr<Qyr::Prismo::Unmanaged::IRdLoggingConfigurator>* target);
