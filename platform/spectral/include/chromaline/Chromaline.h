#pragma once
// Chromaline, the spectral COM library: compressed spectrum images (spectrum cubes) with their
// region copies and native views, the factory that creates and reads them, spectrum info and
// acquisition info objects, and single spectra with their sample buffers.
//
// Methods are numbered by their position after IDispatch's block (position 1 first); derived
// interfaces continue their base's count. IDispatch itself answers E_NOTIMPL (no type library).

#include "MetadataLib/ComTypes.h"

#include <oaidl.h>
#include <objidl.h>

namespace Qyr::Imaging::Spectrum {
class SpectrumImageView;
}

namespace Chromaline {

enum SpectrumEncoding : LONG {
    SpectrumEncoding_UInt8 = 0,
    SpectrumEncoding_UInt16 = 1,
    SpectrumEncoding_UInt32 = 2,
    SpectrumEncoding_Float32 = 3,
    SpectrumEncoding_Float64 = 4,
};
enum SampleHolder : LONG { SampleHolder_Unspecified = 0, SampleHolder_DoubleTilt = 1, SampleHolder_Peakor = 2 };
enum SpectrumEELSDetectorType : LONG {
    SpectrumEELSDetectorType_Unspecified = 0,
    SpectrumEELSDetectorType_Serial = 1,
    SpectrumEELSDetectorType_Parallel = 2,
};
enum SpectrumEdxDetectorPreset : LONG {
    SpectrumEdxDetectorPreset_None = -1,
    SpectrumEdxDetectorPreset_Windowless = 0,
    SpectrumEdxDetectorPreset_UltraThinWindow = 1,
    SpectrumEdxDetectorPreset_BerylliumWindow = 2,
    SpectrumEdxDetectorPreset_Ozmund33 = 3,
    SpectrumEdxDetectorPreset_Amptek = 6,
};

struct ISpectrumAcquisitionInfo : IDispatch {
    QYR_COM_UUID(ISpectrumAcquisitionInfo, "4F3E2A71-6C0B-4D8E-9A15-2B7C8D9E0F31");
    virtual HRESULT get_HighTension(double* value) = 0;              // 1 (V)
    virtual HRESULT put_HighTension(double value) = 0;               // 2
    virtual HRESULT get_EmissionCurrent(double* value) = 0;          // 3 (A)
    virtual HRESULT put_EmissionCurrent(double value) = 0;           // 4
    virtual HRESULT get_Thickness(double* value) = 0;                // 5
    virtual HRESULT put_Thickness(double value) = 0;                 // 6
    virtual HRESULT get_Density(double* value) = 0;                  // 7
    virtual HRESULT put_Density(double value) = 0;                   // 8
    virtual HRESULT get_AlphaTilt(double* value) = 0;                // 9 (rad)
    virtual HRESULT put_AlphaTilt(double value) = 0;                 // 10
    virtual HRESULT get_BetaTilt(double* value) = 0;                 // 11 (rad)
    virtual HRESULT put_BetaTilt(double value) = 0;                  // 12
    virtual HRESULT get_SampleHolder(SampleHolder* value) = 0;       // 13
    virtual HRESULT put_SampleHolder(SampleHolder value) = 0;        // 14
};

// The EDX part, reached by QueryInterface on an acquisition info that has one.
struct IEdxSpectrumAcquisitionInfo : ISpectrumAcquisitionInfo {
    QYR_COM_UUID(IEdxSpectrumAcquisitionInfo, "09CCA81E-0E2E-4281-8C37-B290874D9C48");
    virtual HRESULT get_RealTime(double* value) = 0;                          // 15
    virtual HRESULT put_RealTime(double value) = 0;                           // 16
    virtual HRESULT get_LiveTime(double* value) = 0;                          // 17
    virtual HRESULT put_LiveTime(double value) = 0;                           // 18
    virtual HRESULT get_ShapingTime(double* value) = 0;                       // 19
    virtual HRESULT put_ShapingTime(double value) = 0;                        // 20
    virtual HRESULT get_PulsePairResolutionTime(double* value) = 0;           // 21
    virtual HRESULT put_PulsePairResolutionTime(double value) = 0;            // 22
    virtual HRESULT get_InputCounts(LONGLONG* value) = 0;                     // 23
    virtual HRESULT put_InputCounts(LONGLONG value) = 0;                      // 24
    virtual HRESULT get_OutputCounts(LONGLONG* value) = 0;                    // 25
    virtual HRESULT put_OutputCounts(LONGLONG value) = 0;                     // 26
    virtual HRESULT get_InputCountsUncorrected(LONGLONG* value) = 0;          // 27
    virtual HRESULT put_InputCountsUncorrected(LONGLONG value) = 0;           // 28
    virtual HRESULT get_Azimuths(SAFEARRAY** values) = 0;                     // 29: VT_R8 vector, rad
    virtual HRESULT put_Azimuths(SAFEARRAY* values) = 0;                      // 30
    virtual HRESULT get_FanoFactor(double* value) = 0;                        // 31
    virtual HRESULT put_FanoFactor(double value) = 0;                         // 32
    virtual HRESULT get_Elevations(SAFEARRAY** values) = 0;                   // 33
    virtual HRESULT put_Elevations(SAFEARRAY* values) = 0;                    // 34
    virtual HRESULT get_ExtraValue1(double* value) = 0;                       // 35
    virtual HRESULT put_ExtraValue1(double value) = 0;                        // 36
    virtual HRESULT get_Tilts(SAFEARRAY** values) = 0;                        // 37
    virtual HRESULT put_Tilts(SAFEARRAY* values) = 0;                         // 38
    virtual HRESULT get_DetectorSize(QyrComTypesLib::ISize2DFloat** size) = 0; // 39
    virtual HRESULT put_DetectorSize(QyrComTypesLib::ISize2DFloat* size) = 0;  // 40
    virtual HRESULT get_DetectorRadius(double* value) = 0;                    // 41
    virtual HRESULT put_DetectorRadius(double value) = 0;                     // 42
    virtual HRESULT get_Distance(double* value) = 0;                          // 43
    virtual HRESULT put_Distance(double value) = 0;                           // 44
    virtual HRESULT get_ElectronicNoise(double* value) = 0;                   // 45 (eV)
    virtual HRESULT put_ElectronicNoise(double value) = 0;                    // 46
    virtual HRESULT get_DetectorPreset(SpectrumEdxDetectorPreset* value) = 0; // 47
    virtual HRESULT put_DetectorPreset(SpectrumEdxDetectorPreset value) = 0;  // 48
    virtual HRESULT get_SolidAngles(SAFEARRAY** values) = 0;                  // 49
    virtual HRESULT put_SolidAngles(SAFEARRAY* values) = 0;                   // 50
};

// The EELS part, reached by QueryInterface on an acquisition info that has one.
struct IEelsSpectrumAcquisitionInfo : ISpectrumAcquisitionInfo {
    QYR_COM_UUID(IEelsSpectrumAcquisitionInfo, "02C718EA-98FE-4C79-AF1B-DC25790DED44");
    virtual HRESULT get_DetectorType(SpectrumEELSDetectorType* value) = 0;   // 15
    virtual HRESULT put_DetectorType(SpectrumEELSDetectorType value) = 0;    // 16
    virtual HRESULT get_CollectionAngle(double* value) = 0;                  // 17 (rad)
    virtual HRESULT put_CollectionAngle(double value) = 0;                   // 18
    virtual HRESULT get_ExtraAngle(double* value) = 0;                       // 19
    virtual HRESULT put_ExtraAngle(double value) = 0;                        // 20
    virtual HRESULT get_IntegrationTime(double* value) = 0;                  // 21 (s)
    virtual HRESULT put_IntegrationTime(double value) = 0;                   // 22
};

struct ISpectrumInfo : IDispatch {
    QYR_COM_UUID(ISpectrumInfo, "6A1D3C52-8E4F-4B70-A2C9-1F0E5D7B3A64");
    virtual HRESULT get_Dispersion(double* value) = 0;                          // 1 (eV per channel)
    virtual HRESULT put_Dispersion(double value) = 0;                           // 2
    virtual HRESULT get_Offset(double* value) = 0;                              // 3 (eV)
    virtual HRESULT put_Offset(double value) = 0;                               // 4
    virtual HRESULT get_StopEnergy(double* value) = 0;                          // 5 (eV)
    virtual HRESULT put_StopEnergy(double value) = 0;                           // 6
    virtual HRESULT get_AcquisitionInfo(ISpectrumAcquisitionInfo** info) = 0;   // 7: may give null
    virtual HRESULT put_AcquisitionInfo(ISpectrumAcquisitionInfo* info) = 0;    // 8: null removes it
};

// A sample buffer: the first method gives the address of the first sample, valid while the
// buffer object lives.
struct ISpectrumBuffer : IUnknown {
    QYR_COM_UUID(ISpectrumBuffer, "8D2B7E14-3A6F-4C09-B5E1-7C4A9F2D0E83");
    virtual HRESULT GetData(void** data) = 0;   // 1
};

// What spectrum images of either kind answer first.
struct ISpectrumImageBase : IDispatch {
    QYR_COM_UUID(ISpectrumImageBase, "C1E8F5A3-2B7D-4E96-8A04-3D6B9C1F7E25");
    virtual HRESULT get_Encoding(SpectrumEncoding* encoding) = 0;         // 1
    virtual HRESULT get_BinCount(LONG* bins) = 0;                         // 2
    virtual HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) = 0;      // 3: a new object
    virtual HRESULT get_SpectrumInfo(ISpectrumInfo** info) = 0;           // 4: a new object
    virtual HRESULT get_DataSize(LONGLONG* bytes) = 0;                    // 5: bytes held
};

// A contiguous region of a spectrum image: samples of pixel (x, y), bin b at
// ((y * width + x) * bins + b) * the encoding's size.
struct ISpectrumImage : ISpectrumImageBase {
    QYR_COM_UUID(ISpectrumImage, "D432AFF1-5562-401D-A0B3-296AEA4EC382");
    virtual HRESULT get_Buffer(ISpectrumBuffer** buffer) = 0;   // 6
};

struct ICompressedSpectrumImage : ISpectrumImageBase {
    QYR_COM_UUID(ICompressedSpectrumImage, "694DEC2E-BA95-4DF0-BFDB-9D6F2BA342D0");
    // 6: the pixels of the area (an IRectangleInt; right and bottom exclusive) and the bins of the
    // range (an IRangeInt, end exclusive) as a new contiguous region. Flags must be 0.
    virtual HRESULT CopyRegion(IDispatch* area, IDispatch* bins, LONG flags, ISpectrumImage** region) = 0;
    // 7 and 8: one count more, or less (never below 0), per event of an n x 3 VT_UI2 array of x, y
    // and bin; `count` is the number of elements, 3n.
    virtual HRESULT AddEvents(SAFEARRAY* events, LONG count) = 0;
    virtual HRESULT SubtractEvents(SAFEARRAY* events, LONG count) = 0;
    // 9: the serialized image (see the README) written to the stream.
    virtual HRESULT WriteToStream(ISequentialStream* stream) = 0;
};

// The native view of a compressed image: the first method gives a SpectrumImageView valid while
// the image lives.
struct INativeSpectrumImageView : IUnknown {
    QYR_COM_UUID(INativeSpectrumImageView, "B975997F-ADB8-40E1-8D48-9D7245829CDD");
    virtual HRESULT GetNativeView(Qyr::Imaging::Spectrum::SpectrumImageView** view) = 0;   // 1
};

// Offered by a stream that can make room for what will be written into it: a compressed image
// writing itself into such a stream first announces, before its first byte, exactly how many
// bytes it is going to write. The announcement is a hint: a failure it returns is ignored, and
// the bytes still arrive through ISequentialStream::Write (a write that fails midway delivers
// fewer).
struct IStreamLengthHint : IUnknown {
    QYR_COM_UUID(IStreamLengthHint, "373BB21E-8779-41AC-BC5D-9B0ADF7341C4");
    virtual HRESULT ExpectLength(ULONGLONG bytes) = 0;   // 1
};

// A single spectrum: the spectrum-image reads with a 1 x 1 size, and its samples.
struct ISpectrum : ISpectrumImageBase {
    QYR_COM_UUID(ISpectrum, "5E9A7C31-0D4B-4F82-9B6E-A1C3E8F07D92");
    virtual HRESULT get_Buffer(ISpectrumBuffer** buffer) = 0;   // 6
};

struct ISpectrumImageFactory : IDispatch {
    QYR_COM_UUID(ISpectrumImageFactory, "D475FC5F-D88B-48AA-9A5D-4990EFE46C4A");
    // 1: an empty image (all counts 0). `reserved` must be false.
    virtual HRESULT CreateCompressedSpectrumImage(SpectrumEncoding encoding, LONG bins, QyrComTypesLib::ISize2DInt* size,
                                                  ISpectrumInfo* info, VARIANT_BOOL reserved,
                                                  ICompressedSpectrumImage** image) = 0;
    // 2: an image read from its serialized form.
    virtual HRESULT ReadCompressedSpectrumImage(ISequentialStream* stream, ICompressedSpectrumImage** image) = 0;
    // 3: a new spectrum info without acquisition info.
    virtual HRESULT CreateSpectrumInfo(ISpectrumInfo** info) = 0;
    // 4: a new acquisition info, with an EDX part and/or an EELS part.
    virtual HRESULT CreateAcquisitionInfo(VARIANT_BOOL edx, VARIANT_BOOL eels, ISpectrumAcquisitionInfo** info) = 0;
    // 5: a single spectrum of zeros.
    virtual HRESULT CreateSpectrum(SpectrumEncoding encoding, LONG bins, ISpectrumInfo* info, ISpectrum** spectrum) = 0;
};

inline constexpr CLSID CLSID_SpectrumImageFactory = QyrCom::GuidFromLiteral("2B6E1B4C-B1D1-435E-B7CB-C1760069684E");

} // namespace Chromaline

// Test controls (plain C++).
namespace ChromalineTest {
// The next call of the method (any object), named "Interface.Method" (for example
// L"ICompressedSpectrumImage.AddEvents"), fails with hr and the description as error info.
void FailNext(const wchar_t* method, HRESULT hr, const wchar_t* description);
// Images created or read from now on answer INativeSpectrumImageView or not (default: they do).
void SetNativeViewOffered(bool offered);
// Live compressed images, regions, spectra and buffers of the library.
long LiveObjectCount();
} // namespace ChromalineTest
