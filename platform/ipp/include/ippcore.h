#pragma once
// Intel IPP's status codes and their texts. Negative codes are errors, positive ones warnings,
// 0 is success. Image primitives that later code needs are added beside this header.

typedef int IppStatus;

enum : IppStatus {
    ippStsNotSupportedModeErr = -9999,
    ippStsCpuNotSupportedErr = -9998,
    ippStsInplaceModeNotSupportedErr = -9997,
    ippStsStrideErr = -37,
    ippStsAnchorErr = -34,
    ippStsMaskSizeErr = -33,
    ippStsThresholdErr = -19,
    ippStsHistoNofLevelsErr = -18,
    ippStsStepErr = -14,
    ippStsDataTypeErr = -12,
    ippStsOutOfRangeErr = -11,
    ippStsDivByZeroErr = -10,
    ippStsNullPtrErr = -8,
    ippStsRangeErr = -7,
    ippStsSizeErr = -6,
    ippStsBadArgErr = -5,
    ippStsNoMemErr = -4,
    ippStsErr = -2,
    ippStsNoErr = 0,
    ippStsNoOperation = 1,
    ippStsMisalignedBuf = 2,
    ippStsSqrtNegArg = 3,
    ippStsDivByZero = 6,
    ippStsLnZeroArg = 7,
    ippStsLnNegArg = 8,
    ippStsNanArg = 9,
};

// The text of a status code: "<name>: <description>" for the codes above, a generic text naming
// an unknown code otherwise. The pointer stays valid for the life of the program.
const char* ippGetStatusString(IppStatus status);
