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

// The two intermediate versions and the oldest one: the factory accepts each; of the earlier one
// (IQyrEnergyFilter2) only the virtual multipoles at slot 29 are served.
struct IQyrEnergyFilter3 : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilter3, "4C1E089A-9BD0-445E-A501-795BC8A4F6AE");
};
struct IQyrEnergyFilter2 : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilter2, "E082D284-C57E-49E9-BDF2-6178EB881B93");
    virtual HRESULT EarlierUnused3() = 0;   // slot 3
    virtual HRESULT EarlierUnused4() = 0;   // slot 4
    virtual HRESULT EarlierUnused5() = 0;   // slot 5
    virtual HRESULT EarlierUnused6() = 0;   // slot 6
    virtual HRESULT EarlierUnused7() = 0;   // slot 7
    virtual HRESULT EarlierUnused8() = 0;   // slot 8
    virtual HRESULT EarlierUnused9() = 0;   // slot 9
    virtual HRESULT EarlierUnused10() = 0;   // slot 10
    virtual HRESULT EarlierUnused11() = 0;   // slot 11
    virtual HRESULT EarlierUnused12() = 0;   // slot 12
    virtual HRESULT EarlierUnused13() = 0;   // slot 13
    virtual HRESULT EarlierUnused14() = 0;   // slot 14
    virtual HRESULT EarlierUnused15() = 0;   // slot 15
    virtual HRESULT EarlierUnused16() = 0;   // slot 16
    virtual HRESULT EarlierUnused17() = 0;   // slot 17
    virtual HRESULT EarlierUnused18() = 0;   // slot 18
    virtual HRESULT EarlierUnused19() = 0;   // slot 19
    virtual HRESULT EarlierUnused20() = 0;   // slot 20
    virtual HRESULT EarlierUnused21() = 0;   // slot 21
    virtual HRESULT EarlierUnused22() = 0;   // slot 22
    virtual HRESULT EarlierUnused23() = 0;   // slot 23
    virtual HRESULT EarlierUnused24() = 0;   // slot 24
    virtual HRESULT EarlierUnused25() = 0;   // slot 25
    virtual HRESULT EarlierUnused26() = 0;   // slot 26
    virtual HRESULT EarlierUnused27() = 0;   // slot 27
    virtual HRESULT EarlierUnused28() = 0;   // slot 28
    virtual HRESULT GetVirtualMultipolesEarlier(IUnknown** multipoles) = 0;   // slot 29
};
struct IQyrEnergyFilter1 : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilter1, "2CB6F285-C823-426D-9FD8-BE821E7B25D3");
};

// The undo history beside the newest filter interface (restore points with redo).
struct IQyrEnergyFilterUndo : IUnknown {
    QYR_COM_UUID(IQyrEnergyFilterUndo, "B1EC9902-B4BB-4314-9536-3FA7EE04E135");
    virtual HRESULT UndoUnused3() = 0;   // slot 3
    virtual HRESULT UndoUnused4() = 0;   // slot 4
    virtual HRESULT UndoUnused5() = 0;   // slot 5
    virtual HRESULT UndoUnused6() = 0;   // slot 6
    virtual HRESULT UndoUnused7() = 0;   // slot 7
    virtual HRESULT UndoUnused8() = 0;   // slot 8
    virtual HRESULT UndoUnused9() = 0;   // slot 9
    virtual HRESULT UndoUnused10() = 0;   // slot 10
    virtual HRESULT UndoUnused11() = 0;   // slot 11
    virtual HRESULT UndoUnused12() = 0;   // slot 12
    virtual HRESULT UndoUnused13() = 0;   // slot 13
    virtual HRESULT UndoUnused14() = 0;   // slot 14
    virtual HRESULT UndoUnused15() = 0;   // slot 15
    virtual HRESULT UndoUnused16() = 0;   // slot 16
    virtual HRESULT UndoCreateRestorePoint(BSTR description) = 0;            // slot 17
    virtual HRESULT UndoClearHistory() = 0;                                  // slot 18
    virtual HRESULT UndoRevertToLastRestorePoint() = 0;                      // slot 19
    virtual HRESULT UndoGetRestorePointEnabled(VARIANT_BOOL* enabled) = 0;   // slot 20
    virtual HRESULT UndoGetLastRestorePointDescription(BSTR* text) = 0;      // slot 21
    virtual HRESULT UndoRevertToLastRedoRestorePoint() = 0;                  // slot 22
    virtual HRESULT UndoGetRedoRestorePointEnabled(VARIANT_BOOL* enabled) = 0;   // slot 23
    virtual HRESULT UndoGetLastRedoRestorePointDescription(BSTR* text) = 0;  // slot 24
};

// The server enumerations of the multipoles (32-bit values).
enum _tagEFMultipoleId : std::int32_t {};
enum _tagEFMultipolePosition : std::int32_t {};
enum _tagEFMultipoleType : std::int32_t {};
enum EFVirtualMultipoleId : std::int32_t {};

// A high tension (name, value) and the list of supported ones.
struct IHighTension : IUnknown {
    QYR_COM_UUID(IHighTension, "26D5E151-FF48-4A55-867B-2C311DB1B53C");
    virtual HRESULT GetName(BSTR* name) = 0;       // slot 3
    virtual HRESULT GetValue(double* value) = 0;   // slot 4
};
struct IHighTensionList : IUnknown {
    QYR_COM_UUID(IHighTensionList, "3755E0AC-546D-448A-B020-E9F552A25811");
    virtual HRESULT ListUnused3() = 0;
    virtual HRESULT ListUnused4() = 0;
    virtual HRESULT ListUnused5() = 0;
    virtual HRESULT ListUnused6() = 0;
    virtual HRESULT ListUnused7() = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;   // slot 8
    virtual HRESULT GetCount(std::int32_t* count) = 0;                  // slot 9
};

// The settings supported at one high tension, and their list.
struct ISupportedSettings : IUnknown {
    QYR_COM_UUID(ISupportedSettings, "7481787A-7585-48C8-9B71-6D31A651550A");
    virtual HRESULT GetHighTension(IUnknown** highTension) = 0;   // slot 3
    virtual HRESULT GetMagnifications(IUnknown** list) = 0;       // slot 4
    virtual HRESULT GetDispersions(IUnknown** list) = 0;          // slot 5
};
struct ISupportedSettingsList : IUnknown {
    QYR_COM_UUID(ISupportedSettingsList, "92493F66-907C-42FA-B155-F8A72B094852");
    virtual HRESULT SettingsUnused3() = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;   // slot 4
    virtual HRESULT GetCount(std::int32_t* count) = 0;                  // slot 5
};

// The coarse prism alignment: range object (dual, minimum at slot 7, maximum at 9), value.
struct ICoarsePrismAlignment : IUnknown {
    QYR_COM_UUID(ICoarsePrismAlignment, "D169F73C-FBBC-4191-833F-D9FC300EBFA8");
    virtual HRESULT CoarseUnused3() = 0;
    virtual HRESULT CoarseUnused4() = 0;
    virtual HRESULT CoarseUnused5() = 0;
    virtual HRESULT CoarseUnused6() = 0;
    virtual HRESULT GetRange(IUnknown** range) = 0;   // slot 7
    virtual HRESULT GetValue(double* value) = 0;      // slot 8
    virtual HRESULT SetValue(double value) = 0;       // slot 9
};

// The normalization of one optical subsystem (server numbering 0 to 2).
struct INormalization : IUnknown {
    QYR_COM_UUID(INormalization, "71B05342-D69B-4C27-A39F-BEC89F578B5C");
    virtual HRESULT GetOpticalSubsystem(std::int32_t* subsystem) = 0;   // slot 3
    virtual HRESULT Start() = 0;                                        // slot 4
    virtual HRESULT Wait() = 0;                                         // slot 5
};

// A multipole and the list of them.
struct IMultipole : IUnknown {
    QYR_COM_UUID(IMultipole, "7C7597CF-195B-4A40-BFE9-9F143D411876");
    virtual HRESULT MultipoleUnused3() = 0;
    virtual HRESULT MultipoleUnused4() = 0;
    virtual HRESULT MultipoleUnused5() = 0;
    virtual HRESULT MultipoleUnused6() = 0;
    virtual HRESULT GetId(_tagEFMultipoleId* id) = 0;                   // slot 7
    virtual HRESULT GetPosition(_tagEFMultipolePosition* position) = 0; // slot 8
    virtual HRESULT GetType(_tagEFMultipoleType* type) = 0;             // slot 9
    virtual HRESULT GetRange(IUnknown** range) = 0;                     // slot 10
    virtual HRESULT GetResolution(double* value) = 0;                   // slot 11
    virtual HRESULT GetValue(double* value) = 0;                        // slot 12
    virtual HRESULT SetValue(double value) = 0;                         // slot 13
    virtual HRESULT GetOffset(double* value) = 0;                       // slot 14
    virtual HRESULT SetOffset(double value) = 0;                        // slot 15
    virtual HRESULT Learn(double delta, IUnknown* result) = 0;          // slot 16
};
struct IMultipoleList : IUnknown {
    QYR_COM_UUID(IMultipoleList, "DD0627DD-49F3-472D-96A9-BD98F1260988");
    virtual HRESULT ListUnused3() = 0;
    virtual HRESULT ListUnused4() = 0;
    virtual HRESULT ListUnused5() = 0;
    virtual HRESULT ListUnused6() = 0;
    virtual HRESULT ListUnused7() = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;   // slot 8
    virtual HRESULT GetCount(std::int32_t* count) = 0;                  // slot 9
};
struct IVirtualMultipole : IUnknown {
    QYR_COM_UUID(IVirtualMultipole, "D5BF40C9-41FE-435A-A4EA-35ABA730220A");
    virtual HRESULT GetId(EFVirtualMultipoleId* id) = 0;         // slot 3
    virtual HRESULT Learn(double delta, IUnknown* result) = 0;   // slot 4
};
struct IVirtualMultipoleList : IUnknown {
    QYR_COM_UUID(IVirtualMultipoleList, "F2CC7CE5-A667-438A-AA64-2EA6C1C967CD");
    virtual HRESULT SettingsUnused3() = 0;
    virtual HRESULT GetItem(std::int32_t index, IUnknown** item) = 0;   // slot 4
    virtual HRESULT GetCount(std::int32_t* count) = 0;                  // slot 5
};

// The slit service: the current interface and the earlier one (no close; the others one slot up).
struct IQyrSlit : IUnknown {
    QYR_COM_UUID(IQyrSlit, "B0B2E641-3E64-4FC1-9EC2-1FEFA803EFC4");
    virtual HRESULT StartMove(std::int32_t element, double position) = 0;        // slot 3
    virtual HRESULT AbortMove() = 0;                                             // slot 4
    virtual HRESULT WaitForMove() = 0;                                           // slot 5
    virtual HRESULT Close() = 0;                                                 // slot 6
    virtual HRESULT GetRange(std::int32_t element, IUnknown** range) = 0;        // slot 7
    virtual HRESULT GetPosition(std::int32_t element, double* value) = 0;        // slot 8
    virtual HRESULT GetPositionZeroEnergy(std::int32_t element, double* value) = 0;   // slot 9
    virtual HRESULT SetPositionZeroEnergy(std::int32_t element, double value) = 0;    // slot 10
    virtual HRESULT GetEnergyConversionFactor(std::int32_t element, double* value) = 0;   // slot 11
    virtual HRESULT SetEnergyConversionFactor(std::int32_t element, double value) = 0;    // slot 12
};
struct IQyrSlitEarlier : IUnknown {
    QYR_COM_UUID(IQyrSlitEarlier, "D6768C6F-3C87-4B44-8377-EE3967F0558D");
    virtual HRESULT EarlierStartMove(std::int32_t element, double position) = 0;        // slot 3
    virtual HRESULT EarlierAbortMove() = 0;                                             // slot 4
    virtual HRESULT EarlierWaitForMove() = 0;                                           // slot 5
    virtual HRESULT EarlierGetRange(std::int32_t element, IUnknown** range) = 0;        // slot 6
    virtual HRESULT EarlierGetPosition(std::int32_t element, double* value) = 0;        // slot 7
    virtual HRESULT EarlierGetPositionZeroEnergy(std::int32_t element, double* value) = 0;   // slot 8
    virtual HRESULT EarlierSetPositionZeroEnergy(std::int32_t element, double value) = 0;    // slot 9
    virtual HRESULT EarlierGetEnergyConversionFactor(std::int32_t element, double* value) = 0;   // slot 10
    virtual HRESULT EarlierSetEnergyConversionFactor(std::int32_t element, double value) = 0;    // slot 11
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
