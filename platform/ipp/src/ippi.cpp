#include "ippi.h"

#include <cstddef>

namespace {

IppStatus CheckImageArguments(const void* image, int step, IppiSize size)
{
    if (!image)
        return ippStsNullPtrErr;
    if (size.width <= 0 || size.height <= 0)
        return ippStsSizeErr;
    if (step < static_cast<long long>(size.width) * static_cast<long long>(sizeof(Ipp32f)))
        return ippStsStepErr;
    return ippStsNoErr;
}

const Ipp32f* RowOf(const Ipp32f* first, int step, int row)
{
    return reinterpret_cast<const Ipp32f*>(reinterpret_cast<const unsigned char*>(first) +
                                           static_cast<std::ptrdiff_t>(step) * row);
}

} // namespace

IppStatus ippiMinMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMin, Ipp32f* pMax)
{
    if (!pMin || !pMax)
        return ippStsNullPtrErr;
    if (const IppStatus status = CheckImageArguments(pSrc, srcStep, roiSize); status != ippStsNoErr)
        return status;
    Ipp32f low = pSrc[0];
    Ipp32f high = pSrc[0];
    for (int row = 0; row < roiSize.height; ++row) {
        const Ipp32f* line = RowOf(pSrc, srcStep, row);
        for (int col = 0; col < roiSize.width; ++col) {
            const Ipp32f value = line[col];
            low = value < low ? value : low;
            high = value > high ? value : high;
        }
    }
    *pMin = low;
    *pMax = high;
    return ippStsNoErr;
}

IppStatus ippiThreshold_LTValGTVal_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                           IppiSize roiSize, Ipp32f thresholdLT, Ipp32f valueLT,
                                           Ipp32f thresholdGT, Ipp32f valueGT)
{
    if (const IppStatus status = CheckImageArguments(pSrc, srcStep, roiSize); status != ippStsNoErr)
        return status;
    if (const IppStatus status = CheckImageArguments(pDst, dstStep, roiSize); status != ippStsNoErr)
        return status;
    if (thresholdLT > thresholdGT)
        return ippStsThresholdErr;
    for (int row = 0; row < roiSize.height; ++row) {
        const Ipp32f* in = RowOf(pSrc, srcStep, row);
        Ipp32f* out = const_cast<Ipp32f*>(RowOf(pDst, dstStep, row));
        for (int col = 0; col < roiSize.width; ++col) {
            const Ipp32f value = in[col];
            out[col] = value < thresholdLT ? valueLT : (value > thresholdGT ? valueGT : value);
        }
    }
    return ippStsNoErr;
}
