/*
 * Scans or thresholds a region pixel by pixel, after checks that return before any pixel is read
 * or any output written. Both threshold entry points forward to one template, so the float and
 * 8-bit forms cannot drift apart.
 */
#include "ippi.h"

#include <cstddef>

namespace {

// The first failing check decides the status: a null image with zero width gives ippStsNullPtrErr,
// not ippStsSizeErr.
IppStatus CheckImageArguments(const void* image, int step, IppiSize size, long long elementBytes = sizeof(Ipp32f))
{
    if (!image)
        return ippStsNullPtrErr;
    if (size.width <= 0 || size.height <= 0)
        return ippStsSizeErr;
    // The product is taken in 64 bits: a width of 600000000 floats needs 2400000000 bytes, more
    // than an int holds. Negative steps fail here too.
    if (step < static_cast<long long>(size.width) * elementBytes)
        return ippStsStepErr;
    return ippStsNoErr;
}

template <class T>
const T* RowOf(const T* first, int step, int row)
{
    // The step counts bytes and may include padding, so the offset is added to a byte pointer.
    // With a step of 16, row 2 of a float image starts 32 bytes in, at element 8.
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(first) + static_cast<std::ptrdiff_t>(step) * row);
}

template <class T>
IppStatus ThresholdLTValGTVal(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roiSize, T thresholdLT, T valueLT,
                              T thresholdGT, T valueGT)
{
    if (const IppStatus status = CheckImageArguments(pSrc, srcStep, roiSize, sizeof(T)); status != ippStsNoErr)
        return status;
    if (const IppStatus status = CheckImageArguments(pDst, dstStep, roiSize, sizeof(T)); status != ippStsNoErr)
        return status;
    if (thresholdLT > thresholdGT)
        return ippStsThresholdErr;
    for (int row = 0; row < roiSize.height; ++row) {
        const T* in = RowOf(pSrc, srcStep, row);
        T* out = const_cast<T*>(RowOf(pDst, dstStep, row));
        for (int col = 0; col < roiSize.width; ++col) {
            const T value = in[col];
            // With limits 10 and 20 and replacements 0 and 255, 5 becomes 0, 30 becomes 255, and
            // 10, 15 and 20 are copied. A float NaN fails both comparisons and is copied as well.
            out[col] = value < thresholdLT ? valueLT : (value > thresholdGT ? valueGT : value);
        }
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippiMinMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMin, Ipp32f* pMax)
{
    if (!pMin || !pMax)
        return ippStsNullPtrErr;
    if (const IppStatus status = CheckImageArguments(pSrc, srcStep, roiSize); status != ippStsNoErr)
        return status;
    // Starting from a real pixel keeps the result right for all-negative regions; the size check
    // guarantees that this pixel exists.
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
    return ThresholdLTValGTVal(pSrc, srcStep, pDst, dstStep, roiSize, thresholdLT, valueLT, thresholdGT, valueGT);
}

IppStatus ippiThreshold_LTValGTVal_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize, Ipp8u thresholdLT, Ipp8u valueLT,
                                          Ipp8u thresholdGT, Ipp8u valueGT)
{
    return ThresholdLTValGTVal(pSrc, srcStep, pDst, dstStep, roiSize, thresholdLT, valueLT, thresholdGT, valueGT);
}
