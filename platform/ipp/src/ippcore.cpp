/*
 * Turns a status code into a fixed text by a linear search through one constant table. The rows
 * point to string literals, so a lookup allocates nothing, changes no shared state and returns a
 * pointer the caller must not free. A code without a row falls through to one generic text, so the
 * result is never null.
 */
#include "ippcore.h"

#include <iterator>

namespace {

struct IppStatusText {
    IppStatus status;
    const char* text;
};

// Each text repeats its code's name by hand, so a code added or renamed in ippcore.h needs the
// same change here. Nothing ties the two together at compile time: a code left out still builds
// and gets the generic text.
constexpr IppStatusText kIppStatusTexts[] = {
    {ippStsNotSupportedModeErr, "ippStsNotSupportedModeErr: The requested mode is not supported"},
    {ippStsCpuNotSupportedErr, "ippStsCpuNotSupportedErr: The target CPU is not supported"},
    {ippStsInplaceModeNotSupportedErr, "ippStsInplaceModeNotSupportedErr: In-place operation is not supported"},
    {ippStsStrideErr, "ippStsStrideErr: Stride is less than the row length"},
    {ippStsAnchorErr, "ippStsAnchorErr: Anchor point is outside the mask"},
    {ippStsMaskSizeErr, "ippStsMaskSizeErr: Invalid mask size"},
    {ippStsThresholdErr, "ippStsThresholdErr: Invalid threshold bounds"},
    {ippStsHistoNofLevelsErr, "ippStsHistoNofLevelsErr: Number of levels for the histogram is less than 2"},
    {ippStsStepErr, "ippStsStepErr: Step value is not valid"},
    {ippStsDataTypeErr, "ippStsDataTypeErr: Data type is incorrect or not supported"},
    {ippStsOutOfRangeErr, "ippStsOutOfRangeErr: Argument is out of range, or point is outside the image"},
    {ippStsDivByZeroErr, "ippStsDivByZeroErr: An attempt to divide by zero"},
    {ippStsNullPtrErr, "ippStsNullPtrErr: Null pointer error"},
    {ippStsRangeErr, "ippStsRangeErr: Incorrect values for bounds"},
    {ippStsSizeErr, "ippStsSizeErr: Incorrect value for data size"},
    {ippStsBadArgErr, "ippStsBadArgErr: Incorrect arg/param of the function"},
    {ippStsNoMemErr, "ippStsNoMemErr: Not enough memory for the operation"},
    {ippStsErr, "ippStsErr: Unknown/unspecified error"},
    {ippStsNoErr, "ippStsNoErr: No errors"},
    {ippStsNoOperation, "ippStsNoOperation: No operation has been executed"},
    {ippStsMisalignedBuf, "ippStsMisalignedBuf: Misaligned pointer for the operation"},
    {ippStsSqrtNegArg, "ippStsSqrtNegArg: Negative value(s) for the argument in the Sqrt function"},
    {ippStsDivByZero, "ippStsDivByZero: Zero value(s) for the divisor in the Div function"},
    {ippStsLnZeroArg, "ippStsLnZeroArg: Zero value(s) for the argument in the Ln function"},
    {ippStsLnNegArg, "ippStsLnNegArg: Negative value(s) for the argument in the Ln function"},
    {ippStsNanArg, "ippStsNanArg: Argument value is not a number"},
};

} // namespace

const char* ippGetStatusString(IppStatus status)
{
    for (const IppStatusText& entry : kIppStatusTexts) {
        if (entry.status == status)
            return entry.text;
    }
    // The text does not carry the number, so -12345 and 12345 read alike; a caller that needs the
    // code must report it separately.
    return "ippStsUnknownStatus: Unknown status code";
}
