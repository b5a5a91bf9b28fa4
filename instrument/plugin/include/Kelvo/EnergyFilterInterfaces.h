#pragma once
// The energy filter's object model: the filter with its slit, calibrations, setting items and
// collections, the prism, AC compensation, alignment, measurement results and the access to the
// in-column and post-column filter services. Operations are in their slot order.

#include <ImagingTypes/ImagingTypes.h>
#include "Kelvo/Types.h"

#include <Keelson/KeelsonExport.h>
#include <guiddef.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {

enum class EnergyFilterMode { Imaging = 0, Spectroscopy = 1 };
// The server's two optics states, passed through: the filter's optics under the microscope's
// control, or under free (direct) control.
enum class OpticsState { Normal = 0, FreeControl = 1 };
enum class EnergyFilterType { Gatan = 0, Qyr = 1 };

class KELVO_SHARED_TYPE IEnergyFilterDriftTubeSetting {
public:
    virtual ~IEnergyFilterDriftTubeSetting() = default;
    virtual std::wstring GetName() = 0;
    virtual double GetValue() = 0;
    virtual Qyr::Imaging::range<double> GetRange() = 0;
    virtual void SetValue(double value) = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterDispersion {
public:
    virtual ~IEnergyFilterDispersion() = default;
    virtual std::wstring GetName() = 0;
    virtual double GetDispersion() = 0;
    virtual bool GetSlitInFocus() = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterAperture {
public:
    virtual ~IEnergyFilterAperture() = default;
    virtual std::wstring GetName() = 0;
    virtual double GetDiameter() = 0;
    virtual GUID GetType() = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterMagnification {
public:
    virtual ~IEnergyFilterMagnification() = default;
    virtual std::wstring GetName() = 0;
    virtual double GetValue() = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterDriftTubeSettingCollection
    : public PtrContainer<IEnergyFilterDriftTubeSettingCollection, std::shared_ptr<IEnergyFilterDriftTubeSetting>> {};
class KELVO_SHARED_TYPE IEnergyFilterDispersionCollection
    : public PtrContainer<IEnergyFilterDispersionCollection, std::shared_ptr<IEnergyFilterDispersion>> {};
class KELVO_SHARED_TYPE IEnergyFilterApertureCollection
    : public PtrContainer<IEnergyFilterApertureCollection, std::shared_ptr<IEnergyFilterAperture>> {};
class KELVO_SHARED_TYPE IEnergyFilterMagnificationCollection
    : public PtrContainer<IEnergyFilterMagnificationCollection, std::shared_ptr<IEnergyFilterMagnification>> {};

class KELVO_SHARED_TYPE IEnergyFilterSlit {
public:
    virtual ~IEnergyFilterSlit() = default;
    virtual bool IsInserted() = 0;
    virtual void Insert() = 0;
    virtual void Retract() = 0;
    virtual Qyr::Imaging::range<double> WidthRange() = 0;
    virtual double GetWidth() = 0;
    virtual void SetWidth(double value) = 0;
    virtual Qyr::Imaging::range<double> CenterRange() = 0;
    virtual double GetCenter() = 0;
    virtual void SetCenter(double value) = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterZeroLossPeakCalibration {
public:
    virtual ~IEnergyFilterZeroLossPeakCalibration() = default;
    virtual double GetValue() = 0;
    virtual void SetValue(double value) = 0;
    virtual Qyr::Imaging::range<double> GetRange() = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterPrismCalibration {
public:
    virtual ~IEnergyFilterPrismCalibration() = default;
    virtual double GetEvToAmpere() = 0;
    virtual void SetEvToAmpere(double value) = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterPrism {
public:
    virtual ~IEnergyFilterPrism() = default;
    virtual IEnergyFilterPrismCalibration& GetCalibration() = 0;
    virtual double GetTotalCurrent() = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterAcCompensation {
public:
    virtual ~IEnergyFilterAcCompensation() = default;
    virtual Qyr::Imaging::range<double> GetSinRange() = 0;
    virtual double GetSin() = 0;
    virtual void SetSin(double value) = 0;
    virtual Qyr::Imaging::range<double> GetCosRange() = 0;
    virtual double GetCos() = 0;
    virtual void SetCos(double value) = 0;
    virtual Qyr::Imaging::range<double> GetSin3rdHarmonicRange() = 0;
    virtual double GetSin3rdHarmonic() = 0;
    virtual void SetSin3rdHarmonic(double value) = 0;
    virtual Qyr::Imaging::range<double> GetCos3rdHarmonicRange() = 0;
    virtual double GetCos3rdHarmonic() = 0;
    virtual void SetCos3rdHarmonic(double value) = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterAlignment {
public:
    virtual ~IEnergyFilterAlignment() = default;
    virtual std::string GetContent() = 0;
    virtual void SetContent(const std::string& content, const std::vector<std::string>& sections) = 0;
    virtual void SetContent(const std::string& content) = 0;
    virtual std::vector<std::string> GetSections() = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterMeasurementResultItem {
public:
    virtual ~IEnergyFilterMeasurementResultItem() = default;
    virtual std::wstring GetName() = 0;
    virtual double GetValue() = 0;
    virtual void SetValue(double value) = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterMeasurementResultItemCollection
    : public Container<IEnergyFilterMeasurementResultItemCollection, IEnergyFilterMeasurementResultItem> {};

class KELVO_SHARED_TYPE IEnergyFilterMeasurementResult {
public:
    virtual ~IEnergyFilterMeasurementResult() = default;
    virtual void Add(const std::string& name, double value) = 0;
    virtual void Remove(const std::string& name) = 0;
    virtual void Clear() = 0;
    virtual IEnergyFilterMeasurementResultItemCollection& GetResults() = 0;
};

// The in-column filter's three optical subsystems (the server numbers them 2, 0, 1).
enum class EnergyFilterOpticalSubsystem : std::int32_t { PreFilter = 0, Filter = 1, PostFilter = 2 };
// The in-column filter's kind, told by its multipoles: type A has multipole 63, type C multipole 73,
// type B neither.
enum class QyrEnergyFilterType : std::int32_t { TypeA = 0, TypeB = 1, TypeC = 2 };
// A multipole's identity; the numbers 8, 19, 24, 27, 36, 47, 50, 59, 62, 66 and 69 never come from
// the server.
enum class EFMultipoleId : std::int32_t {
    Id0 = 0,
    Id1 = 1,
    Id2 = 2,
    Id3 = 3,
    Id4 = 4,
    Id5 = 5,
    Id6 = 6,
    Id7 = 7,
    Id8 = 8,
    Id9 = 9,
    Id10 = 10,
    Id11 = 11,
    Id12 = 12,
    Id13 = 13,
    Id14 = 14,
    Id15 = 15,
    Id16 = 16,
    Id17 = 17,
    Id18 = 18,
    Id19 = 19,
    Id20 = 20,
    Id21 = 21,
    Id22 = 22,
    Id23 = 23,
    Id24 = 24,
    Id25 = 25,
    Id26 = 26,
    Id27 = 27,
    Id28 = 28,
    Id29 = 29,
    Id30 = 30,
    Id31 = 31,
    Id32 = 32,
    Id33 = 33,
    Id34 = 34,
    Id35 = 35,
    Id36 = 36,
    Id37 = 37,
    Id38 = 38,
    Id39 = 39,
    Id40 = 40,
    Id41 = 41,
    Id42 = 42,
    Id43 = 43,
    Id44 = 44,
    Id45 = 45,
    Id46 = 46,
    Id47 = 47,
    Id48 = 48,
    Id49 = 49,
    Id50 = 50,
    Id51 = 51,
    Id52 = 52,
    Id53 = 53,
    Id54 = 54,
    Id55 = 55,
    Id56 = 56,
    Id57 = 57,
    Id58 = 58,
    Id59 = 59,
    Id60 = 60,
    Id61 = 61,
    Id62 = 62,
    Id63 = 63,
    Id64 = 64,
    Id65 = 65,
    Id66 = 66,
    Id67 = 67,
    Id68 = 68,
    Id69 = 69,
    Id70 = 70,
    Id71 = 71,
    Id72 = 72,
    Id73 = 73,
    Id74 = 74,
    Id75 = 75,
    Id76 = 76,
    Id77 = 77,
    Id78 = 78,
    Id79 = 79,
    Id80 = 80,
    Id81 = 81,
    Id82 = 82,
    Id83 = 83,
    Id84 = 84,
    Id85 = 85,
    Id86 = 86,
    Id87 = 87,
    Id88 = 88,
    Id89 = 89,
    Id90 = 90,
    Id91 = 91,
    Id92 = 92,
    Id93 = 93,
    Id94 = 94,
    Id95 = 95,
    Id96 = 96,
    Id97 = 97,
    Id98 = 98,
    Id99 = 99,
    Id100 = 100,
    Id101 = 101,
    Id102 = 102,
    Id103 = 103,
    Id104 = 104,
    Id105 = 105
};
enum class EFMultipolePosition : std::int32_t { Entrance = 0, Exit = 1 };
enum class EFMultipoleType : std::int32_t { Dipole = 0, Quadrupole = 1, Hexapole = 2, Octupole = 3, Decapole = 4, Dodecapole = 5, Combined = 6 };
enum class EFVirtualMultipoleId : std::int32_t { Virtual0 = 0, Virtual1 = 1, Virtual2 = 2, Virtual3 = 3 };
// The post-column filter's lens kinds.
enum class GatanEnergyFilterLensType : std::int32_t {
    Focus = 0, Quadrupole1 = 1, Quadrupole2 = 2, Quadrupole3 = 3, Quadrupole4 = 4, Sextupole1 = 5, Sextupole2 = 6, Projector = 7
};

class KELVO_SHARED_TYPE IQyrEnergyFilterHighTension {
public:
    virtual ~IQyrEnergyFilterHighTension() = default;
    virtual std::wstring GetName() = 0;
    virtual double GetValue() = 0;
};

class KELVO_SHARED_TYPE IQyrEnergyFilterHighTensionCollection
    : public PtrContainer<IQyrEnergyFilterHighTensionCollection, std::shared_ptr<IQyrEnergyFilterHighTension>> {};

class KELVO_SHARED_TYPE IQyrEnergyFilterSupportedSettings {
public:
    virtual ~IQyrEnergyFilterSupportedSettings() = default;
    virtual std::shared_ptr<IQyrEnergyFilterHighTension> GetHighTension() = 0;
    virtual std::shared_ptr<IEnergyFilterMagnificationCollection> GetSupportedMagnifications() = 0;
    virtual std::shared_ptr<IEnergyFilterDispersionCollection> GetSupportedDispersions() = 0;
};

class KELVO_SHARED_TYPE IQyrEnergyFilterSupportedSettingsCollection
    : public Container<IQyrEnergyFilterSupportedSettingsCollection, IQyrEnergyFilterSupportedSettings> {};

class KELVO_SHARED_TYPE IQyrEnergyFilterCoarsePrismAlignment {
public:
    virtual ~IQyrEnergyFilterCoarsePrismAlignment() = default;
    virtual double GetValue() = 0;
    virtual void SetValue(double value) = 0;
    virtual Qyr::Imaging::range<double> GetRange() = 0;
};

class KELVO_SHARED_TYPE IQyrEnergyFilterNormalization {
public:
    virtual ~IQyrEnergyFilterNormalization() = default;
    virtual EnergyFilterOpticalSubsystem GetOpticalSubsystem() = 0;
    virtual void Start() = 0;
    virtual void Wait() = 0;
};

class KELVO_SHARED_TYPE IQyrEnergyFilterMultipole {
public:
    virtual ~IQyrEnergyFilterMultipole() = default;
    virtual EFMultipoleId GetId() = 0;
    virtual EFMultipolePosition GetPosition() = 0;
    virtual EFMultipoleType GetType() = 0;
    virtual Qyr::Imaging::range<double> GetRange() = 0;
    virtual double GetResolution() = 0;
    virtual double GetValue() = 0;
    virtual void SetValue(double value) = 0;
    virtual double GetOffset() = 0;
    virtual void SetOffset(double value) = 0;
    virtual void Learn(double deltaValue, std::shared_ptr<IEnergyFilterMeasurementResult> pEnergyFilterMeasurementResult) = 0;
};

class KELVO_SHARED_TYPE IQyrEnergyFilterVirtualMultipole {
public:
    virtual ~IQyrEnergyFilterVirtualMultipole() = default;
    virtual EFVirtualMultipoleId GetId() = 0;
    virtual void Learn(double deltaValue, std::shared_ptr<IEnergyFilterMeasurementResult> pEnergyFilterMeasurementResult) = 0;
};

class KELVO_SHARED_TYPE IQyrEnergyFilterMultipoleCollection
    : public PtrContainer<IQyrEnergyFilterMultipoleCollection, std::shared_ptr<IQyrEnergyFilterMultipole>> {};
class KELVO_SHARED_TYPE IQyrEnergyFilterVirtualMultipoleCollection
    : public PtrContainer<IQyrEnergyFilterVirtualMultipoleCollection, std::shared_ptr<IQyrEnergyFilterVirtualMultipole>> {};

// The in-column filter's slit service: two elements, selector 0 the first, any other the second.
class KELVO_SHARED_TYPE IQyrEnergyFilterSlit {
public:
    virtual ~IQyrEnergyFilterSlit() = default;
    virtual void StartMove(std::int32_t selector, double position) = 0;
    virtual bool SupportsAbortMove() = 0;
    virtual void AbortMove() = 0;
    virtual void WaitForMove() = 0;
    virtual bool SupportsClose() = 0;
    virtual void Close() = 0;
    virtual Qyr::Imaging::range<double> GetRange(std::int32_t selector) = 0;
    virtual double GetPosition(std::int32_t selector) = 0;
    virtual double GetPositionZeroEnergy(std::int32_t selector) = 0;
    virtual void SetPositionZeroEnergy(std::int32_t selector, double position) = 0;
    virtual double GetEnergyConversionFactor(std::int32_t selector) = 0;
    virtual void SetEnergyConversionFactor(std::int32_t selector, double factor) = 0;
};

// The in-column filter service.
class KELVO_SHARED_TYPE IQyrEnergyFilterService {
public:
    virtual ~IQyrEnergyFilterService() = default;
    virtual IEnergyFilterAlignment& GetAlignment() = 0;
    virtual IEnergyFilterAcCompensation& GetAcCompensation() = 0;
    virtual bool IsSlitServiceSupported() = 0;
    virtual IQyrEnergyFilterSlit& GetSlitService() = 0;
    virtual bool IsNormalizationSupported() = 0;
    virtual IQyrEnergyFilterNormalization& GetNormalization(EnergyFilterOpticalSubsystem subsystem) = 0;
    virtual std::shared_ptr<IQyrEnergyFilterHighTensionCollection> GetSupportedHighTensions() = 0;
    virtual std::shared_ptr<IQyrEnergyFilterHighTension> GetHighTension() = 0;
    virtual void SetHighTension(std::shared_ptr<IQyrEnergyFilterHighTension> highTension) = 0;
    virtual std::shared_ptr<IQyrEnergyFilterSupportedSettingsCollection> GetSupportedSettings() = 0;
    virtual IQyrEnergyFilterMultipoleCollection& GetMultipoleCollection() = 0;
    virtual IQyrEnergyFilterVirtualMultipoleCollection& GetVirtualMultipoleCollection() = 0;
    virtual bool IsVirtualMultipoleCollectionSupported() = 0;
    virtual IQyrEnergyFilterCoarsePrismAlignment& GetCoarsePrismAlignment() = 0;
    virtual const std::vector<std::string>& Tunings() = 0;
    virtual void TuneEnergyFilter(const std::string& tuning, double value) = 0;
    virtual const std::vector<std::string>& Corrections() = 0;
    virtual void CorrectEnergyFilter(const std::string& correction, std::shared_ptr<IEnergyFilterMeasurementResult> result, double value) = 0;
    virtual IEnergyFilterPrism& GetPrism() = 0;
    virtual void RevertToLastRestorePoint() = 0;
    virtual void CreateRestorePoint(const std::string& restorePointDescription) = 0;
    virtual bool GetIsRestorePointEnabled() = 0;
    virtual std::string GetLastRestorePointDescription() = 0;
    virtual bool SupportsRedoRestorePoint() = 0;
    virtual bool GetIsRedoRestorePointEnabled() = 0;
    virtual void RevertToLastRedoRestorePoint() = 0;
    virtual std::string GetLastRedoRestorePointDescription() = 0;
    virtual void ClearUndoHistory() = 0;
    virtual bool GetIsApertureAirPressureEnabled() = 0;
    virtual void EnableApertureAirPressure() = 0;
    virtual void DisableApertureAirPressure() = 0;
    virtual double GetPropertyValue(const std::string& name) = 0;
    virtual void SetPropertyValue(const std::string& name, double value) = 0;
    virtual std::shared_ptr<IEnergyFilterMeasurementResult> CreateEnergyFilterMeasurementResult() = 0;
    virtual bool IsEnableSpectroscopyModeSupported() = 0;
    virtual void EnableSpectroscopyMode() = 0;
    virtual void DisableSpectroscopyMode() = 0;
    virtual QyrEnergyFilterType GetQyrEnergyFilterType() = 0;
};

class KELVO_SHARED_TYPE IGatanEnergyFilterLens {
public:
    virtual ~IGatanEnergyFilterLens() = default;
    virtual double GetValue() = 0;
    virtual void SetValue(double value) = 0;
    virtual GatanEnergyFilterLensType GetType() = 0;
};

class KELVO_SHARED_TYPE IGatanEnergyFilterLensCollection : public Container<IGatanEnergyFilterLensCollection, IGatanEnergyFilterLens> {};

// The post-column filter service.
class KELVO_SHARED_TYPE IGatanEnergyFilterService {
public:
    virtual ~IGatanEnergyFilterService() = default;
    virtual IGatanEnergyFilterLensCollection& GetEnergyFilterLenses() = 0;
    virtual bool GetAutoNormalizeLenses() = 0;
    virtual void SetAutoNormalizeLenses(bool value) = 0;
};

class KELVO_SHARED_TYPE IEnergyFilterService {
public:
    virtual ~IEnergyFilterService() = default;
    virtual EnergyFilterType GetEnergyFilterType() = 0;
    virtual IGatanEnergyFilterService& GetGatanEnergyFilterService() = 0;
    virtual IQyrEnergyFilterService& GetQyrEnergyFilterService() = 0;
};

class KELVO_SHARED_TYPE IEnergyFilter {
public:
    virtual ~IEnergyFilter() = default;
    virtual bool IsAvailable() = 0;
    virtual bool IsOpticsStateSupported() = 0;
    virtual OpticsState GetOpticsState() = 0;
    virtual IEnergyFilterService& GetEnergyFilterService() = 0;
    virtual std::shared_ptr<IEnergyFilterDispersion> GetEnergyFilterDispersion() = 0;
    virtual std::shared_ptr<IEnergyFilterDispersionCollection> GetSupportedDispersions() = 0;
    virtual void SetEnergyFilterDispersion(std::shared_ptr<IEnergyFilterDispersion> dispersion) = 0;
    virtual IEnergyFilterZeroLossPeakCalibration& GetEnergyFilterZeroLossPeakCalibration() = 0;
    virtual bool SupportsPrismEnergyShift() = 0;
    virtual Qyr::Imaging::range<double> GetPrismEnergyShiftRange() = 0;
    virtual double GetPrismEnergyShift() = 0;
    virtual void SetPrismEnergyShift(double value) = 0;
    virtual std::wstring Name() = 0;
    virtual EnergyFilterMode GetEnergyFilterMode() = 0;
    virtual std::vector<EnergyFilterMode> GetSupportedEnergyFilterModes() = 0;
    virtual void SetEnergyFilterMode(EnergyFilterMode mode) = 0;
    virtual bool SupportsIlluminateDetectorUniformly() = 0;
    virtual bool GetIlluminateDetectorUniformly() = 0;
    virtual void SetIlluminateDetectorUniformly(bool value) = 0;
    virtual bool SupportsHighTensionEnergyShift() = 0;
    virtual double GetTotalEnergyShift() = 0;
    virtual IEnergyFilterApertureCollection& GetSupportedApertures() = 0;
    virtual std::shared_ptr<IEnergyFilterAperture> GetSelectedAperture() = 0;
    virtual void SetAperture(std::shared_ptr<IEnergyFilterAperture> aperture) = 0;
    virtual bool HasSlit() = 0;
    virtual IEnergyFilterSlit& GetSlit() = 0;
    virtual Qyr::Imaging::range<double> GetSupportedHighTensionEnergyShiftRange() = 0;
    virtual double GetHighTensionEnergyShift() = 0;
    virtual void SetHighTensionEnergyShift(double value) = 0;
    virtual void WaitForHighTensionEnergyShiftSettled() = 0;
    virtual std::shared_ptr<IEnergyFilterDriftTubeSettingCollection> GetSupportedDriftTubeSettings() = 0;
    virtual std::shared_ptr<IEnergyFilterDriftTubeSetting> GetActiveDriftTubeSetting() = 0;
    virtual void SetActiveDriftTubeSetting(std::shared_ptr<IEnergyFilterDriftTubeSetting> setting) = 0;
    virtual std::shared_ptr<IEnergyFilterMagnificationCollection> GetSupportedMagnifications() = 0;
    virtual std::shared_ptr<IEnergyFilterMagnification> GetMagnification() = 0;
    virtual void SetMagnification(std::shared_ptr<IEnergyFilterMagnification> magnification) = 0;
};

} // namespace Qyr::Tem::Kelvo
