#pragma once
// The full quantification of a spectrum image's pixels over one model that the whole map shares:
// the continuum's shape and the lines' shapes are decided once, from the summed spectrum of the
// map's pixels, and each pixel is fitted linearly over them (the lines and the continuum's scale,
// by the Poisson likelihood of its counts). A pixel whose continuum the shared shape cannot give
// is quantified on its own, by the point quantifier.

#include "BrixLib/Quantifier.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qyr::Imaging::Brix {

class EdxMapQuantifier {
public:
    // `sum` holds the summed counts of the map's `pixels` pixels, one value per channel of the
    // spectrum settings. Raises what EdxQuantifier raises for the settings.
    EdxMapQuantifier(const EdxQuantifier::Settings& settings, const EdxQuantifier::SpectrumSettings& spectrum,
                     const std::vector<double>& sum, std::size_t pixels);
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

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace Qyr::Imaging::Brix
