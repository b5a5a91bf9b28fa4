#pragma once
// How far a spectrum's energy axis lies from its record, measured on the lines of the elements
// it holds.

#include "BrixLib/AtomicData.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Qyr::Imaging::Brix {

struct EnergyAxisMeasurement {
    enum State : std::int32_t {
        NotMeasured,   // no line stood out enough to measure it (or nobody asked)
        OnRecord,      // within a tenth of a channel of the record, or its fit explains the lines no better
        Corrected,     // off the record: the measured axis is used (noted where it stands three errors off)
        TooFarOff,     // off by more than the identification can take: it refuses
        // Measured off the record, but the elements identified on the measured axis explain the
        // spectrum no better than those on the record's: the record's axis is kept (the note says
        // why).
        NotAccepted,
    };
    State state = NotMeasured;
    // The lines are recorded this far above their energies (eV; below for a negative value), at
    // the energy `energy` (the intensity-weighted energy of the lines measured), and its error:
    // the counting error scaled by how far the fit's residual exceeds the counts' scatter, the
    // atomic data's placement of the lines (0.02 %), and what the model's own residual (its lines'
    // ratios a little off at high counts) does to the lines' centroid.
    double shift = 0;
    double shiftError = 0;
    double energy = 0;
    // The largest shift (eV, either way) across the lines measured.
    double largestShift = 0;
    // Whether the dispersion was measured too (where the lines span enough of the axis to tell it
    // from the offset and it stands off the record's); the measured dispersion over the record's,
    // less 1, and its error (relative).
    bool gainMeasured = false;
    double gain = 0;
    double gainError = 0;
    // The energies (eV) of the first and the last line that measured it.
    double firstLine = 0, lastLine = 0;
    // The lines span too little of the axis to tell a dispersion off its record from an offset:
    // the shift measured at `energy` is taken as half an offset and half a dispersion (the axis
    // is corrected by half the shift at zero energy and by the whole at the lines), `gain` is that
    // half and `gainError` as large, so that lines far from the measured ones may lie off by up
    // to half the shift times their distance over `energy`.
    bool spanTooShort = false;
    // The error (eV) of the measured axis at energy e: the shift's error at `energy` and the
    // dispersion's across the distance to it.
    double ErrorAt(double e) const
    {
        const double across = (e - energy) * gainError;
        return std::sqrt(shiftError * shiftError + across * across);
    }
    // The lines' width: the full width at half maximum at Mn K-alpha (5898.7 eV) that they show,
    // its error, and the one the record gives (eV; 0 where it was not measured). `widthMeasured`
    // where it lies three of its errors and a fiftieth off the record's: the measured axis then
    // carries the detector noise that gives that width, and the spectrum is fitted with it.
    bool widthMeasured = false;
    double width = 0;
    double widthError = 0;
    double recordWidth = 0;
    // The elements whose lines measured it.
    std::vector<int> elements;
    // The measured axis: the record's with the offset and dispersion measured (and the detector
    // noise, where the width was).
    spectrum_info axis;
    // For the readers of a composition: empty unless the lines lie 0.3 of a channel or more off the
    // record somewhere across their span and the shift stands three of its errors off it (or the
    // dispersion was measured off it, or the identification refuses the spectrum).
    std::string note;
};

} // namespace Qyr::Imaging::Brix
