#pragma once
// Velloran, the scan-pattern renderer's type library: the pattern objects the scan engine takes
// (raster, EELS raster, spot), the spot factory and the raster's line settings. Custom interfaces
// derived from IUnknown; each property is a getter followed by its setter, in the order below.
// Sizes, rectangles and points are the common value objects of QyrComTypesLib. The identifiers of
// IPattern and of the line-settings interface are the stand-in's own (see the README).

#include <MetadataLib/ComTypes.h>
#include <motifset/Motifset.h>
#include <objbase.h>

#include <cstdint>

namespace Velloran {

enum ScanSynchronizationType : std::int32_t {
    ScanSynchronizationType_None = 0,
    ScanSynchronizationType_Line = 1,
    ScanSynchronizationType_Frame = 2,
    ScanSynchronizationType_Pixel = 3,
};

// The common base of the three patterns: the time one pass of the pattern takes (1, seconds;
// raster and EELS raster: width x height x dwell time, spot: the dwell time).
struct IPattern : IUnknown {
    QYR_COM_UUID(IPattern, "3E0F5A61-7C2B-4D19-A8E4-6B1D0C9F2A70");
    virtual HRESULT GetLoopTime(double* seconds) = 0;   // 1
};

// The raster's line settings (owned by the raster; no class of its own).
struct ILineSettings : IUnknown {
    QYR_COM_UUID(ILineSettings, "3E0F5A62-7C2B-4D19-A8E4-6B1D0C9F2A70");
    virtual HRESULT get_Orientation(Motifset::ScanOrientation* value) = 0;        // 1
    virtual HRESULT put_Orientation(Motifset::ScanOrientation value) = 0;         // 2
    virtual HRESULT get_LineDirection(Motifset::ScanDirection* value) = 0;        // 3
    virtual HRESULT put_LineDirection(Motifset::ScanDirection value) = 0;         // 4
    virtual HRESULT get_FrameDirection(Motifset::ScanDirection* value) = 0;       // 5
    virtual HRESULT put_FrameDirection(Motifset::ScanDirection value) = 0;        // 6
    virtual HRESULT get_ScanType(Motifset::ScanType* value) = 0;                  // 7
    virtual HRESULT put_ScanType(Motifset::ScanType value) = 0;                   // 8
};

struct IRasterScan : IPattern {
    QYR_COM_UUID(IRasterScan, "F8C4E686-94EA-4EB9-88C8-21FADB02FCF8");
    virtual HRESULT get_SynchronizationSource(Motifset::SynchronizationSourceType* value) = 0;   // 1
    virtual HRESULT put_SynchronizationSource(Motifset::SynchronizationSourceType value) = 0;    // 2
    virtual HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) = 0;                            // 3
    virtual HRESULT put_Size(QyrComTypesLib::ISize2DInt* size) = 0;                             // 4
    virtual HRESULT get_ScanArea(QyrComTypesLib::IRectangleFloat** area) = 0;                   // 5
    virtual HRESULT put_ScanArea(QyrComTypesLib::IRectangleFloat* area) = 0;                    // 6
    virtual HRESULT get_DwellTime(double* seconds) = 0;                                         // 7
    virtual HRESULT put_DwellTime(double seconds) = 0;                                          // 8
    virtual HRESULT get_LineSettings(ILineSettings** settings) = 0;                             // 9
    virtual HRESULT put_LineSettings(ILineSettings* settings) = 0;                              // 10
    virtual HRESULT get_ScanSynchronization(ScanSynchronizationType* value) = 0;               // 11
    virtual HRESULT put_ScanSynchronization(ScanSynchronizationType value) = 0;                // 12
};

struct IEelsRaster : IPattern {
    QYR_COM_UUID(IEelsRaster, "17BA2895-8B1F-4DB3-AAB0-0E1450EAAACF");
    virtual HRESULT get_Flag(VARIANT_BOOL* value) = 0;                                          // 1
    virtual HRESULT put_Flag(VARIANT_BOOL value) = 0;                                           // 2
    virtual HRESULT get_SynchronizationSource(Motifset::SynchronizationSourceType* value) = 0;   // 3
    virtual HRESULT put_SynchronizationSource(Motifset::SynchronizationSourceType value) = 0;    // 4
    virtual HRESULT get_Size(QyrComTypesLib::ISize2DInt** size) = 0;                            // 5
    virtual HRESULT put_Size(QyrComTypesLib::ISize2DInt* size) = 0;                             // 6
    virtual HRESULT get_ScanArea(QyrComTypesLib::IRectangleFloat** area) = 0;                   // 7
    virtual HRESULT put_ScanArea(QyrComTypesLib::IRectangleFloat* area) = 0;                    // 8
    virtual HRESULT get_DwellTime(double* seconds) = 0;                                         // 9
    virtual HRESULT put_DwellTime(double seconds) = 0;                                          // 10
};

struct IPatternSpot : IPattern {
    QYR_COM_UUID(IPatternSpot, "391DC939-E025-46ED-AF5D-2B4DD8A8F79B");
    virtual HRESULT get_Position(QyrComTypesLib::IPoint2DFloat** position) = 0;   // 1
    virtual HRESULT put_Position(QyrComTypesLib::IPoint2DFloat* position) = 0;    // 2
    virtual HRESULT get_DwellTime(double* seconds) = 0;                           // 3
    virtual HRESULT put_DwellTime(double seconds) = 0;                            // 4
};

struct ISpotFactory : IUnknown {
    QYR_COM_UUID(ISpotFactory, "4C30D3A5-F492-46B7-B573-66E779CB7084");
    // 1: a new spot at the point's position (the point is read, not kept) with the dwell time.
    virtual HRESULT CreateSpot(QyrComTypesLib::IPoint2DFloat* position, double dwellTime, IPatternSpot** spot) = 0;
};

inline constexpr CLSID CLSID_RasterScan = QyrCom::GuidFromLiteral("973903FB-E845-4247-9D90-3AF196487761");
inline constexpr CLSID CLSID_EelsRaster = QyrCom::GuidFromLiteral("B2256610-DFE9-4B54-8DA2-9769ACCD9A48");
inline constexpr CLSID CLSID_SpotFactory = QyrCom::GuidFromLiteral("DF3954D5-9097-413A-96B2-60C216341EEC");

} // namespace Velloran
