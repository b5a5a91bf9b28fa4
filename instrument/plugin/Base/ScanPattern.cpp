// The tagged scan pattern's typed accessors and the process-wide default pattern.
#include "Kelvo/ScanPattern.h"

#include "Kelvo/KelvoExceptions.h"

namespace Qyr::Tem::Kelvo {

const RasterScanParameters& ScanPattern::GetRasterScanParameters() const
{
    if (m_kind != ScanPatternKind::Raster)
        throw KelvoException("Scan pattern is not of type 'raster'");
    return m_raster;
}

const EelsScanParameters& ScanPattern::GetEelsScanParameters() const
{
    if (m_kind != ScanPatternKind::Eels)
        throw KelvoException("Scan pattern is not of type 'EELS'");
    return m_eels;
}

const SpotPatternParameters& ScanPattern::GetSpotPatternParameters() const
{
    if (m_kind != ScanPatternKind::Spot)
        throw KelvoException("Scan pattern is not of type 'spot'");
    return m_spot;
}

namespace ScanPatternDetail {
// Made while the library loads; only read afterwards.
const ScanPattern DefaultPattern;
} // namespace ScanPatternDetail

const ScanPattern& ScanPatternDefaults() { return ScanPatternDetail::DefaultPattern; }

} // namespace Qyr::Tem::Kelvo
