// Scan-pattern records to and from the renderer's objects, and the value-object readers.
#include "Base/ScanConversions.h"

#include "Base/ConversionRanges.h"
#include "Core/CallPattern.h"

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Base {

using QyrComTypesLib::IPoint2DFloat;
using QyrComTypesLib::IRectangleFloat;
using QyrComTypesLib::ISize2DInt;

namespace ScanConversionsDetail {

constexpr const wchar_t* kToComType = L"Qyr::Tem::Kelvo::Base::ToComType";
constexpr const wchar_t* kToKelvoType = L"Qyr::Tem::Kelvo::Base::ToKelvoType";

template <typename I>
I* NotNull(I* pointer)
{
    if (!pointer)
        throw std::runtime_error("COM pointer is null");
    return pointer;
}

template <typename I>
I* NotNull(const ATL::CComPtr<I>& pointer)
{
    return NotNull(pointer.p);
}

// A renderer object made directly (a failure carries no context text).
template <typename I>
MtaComPtr<I> CreatePattern(const CLSID& clsid)
{
    ATL::CComPtr<I> created;
    Qyr::ThrowIfFailed(::CoCreateInstance(clsid, nullptr, kAnyServerContext, __uuidof(I), reinterpret_cast<void**>(&created)));
    return MtaComPtr<I>(created);
}

// Reads a server enumeration through `getter` and casts it to the plug-in's To.
template <typename To, typename I, typename ServerEnum>
To ReadEnum(I* object, HRESULT (I::*getter)(ServerEnum*))
{
    ServerEnum value{};
    CallComMethod(object, getter, &value);
    return enum_cast<To>(value);
}

ATL::CComPtr<ISize2DInt> MakeSize(const Imaging::size_2d<int>& size)
{
    auto object = CreateComInstance<ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    CallComMethod(object.p, &ISize2DInt::put_Width, size.width);
    CallComMethod(object.p, &ISize2DInt::put_Height, size.height);
    return object;
}

ATL::CComPtr<IRectangleFloat> MakeArea(const ScanAreaRectangle& area)
{
    auto object = CreateComInstance<IRectangleFloat>(QyrComTypesLib::CLSID_RectangleFloat);
    CallComMethod(object.p, &IRectangleFloat::put_Left, area.Left);
    CallComMethod(object.p, &IRectangleFloat::put_Top, area.Top);
    CallComMethod(object.p, &IRectangleFloat::put_Right, area.Right);
    CallComMethod(object.p, &IRectangleFloat::put_Bottom, area.Bottom);
    return object;
}

ScanAreaRectangle ReadArea(IRectangleFloat* object)
{
    ScanAreaRectangle area;
    CallComMethod(object, &IRectangleFloat::get_Left, &area.Left);
    CallComMethod(object, &IRectangleFloat::get_Top, &area.Top);
    CallComMethod(object, &IRectangleFloat::get_Right, &area.Right);
    CallComMethod(object, &IRectangleFloat::get_Bottom, &area.Bottom);
    return area;
}

// Size and scan area of a raster or EELS raster, each value object released once read.
template <typename Raster, typename Record>
void ReadSizeAndArea(Raster* raster, Record& record)
{
    {
        ATL::CComPtr<ISize2DInt> size;
        CallComMethod(raster, &Raster::get_Size, &size);
        record.Size = FromComSize(NotNull(size));
    }
    ATL::CComPtr<IRectangleFloat> area;
    CallComMethod(raster, &Raster::get_ScanArea, &area);
    record.ScanArea = ReadArea(NotNull(area));
}

template <typename Raster, typename Record>
void WriteSizeAndArea(Raster* raster, const Record& record)
{
    CallComMethod(raster, &Raster::put_Size, MakeSize(record.Size).p);
    CallComMethod(raster, &Raster::put_ScanArea, MakeArea(record.ScanArea).p);
}

} // namespace ScanConversionsDetail

// ---- records to renderer objects ----------------------------------------------------------------

MtaComPtr<Velloran::IRasterScan> ToComType(const RasterScanParameters& parameters)
{
    using namespace ScanConversionsDetail;
    using Velloran::IRasterScan;
    return RunFacade(kToComType, [&] {
        auto raster = CreatePattern<IRasterScan>(Velloran::CLSID_RasterScan);
        CallComMethod(raster.Get(), &IRasterScan::put_DwellTime, parameters.DwellTime);
        WriteSizeAndArea(raster.Get(), parameters);
        CallComMethod(raster.Get(), &IRasterScan::put_SynchronizationSource,
                      enum_cast<Motifset::SynchronizationSourceType>(parameters.SynchronizationSource));
        CallComMethod(raster.Get(), &IRasterScan::put_ScanSynchronization,
                      enum_cast<Velloran::ScanSynchronizationType>(parameters.ScanSynchronization));
        ATL::CComPtr<Velloran::ILineSettings> lines;
        CallComMethod(raster.Get(), &IRasterScan::get_LineSettings, &lines);
        auto* settings = NotNull(lines);
        using Velloran::ILineSettings;
        CallComMethod(settings, &ILineSettings::put_Orientation, enum_cast<Motifset::ScanOrientation>(parameters.LineScanOrientation));
        CallComMethod(settings, &ILineSettings::put_LineDirection, enum_cast<Motifset::ScanDirection>(parameters.LineScanDirection));
        CallComMethod(settings, &ILineSettings::put_FrameDirection, enum_cast<Motifset::ScanDirection>(parameters.FrameScanDirection));
        CallComMethod(settings, &ILineSettings::put_ScanType, enum_cast<Motifset::ScanType>(parameters.ScanType));
        CallComMethod(raster.Get(), &IRasterScan::put_LineSettings, settings);
        return raster;
    });
}

MtaComPtr<Velloran::IEelsRaster> ToComType(const EelsScanParameters& parameters)
{
    using namespace ScanConversionsDetail;
    using Velloran::IEelsRaster;
    return RunFacade(kToComType, [&] {
        auto raster = CreatePattern<IEelsRaster>(Velloran::CLSID_EelsRaster);
        CallComMethod(raster.Get(), &IEelsRaster::put_DwellTime, parameters.DwellTime);
        WriteSizeAndArea(raster.Get(), parameters);
        CallComMethod(raster.Get(), &IEelsRaster::put_SynchronizationSource,
                      enum_cast<Motifset::SynchronizationSourceType>(parameters.SynchronizationSource));
        CallComMethod(raster.Get(), &IEelsRaster::put_Flag, static_cast<VARIANT_BOOL>(parameters.Flag ? VARIANT_TRUE : VARIANT_FALSE));
        return raster;
    });
}

MtaComPtr<Velloran::IPatternSpot> ToComType(const SpotPatternParameters& parameters)
{
    using namespace ScanConversionsDetail;
    return RunFacade(kToComType, [&] {
        auto factory = CreateComInstance<Velloran::ISpotFactory>(Velloran::CLSID_SpotFactory);
        auto point = CreateComInstance<IPoint2DFloat>(QyrComTypesLib::CLSID_Point2DFloat);
        CallComMethod(point.p, &IPoint2DFloat::put_X, parameters.Position.X);
        CallComMethod(point.p, &IPoint2DFloat::put_Y, parameters.Position.Y);
        ATL::CComPtr<Velloran::IPatternSpot> spot;
        CallComMethod(factory.p, &Velloran::ISpotFactory::CreateSpot, point.p, parameters.DwellTime, &spot);
        point.Release();
        factory.Release();
        return MtaComPtr<Velloran::IPatternSpot>(spot);
    });
}

// ---- renderer objects to records ----------------------------------------------------------------

RasterScanParameters ToKelvoType(Velloran::IRasterScan* raster)
{
    using namespace ScanConversionsDetail;
    using Velloran::IRasterScan;
    return RunFacade(kToKelvoType, [&] {
        RasterScanParameters parameters;
        NotNull(raster);   // a null object is refused, not called
        CallComMethod(raster, &IRasterScan::get_DwellTime, &parameters.DwellTime);
        ReadSizeAndArea(raster, parameters);
        parameters.SynchronizationSource = ReadEnum<SynchronizationSourceType>(raster, &IRasterScan::get_SynchronizationSource);
        parameters.ScanSynchronization = ReadEnum<ScanSynchronizationType>(raster, &IRasterScan::get_ScanSynchronization);
        ATL::CComPtr<Velloran::ILineSettings> lines;
        CallComMethod(raster, &IRasterScan::get_LineSettings, &lines);
        auto* settings = NotNull(lines);
        using Velloran::ILineSettings;
        parameters.LineScanOrientation = ReadEnum<LineScanOrientationType>(settings, &ILineSettings::get_Orientation);
        parameters.LineScanDirection = ReadEnum<LineScanDirectionType>(settings, &ILineSettings::get_LineDirection);
        parameters.FrameScanDirection = ReadEnum<FrameScanDirectionType>(settings, &ILineSettings::get_FrameDirection);
        parameters.ScanType = ReadEnum<ScanTypeType>(settings, &ILineSettings::get_ScanType);
        return parameters;
    });
}

EelsScanParameters ToKelvoType(Velloran::IEelsRaster* raster)
{
    using namespace ScanConversionsDetail;
    using Velloran::IEelsRaster;
    return RunFacade(kToKelvoType, [&] {
        EelsScanParameters parameters;
        NotNull(raster);
        CallComMethod(raster, &IEelsRaster::get_DwellTime, &parameters.DwellTime);
        ReadSizeAndArea(raster, parameters);
        parameters.SynchronizationSource = ReadEnum<SynchronizationSourceType>(raster, &IEelsRaster::get_SynchronizationSource);
        VARIANT_BOOL flag = VARIANT_FALSE;
        CallComMethod(raster, &IEelsRaster::get_Flag, &flag);
        parameters.Flag = flag != 0;
        return parameters;
    });
}

SpotPatternParameters ToKelvoType(Velloran::IPatternSpot* spot)
{
    using namespace ScanConversionsDetail;
    using Velloran::IPatternSpot;
    return RunFacade(kToKelvoType, [&] {
        SpotPatternParameters parameters;
        NotNull(spot);
        CallComMethod(spot, &IPatternSpot::get_DwellTime, &parameters.DwellTime);
        ATL::CComPtr<IPoint2DFloat> point;
        CallComMethod(spot, &IPatternSpot::get_Position, &point);
        const auto position = FromComPoint(NotNull(point));
        parameters.Position = SpotPosition{position.x, position.y};
        return parameters;
    });
}

// ---- tagged patterns ------------------------------------------------------------------------------

MtaComPtr<Velloran::IPattern> ConvertScanPatternToCom(const ScanPattern& pattern)
{
    MtaComPtr<Velloran::IPattern> result;
    const auto assign = [&result](auto typed) { result = typed.Get(); };   // one more reference, on the apartment
    switch (pattern.GetKind()) {
    case ScanPatternKind::None: break;
    case ScanPatternKind::Spot: assign(ToComType(pattern.GetSpotPatternParameters())); break;
    case ScanPatternKind::Raster: assign(ToComType(pattern.GetRasterScanParameters())); break;
    case ScanPatternKind::Eels: assign(ToComType(pattern.GetEelsScanParameters())); break;
    default: throw KelvoException("Unsupported COM scan pattern type");
    }
    return result;
}

ScanPattern ConvertScanPatternFromCom(Velloran::IPattern* pattern)
{
    if (!pattern)
        return ScanPatternDefaults();
    if (auto spot = QueryAs<Velloran::IPatternSpot>(pattern))
        return ScanPattern(ToKelvoType(spot.p));
    if (auto raster = QueryAs<Velloran::IRasterScan>(pattern))
        return ScanPattern(ToKelvoType(raster.p));
    if (auto eels = QueryAs<Velloran::IEelsRaster>(pattern))
        return ScanPattern(ToKelvoType(eels.p));
    throw KelvoException("Unsupported scan pattern");
}

// ---- value objects --------------------------------------------------------------------------------

Imaging::size_2d<int> FromComSize(ISize2DInt* size)
{
    if (!size)
        throw std::runtime_error("COM pointer is null");
    LONG width = 0, height = 0;
    CallComMethod(size, &ISize2DInt::get_Width, &width);
    CallComMethod(size, &ISize2DInt::get_Height, &height);
    return {width, height};
}

Types::Vector2<double> FromComPoint(IPoint2DFloat* point)
{
    if (!point)
        throw std::runtime_error("COM pointer is null");
    Types::Vector2<double> result;
    CallComMethod(point, &IPoint2DFloat::get_X, &result.x);
    CallComMethod(point, &IPoint2DFloat::get_Y, &result.y);
    return result;
}

} // namespace Qyr::Tem::Kelvo::Base
