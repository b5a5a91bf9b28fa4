#pragma once
// The rows the identification tables share: a spectrum of a known composition on a detector (its
// counts, its width against its record, its energy axis off the record, its artefacts), rendered by
// this folder's renderer or the library's simulator, identified automatically or with its elements
// chosen by hand, and judged against that composition (IdentificationOutcome.h); and the checks
// those tables make of a judged row.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace BrixRendered {

// What a judged row reads, for a failing row's message: its composition, its faults and its notes.
inline std::string Said(const Judged& judged)
{
    return judged.composition + " " + judged.faults + NotesOf(judged);
}

// Whether the identification names element z possibly present.
inline bool NamedPossiblyPresent(const PeakIdFindings& findings, int z)
{
    return std::any_of(findings.undecided.begin(), findings.undecided.end(),
                       [&](const PeakIdFindings::Undecided& u) { return u.atomicNumber == z; });
}

// No element beyond the specimen's in the composition, at any fraction.
inline void ExpectNoneInvented(const Judged& judged, const Specimen& specimen)
{
    for (const int z : judged.elements)
        EXPECT_TRUE(specimen.truth.count(z)) << Symbol(z) << " in " << judged.composition << NotesOf(judged);
}

// Element z in the composition or named possibly present.
inline void ExpectFoundOrNamed(const Judged& judged, const PeakIdFindings& findings, int z)
{
    EXPECT_TRUE(judged.elements.count(z) || NamedPossiblyPresent(findings, z)) << Symbol(z) << ": " << judged.composition << NotesOf(judged);
}

// Element z neither in the composition nor named possibly present.
inline void ExpectNeitherFoundNorNamed(const Judged& judged, const PeakIdFindings& findings, int z)
{
    EXPECT_FALSE(judged.elements.count(z) || NamedPossiblyPresent(findings, z)) << Symbol(z) << ": " << judged.composition << NotesOf(judged);
}

// No element named possibly present.
inline void ExpectNoneNamed(const Judged& judged, const PeakIdFindings& findings)
{
    for (const auto& u : findings.undecided)
        ADD_FAILURE() << Symbol(u.atomicNumber) << " named possibly present" << NotesOf(judged);
}

// A point spectrum on a detector `fwhm` eV wide at Mn K-alpha whose record says 130 eV, on the
// record's energy axis.
struct DetectorRow {
    Specimen specimen;
    double total, fwhm;
    unsigned seed;
    bool simulated;
    int minor;   // the element the row looks for, or the neighbour it must not name (0: none)
};

inline Case OnDetector(const std::string& kind, const Specimen& specimen, double total, double fwhm, unsigned seed, bool simulated)
{
    Case c{kind, specimen, {}, seed};
    c.acquisition.totalCounts = total;
    c.acquisition.detector.fwhmAtMnKa = fwhm;
    c.acquisition.recordedFwhm = 130;
    c.simulated = simulated;
    return c;
}

inline Case OnDetector(const std::string& kind, const DetectorRow& r)
{
    return OnDetector(kind, r.specimen, r.total, r.fwhm, r.seed, r.simulated);
}

inline std::string Described(const Specimen& specimen, double total, double fwhm, unsigned seed, bool simulated)
{
    return specimen.name + " at " + Fixed(total, 0) + " counts, " + Fixed(fwhm, 0) + " eV, seed " + std::to_string(seed) +
           (simulated ? ", simulated" : ", rendered");
}

inline std::string Described(const DetectorRow& r)
{
    return Described(r.specimen, r.total, r.fwhm, r.seed, r.simulated);
}

// A spectrum with the detector's escape peaks and pile-up (shares of the events), judged strictly:
// no element beyond the truth at any fraction, every fraction within 0.02 or three errors.
struct ArtefactRow {
    Specimen specimen;
    double total, escape, pileUp;
    unsigned seed;
    bool simulated = false;
};

inline Case Strictly(const std::string& kind, const ArtefactRow& r)
{
    Case c{kind, r.specimen, {}, r.seed};
    c.acquisition.totalCounts = r.total;
    c.acquisition.artefacts.escape = r.escape;
    c.acquisition.artefacts.pileUp = r.pileUp;
    c.simulated = r.simulated;
    c.strict = true;
    return c;
}

inline std::string Described(const ArtefactRow& r)
{
    return r.specimen.name + ", " + Fixed(r.total, 0) + " counts, escape " + Fixed(100 * r.escape, 1) + " %, pile-up " +
           Fixed(100 * r.pileUp, 1) + " %, seed " + std::to_string(r.seed) + (r.simulated ? ", simulated" : ", rendered");
}

// Each row right, identified automatically and with its elements chosen by hand.
inline void ExpectRightBothWays(const std::string& kind, const std::vector<ArtefactRow>& rows)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const ArtefactRow& r : rows) {
        const Case c = Strictly(kind, r);
        SCOPED_TRACE(Described(r));
        const Judged a = Automatic(c, &pool);
        const Judged h = ByHand(c);
        EXPECT_EQ(a.outcome, Outcome::Right) << "automatic: " << a.composition << " " << a.faults << NotesOf(a);
        EXPECT_EQ(h.outcome, Outcome::Right) << "by hand: " << h.composition << " " << h.faults;
    }
}

// A spectrum whose record's energy axis lies off the true one: a line of energy E is recorded at
// E (1 + gain) + shift.
struct AxisRow {
    const Specimen* specimen;
    double shift, gain;   // eV, relative
    bool simulated;
    double total;
    bool decided;         // right (the axis lies within a detector's reach), else refused
    double fwhm = 0;      // eV at Mn K-alpha, the detector's (0: the record's)
    unsigned seed = 7;
};

inline Case OffAxis(const AxisRow& r)
{
    Case c{"axis", *r.specimen, {}, r.seed};
    if (r.fwhm > 0)
        c.acquisition.detector.fwhmAtMnKa = r.fwhm;
    c.acquisition.totalCounts = r.total;
    c.acquisition.shift = r.shift;
    c.acquisition.gain = r.gain;
    c.simulated = r.simulated;
    return c;
}

inline std::string Described(const AxisRow& r)
{
    return (testing::Message() << r.specimen->name << " " << r.shift << " eV, dispersion " << 100 * r.gain << " % off"
                               << (r.simulated ? ", simulated" : ", rendered") << ", " << r.total << " counts")
        .GetString();
}

// Refused as lying beyond what a detector moves, the identification's first note saying so (it
// holds `reason`) and asking for the axis to be calibrated.
inline void ExpectRefusedBeyondReach(const Judged& judged, const PeakIdFindings& findings, const std::string& reason)
{
    EXPECT_EQ(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << Said(judged);
    ASSERT_FALSE(findings.notes.empty());
    EXPECT_NE(findings.notes.front().find(reason), std::string::npos) << findings.notes.front();
    EXPECT_NE(findings.notes.front().find("calibrate"), std::string::npos) << findings.notes.front();
}

} // namespace BrixRendered
