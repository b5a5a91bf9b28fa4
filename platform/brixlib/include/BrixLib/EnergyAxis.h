#pragma once
// How far a spectrum's energy axis lies from its record, measured on the lines of the elements
// it holds.

#include "BrixLib/AtomicData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qyr::Imaging::Brix {

struct EnergyAxisMeasurement {
    enum State : std::int32_t {
        NotMeasured,   // no line stood out enough to measure it (or nobody asked)
        OnRecord,      // within a tenth of a channel or three errors of the record
        Corrected,     // off the record: the measured axis is used
        TooFarOff,     // off by more than the identification can take: it refuses
    };
    State state = NotMeasured;
    // The lines are recorded this far above their energies (eV; below for a negative value), at
    // the energy `energy` (the intensity-weighted energy of the lines measured), and its error.
    double shift = 0;
    double shiftError = 0;
    double energy = 0;
    // The largest shift (eV, either way) across the lines measured.
    double largestShift = 0;
    // Whether the dispersion was measured too (only where the lines span enough of the axis to tell
    // it from the offset); the measured dispersion over the record's, less 1, and its error.
    bool gainMeasured = false;
    double gain = 0;
    double gainError = 0;
    // The elements whose lines measured it.
    std::vector<int> elements;
    // The measured axis: the record's with the offset and dispersion measured.
    spectrum_info axis;
    // For the readers of a composition: empty unless the lines lie 0.3 of a channel or more off the
    // record somewhere across their span (or the identification refuses the spectrum).
    std::string note;
};

} // namespace Qyr::Imaging::Brix
