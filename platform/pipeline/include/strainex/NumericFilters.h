#pragma once
// Strainex: the numerical image filters (Fourier transforms, masks, complex conversion, kernel
// convolution, radial Wiener, image arithmetic and sums, drift measurement, frame integration,
// phase contrast). Dual interfaces; position 7 (method 1) is the input end or the collection of
// input pins, position 8 (method 2) the output end or the collection of output pins. The
// library's README lists what every value means.

#include "flumen/Flumen.h"
#include "MetadataLib/ComTypes.h"
#include "pixelbank/Pixelbank.h"

#include <oleauto.h>

namespace Strainex {

// A real image of any scalar pixel type → the folded spectrum (W/2 + 1 columns, complex float).
struct IFftFilter : IDispatch {
    QYR_COM_UUID(IFftFilter, "EE1F7A03-2406-4C0D-8A0D-9BA24BB2787B");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    // 9: window code 0 none, 1 Hann, 2 Hamming, 3 Bartlett, 4 Tukey, 5 Blackman-Harris; tapering
    // (0 to 1] the fraction of each side over which the window falls off.
    virtual HRESULT SetWindow(LONG code, double tapering) = 0;
    virtual HRESULT get_WindowCode(LONG* code) = 0;       // 10
    virtual HRESULT get_Tapering(double* tapering) = 0;   // 11
    virtual HRESULT Flush() = 0;                          // 12
};

// Folded spectrum → the full spectrum, zero frequency at the centre.
struct IFftUnfoldFilter : IDispatch {
    QYR_COM_UUID(IFftUnfoldFilter, "E6066751-C3A0-435E-8A1D-904FB0EB4C9A");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT Flush() = 0;                                      // 9
};

// Folded spectrum → a centred real display image of the full spectrum.
struct IFftConversionFilter : IDispatch {
    QYR_COM_UUID(IFftConversionFilter, "2786FE9E-D54F-487A-9AEA-D369553EFF9B");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT put_Mode(LONG mode) = 0;                          // 9: 0 log(1 + |F|) (default), 1 |F|, 2 |F|²
    virtual HRESULT get_Mode(LONG* mode) = 0;                         // 10
    virtual HRESULT Flush() = 0;                                      // 11
};

// Folded spectrum → real float image; the inverse of the FFT filter's transform.
struct IInverseFftFilter : IDispatch {
    QYR_COM_UUID(IInverseFftFilter, "E0270E25-32CC-47D8-9084-F8812D52DCB3");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT Flush() = 0;                                      // 9
};

// Multiplies the folded spectrum by a byte mask given at the full size.
struct IFftMaskFilter : IDispatch {
    QYR_COM_UUID(IFftMaskFilter, "DBD65F19-AB59-4860-AD60-C64A9CC9FDFC");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT SetMask(Pixelbank::IRawImage2* mask) = 0;         // 9: null removes the mask
    virtual HRESULT Flush() = 0;                                      // 10
};

// Complex → real: mode 0 real part, 1 phase, 2 modulus, 3 imaginary part.
struct IComplexConversionFilter : IDispatch {
    QYR_COM_UUID(IComplexConversionFilter, "82422690-ED12-4362-95B8-EF3E87805AC5");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;           // 9
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;            // 10
    virtual HRESULT get_Mode(ULONG* mode) = 0;                        // 11
    virtual HRESULT put_Mode(ULONG mode) = 0;                         // 12 (method 6)
    virtual HRESULT Flush() = 0;                                      // 13
};

// Separable convolution with the 1-D taps of the kernel (rows, then columns), mirror border.
struct IKernelConvolutionFilter : IDispatch {
    QYR_COM_UUID(IKernelConvolutionFilter, "C578E19A-A6ED-4D66-B891-8869F84C56C4");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;           // 9
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;            // 10
    virtual HRESULT put_Kernel(SAFEARRAY* taps) = 0;                  // 11: VT_R4, one dimension
    virtual HRESULT get_Kernel(SAFEARRAY** taps) = 0;                 // 12: a copy
    virtual HRESULT Flush() = 0;                                      // 13
};

// Radial Wiener filter in the Fourier domain.
struct IRadialWienerFilter : IDispatch {
    QYR_COM_UUID(IRadialWienerFilter, "4085219B-1A7E-4FF3-8B1F-4B20D88B461C");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;           // 9
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;            // 10
    virtual HRESULT get_HighestFrequency(double* fraction) = 0;       // 11
    virtual HRESULT put_HighestFrequency(double fraction) = 0;        // 12: (0, 1] of Nyquist
    virtual HRESULT get_EdgeSmoothing(double* fraction) = 0;          // 13
    virtual HRESULT put_EdgeSmoothing(double fraction) = 0;           // 14: [0, 0.5] of each side
    virtual HRESULT Flush() = 0;                                      // 15
};

// Two indexed input pins: input 0 (op) input 1, pixel by pixel or sample by sample.
struct IImageArithmeticFilter : IDispatch {
    QYR_COM_UUID(IImageArithmeticFilter, "14176A0E-B494-46FC-A675-BB9AF1FF31F3");
    virtual HRESULT get_Inputs(Flumen::IPipelinePins** pins) = 0;     // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;           // 9
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;            // 10
    virtual HRESULT get_Operation(LONG* code) = 0;                    // 11
    virtual HRESULT put_Operation(LONG code) = 0;                     // 12: 0 add, 1 subtract, 2 multiply, 3 divide
    // 13: the value stands for the operand of input `operand` (0 or 1); -1 clears the scalar.
    virtual HRESULT SetScalar(double value, LONG operand) = 0;
    virtual HRESULT Flush() = 0;                                      // 14
};

// Sums the latest frames of all its connected input pins.
struct IImageSumFilter : IDispatch {
    QYR_COM_UUID(IImageSumFilter, "45C4039B-253D-41FF-AF73-D235A1D4313D");
    virtual HRESULT get_Inputs(Flumen::IPipelinePins** pins) = 0;     // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT Flush() = 0;                                      // 9
};

// The result of one measurement: shift x, shift y, peak quality.
struct IShiftResult : IDispatch {
    QYR_COM_UUID(IShiftResult, "C910881F-8EB8-4801-95F0-4D5686A65BD9");
    virtual HRESULT get_ShiftX(float* x) = 0;      // 7
    virtual HRESULT get_ShiftY(float* y) = 0;      // 8
    virtual HRESULT get_Quality(float* q) = 0;     // 9
};

// Cross-correlates every frame with the reference frame.
struct IShiftMeasureFilter : IDispatch {
    QYR_COM_UUID(IShiftMeasureFilter, "70609856-9CA9-4F6C-90EB-D11E0C1F03B9");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Outputs(Flumen::IPipelinePins** pins) = 0;    // 8: 0 measured, 1 reference, 2 correlation
    virtual HRESULT ResetReference() = 0;                             // 9: the next reference rule applies anew
    virtual HRESULT put_ReferenceInterval(LONG frames) = 0;           // 10: 0 keep; n: new reference every n frames
    virtual HRESULT put_ReferenceFrame(LONG number) = 0;              // 11: -1 first frame; n: frame number n
    virtual HRESULT SetCorrelationFunction(LONG function) = 0;        // 12: 0 cross-correlation, 1 phase correlation
    virtual HRESULT put_SearchRadius(LONG pixels) = 0;                // 13: -1 whole image
    virtual HRESULT put_Alpha(float exponent) = 0;                    // 14
    virtual HRESULT put_Tapering(float fraction) = 0;                 // 15
    virtual HRESULT put_LowPass(float fraction) = 0;                  // 16
    virtual HRESULT put_HighPass(LONG radius) = 0;                    // 17
    virtual HRESULT GetShift(LONG frameNumber, IShiftResult** result) = 0;   // 18: S_FALSE when unknown
    virtual HRESULT Flush() = 0;                                      // 19
};

// DISPID 0 ShiftMeasured(LONG frameNumber, LONG status, IShiftResult* result).
struct IShiftMeasureEvents : IDispatch {
    QYR_COM_UUID(IShiftMeasureEvents, "C910881E-8EB8-4801-95F0-4D5686A65BD9");
};

// Adds every frame, shifted back by its measured shift, to a running integral.
struct IFrameIntegrationFilter : IDispatch {
    QYR_COM_UUID(IFrameIntegrationFilter, "90E27567-4F10-4695-952E-8943DEBDB243");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT put_Switch(LONG sum) = 0;                         // 9: 0 the mean, 1 the sum
    virtual HRESULT AttachShiftMeasure(IUnknown* filter) = 0;         // 10
    virtual HRESULT DetachShiftMeasure() = 0;                         // 11
    virtual HRESULT put_FrameCount(LONG frames) = 0;                  // 12
    virtual HRESULT put_Parameter(double fraction) = 0;               // 13
    virtual HRESULT get_IntegratedFrames(LONG* frames) = 0;           // 14
    virtual HRESULT Reset() = 0;                                      // 15
    virtual HRESULT Flush() = 0;                                      // 16
};

// Two input pins, X then Y → the complex image (X + iY) rotated by the angle.
struct IDpcFilter : IDispatch {
    QYR_COM_UUID(IDpcFilter, "7A1045AE-7F97-4983-B11A-057D4EFAAD2D");
    virtual HRESULT get_Inputs(Flumen::IPipelinePins** pins) = 0;     // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT put_Angle(float radians) = 0;                     // 9
    virtual HRESULT get_Angle(float* radians) = 0;                    // 10
    virtual HRESULT Flush() = 0;                                      // 11
};

// Two input pins, X then Y gradients → iDPC (integrated) or dDPC (divergence).
struct ISurfaceReconstructionFilter : IDispatch {
    QYR_COM_UUID(ISurfaceReconstructionFilter, "AA773198-A683-4C2D-9ED8-3E2BA6F36244");
    virtual HRESULT get_Inputs(Flumen::IPipelinePins** pins) = 0;     // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT get_Integrate(VARIANT_BOOL* on) = 0;              // 9
    virtual HRESULT put_Integrate(VARIANT_BOOL on) = 0;               // 10: any non-zero value integrates
    virtual HRESULT put_Angle(float radians) = 0;                     // 11
    virtual HRESULT get_Angle(float* radians) = 0;                    // 12
    virtual HRESULT Flush() = 0;                                      // 13
};

// A scalar image → its scope profile: the mean of every column, one float sample per column.
struct IScopeFilter : IDispatch {
    QYR_COM_UUID(IScopeFilter, "6A716229-5535-4CA8-B39F-6707B7CD709D");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;    // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0; // 8
    virtual HRESULT Flush() = 0;                                      // 9
};

// Samples the line between two points (relative image coordinates) into a float profile.
struct ILineProfileFilter : IDispatch {
    QYR_COM_UUID(ILineProfileFilter, "880726C0-9ACF-42E6-82BC-DC45854DCCA5");
    virtual HRESULT get_Input(Flumen::IPipelineInput** input) = 0;                   // 7
    virtual HRESULT get_Output(Flumen::IPipelineSource** output) = 0;                // 8
    virtual HRESULT get_FirstPoint(QyrComTypesLib::IPoint2DFloat** point) = 0;       // 9: a copy
    virtual HRESULT get_SecondPoint(QyrComTypesLib::IPoint2DFloat** point) = 0;      // 10: a copy
    // 11 (method 5): the line's end points, read now.
    virtual HRESULT SetLine(QyrComTypesLib::IPoint2DFloat* first, QyrComTypesLib::IPoint2DFloat* second) = 0;
    virtual HRESULT get_SampleCount(LONG* samples) = 0;                              // 12: of the last profile
    virtual HRESULT Flush() = 0;                                                     // 13
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;                          // 14
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;                           // 15
    virtual HRESULT get_Width(double* pixels) = 0;                                   // 16
    virtual HRESULT put_Width(double pixels) = 0;                                    // 17 (method 11)
};

inline constexpr CLSID CLSID_ScopeFilter = QyrCom::GuidFromLiteral("6B7B8FE4-4FBF-4B15-8A7C-2F7E520CDFCE");
inline constexpr CLSID CLSID_LineProfileFilter = QyrCom::GuidFromLiteral("C6C17BA5-8304-4D43-91A2-89AFF3E1E0D8");
inline constexpr CLSID CLSID_FftFilter = QyrCom::GuidFromLiteral("A5F67240-C6B9-4CE3-9BE1-ACFE9C342B5D");
inline constexpr CLSID CLSID_FftUnfoldFilter = QyrCom::GuidFromLiteral("1586B1A2-D444-4ED9-9F5E-520CA597E14E");
inline constexpr CLSID CLSID_FftConversionFilter = QyrCom::GuidFromLiteral("FD7F0604-CB50-4058-913E-CF088EF79C87");
inline constexpr CLSID CLSID_InverseFftFilter = QyrCom::GuidFromLiteral("325F39CD-768D-420D-8389-6936C75FF8E9");
inline constexpr CLSID CLSID_FftMaskFilter = QyrCom::GuidFromLiteral("940510E9-2760-4350-9614-ECC2E94539EA");
inline constexpr CLSID CLSID_ComplexConversionFilter = QyrCom::GuidFromLiteral("E3D02239-AD19-464A-AA5A-17AFB3882A6E");
inline constexpr CLSID CLSID_KernelConvolutionFilter = QyrCom::GuidFromLiteral("EF43786A-0E04-4AFB-8EBD-C31CA239DA9D");
inline constexpr CLSID CLSID_RadialWienerFilter = QyrCom::GuidFromLiteral("4459ED38-2DF8-4645-90B6-BB968D3875EA");
inline constexpr CLSID CLSID_ImageArithmeticFilter = QyrCom::GuidFromLiteral("AD35CDDB-5B5A-431D-82A4-642E8EAB3003");
inline constexpr CLSID CLSID_ImageSumFilter = QyrCom::GuidFromLiteral("E7142FEB-6035-433E-97B5-F0168362F706");
inline constexpr CLSID CLSID_ShiftMeasureFilter = QyrCom::GuidFromLiteral("AE50E767-E0ED-49DE-B5B8-DC7F669B083E");
inline constexpr CLSID CLSID_FrameIntegrationFilter = QyrCom::GuidFromLiteral("74919E3B-2FB0-4CD7-9AD3-83B63835AEA6");
inline constexpr CLSID CLSID_DpcFilter = QyrCom::GuidFromLiteral("3F9C0746-9C93-44E0-B13A-AE104D83E324");
inline constexpr CLSID CLSID_SurfaceReconstructionFilter = QyrCom::GuidFromLiteral("243543B7-56F2-4FFF-9363-074CBB509908");

} // namespace Strainex
