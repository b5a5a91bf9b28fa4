#pragma once
// The full quantification of a spectrum image's pixels over one model that the whole map shares:
// the continuum's shape and the lines' shapes are decided once, from the summed spectrum of the
// map's pixels, and each pixel is fitted linearly over them (the lines and the continuum's scale,
// by the Poisson likelihood of its counts). A pixel whose continuum the shared shape cannot give
// is quantified on its own, by the point quantifier. A map given in stretches of its acquisition
// follows its energy axis across it where the axis moved.

#include "BrixLib/Quantifier.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Imaging::Brix {

class EdxMapQuantifier {
public:
    // `sum` holds the summed counts of the map's `pixels` pixels, one value per channel of the
    // spectrum settings. Raises what EdxQuantifier raises for the settings.
    EdxMapQuantifier(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
                     const std::vector<double>& sum, std::size_t pixels);
    // The map given in stretches of its acquisition, in the order acquired (its rows, say): `units`
    // holds each stretch's summed counts (a value per channel), `pixels` its pixel count. With the
    // settings' `measureEnergyAxis` the axis is measured on parts of consecutive stretches too
    // (`AxisDrift`), and where it moved each part's pixels are fitted on the part's axis.
    EdxMapQuantifier(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
                     const std::vector<std::vector<double>>& units, const std::vector<std::size_t>& pixels);
    ~EdxMapQuantifier();
    EdxMapQuantifier(const EdxMapQuantifier&) = delete;
    EdxMapQuantifier& operator=(const EdxMapQuantifier&) = delete;

    // The quantified elements (atomic numbers, ascending): the order of each pixel's values.
    const std::vector<int>& Elements() const;
    // The point quantifier's results for the summed spectrum, which the shared model comes from.
    // With the settings' `measureEnergyAxis` the summed spectrum's axis is measured once (`axis`,
    // its note first among the composition's notes) and, where it lies off the record, the shared
    // model is built on the measured axis and every pixel fitted there; without it the record's axis
    // is used and `axis` says it was not measured.
    const EdxQuantifier::Results& SumResults() const;

    // The energy axis across the acquisition of a map given in stretches, with `measureEnergyAxis`:
    // the map cut into parts of consecutive stretches, of about equal counts and 2 x 10^5 counts or
    // more each (at most 8), each part's axis measured against the map's. Empty where the map holds
    // too few counts for two parts, or is given whole.
    struct DriftPart {
        std::size_t firstUnit = 0, units = 0;   // the stretches of the part
        double counts = 0;
        bool measured = false;                  // its lines measure its axis
        bool offMap = false;                    // measured off the map's axis: `axis` is its own
        // Where the part's lines lie off the map's axis (eV, at `energy`; above for a positive
        // value), its dispersion over the map's less 1, and their counting errors.
        double shift = 0, shiftError = 0, energy = 0;
        double gain = 0, gainError = 0;
        spectrum_info axis;                     // the axis the part's pixels are fitted on
    };
    struct Drift {
        std::vector<DriftPart> parts;
        // `moved`: at either end of the lines' span the parts' lines lie off their mean by more than
        // their counting errors allow, two of them a tenth of a channel apart or more. Where the axis
        // moved (or the parts' mean lies off the map's axis by three of its errors), every part is
        // fitted on its own axis (`followed`): the map's, moved by what the part's lines measure off
        // the parts' mean; `note` says how far (and is among the summed spectrum's notes, after the
        // axis's).
        bool moved = false;
        bool followed = false;
        double largest = 0;        // eV: the furthest any part's lines lie off the map's axis
        double largestError = 0;   // eV: the largest counting error of a part's shift
        std::string note;
    };
    const Drift& AxisDrift() const;

    // One pixel's values: per element its net intensity, atomic and mass fraction (0 for an
    // element the pixel's fit gives no counts), and whether the pixel was quantified on its own.
    struct Values {
        std::vector<double> intensity;
        std::vector<double> atomicFraction;
        std::vector<double> massFraction;
        bool own = false;
    };
    // Working memory of one thread.
    struct Scratch;
    struct ScratchDeleter {
        void operator()(Scratch* scratch) const;
    };
    using ScratchPtr = std::unique_ptr<Scratch, ScratchDeleter>;
    ScratchPtr MakeScratch() const;

    // Quantifies one pixel given as its channels with counts (any order) and their counts;
    // channels outside the axis are ignored. Safe from several threads, each with its scratch.
    void Quantify(const std::int32_t* channels, const double* counts, std::size_t count, Scratch& scratch, Values& out) const;
    // A pixel of stretch `unit` of a map given in stretches: on its part's axis where the axis is
    // followed (std::invalid_argument for a stretch the map does not have).
    void Quantify(std::size_t unit, const std::int32_t* channels, const double* counts, std::size_t count, Scratch& scratch,
                  Values& out) const;

    struct Impl;
    struct Model;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace Qyr::Imaging::Brix
