#pragma once
// The two engines of the profile quantification: ProfileQuantifier runs the spectral library's
// EDS quantifier on every point of a spectrum profile and stores, per element, the net intensity,
// the atomic fraction or the mass fraction; ProfileWindowIntegrator (also known as
// FastMappingProfileQuantifier) sums, per element, the counts inside windows of plus and minus
// five line sigmas around the element's lines. Both write one value per point into a result table
// keyed by atomic number that the caller owns.

#include "ExperimentExport.h"

#include "BrixLib/Quantifier.h"
#include "EdsImageQuantificationSettings.h"
#include "Fit.h"
#include "ImagingTypes/ImagingTypes.h"
#include "spectrum/SpectrumRef.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataModel {

using ProfileResults = std::map<int, std::vector<double>>;

class EXPERIMENT_EXPORT ProfileQuantifier
{
public:
    ProfileQuantifier(const Imaging::Brix::EdxQuantifier::Settings& settings, const Imaging::Spectrum::spectrum_info& info,
                      const Imaging::Fit& fit, DataProcessing::EdxQuantUnits unit, const std::set<int>& elements, int binCount,
                      ProfileResults& results, int pointCount);

    void SetCheckToContinue(std::function<bool()> check);
    // True when no function is held.
    bool CheckToContinue() const;
    // Points [first, last] of the profile, both included (nothing when first > last). The check is
    // asked before every point; the points done stay stored when it answers false. A point
    // outside the profile, or a profile whose bin count is not the quantifier's, is refused with
    // std::out_of_range before anything is stored.
    void Quantify(const Imaging::Spectrum::spectrum_profile_ref& profile, Imaging::range<int> points);

private:
    void Allocate(const std::set<int>& elements, int pointCount);
    // Elements without a row in the table are skipped: their values have nowhere to go.
    void StoreQuantificationResults(int point, const Imaging::Brix::EdxQuantifier::Results& results);

    ProfileResults& m_results;
    std::function<bool()> m_checkToContinue;
    int m_binCount;
    const Imaging::Spectrum::spectrum_info& m_info;
    Imaging::Brix::EdxQuantifier::Settings m_settings;
    Imaging::Fit m_fit;
    DataProcessing::EdxQuantUnits m_unit;
};

// One line of an element: its atomic number and its energy (eV).
struct ProfileLine {
    int atomicNumber = 0;
    double energy = 0.0;
};

class EXPERIMENT_EXPORT ProfileWindowIntegrator
{
public:
    using Windows = std::map<int, std::vector<std::pair<std::size_t, std::size_t>>>;

    ProfileWindowIntegrator(const std::vector<ProfileLine>& lines, const Imaging::Spectrum::spectrum_info& info,
                            const Imaging::Fit& fit, const std::set<int>& elements, ProfileResults& results, int pointCount,
                            double widthFactor, double beginEnergy);

    // Points [first, last] of the profile, both included. std::out_of_range for a point outside
    // the profile or the table.
    void Integrate(const Imaging::Spectrum::spectrum_profile_ref& profile, Imaging::range<int> points);
    const Windows& GetWindows() const { return m_windows; }

    // One window per line (channel start included, end excluded), not merged; none for a line
    // whose window reaches down to the begin energy, and none at all for a dispersion of 0.
    static Windows CalculateIntegrationWindows(const std::vector<ProfileLine>& lines,
                                               const Imaging::Spectrum::spectrum_info& info, const Imaging::Fit& fit,
                                               double widthFactor, double beginEnergy);

private:
    ProfileResults& m_results;
    Windows m_windows;
    std::set<int> m_elements;
    int m_pointCount;
};

using FastMappingProfileQuantifier = ProfileWindowIntegrator;

} // namespace Qyr::Oskel::DataModel
