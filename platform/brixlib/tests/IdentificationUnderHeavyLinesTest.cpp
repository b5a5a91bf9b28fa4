// A light element whose K-alpha lies under a heavy element's strongest lines (sulphur under lead's
// M-alpha) and stands far beyond what the heavy lines' placement can make there is identified, not
// only named possibly present; and one that does not stand so far on the lines' true width is not
// identified on the record's width, where the heavy lines' flanks stand for it.
//
// Before, 0.5 % of sulphur in PbO at 10^6 counts, standing 25 deviations on the counts, read "O
// 0.071 Pb 0.929" with sulphur named possibly present. Identified so on the record's width, sulphur
// then took the flanks of lead's M-alpha on a detector 10 eV wider than its record, and the width
// those flanks measure was no longer taken: "Si 0.011 S 0.011 Pb 0.978" in Pb-1Si at 10^5 counts.

#include "SpectrumScenes.h"

#include <string>

namespace IdentificationUnderHeavyLinesTest {

using namespace BrixRendered;

namespace {

struct Row {
    Specimen specimen;
    double total, fwhm, recorded;
    unsigned seed;
};

Case CaseOf(const Row& r)
{
    Case c{"heavy", r.specimen, {}, r.seed};
    c.acquisition.totalCounts = r.total;
    c.acquisition.detector.fwhmAtMnKa = r.fwhm;
    c.acquisition.recordedFwhm = r.recorded;
    return c;
}

std::string Where(const Row& r)
{
    return Described(r.specimen, r.total, r.fwhm, r.seed, false) + (r.recorded > 0 ? " (recorded " + Fixed(r.recorded, 0) + " eV)" : "");
}

} // namespace

// Rendered outside the library; the composition right, sulphur in it.
TEST(IdentificationUnderHeavyLines, ALightElementFarBeyondTheHeavyLinesErrorsIsIdentified)
{
    const double t = 0.005;
    const Specimen pbo{"S 0.5 % in PbO", {{8, 0.0717 * (1 - t)}, {16, t}, {82, 0.9283 * (1 - t)}}};
    const Specimen pbs{"Pb-1S", {{16, 0.01}, {82, 0.99}}};
    const double fwhm = Acquisition{}.detector.fwhmAtMnKa;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{pbo, 1e6, fwhm, 0, 13}, Row{pbs, 1e6, 140, 130, 7100}}) {
        SCOPED_TRACE(Where(r));
        const Judged judged = Automatic(CaseOf(r), &pool);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        EXPECT_TRUE(judged.elements.count(16)) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
    }
}

// Silicon in lead on a detector 10 eV wider than its record: sulphur, absent, is not identified.
TEST(IdentificationUnderHeavyLines, TheHeavyLinesFlanksOnAWiderDetectorAreNoLightElement)
{
    const Specimen pbsi{"Pb-1Si", {{14, 0.01}, {82, 0.99}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{pbsi, 1e5, 140, 130, 7100}}) {
        SCOPED_TRACE(Where(r));
        const Judged judged = Automatic(CaseOf(r), &pool);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
    }
}

} // namespace IdentificationUnderHeavyLinesTest
