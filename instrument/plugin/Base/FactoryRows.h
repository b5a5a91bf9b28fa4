#pragma once
// The rows of the factory's checked creations, split by subsystem. Each device issue adds its
// classes' rows in its section.

#include "Base/Autoloader.h"
#include "Base/CameraDetector.h"
#include "Base/DcDeflectors.h"
#include "Base/Detectors.h"
#include "Base/Calibrations.h"
#include "Base/Devices.h"
#include "Base/EnergyFilter.h"
#include "Base/Factory.h"
#include "Base/FieldEmissionGun.h"
#include "Base/FieldEmissionSourceAlignments.h"
#include "Base/MonochromatorLowEnergySpread.h"
#include "Base/Optics.h"
#include "Base/ScreenCurrent.h"
#include "Base/OpticsAlignments.h"
#include "Base/QyrEnergyFilterService.h"
#include "Base/Source.h"
#include "Base/VistrelDetector.h"
#include "Base/VistrelDetectorContext.h"
#include "Base/VistrelDetectorTask.h"
#include "Base/Stage.h"
#include "Base/Vacuum.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>
#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>
#include <RaskAcquisitionLib/RaskAcquisitionLib.h>
#include <RaskAcquisitionScanLib/IScan.h>
#include <RaskAutoLoaderLib/RaskAutoLoaderLib.h>
#include <RaskCameraLib/RaskCameraLib.h>
#include <RaskGlowpaneLib/RaskGlowpaneLib.h>
#include <RaskStageLib/RaskStageLib.h>
#include <RaskVacuumLib/RaskVacuumLib.h>
#include <RaskEnergyFilterTypeLib/RaskEnergyFilter.h>
#include <RaskGunLib/RaskGunLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskMonochromatorLib/RaskMonochromatorLib.h>
#include <RaskOpticsLib/RaskColumnDevices.h>
#include <RaskOpticsLib/RaskLenses.h>
#include <RaskOpticsLib/RaskOpticsAlignments.h>
#include <RaskOpticsLib/RaskStigmators.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo {

namespace ServerLibs = Qyr::Tem::Rask4::Com;

// ---- instrument root (core) -----------------------------------------------------------------
template <>
struct FactoryRow<Base::Autoloader> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAutoLoaderLib::IAutoloader2, ServerLibs::RaskAutoLoaderLib::IAutoloader>;
};
// Plain creations (Factory::Create) of the autoloader's root and temperature control: the rows
// name the server interface each is built on, newest first.
template <>
struct FactoryRow<Base::TemperatureControl> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAutoLoaderLib::ITemperatureControl2, ServerLibs::RaskAutoLoaderLib::ITemperatureControl>;
};
template <>
struct FactoryRow<Base::AutoloaderTemperatures> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAutoLoaderLib::IAutoloaderTemperatures>;
};
template <>
struct FactoryRow<Base::SampleManager> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAutoLoaderLib::ISampleManager3, ServerLibs::RaskAutoLoaderLib::ISampleManager2,
                                     ServerLibs::RaskAutoLoaderLib::ISampleManager>;
};
template <>
struct FactoryRow<Base::Calibrations> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskCameraLib::ICalibrations>;
};
template <>
struct FactoryRow<Base::EnergyFilter> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskEnergyFilterTypeLib::IEnergyFilter2, ServerLibs::RaskEnergyFilterTypeLib::IEnergyFilter>;
};
template <>
struct FactoryRow<Base::Scan> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAcquisitionScanLib::IScan>;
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
    using SubInterfaces = InterfaceList<ServerLibs::RaskVacuumLib::IVacuum2, ServerLibs::RaskVacuumLib::IVacuum>;
};

// ---- cameras ----------------------------------------------------------------------------------
// Plain creations (Factory::Create) on the camera collection's server item: the rows name the
// interfaces the facades ask of it.
template <>
struct FactoryRow<Base::CameraDetector> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAcquisitionCoreLib::IDetector, ServerLibs::RaskAcquisitionCameraLib::ICamera>;
};
template <>
struct FactoryRow<Base::VistrelDetector> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAcquisitionCameraLib::ICamera, ServerLibs::RaskAcquisitionCameraLib::IDetectorName>;
};
// The screen camera's context over a server camera-settings object and its task over a server
// camera task (their legacy forms are made by the detector directly).
template <>
struct FactoryRow<Base::VistrelDetectorContext> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAcquisitionCameraLib::IAcquisitionCameraContext>;
};
template <>
struct FactoryRow<Base::VistrelDetectorTask> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskAcquisitionCameraLib::ICameraAcquisitionTask>;
};

// The screen current: the screen interface of the fluorescent screen, its screen-current object
// (whatever that answers: its operations ask for their interface).
template <>
struct FactoryRow<Base::ScreenCurrent> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskGlowpaneLib::IGlowpane>;
    static ATL::CComPtr<IUnknown> SubObject(IUnknown* screen)
    {
        ATL::CComPtr<IUnknown> current;
        CallComMethod(static_cast<ServerLibs::RaskGlowpaneLib::IGlowpane*>(screen), &ServerLibs::RaskGlowpaneLib::IGlowpane::GetScreenCurrent,
                      &current);
        return current;
    }
    using SubInterfaces = InterfaceList<IUnknown>;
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
template <>
struct FactoryRow<Base::MonochromatorLowEnergySpread> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskMonochromatorLib::IMonochromatorLowEnergySpread>;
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
// The optics: its base revision. The STEM focus: the base revision's focus object, else the
// operations revision's; the ZIV focus: the base revision's only.
template <>
struct FactoryRow<Base::Optics> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskOpticsLib::IOptics>;
};
// The specimen stage: the server stage interface.
template <>
struct FactoryRow<Base::Stage> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskStageLib::IStage>;
};
// The deflector collection from the optics' base revision: the server's collection interface.
template <>
struct FactoryRow<Base::DeflectorCollection> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskOpticsLib::IDeflectorCollection>;
};
template <>
struct FactoryRow<Base::StemFocus> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskOpticsLib::IOptics, ServerLibs::RaskOpticsLib::IOpticsOperations>;
    static ATL::CComPtr<IUnknown> SubObject(IUnknown* optics)
    {
        ATL::CComPtr<IUnknown> focus;
        if (auto base = Base::QueryAs<ServerLibs::RaskOpticsLib::IOptics>(optics))
            CallComMethod(base.p, &ServerLibs::RaskOpticsLib::IOptics::GetStemFocus, &focus);
        else
            CallComMethod(Base::RequireAs<ServerLibs::RaskOpticsLib::IOpticsOperations>(optics).p,
                          &ServerLibs::RaskOpticsLib::IOpticsOperations::GetStemFocusObject, &focus);
        return focus;
    }
    using SubInterfaces = InterfaceList<IUnknown>;
};
template <>
struct FactoryRow<Base::TemFocus> : NotSupportedWhenMissing {
    using Interfaces = InterfaceList<ServerLibs::RaskOpticsLib::IOptics>;
    static ATL::CComPtr<IUnknown> SubObject(IUnknown* optics)
    {
        ATL::CComPtr<IUnknown> focus;
        CallComMethod(static_cast<ServerLibs::RaskOpticsLib::IOptics*>(optics), &ServerLibs::RaskOpticsLib::IOptics::GetZivFocus, &focus);
        return focus;
    }
    using SubInterfaces = InterfaceList<IUnknown>;
};

// ---- energy filter ----------------------------------------------------------------------------
// The in-column service: its four interfaces, newest first; none is an uninstalled filter type.
template <>
struct FactoryRow<Base::QyrEnergyFilterService> {
    using Interfaces = InterfaceList<ServerLibs::RaskQyrEnergyFilterServiceTypeLib::IQyrEnergyFilter,
                                     ServerLibs::RaskQyrEnergyFilterServiceTypeLib::IQyrEnergyFilter3,
                                     ServerLibs::RaskQyrEnergyFilterServiceTypeLib::IQyrEnergyFilter2,
                                     ServerLibs::RaskQyrEnergyFilterServiceTypeLib::IQyrEnergyFilter1>;
    [[noreturn]] static void Missing() { throw KelvoException("Required energy filter type is not installed."); }
};

} // namespace Qyr::Tem::Kelvo
