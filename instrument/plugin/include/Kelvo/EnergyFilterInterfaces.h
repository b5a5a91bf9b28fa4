#pragma once
// The energy filter's object model: the filter with its slit, calibrations, setting items and
// collections, the prism, AC compensation, alignment, measurement results and the access to the
// in-column and post-column filter services. Operations are in their slot order.

#include <ImagingTypes/ImagingTypes.h>
#include "Kelvo/Types.h"

#include <Keelson/KeelsonExport.h>
#include <guiddef.h>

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

// The in-column filter service: the operations built so far, in their relative slot order (the
// service's other operations take their places between them).
class KELVO_SHARED_TYPE IQyrEnergyFilterService {
public:
    virtual ~IQyrEnergyFilterService() = default;
    virtual IEnergyFilterAlignment& GetAlignment() = 0;
    virtual IEnergyFilterAcCompensation& GetAcCompensation() = 0;
    virtual IEnergyFilterPrism& GetPrism() = 0;
    virtual std::shared_ptr<IEnergyFilterMeasurementResult> CreateEnergyFilterMeasurementResult() = 0;
};

// The post-column filter service (its operations come with the post-column filter).
class KELVO_SHARED_TYPE IGatanEnergyFilterService {
public:
    virtual ~IGatanEnergyFilterService() = default;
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
