#pragma once
// DisplayCapabilities: everything a display tells its view about what applies to it. The first
// capability is always the display's flag set (EnumCapabilities); features add further capability
// objects (contrast mode, gain and offset, …) with Add. Worker thread only.

#include "ExperimentExport.h"

#include "Threading/Capabilities.h"
#include "Types/DisplayCapability.h"

#include <set>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EnumCapabilities;

class EXPERIMENT_EXPORT DisplayCapabilities : public Threading::ModelCapabilities
{
public:
    DisplayCapabilities(Threading::BackgroundWorker& worker, const std::set<Types::DisplayCapability>& capabilities);
    ~DisplayCapabilities() override;

    void AddCapability(Types::DisplayCapability capability);
    void RemoveCapability(Types::DisplayCapability capability);
    void SetCapabilities(const std::set<Types::DisplayCapability>& capabilities);
    bool HasCapability(Types::DisplayCapability capability) const;
    // A copy of the current flags.
    std::set<Types::DisplayCapability> GetCapabilities() const;

    // The inherited Remove, except that the flag set stays: the container keeps a plain pointer
    // to it, so removing it is refused with std::invalid_argument.
    void Remove(const Threading::ICapability* capability);

    EnumCapabilities& GetEnumCapabilities() const { return *m_enumCapabilities; }

private:
    EnumCapabilities* m_enumCapabilities;
};

} // namespace Qyr::Oskel::DataModel
