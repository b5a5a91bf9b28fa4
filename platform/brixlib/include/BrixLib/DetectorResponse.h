#pragma once
// What a silicon drift or Si(Li) detector records of a line besides its Gaussian: the silicon
// escape peak of every line above silicon's K edge, the incomplete-charge tail below each line, and
// the sum peaks of two photons recorded as one (pile-up). One model, shared by the identification,
// the quantifier and the maps.

#include "BrixLib/AtomicData.h"

namespace Qyr::Imaging::Brix {

struct DetectorResponse {
    // A value left to be measured from the spectrum (where the quantifier measures the energy axis,
    // and in every identification); where nothing measures it, `Resolved` takes the model's value.
    static constexpr double Measured = -1.0;
    // The escape peaks: the scale of the escape probability that a thick silicon crystal gives a
    // photon entering it head on (1: the model; 0: none). Each line of energy E above silicon's K edge
    // gives that share of its counts to a peak at E less silicon's K-alpha energy.
    double escape = Measured;
    // The share of the recorded events that are two photons recorded as one, at their summed energy
    // (0: none). The sum peak of two lines holds this share times the product of their counts over
    // the spectrum's counts (twice that for two different lines).
    double pileUp = Measured;
    // The share of each line's counts recorded in its incomplete-charge tail, an exponential below
    // the line convolved with its Gaussian, of slope `tailSlope` line widths (0: none).
    double tail = Measured;
    double tailSlope = 1.5;

    // The values taken where nothing measures them: the escape model, no sum peaks, no tail.
    DetectorResponse Resolved() const;
    // A detector without artefacts: no escape peaks, no sum peaks, no tail.
    static DetectorResponse None() { return {0.0, 0.0, 0.0}; }
    bool AnyMeasured() const { return escape < 0 || pileUp < 0 || tail < 0; }
    friend bool operator==(const DetectorResponse&, const DetectorResponse&) = default;
};

// The probability that a photon of `energy` (eV) absorbed in a thick silicon crystal it enters head
// on leaves silicon's K-alpha photon outside it (Reed and Ware, from the atomic data's attenuation,
// fluorescence yield and K jump of silicon); 0 at or below silicon's K edge.
double EscapeProbability(const AtomicInfo& atomic, double energy);

} // namespace Qyr::Imaging::Brix
