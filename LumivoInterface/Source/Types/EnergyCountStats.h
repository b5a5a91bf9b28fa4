#pragma once
// Count statistics of a spectrum within an energy range, as range markers show them. All zero
// unless computed; a spectrum without counts in the range keeps only the three range fields.

namespace Qyr::Oskel::Types {

struct EnergyCountStats {
    double rangeStart = 0;         // eV, the smaller end of the requested range
    double rangeEnd = 0;           // eV, the larger end
    double rangeWidth = 0;         // eV, rangeEnd - rangeStart
    double minimumCount = 0;
    double maximumCount = 0;
    double totalCount = 0;
    double mean = 0;               // total over the range width in channels
    double standardDeviation = 0;
    friend bool operator==(const EnergyCountStats&, const EnergyCountStats&) = default;
};

} // namespace Qyr::Oskel::Types
