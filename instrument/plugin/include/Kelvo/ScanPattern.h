#pragma once
// The scan-pattern records the scan engine and its tasks exchange (raster, EELS raster, spot), their
// enumerations, and the tagged ScanPattern holding one of them.

#include "ImagingTypes/ImagingTypes.h"

#include <cstdint>

namespace Qyr::Tem::Kelvo {

// What the scan synchronises to (numbers 0 to 6 as the pattern library counts them).
enum class SynchronizationSourceType : std::int32_t { None = 0, Line = 1, Frame = 2, Pixel = 3, External = 4, Mains = 5, Camera = 6 };
// How the raster is synchronised (0 to 3).
enum class ScanSynchronizationType : std::int32_t { None = 0, Line = 1, Frame = 2, Pixel = 3 };
enum class LineScanOrientationType : std::int32_t { Horizontal = 0, Vertical = 1 };
enum class LineScanDirectionType : std::int32_t { Forward = 0, Backward = 1 };
enum class FrameScanDirectionType : std::int32_t { Forward = 0, Backward = 1 };
enum class ScanTypeType : std::int32_t { Raster = 0, Serpentine = 1 };

// The scanned part of the scan field, as fractions of it; the default is the whole field.
struct ScanAreaRectangle {
    double Left = 0;
    double Top = 0;
    double Right = 1;
    double Bottom = 1;
    friend bool operator==(const ScanAreaRectangle&, const ScanAreaRectangle&) = default;
};

struct RasterScanParameters {
    Imaging::size_2d<int> Size{512, 512};   // points per line, number of lines
    double DwellTime = 2.5e-5;              // seconds on each point
    SynchronizationSourceType SynchronizationSource = SynchronizationSourceType::None;
    ScanSynchronizationType ScanSynchronization = ScanSynchronizationType::None;
    ScanAreaRectangle ScanArea;
    LineScanOrientationType LineScanOrientation = LineScanOrientationType::Horizontal;
    LineScanDirectionType LineScanDirection = LineScanDirectionType::Forward;
    FrameScanDirectionType FrameScanDirection = FrameScanDirectionType::Forward;
    ScanTypeType ScanType = ScanTypeType::Raster;
    friend bool operator==(const RasterScanParameters&, const RasterScanParameters&) = default;
};

struct EelsScanParameters {
    Imaging::size_2d<int> Size{512, 512};
    double DwellTime = 2.5e-5;
    SynchronizationSourceType SynchronizationSource = SynchronizationSourceType::None;
    ScanAreaRectangle ScanArea;
    bool Flag = false;   // the server's EELS raster option, passed through both ways
    friend bool operator==(const EelsScanParameters&, const EelsScanParameters&) = default;
};

struct SpotPosition {
    double X = 0;
    double Y = 0;
    friend bool operator==(const SpotPosition&, const SpotPosition&) = default;
};

struct SpotPatternParameters {
    SpotPosition Position;
    double DwellTime = 1e-6;
    friend bool operator==(const SpotPatternParameters&, const SpotPatternParameters&) = default;
};

enum class ScanPatternKind : std::int32_t { None = 0, Spot = 1, Raster = 2, Eels = 3 };

// One of the three records, tagged by its kind; all three are always present, the kind says which
// one is meaningful. The typed accessors throw KelvoException for another kind.
class ScanPattern {
public:
    ScanPattern() = default;   // kind None, every record at its defaults
    explicit ScanPattern(const RasterScanParameters& raster) : m_kind(ScanPatternKind::Raster), m_raster(raster) {}
    explicit ScanPattern(const EelsScanParameters& eels) : m_kind(ScanPatternKind::Eels), m_eels(eels) {}
    explicit ScanPattern(const SpotPatternParameters& spot) : m_kind(ScanPatternKind::Spot), m_spot(spot) {}

    ScanPatternKind GetKind() const { return m_kind; }
    const RasterScanParameters& GetRasterScanParameters() const;
    const EelsScanParameters& GetEelsScanParameters() const;
    const SpotPatternParameters& GetSpotPatternParameters() const;

    friend bool operator==(const ScanPattern&, const ScanPattern&) = default;

    // A pattern of any kind number (for the conversions' refusal of unknown kinds).
    static ScanPattern WithKind(ScanPatternKind kind)
    {
        ScanPattern pattern;
        pattern.m_kind = kind;
        return pattern;
    }

private:
    ScanPatternKind m_kind = ScanPatternKind::None;
    RasterScanParameters m_raster;
    EelsScanParameters m_eels;
    SpotPatternParameters m_spot;
};

// The default pattern, made once while the plug-in loads.
const ScanPattern& ScanPatternDefaults();

} // namespace Qyr::Tem::Kelvo
