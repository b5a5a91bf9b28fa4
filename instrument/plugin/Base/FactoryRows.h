#pragma once
// The rows of the factory's checked creations, split by subsystem. Each device issue adds its
// classes' rows in its section.

#include "Base/Devices.h"
#include "Base/Factory.h"
#include "Base/FieldEmissionGun.h"
#include "Base/FieldEmissionSourceAlignments.h"
#include "Base/OpticsAlignments.h"
#include "Base/Source.h"

#include <RaskAcquisitionLib/RaskAcquisitionLib.h>
#include <RaskCameraLib/RaskCameraLib.h>
#include <RaskGunLib/RaskGunLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>

namespace Qyr::Tem::Kelvo {

namespace ServerLibs = Qyr::Tem::Rask4::Com;

// ---- instrument root (core) -----------------------------------------------------------------
template <>
struct FactoryRow<Base::Autoloader> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskCameraLib::IAutoloader2, ServerLibs::RaskCameraLib::IAutoloader>;
};
template <>
struct FactoryRow<Base::Calibrations> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskCameraLib::ICalibrations>;
};
template <>
struct FactoryRow<Base::EnergyFilter> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskCameraLib::IEnergyFilter2, ServerLibs::RaskCameraLib::IEnergyFilter>;
};
template <>
struct FactoryRow<Base::Scan> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAcquisitionLib::IScan>;
};
// The vacuum: the instrument interface, its vacuum getter, then the vacuum's own interfaces.
template <>
struct FactoryRow<Base::Vacuum> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskInstrumentLib::IInstrument>;
    static ATL::CComPtr<IUnknown> SubObject(IUnknown* instrument)
    {
        ATL::CComPtr<IUnknown> vacuum;
        CallComMethod(static_cast<ServerLibs::RaskInstrumentLib::IInstrument*>(instrument),
                      &ServerLibs::RaskInstrumentLib::IInstrument::GetVacuum, &vacuum);
        return vacuum;
    }
    using SubInterfaces = InterfaceList<ServerLibs::RaskCameraLib::IVacuum2, ServerLibs::RaskCameraLib::IVacuum>;
};

// ---- electron source --------------------------------------------------------------------------
template <>
struct FactoryRow<Base::Source> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskGunLib::IGunA, ServerLibs::RaskGunLib::IGun>;
};
template <>
struct FactoryRow<Base::FieldEmissionGun> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskGunLib::IFieldEmissionGun>;
};
template <>
struct FactoryRow<Base::FieldEmissionGunFlashing> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskGunLib::IFieldEmissionGunFlashing>;
};
// Plain creations (Factory::Create) of the source: the rows name the server interface each is
// built on; FegRegisters is built from the instrument alone.
template <>
struct FactoryRow<Base::FieldEmissionSourceAlignments> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskGunLib::ISourceAlignments>;
};
template <>
struct FactoryRow<Base::SourceWobbler> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskGunLib::ISourceWobbler>;
};

// ---- column optics ----------------------------------------------------------------------------
// Revision 6 is never asked for at construction: each operation asks for what it needs.
template <>
struct FactoryRow<Base::OpticsAlignments> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskOpticsLib::IOpticsAlignments5, ServerLibs::RaskOpticsLib::IOpticsAlignments4,
                                     ServerLibs::RaskOpticsLib::IOpticsAlignments3, ServerLibs::RaskOpticsLib::IOpticsAlignments>;
};
template <>
struct FactoryRow<Base::DistortionCorrection> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskOpticsLib::IDistortionCorrection>;
};
template <>
struct FactoryRow<Base::AcDeflectorHardwareCorrection> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskOpticsLib::IAcDeflectorHardwareCorrection>;
};

} // namespace Qyr::Tem::Kelvo
