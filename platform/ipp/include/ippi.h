#pragma once
// Intel IPP's image primitives that the imaging code calls: 32-bit float single-channel images
// given by their first pixel, their row step in bytes and the size of the region.

#include "ippcore.h"

typedef float Ipp32f;
typedef unsigned char Ipp8u;

typedef struct {
    int width;
    int height;
} IppiSize;

// The smallest and largest value of the region. ippStsNullPtrErr for a null pointer,
// ippStsSizeErr for a width or height of 0 or less, ippStsStepErr for a row step smaller than a
// row of the region.
IppStatus ippiMinMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMin, Ipp32f* pMax);

// Every value below thresholdLT becomes valueLT, otherwise every value above thresholdGT becomes
// valueGT, otherwise it is copied. The argument checks of ippiMinMax_32f_C1R for both images,
// then ippStsThresholdErr when thresholdLT is greater than thresholdGT; nothing is written then.
IppStatus ippiThreshold_LTValGTVal_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                           IppiSize roiSize, Ipp32f thresholdLT, Ipp32f valueLT,
                                           Ipp32f thresholdGT, Ipp32f valueGT);

// The unsigned 8-bit form of ippiThreshold_LTValGTVal_32f_C1R, with the same argument checks (a
// row step smaller than width bytes is ippStsStepErr) and the same order of comparisons.
IppStatus ippiThreshold_LTValGTVal_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize, Ipp8u thresholdLT, Ipp8u valueLT,
                                          Ipp8u thresholdGT, Ipp8u valueGT);
