// Status texts of the IPP stand-in.

#include "ippcore.h"

#include <gtest/gtest.h>

#include <string>

// Samples an error, success and warning code, plus an unknown number of each sign.
TEST(IppStatusString, KnownCodesNameThemselvesAndUnknownCodesGetTheGenericText)
{
    struct Row { IppStatus status; const char* starts; };
    const Row rows[] = {
        {ippStsNoErr, "ippStsNoErr: "},
        {ippStsNullPtrErr, "ippStsNullPtrErr: "},
        {ippStsSizeErr, "ippStsSizeErr: "},
        {ippStsStepErr, "ippStsStepErr: "},
        {ippStsDivByZero, "ippStsDivByZero: "},   // a warning
        {-12345, "ippStsUnknownStatus: Unknown status code"},
        {12345, "ippStsUnknownStatus: Unknown status code"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const std::string text = ippGetStatusString(row.status);
        // Searching backwards from position 0 can match only at the start, so the description
        // after the name may change without failing the known rows.
        EXPECT_EQ(text.rfind(row.starts, 0), 0u) << text;
    }
}
