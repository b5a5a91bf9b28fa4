#pragma once
// Calendar parts of an OLE DATE, shared by the DATE conversions and VariantChangeType.

#include "wtypes.h"

namespace ComInternal {

struct DateParts {
    unsigned year = 1899, month = 12, day = 30;
    unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
    unsigned dayOfWeek = 6;
};

bool DateFromParts(const DateParts& parts, DATE& out);   // false outside years 100-9999
bool PartsFromDate(DATE value, DateParts& parts);

} // namespace ComInternal
