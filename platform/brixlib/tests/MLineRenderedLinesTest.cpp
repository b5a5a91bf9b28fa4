// The M lines the test renderer types for gold and lead against transitions made outside it: each
// line a dipole transition (l changes by one, j by at most one) from an M subshell to an N or O
// subshell, its energy the difference of the two published binding energies (eV). A line the
// renderer places far from every such transition is light no atom emits there: a misplaced line
// beside a light element's K line stands for that element or hides it.

#include "RenderedSpectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace MLineRenderedLinesTest {

using namespace BrixRendered;

namespace {

struct Subshell {
    const char* name;
    int l;
    int twiceJ;
};

const std::vector<Subshell>& Subshells()
{
    static const std::vector<Subshell> shells = {
        {"M1", 0, 1}, {"M2", 1, 1}, {"M3", 1, 3}, {"M4", 2, 3}, {"M5", 2, 5}, {"N1", 0, 1}, {"N2", 1, 1}, {"N3", 1, 3},
        {"N4", 2, 3}, {"N5", 2, 5}, {"N6", 3, 5}, {"N7", 3, 7}, {"O1", 0, 1}, {"O2", 1, 1}, {"O3", 1, 3},
    };
    return shells;
}

// Published electron binding energies (eV) of the subshells, in the order of Subshells().
const std::map<int, std::vector<double>>& BindingEnergies()
{
    static const std::map<int, std::vector<double>> binding = {
        {79, {3425, 3148, 2743, 2291, 2206, 762.1, 642.7, 546.3, 353.2, 335.1, 87.6, 83.9, 107.2, 74.2, 57.2}},
        {82, {3851, 3554, 3066, 2586, 2484, 891.8, 761.9, 643.5, 434.3, 412.2, 141.7, 136.9, 147, 106.4, 83.3}},
    };
    return binding;
}

struct Transition {
    std::string name;
    double energy;
};

std::vector<Transition> DipoleTransitions(int z)
{
    const std::vector<double>& b = BindingEnergies().at(z);
    std::vector<Transition> out;
    for (std::size_t i = 0; i < Subshells().size(); ++i) {
        const Subshell& upper = Subshells()[i];
        if (upper.name[0] != 'M')
            continue;
        for (std::size_t k = 0; k < Subshells().size(); ++k) {
            const Subshell& lower = Subshells()[k];
            if (lower.name[0] == 'M' || std::abs(upper.l - lower.l) != 1 || std::abs(upper.twiceJ - lower.twiceJ) > 2)
                continue;
            out.push_back({std::string(upper.name) + "-" + lower.name, b[i] - b[k]});
        }
    }
    return out;
}

const TypedFamily& MFamily(int z)
{
    for (const TypedFamily& family : LinesOf(z))
        if (family.family == M)
            return family;
    throw std::invalid_argument("no M family");
}

// The transition nearest to a line.
const Transition& Nearest(const std::vector<Transition>& transitions, double energy)
{
    const Transition* best = &transitions.front();
    for (const Transition& t : transitions)
        if (std::abs(t.energy - energy) < std::abs(best->energy - energy))
            best = &t;
    return *best;
}

} // namespace

// Measured lines lie within a few eV of their binding energies' difference (the states of an atom
// with a vacancy are not those of the neutral one): 4 eV holds every line of both elements, 18 eV
// and 8 eV were the distances of two misplaced lead lines.
TEST(MLineRenderedLines, EachLineIsADipoleTransitionAtItsBindingEnergiesDifference)
{
    for (const int z : {79, 82}) {
        const std::vector<Transition> transitions = DipoleTransitions(z);
        for (const TypedLine& line : MFamily(z).lines) {
            const Transition& t = Nearest(transitions, line.energy);
            SCOPED_TRACE("Z=" + std::to_string(z) + " line at " + std::to_string(line.energy) + " eV, nearest " + t.name);
            EXPECT_LE(std::abs(line.energy - t.energy), 4.0) << t.energy;
        }
    }
}

// Lead's M family follows gold's shares: each of its lines is a transition gold types, at gold's
// share of the family's first line (gold types a few more lines of under 1 %).
TEST(MLineRenderedLines, LeadTypesGoldsTransitionsAtGoldsShares)
{
    std::map<std::string, double> gold;
    const std::vector<Transition> goldTransitions = DipoleTransitions(79);
    for (const TypedLine& line : MFamily(79).lines)
        gold[Nearest(goldTransitions, line.energy).name] = line.relative;
    const std::vector<Transition> leadTransitions = DipoleTransitions(82);
    for (const TypedLine& line : MFamily(82).lines) {
        const std::string name = Nearest(leadTransitions, line.energy).name;
        SCOPED_TRACE("line at " + std::to_string(line.energy) + " eV, nearest " + name);
        ASSERT_TRUE(gold.count(name)) << "gold types no " << name;
        EXPECT_NEAR(line.relative, gold.at(name), 0.002);
    }
}

} // namespace MLineRenderedLinesTest
