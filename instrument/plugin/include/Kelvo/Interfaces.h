#pragma once
// The plug-in's object model as the instrument-access bridge and its clients see it. Operations
// are in their slot order; the device issues add the operations of their devices in their places.

#include "Kelvo/Apertures.h"
#include "Kelvo/Calibrations.h"
#include "Kelvo/ColumnDevices.h"
#include "Kelvo/EnergyFilterInterfaces.h"
#include "Kelvo/Enumerations.h"
#include "Kelvo/FieldEmission.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/SourceInterfaces.h"
#include "Kelvo/Subscription.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {

class IThermionicSource {
public:
    virtual ~IThermionicSource() = default;
    virtual EmitterType GetEmitterType() = 0;
    virtual void SetFilamentPower(double power) = 0;
    virtual double GetFilamentPower() = 0;
    virtual double GetActualEmissionCurrent() = 0;
    virtual void SetFilamentControlState(FilamentControlState state) = 0;
    virtual FilamentControlState GetFilamentControlState() = 0;
    // The measured high tension (volts) as the server announces it, on the announcing thread.
    virtual Subscription SubscribeMeasuredHighVoltageChanged(std::function<void(double)> callback) = 0;
    virtual bool IsSupported() = 0;
};

class ISourceService;   // Kelvo/OpticsInterfaces.h
class IOptics;          // Kelvo/Optics.h
class IColumnMode;      // Kelvo/ColumnMode.h
class INormalization;   // Kelvo/Normalization.h

class ISource {
public:
    virtual ~ISource() = default;
    virtual IFieldEmissionSourceAlignments& GetFieldEmissionSourceAlignments() = 0;
    virtual ISourceService& GetSourceService() = 0;
    virtual bool IsSourceServiceSupported() = 0;
    virtual IThermionicSource& GetThermionicSource() = 0;
    virtual double GetHighVoltage() = 0;
    virtual void SetHighVoltageAsync(double volts) = 0;
    virtual double MeasureHighVoltage() = 0;
    virtual std::vector<double> GetHighVoltageFixedValues() = 0;
    virtual IMonochromator& GetMonochromator() = 0;
    virtual HighVoltageState GetHighVoltageState() = 0;
    virtual SourceType GetType() = 0;
    virtual bool ConditioningIsOn() = 0;
    virtual void SetConditioning(bool on) = 0;
    virtual void SetHighVoltageOn() = 0;
    virtual void SetHighVoltageOff() = 0;
    virtual bool IsFieldEmissionGunSupported() = 0;
    virtual IFieldEmissionGun& GetFieldEmissionGun() = 0;
};

class IColumn {
public:
    virtual ~IColumn() = default;
    virtual void BlankBeam() = 0;
    virtual void UnBlankBeam() = 0;
    virtual bool IsBlanked() = 0;
    virtual IBlankerShutter& GetBlankerShutter() = 0;
    virtual ISource& GetSource() = 0;
    virtual IOptics& GetOptics() = 0;
    virtual IStage& GetStage() = 0;
    virtual IBeamStopper& GetBeamStopper() = 0;
    virtual bool IsBeamStopperSupported() = 0;
    virtual INormalization& GetNormalization() = 0;
    virtual std::shared_ptr<IColumnMode> GetMode() = 0;
    virtual void SetMode(std::shared_ptr<IColumnMode> mode) = 0;
    virtual bool ZoomModeAvailable() = 0;
    virtual bool IsObjectiveModeAllowed(ObjectiveMode objectiveMode) = 0;
    virtual bool HasAutomaticApertures() = 0;
    virtual IApertureMechanismCollection& GetApertureMechanismCollection() = 0;
    virtual bool HasFringeFreeIllumination() = 0;
    virtual void SetScanRotation(double angle) = 0;
    virtual double GetScanRotation() = 0;
    // The server's column state (the beam blanked: VARIANT_TRUE only), on the announcing thread.
    virtual Subscription SubscribeColumnStateChanged(std::function<void(bool)> callback) = 0;
};

class IConfiguration {
public:
    virtual ~IConfiguration() = default;
    virtual std::string GetBuildNumber() = 0;
    virtual LensType GetLensType() = 0;
    virtual std::string GetProductName() = 0;
    virtual std::string GetProductId() = 0;
    virtual ProductFamily GetProductFamily() = 0;
    virtual std::string GetProductVersion() = 0;
    virtual bool IsImageCorrectorAvailable() = 0;
    virtual bool IsProbeCorrectorAvailable() = 0;
    virtual bool IsMonochromatorAvailable() = 0;
    virtual bool IsVistrelAvailable() = 0;
    virtual bool IsImagingFilterAvailable() = 0;
    virtual bool IsLorentzModeAvailable() = 0;
    virtual bool IsPhasePlateAvailable() = 0;
    virtual bool IsPneumaticBeamStopAvailable() = 0;
    virtual CondenserLensSystem GetCondenserLensSystem() = 0;
    virtual FieldEmissionSourceType GetFieldEmissionSourceType() = 0;
    virtual std::string GetInstrumentSerial() = 0;
};

// Devices whose operations come with their issues.
class IScan;                            // Kelvo/Scan.h
class ICameraDetectorCollection;        // Kelvo/Cameras.h
class IAcquisitionObjectmodelService;   // Kelvo/Cameras.h
class IGlowpaneDetector;                // Kelvo/Cameras.h
class IStemDetectorCollection;          // Kelvo/StemDetectors.h
class IEdsDetectorCollection;           // Kelvo/Eds.h
class IMultiSegmentStemDetectorCollection;   // Kelvo/StemDetectors.h
// The detector root: every detector kind, each built once. The collections are null when the
// server has no such list (the root keeps them; the pointers stay valid while it lives); the
// screen and the model service are "Not Supported" when the server lacks them.
class IDetectors {
public:
    virtual ~IDetectors() = default;
    virtual IStemDetectorCollection* GetStemDetectors() = 0;
    virtual std::shared_ptr<ICameraDetectorCollection> GetCameraDetectors() = 0;
    virtual IEdsDetectorCollection* GetEdsDetectors() = 0;
    // The fluorescent viewing screen.
    virtual IGlowpaneDetector& GetGlowpaneDetector() = 0;
    virtual IAcquisitionObjectmodelService& GetAcquisitionObjectModelService() = 0;
    virtual IMultiSegmentStemDetectorCollection* GetMultiSegmentStemDetectors() = 0;
};
class IVacuum;   // Kelvo/Vacuum.h
// The dose protector of the dose-sensitive cameras; acquisitions go ahead in state 1 (Ready)
// only. The numbers are the server's: not calibrated, ready, protecting (the dose is too high),
// failed.
enum class CmosProtectorState : std::int32_t { NotCalibrated = 0, Ready = 1, Protecting = 2, Failure = 3 };
class ICmosProtector {
public:
    virtual ~ICmosProtector() = default;
    virtual CmosProtectorState GetState() = 0;
};
class IAutoloader;   // Kelvo/Autoloader.h

// The simulated sample name (the simulator configuration's task) and the process-wide flag that
// tells the simulated devices it was set.
class ISimulation {
public:
    virtual ~ISimulation() = default;
    virtual std::wstring GetSampleName() = 0;
    // Raises the sample-changed flag, then stores the name (also when it equals the old one).
    virtual void SetSampleName(const std::wstring& name) = 0;
    // Raises the sample-changed flag and leaves the name.
    virtual void MarkSampleChanged() = 0;
};

class IInstrument {
public:
    virtual ~IInstrument() = default;
    virtual IScan& GetScan() = 0;
    virtual IDetectors& GetDetectors() = 0;
    virtual IColumn& GetColumn() = 0;
    virtual IVacuum& GetVacuum() = 0;
    virtual IConfiguration& GetConfiguration() = 0;
    virtual ICalibrations& GetCalibrations() = 0;
    virtual IFegRegisters& GetFegRegisters() = 0;
    virtual IEnergyFilter& GetEnergyFilter() = 0;
    virtual ICmosProtector& GetCmosProtector() = 0;
    virtual bool HasEnergyFilter() = 0;
    virtual bool IsConnected() = 0;
    virtual bool HasScan() = 0;
    virtual ISimulation& GetSimulation() = 0;
    virtual IAutoloader& GetAutoloader() = 0;
    virtual bool HasAutoloader() = 0;
    virtual bool AlwaysTrue() = 0;
    virtual std::shared_ptr<LatencyLib::ITimeManager> GetLatencyManager() = 0;
};

// The plug-in's root control object, made by CreateInstrumentControl.
class IInternalInstrumentControl {
public:
    virtual ~IInternalInstrumentControl() = default;
    virtual void Initialize() = 0;
    virtual IInstrument& GetInstrument() = 0;
};

} // namespace Qyr::Tem::Kelvo

// The plug-in's exports, looked up by these names.
extern "C" {
using SupportsInstrumentServerFunction = bool (*)();
using CreateInstrumentControlFunction = Qyr::Tem::Kelvo::IInternalInstrumentControl* (*)();
using DestroyInstrumentControlFunction = void (*)(Qyr::Tem::Kelvo::IInternalInstrumentControl*);
}
