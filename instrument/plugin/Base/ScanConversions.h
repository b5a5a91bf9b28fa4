#pragma once
// Conversions between the plug-in's scan-pattern records and the pattern renderer's objects, the
// readers of the server's small value objects (sizes, points), and creation of value objects by
// class identifier.

#include "Kelvo/ScanPattern.h"
#include "Kelvo/Types.h"

#include <ComErrors/ComHelpers.h>
#include <ComErrors/HResultException.h>
#include <Keelson/MtaComPtr.h>
#include <Velloran/Velloran.h>

#include <atlbase.h>

namespace Qyr::Tem::Kelvo::Base {

// Every context in which a class may be served: in-process server and handler, local and remote.
inline constexpr DWORD kAnyServerContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// A new object of class `clsid` through its interface I; a failure is an HResultException with
// the context "CoCreateInstance({...})".
template <typename I>
ATL::CComPtr<I> CreateComInstance(const CLSID& clsid)
{
    ATL::CComPtr<I> created;
    const HRESULT hr = ::CoCreateInstance(clsid, nullptr, kAnyServerContext, __uuidof(I), reinterpret_cast<void**>(&created));
    Qyr::ThrowIfFailed(hr, L"CoCreateInstance(" + Qyr::GuidToWString(clsid) + L")");
    return created;
}

// Records to new renderer objects, and back. Traced, run on the worker apartment, failures as
// KelvoException.
MtaComPtr<Velloran::IRasterScan> ToComType(const RasterScanParameters& parameters);
MtaComPtr<Velloran::IEelsRaster> ToComType(const EelsScanParameters& parameters);
MtaComPtr<Velloran::IPatternSpot> ToComType(const SpotPatternParameters& parameters);
RasterScanParameters ToKelvoType(Velloran::IRasterScan* raster);
EelsScanParameters ToKelvoType(Velloran::IEelsRaster* raster);
SpotPatternParameters ToKelvoType(Velloran::IPatternSpot* spot);

// A pattern to the renderer's common interface (empty for kind None), and back (null gives the
// default pattern). On the calling thread, untraced.
MtaComPtr<Velloran::IPattern> ConvertScanPatternToCom(const ScanPattern& pattern);
ScanPattern ConvertScanPatternFromCom(Velloran::IPattern* pattern);

// Width then height of a size object; x then y of a point object. Null: "COM pointer is null".
Imaging::size_2d<int> FromComSize(QyrComTypesLib::ISize2DInt* size);
Types::Vector2<double> FromComPoint(QyrComTypesLib::IPoint2DFloat* point);

} // namespace Qyr::Tem::Kelvo::Base
