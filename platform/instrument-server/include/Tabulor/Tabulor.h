/*
 * Gives C++ callers a binary view of a COM calibration server: each call passes through a virtual
 * table slot and returns an HRESULT, with results written through the trailing pointers. The
 * calibration queries describe an optical setting by the same run of arguments (camera, mode,
 * display value, lens series, Lorentz flag, high voltage), so one set of values can be reused from
 * call to call. The six numbers from either reference-matrix call have the order that the
 * transform call takes as input. The enumerations travel as 32-bit integers, so their numbers are
 * part of the contract with the server. Refreshing is the one operation with an exception-raising
 * wrapper.
 */
#pragma once
// Tabulor, the calibration server's type library: its class, its main interface and its four
// enumerations. The identifiers are the stand-in's own (see the README). Positions count from 1,
// the first member after IUnknown's three.

#include <comdef.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>

namespace Tabulor {

// The transform numbers 0 to 39 and 44 to 59; 40 to 43 are unused.
enum BasicTransformTypes : std::int32_t {
    // The numbers form pairs: an even number is followed by the opposite direction, so the
    // counterpart of type t is t ^ 1. For example 20 (BeamShiftToStageShift) gives 21
    // (StageShiftToBeamShift), and 58 gives 59.
    PixelToBeamShift = 0,
    BeamShiftToPixel = 1,
    BeamShiftLogToPhys = 2,
    BeamShiftPhysToLog = 3,
    PixelToBeamTilt = 4,
    BeamTiltToPixel = 5,
    BeamTiltLogToPhys = 6,
    BeamTiltPhysToLog = 7,
    PixelToImageShift = 8,
    ImageShiftToPixel = 9,
    ImageShiftLogToPhys = 10,
    ImageShiftPhysToLog = 11,
    PixelToStageShift = 12,
    StageShiftToPixel = 13,
    ImageShiftToStageShift = 14,
    StageShiftToImageShift = 15,
    PixelToDiffractionShift = 16,
    DiffractionShiftToPixel = 17,
    DiffractionShiftLogToPhys = 18,
    DiffractionShiftPhysToLog = 19,
    BeamShiftToStageShift = 20,
    StageShiftToBeamShift = 21,
    PixelToStageTilt = 22,
    StageTiltToPixel = 23,
    BeamTiltToStageTilt = 24,
    StageTiltToBeamTilt = 25,
    DiffractionShiftToStageTilt = 26,
    StageTiltToDiffractionShift = 27,
    PhysicalPixelToBeamShift = 28,
    BeamShiftToPhysicalPixel = 29,
    PhysicalPixelToBeamTilt = 30,
    BeamTiltToPhysicalPixel = 31,
    PhysicalPixelToImageShift = 32,
    ImageShiftToPhysicalPixel = 33,
    PhysicalPixelToStageShift = 34,
    StageShiftToPhysicalPixel = 35,
    PhysicalPixelToDiffractionShift = 36,
    DiffractionShiftToPhysicalPixel = 37,
    PhysicalPixelToStageTilt = 38,
    StageTiltToPhysicalPixel = 39,
    // The explicit 44 keeps the gap after 39; counting on from there would shift this and all
    // later numbers by four.
    CondenserStigmatorToPhysical = 44,
    PhysicalToCondenserStigmator = 45,
    ObjectiveStigmatorToPhysical = 46,
    PhysicalToObjectiveStigmator = 47,
    DiffractionStigmatorToPhysical = 48,
    PhysicalToDiffractionStigmator = 49,
    PixelToAlignBeamShift = 50,
    AlignBeamShiftToPixel = 51,
    AlignBeamShiftLogToPhys = 52,
    AlignBeamShiftPhysToLog = 53,
    AlignBeamShiftToStageShift = 54,
    StageShiftToAlignBeamShift = 55,
    PhysicalPixelToAlignBeamShift = 56,
    AlignBeamShiftToPhysicalPixel = 57,
    AlignBeamShiftToImageShift = 58,
    ImageShiftToAlignBeamShift = 59,
};

// 7, 8 and 11 have no name here, so the values cannot serve as a dense array index, nor can a loop
// from 1 to 15 assume that each is declared.
enum CalibrationTypes : std::int32_t {
    CalibrationType_Magnification = 1,
    CalibrationType_BeamShift = 2,
    CalibrationType_BeamTilt = 3,
    CalibrationType_ImageShift = 4,
    CalibrationType_DiffractionShift = 5,
    CalibrationType_StageShift = 6,
    CalibrationType_CountToElectrons = 9,
    CalibrationType_StageTilt = 10,
    CalibrationType_StemCalibration = 12,
    CalibrationType_StemFocusCalibration = 13,
    CalibrationType_BeamTiltAzimuth = 14,
    CalibrationType_StemHardwareCorrection = 15,
};

// 2 is calibrated; 0 (none) and 1 (present but not valid) are not.
enum CalibrationStatus : std::int32_t {
    // Compare with Calibrated and not with zero: NotValid is 1 and would pass a plain truth test.
    CalibrationStatus_None = 0,
    CalibrationStatus_NotValid = 1,
    CalibrationStatus_Calibrated = 2,
};

// Numbering starts at 1, so a zero-initialised variable holds neither series and must be set
// before a call.
enum LensSeriesTypes : std::int32_t {
    LensSeries_Normal = 1,
    LensSeries_Eftem = 2,
};

// The calibration server's class, created with class context 23.
inline constexpr CLSID CLSID_CalibrationServer = {0x6C1D2E71, 0x4A3B, 0x4F0C, {0x9D, 0x52, 0x1E, 0x7A, 0x80, 0x3B, 0x6C, 0x11}};

// Calls go by slot, so the order and signatures of the virtual methods must stay as they are;
// position n is slot n + 2 counted from 0, which puts raw_Refresh (10) in slot 12. Refresh is not
// virtual and takes no slot.
struct ICalibrationServer : IUnknown {
    // Differs from the class's identifier in one digit (2E72 here, 2E71 there); the two are not
    // interchangeable in CoCreateInstance.
    QYR_COM_UUID(ICalibrationServer, "6C1D2E72-4A3B-4F0C-9D52-1E7A803B6C11");
    virtual HRESULT CalibrationStatusOf(CalibrationTypes type, BSTR camera, std::int32_t modeType, std::int32_t fixed,
                                        double displayValue, LensSeriesTypes lensSeries, std::int32_t lorentz,
                                        std::int32_t kiloVolts, CalibrationStatus* status) = 0;                      // 1
    virtual HRESULT PhysicalPixelSize(BSTR camera, std::int32_t modeType, std::int32_t fixed, double displayValue,
                                      LensSeriesTypes lensSeries, std::int32_t lorentz, std::int32_t kiloVolts, double* x,
                                      double* y) = 0;                                                               // 2
    // Two rows of three, written row by row.
    virtual HRESULT GetReferenceMatrix(double* a11, double* a12, double* a13, double* a21, double* a22, double* a23) = 0;   // 3
    // The two extra inputs stand after the output pointers, so the outputs are not the last
    // arguments here.
    virtual HRESULT Transform(BasicTransformTypes type, double a11, double a12, double a13, double a21, double a22,
                              double a23, double xIn, double yIn, double* xOut, double* yOut, double extra1,
                              double extra2) = 0;                                                                   // 4
    virtual HRESULT ActualRotation(BSTR camera, std::int32_t modeType, std::int32_t fixed, double displayValue,
                                   LensSeriesTypes lensSeries, std::int32_t lorentz, std::int32_t kiloVolts,
                                   double* rotation) = 0;                                                           // 5
    virtual HRESULT GetReferenceMatrixOnCamera(BSTR camera, std::int32_t modeType, std::int32_t fixed, double displayValue,
                                               LensSeriesTypes lensSeries, std::int32_t lorentz, std::int32_t kiloVolts,
                                               double* a11, double* a12, double* a13, double* a21, double* a22,
                                               double* a23) = 0;                                                    // 6
    // The camera comes before the calibration type here, the reverse of CalibrationStatusOf.
    virtual HRESULT CalibrationDate(BSTR camera, CalibrationTypes type, std::int32_t modeType, std::int32_t fixed,
                                    double displayValue, LensSeriesTypes lensSeries, std::int32_t lorentz,
                                    std::int32_t kiloVolts, std::int32_t* year, std::int32_t* month, std::int32_t* day,
                                    std::int32_t* hour, std::int32_t* minute, std::int32_t* second) = 0;             // 7
    virtual HRESULT VistrelReferenceSize(std::int32_t* width, std::int32_t* height) = 0;                            // 8
    // VARIANT_TRUE is -1, so test against VARIANT_FALSE and not for equality with 1.
    virtual HRESULT get_IsConnected(VARIANT_BOOL* connected) = 0;                                                   // 9
    virtual HRESULT raw_Refresh() = 0;                                                                              // 10

    // The type library's wrapper: a failure raises _com_error with the server's error information.
    void Refresh()
    {
        const HRESULT hr = raw_Refresh();
        // FAILED is true for negative codes alone; S_FALSE (1) returns normally. Code that must
        // not throw calls raw_Refresh and tests the result itself.
        if (FAILED(hr))
            _com_issue_errorex(hr, this, __uuidof(ICalibrationServer));
    }
};

} // namespace Tabulor
