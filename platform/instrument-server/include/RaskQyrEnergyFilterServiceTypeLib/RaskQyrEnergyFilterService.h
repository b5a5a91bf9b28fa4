#pragma once
// The simulated server's in-column energy-filter service: its four filter interfaces, the
// alignment, AC compensation, prism and prism calibration, and the measurement result. Methods
// are listed by their virtual-table slot (QueryInterface being slot 0); in the test controls'
// numbering a method at slot n is position n - 2. Slots without their device answer E_NOTIMPL with
// error information.

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib {

// The newest in-column filter interface.
struct IQyrEnergyFilter : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilter, "6C28CAD1-0F2E-4605-AB03-0474314CDBA7");
    virtual HRESULT Reserved3() = 0;                                                          // slot 3
    virtual HRESULT GetAlignment(IUnknown** alignment) = 0;                                   // slot 4
    virtual HRESULT GetAcCompensation(IUnknown** compensation) = 0;                           // slot 5
    virtual HRESULT GetSlitService(IUnknown** slit) = 0;                                      // slot 6
    virtual HRESULT GetSupportedHighTensions(IUnknown** list) = 0;                            // slot 7
    virtual HRESULT GetHighTension(IUnknown** highTension) = 0;                               // slot 8
    virtual HRESULT SetHighTension(IUnknown* highTension) = 0;                                // slot 9
    virtual HRESULT HighTensionChanged() = 0;                                                 // slot 10
    virtual HRESULT GetSupportedSettings(IUnknown** settings) = 0;                            // slot 11
    virtual HRESULT GetMultipoles(IUnknown** multipoles) = 0;                                 // slot 12
    virtual HRESULT GetTunings(SAFEARRAY** names) = 0;                                        // slot 13
    virtual HRESULT Tune(BSTR name, double value) = 0;                                        // slot 14
    virtual HRESULT GetCorrections(SAFEARRAY** names) = 0;                                    // slot 15
    virtual HRESULT Correct(BSTR name, IUnknown* result, double value) = 0;                   // slot 16
    virtual HRESULT RevertToLastRestorePoint() = 0;                                           // slot 17
    virtual HRESULT CreateRestorePoint(BSTR description) = 0;                                 // slot 18
    virtual HRESULT GetRestorePointEnabled(VARIANT_BOOL* enabled) = 0;                        // slot 19
    virtual HRESULT GetLastRestorePointDescription(BSTR* description) = 0;                    // slot 20
    virtual HRESULT GetApertureAirPressureEnabled(VARIANT_BOOL* enabled) = 0;                 // slot 21
    virtual HRESULT EnableApertureAirPressure() = 0;                                          // slot 22
    virtual HRESULT DisableApertureAirPressure() = 0;                                         // slot 23
    virtual HRESULT GetPropertyValue(BSTR name, double* value) = 0;                           // slot 24
    virtual HRESULT SetPropertyValue(BSTR name, double value) = 0;                            // slot 25
    virtual HRESULT GetPrism(IUnknown** prism) = 0;                                           // slot 26
    virtual HRESULT GetCoarsePrismAlignment(IUnknown** alignment) = 0;                        // slot 27
    virtual HRESULT Reserved28() = 0;                                                         // slot 28
    virtual HRESULT GetNormalization(std::int32_t subsystem, IUnknown** normalization) = 0;   // slot 29
    virtual HRESULT GetVirtualMultipoles(IUnknown** multipoles) = 0;                          // slot 30
    virtual HRESULT EnableSpectroscopyMode() = 0;                                             // slot 31
    virtual HRESULT DisableSpectroscopyMode() = 0;                                            // slot 32
};

// The two intermediate versions and the oldest one: the factory accepts each; their members come
// with the service's other devices.
struct IQyrEnergyFilter3 : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilter3, "4C1E089A-9BD0-445E-A501-795BC8A4F6AE");
};
struct IQyrEnergyFilter2 : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilter2, "E082D284-C57E-49E9-BDF2-6178EB881B93");
};
struct IQyrEnergyFilter1 : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilter1, "2CB6F285-C823-426D-9FD8-BE821E7B25D3");
};

// AC compensation, version A (ranges and values) and version B (values only).
struct IAcCompensation : IUnknown {
    QYR_COM_UUID(IAcCompensation, "7E21CE20-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetSinRange(IUnknown** range) = 0;                  // 1
    virtual HRESULT GetSin(double* value) = 0;                          // 2
    virtual HRESULT SetSin(double value) = 0;                           // 3
    virtual HRESULT GetCosRange(IUnknown** range) = 0;                  // 4
    virtual HRESULT GetCos(double* value) = 0;                          // 5
    virtual HRESULT SetCos(double value) = 0;                           // 6
    virtual HRESULT GetSin3rdHarmonicRange(IUnknown** range) = 0;       // 7
    virtual HRESULT GetSin3rdHarmonic(double* value) = 0;               // 8
    virtual HRESULT SetSin3rdHarmonic(double value) = 0;                // 9
    virtual HRESULT GetCos3rdHarmonicRange(IUnknown** range) = 0;       // 10
    virtual HRESULT GetCos3rdHarmonic(double* value) = 0;               // 11
    virtual HRESULT SetCos3rdHarmonic(double value) = 0;                // 12
};
struct IAcCompensationValues : IUnknown {
    QYR_COM_UUID(IAcCompensationValues, "7E21CE21-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetSin(double* value) = 0;                          // 1
    virtual HRESULT SetSin(double value) = 0;                           // 2
    virtual HRESULT GetCos(double* value) = 0;                          // 3
    virtual HRESULT SetCos(double value) = 0;                           // 4
    virtual HRESULT GetSin3rdHarmonic(double* value) = 0;               // 5
    virtual HRESULT SetSin3rdHarmonic(double value) = 0;                // 6
    virtual HRESULT GetCos3rdHarmonic(double* value) = 0;               // 7
    virtual HRESULT SetCos3rdHarmonic(double value) = 0;                // 8
};

// The alignment: its content, and its sections.
struct IAlignmentContent : IUnknown {
    QYR_COM_UUID(IAlignmentContent, "7E21CE22-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetContent(BSTR* content) = 0;   // 1
    virtual HRESULT SetContent(BSTR content) = 0;    // 2
    virtual HRESULT ApplyContent() = 0;              // 3: follows a write
};
struct IAlignmentSections : IUnknown {
    QYR_COM_UUID(IAlignmentSections, "7E21CE23-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetSections(SAFEARRAY** names) = 0;                   // 1: VT_BSTR
    virtual HRESULT SetContent(BSTR content, SAFEARRAY* sections) = 0;    // 2
    virtual HRESULT ApplyContent() = 0;                                   // 3: follows a write
};

// The prism and its calibration.
struct IPrism : IUnknown {
    QYR_COM_UUID(IPrism, "7E21CE24-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetCalibration(IUnknown** calibration) = 0;   // 1
    virtual HRESULT GetTotalCurrent(double* ampere) = 0;          // 2
};
struct IPrismCalibration : IUnknown {
    QYR_COM_UUID(IPrismCalibration, "7E21CE25-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetEvToAmpere(double* value) = 0;   // 1
    virtual HRESULT SetEvToAmpere(double value) = 0;    // 2
};

// The measurement result, creatable by its class identifier: named values and their item list.
inline constexpr CLSID CLSID_MeasurementResult = QyrCom::GuidFromLiteral("53C5B377-48C7-4320-98EB-1536BABB3E3D");
struct IMeasurementResult : IUnknown {
    QYR_COM_UUID(IMeasurementResult, "F8F9E4FD-1E5B-4D38-8BA1-71B7EBB064A7");
    virtual HRESULT Add(BSTR name, double value) = 0;   // 1
    virtual HRESULT Remove(BSTR name) = 0;              // 2
    virtual HRESULT Clear() = 0;                        // 3
    virtual HRESULT GetItems(IUnknown** list) = 0;      // 4
};
struct IMeasurementResultItemList : IUnknown {
    QYR_COM_UUID(IMeasurementResultItemList, "7E21CE26-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetCount(std::int32_t* count) = 0;                  // 1
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;   // 2
};
struct IMeasurementResultItem : IUnknown {
    QYR_COM_UUID(IMeasurementResultItem, "7E21CE27-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetName(BSTR* name) = 0;       // 1
    virtual HRESULT GetValue(double* value) = 0;   // 2
    virtual HRESULT SetValue(double value) = 0;    // 3
};

} // namespace Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib
