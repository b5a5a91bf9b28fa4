// The DPC image graph: construction defaults, look-ups, ordering, equality and the matching of a
// new graph against the current one that decides which operation groups a reconfiguration keeps.
#include "Features/DpcGraph.h"
#include "stemdpc/StemDpcTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace DpcGraphTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
using Types::DpcType;

using StemDpcTestSupport::Named;

// A, B, C, D, A - C, B - D and DPC, added in that order; iDPC and a second DPC on request.
struct Standard {
    // The graph is passed in rather than owned, and the members point at images inside it, so it
    // has to outlive this object. The sources must come first because AddComputedImage takes its
    // operands as images the same graph already holds.
    explicit Standard(DpcGraph& graph, bool withIdpc = false, bool twoDpc = false)
    {
        a = graph.AddSourceImage(Named("DF4-A"));
        b = graph.AddSourceImage(Named("DF4-B"));
        c = graph.AddSourceImage(Named("DF4-C"));
        d = graph.AddSourceImage(Named("DF4-D"));
        // Operand order carries meaning: A comes before C and B before D, and matching treats the
        // reverse order as a different image.
        aMinC = graph.AddComputedImage(DpcType::AMinC, MathematicsMode::Subtraction, *a, *c);
        bMinD = graph.AddComputedImage(DpcType::BMinD, MathematicsMode::Subtraction, *b, *d);
        dpc = graph.AddComputedImage(DpcType::DPC, MathematicsMode::DPC, *aMinC, *bMinD);
        // The second DPC has the same type, mode and operands as the first, so only its place in
        // the order of adding sets it apart. It goes in before iDPC.
        if (twoDpc)
            dpc2 = graph.AddComputedImage(DpcType::DPC, MathematicsMode::DPC, *aMinC, *bMinD);
        if (withIdpc)
            idpc = graph.AddComputedImage(DpcType::IDPC, MathematicsMode::IDPC, *aMinC, *bMinD);
    }
    DpcImage* a;
    DpcImage* b;
    DpcImage* c;
    DpcImage* d;
    DpcImage* aMinC;
    DpcImage* bMinD;
    DpcImage* dpc;
    // These two stay null unless requested, so a case must ask for them before dereferencing them;
    // the seven pointers above are set on every construction.
    DpcImage* dpc2 = nullptr;
    DpcImage* idpc = nullptr;
};

TEST(DpcGraph, EdgeCases)
{
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    // Each entry builds its own graphs inside its lambda, so no case depends on another or on the
    // order of the table.
    const std::vector<Case> cases{
        {"a new image has the construction defaults",
         [] {
             DpcGraph graph;
             // Both sources are added within one argument list, and C++ leaves the order of those
             // two calls open. That is harmless here because nothing below looks at the order of
             // the nodes.
             auto* image = graph.AddComputedImage(DpcType::DPC, MathematicsMode::DPC, *graph.AddSourceImage(Named("DF4-A")),
                                                  *graph.AddSourceImage(Named("DF4-C")));
             EXPECT_TRUE(image->GetShowDisplay());
             EXPECT_FALSE(image->GetEnableFiltering());
             EXPECT_EQ(image->GetGaussianHighPassSigma(), 0.0);
             EXPECT_FALSE(image->GetIsComposite());
             EXPECT_EQ(image->GetCompositeIndex(), Types::DpcCompositeIndex{0});
             EXPECT_EQ(image->GetMathMode(), MathematicsMode::DPC);
         }},
        {"segment and combined images take the registry's DPC role",
         [] {
             DpcGraph graph;
             auto* haadf = graph.AddSourceImage(Named("HAADF"));
             auto* combined = graph.AddSourceImage(Named("A - C"));
             // A detector without a part in DPC is still accepted as a source. It has type None
             // and is found by its detector, as the look-up below shows.
             EXPECT_EQ(haadf->GetDpcType(), DpcType::None);
             EXPECT_EQ(combined->GetDpcType(), DpcType::AMinC);
             // The look-up by type does not care how an image came about: here A - C is a source,
             // while in Standard the same type is a computed subtraction.
             EXPECT_EQ(graph.GetImage(DpcType::AMinC), combined);
             EXPECT_EQ(graph.GetSourceImage(Named("HAADF")), haadf);
             EXPECT_EQ(graph.GetSourceImage(Named("DF4-B")), nullptr);
         }},
        {"computed images compare by mode, never equal to a segment image",
         [] {
             const DpcComputedImage idpc(DpcType::IDPC, MathematicsMode::IDPC);
             // The types differ (IDPC and DDPC) while the mode is the same, so equality here can
             // only come from the mode.
             const DpcComputedImage sameMode(DpcType::DDPC, MathematicsMode::IDPC);
             const DpcSegmentImage segment(Named("DF4-A"));
             // Going through the base type compares the images as the graph hands them out, as
             // DpcImage. The casts below do the same, once from each side, since the left
             // operand's class differs.
             const DpcImage& asBase = sameMode;
             EXPECT_TRUE(idpc == asBase);
             EXPECT_TRUE(idpc != static_cast<const DpcImage&>(segment));
             EXPECT_TRUE(segment != static_cast<const DpcImage&>(idpc));
         }},
        {"an operand of another graph adds nothing",
         [] {
             DpcGraph graph;
             DpcGraph foreign;
             auto* own = graph.AddSourceImage(Named("DF4-A"));
             auto* other = foreign.AddSourceImage(Named("DF4-C"));
             // A try block instead of EXPECT_THROW, because the message is checked as well as the
             // type.
             try {
                 graph.AddComputedImage(DpcType::AMinC, MathematicsMode::Subtraction, *own, *other);
                 ADD_FAILURE() << "no error";
             } catch (const std::runtime_error& error) {
                 EXPECT_STREQ(error.what(), "Node does not exist in graph.");
             }
             // Only the graph's own source remains: the refused call must not leave a computed
             // node behind with one operand missing.
             EXPECT_EQ(graph.TopologicalSort().size(), 1u);
             EXPECT_THROW(graph.GetChildren(*other), std::runtime_error);
         }},
        {"(X, X) gives X twice as children",
         [] {
             DpcGraph graph;
             auto* x = graph.AddSourceImage(Named("DF4-A"));
             auto* image = graph.AddComputedImage(DpcType::AMinC, MathematicsMode::Subtraction, *x, *x);
             // Children are listed per operand and in operand order, so a repeated operand is not
             // merged into one entry.
             EXPECT_EQ(graph.GetChildren(*image), (std::vector<const DpcImage*>{x, x}));
             EXPECT_TRUE(graph.GetChildren(*x).empty());
         }},
        {"GetImage returns the first of a type, null for none",
         [] {
             DpcGraph graph;
             // The flags ask for a second DPC and no iDPC, which gives one type with two
             // candidates and one type with none.
             Standard s(graph, false, true);
             EXPECT_EQ(graph.GetImage(DpcType::DPC), s.dpc);
             EXPECT_EQ(graph.GetImage(DpcType::IDPC), nullptr);
         }},
        {"topological order is the order of adding; empty graphs are equal",
         [] {
             DpcGraph empty;
             DpcGraph otherEmpty;
             EXPECT_TRUE(empty.TopologicalSort().empty());
             EXPECT_TRUE(empty == otherEmpty);
             DpcGraph graph;
             Standard s(graph, true);
             // Eight nodes, operands ahead of the images computed from them. The comparison is by
             // pointer, so the sort must return the graph's own nodes.
             EXPECT_EQ(graph.TopologicalSort(),
                       (std::vector<DpcImage*>{s.a, s.b, s.c, s.d, s.aMinC, s.bMinD, s.dpc, s.idpc}));
         }},
        {"graphs are equal whatever their settings, not when sizes differ",
         [] {
             DpcGraph first;
             DpcGraph second;
             DpcGraph larger;
             Standard built(first);
             Standard s(second);
             Standard bigger(larger, true);
             // Only the second graph's DPC is changed, so the two graphs now differ in filtering
             // and display but not in structure.
             s.dpc->SetEnableFiltering(true);
             s.dpc->SetShowDisplay(false);
             EXPECT_TRUE(first == second);
             // Seven nodes against eight: the extra iDPC alone makes the graphs unequal.
             EXPECT_FALSE(first == larger);
         }},
        {"swapped operands do not match and leave the map unchanged",
         [] {
             DpcGraph graph;
             DpcGraph other;
             auto* a = graph.AddSourceImage(Named("DF4-A"));
             auto* c = graph.AddSourceImage(Named("DF4-C"));
             auto* ac = graph.AddComputedImage(DpcType::AMinC, MathematicsMode::Subtraction, *a, *c);
             auto* oa = other.AddSourceImage(Named("DF4-A"));
             auto* oc = other.AddSourceImage(Named("DF4-C"));
             auto* ca = other.AddComputedImage(DpcType::AMinC, MathematicsMode::Subtraction, *oc, *oa);
             // The map starts with one valid pair so that a failed match can be seen to neither
             // add to it nor clear it. Type and mode of the two differences agree; only the
             // operands, (A, C) against (C, A), tell them apart.
             std::map<const DpcImage*, const DpcImage*> matches{{a, oa}};
             EXPECT_FALSE(graph.MatchNodes(ac, ca, other, matches));
             EXPECT_EQ(matches, (std::map<const DpcImage*, const DpcImage*>{{a, oa}}));
         }},
        {"two empty graphs compare to nothing",
         [] {
             DpcGraph graph;
             DpcGraph other;
             const auto diff = graph.Compare(other);
             EXPECT_TRUE(diff.addedNodes.empty());
             EXPECT_TRUE(diff.removedNodes.empty());
             EXPECT_TRUE(diff.matchedNodes.empty());
         }},
        {"two DPC images over the same differences both match the newer one",
         [] {
             DpcGraph graph;
             DpcGraph other;
             Standard mine(graph, false, true);
             Standard theirs(other, false, true);
             const auto diff = graph.Compare(other);
             // Matching is not one to one. Both of this graph's DPC images map to the same node,
             // so the other graph's first DPC is matched by nobody and counts as removed, although
             // both graphs hold eight nodes.
             EXPECT_EQ(diff.matchedNodes.at(mine.dpc), theirs.dpc2);
             EXPECT_EQ(diff.matchedNodes.at(mine.dpc2), theirs.dpc2);
             EXPECT_TRUE(diff.addedNodes.empty());
             EXPECT_EQ(diff.removedNodes, (std::list<const DpcImage*>{theirs.dpc}));
         }},
        {"an unused source image matches only an equal detector",
         [] {
             DpcGraph graph;
             DpcGraph other;
             auto* haadf = graph.AddSourceImage(Named("HAADF"));
             auto* bf = other.AddSourceImage(Named("BF"));
             const auto diff = graph.Compare(other);
             // Added nodes belong to the graph Compare is called on, removed nodes to its
             // argument. With no operands or dependents involved, the detector alone decides.
             EXPECT_EQ(diff.addedNodes, (std::list<const DpcImage*>{haadf}));
             EXPECT_EQ(diff.removedNodes, (std::list<const DpcImage*>{bf}));
             EXPECT_TRUE(diff.matchedNodes.empty());
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        entry.check();
    }
}

// The current graph holds the four segments, both differences and DPC; the new one adds iDPC.
TEST(DpcGraph, CompareFindsOnlyTheAddedReconstruction)
{
    DpcGraph current;
    DpcGraph next;
    Standard old(current);
    Standard fresh(next, true);
    // A changed setting on the new DPC must not stop it from matching the old one, otherwise it
    // would turn up among the added nodes below.
    fresh.dpc->SetEnableFiltering(true);

    // The direction matters: called on the new graph with the current one as argument, so added
    // means present only in the new graph.
    const auto diff = next.Compare(current);

    EXPECT_EQ(diff.addedNodes, (std::list<const DpcImage*>{fresh.idpc}));
    EXPECT_TRUE(diff.removedNodes.empty());
    // Keys are nodes of the new graph and values their counterparts in the current one. All seven
    // shared images are expected, leaving iDPC as the only node without a partner.
    const std::map<const DpcImage*, const DpcImage*> expected{
        {fresh.a, old.a},         {fresh.b, old.b},         {fresh.c, old.c},    {fresh.d, old.d},
        {fresh.aMinC, old.aMinC}, {fresh.bMinD, old.bMinD}, {fresh.dpc, old.dpc}};
    EXPECT_EQ(diff.matchedNodes, expected);

    // Dropping DPC the other way round: it is the one removed node.
    const auto back = current.Compare(next);
    EXPECT_TRUE(back.addedNodes.empty());
    // With the roles reversed, iDPC exists only in the argument, so the removed list holds a
    // pointer into next rather than into current.
    EXPECT_EQ(back.removedNodes, (std::list<const DpcImage*>{fresh.idpc}));
}

} // namespace DpcGraphTests
