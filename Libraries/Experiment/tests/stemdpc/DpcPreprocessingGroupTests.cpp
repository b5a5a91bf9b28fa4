// The DPC preprocessing group: pass-through of delivered difference channels, two subtractions
// over the four segments, the refusal of an incomplete set, and that it removes what it made.
#include "TestExperiment.h"

#include "ComErrors/ComHelpers.h"
#include "Diagnostics/Exception.h"
#include "Features/DpcPreprocessingGroup.h"
#include "Operations/MathematicsOperation.h"
#include "Operations/OperationNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace DpcPreprocessingGroupTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
using Types::DpcType;

class Preprocessing : public ::testing::Test {
protected:
    Preprocessing()
    {
        for (int i = 0; i < 6; ++i)
            sources.push_back(experiment.GetOperationNetwork().CreateOperation<MathematicsOperation>(
                experiment.CreateImageSeries({}), MathematicsOperationType::Add));
    }
    // Key k takes the image of sources[k - 1], so {5, 6} gives the outputs of sources[4] and
    // sources[5]. Keys must stay within 1 to 6, as the index is not checked. Equal keys give equal
    // maps, because the values are addresses of the same outputs.
    DpcPreprocessingGroup::Outputs Inputs(std::vector<int> keys) const
    {
        DpcPreprocessingGroup::Outputs inputs;
        for (int key : keys)
            inputs[DpcType{key}] = &sources[key - 1]->GetImageOutput();
        return inputs;
    }
    // Finds the group's operations by elimination, in the order the network lists them; the checks
    // on made[0] and made[1] rely on that order.
    std::vector<MathematicsOperation*> Made()
    {
        std::vector<MathematicsOperation*> made;
        for (auto* operation : experiment.GetOperationNetwork().GetOperations())
            if (auto* maths = dynamic_cast<MathematicsOperation*>(operation);
                maths && std::find(sources.begin(), sources.end(), maths) == sources.end())
                made.push_back(maths);
        return made;
    }

    // Declared before the experiment so that COM is initialised first and released only after the
    // experiment is destroyed.
    Qyr::ComInitializer com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    std::vector<MathematicsOperation*> sources;
};

TEST_F(Preprocessing, ChoosesPassThroughOrSubtraction)
{
    struct Case {
        std::vector<int> keys;
        bool computes;
    };
    // With all six keys the delivered differences win: the segments are left out of the expected
    // outputs by neither computing nor dropping anything.
    for (const auto& row : std::vector<Case>{{{5, 6}, false}, {{1, 2, 3, 4, 5, 6}, false}, {{1, 2, 3, 4}, true}}) {
        SCOPED_TRACE(row.keys.size());
        {
            // Lives in an inner scope so that its destructor has run before the network is
            // searched again.
            DpcPreprocessingGroup group(experiment, Inputs(row.keys));
            EXPECT_EQ(group.GetInputs(), Inputs(row.keys));
            const auto made = Made();
            if (!row.computes) {
                EXPECT_EQ(group.GetOutputs(), Inputs(row.keys));
                EXPECT_TRUE(made.empty());
                continue;
            }
            // Stops the test here on a wrong count, since the lines below index both elements.
            ASSERT_EQ(made.size(), 2u);
            EXPECT_EQ(group.GetOutputs().size(), 2u);
            // A - C from segments 1 and 3 in that order, B - D from 2 and 4.
            EXPECT_EQ(group.GetOutputs().at(DpcType::AMinC), &made[0]->GetImageOutput());
            EXPECT_EQ(group.GetOutputs().at(DpcType::BMinD), &made[1]->GetImageOutput());
            EXPECT_EQ(made[0]->GetConnectedSources(),
                      (std::vector<IOutput*>{&sources[0]->GetImageOutput(), &sources[2]->GetImageOutput()}));
            EXPECT_EQ(made[1]->GetConnectedSources(),
                      (std::vector<IOutput*>{&sources[1]->GetImageOutput(), &sources[3]->GetImageOutput()}));
        }
        EXPECT_TRUE(Made().empty()) << "the group removes the operations it made";
    }
}

TEST_F(Preprocessing, RefusesAnIncompleteSetWithNothingMade)
{
    // Three of the four segments, one of the two differences, and no input at all.
    for (const auto& keys : std::vector<std::vector<int>>{{1, 2, 3}, {5}, {}}) {
        try {
            DpcPreprocessingGroup group(experiment, Inputs(keys));
            ADD_FAILURE() << "no warning";
        } catch (const Qyr::Oskel::Exception::Warning& warning) {
            EXPECT_NE(std::string(warning.what()).find("Inputs are not correct. The expected inputs are A-C and B-D "
                                                       "channels or A, B, C and D segments from a DF detectors."),
                      std::string::npos);
        }
        // A throwing constructor gets no destructor call, so an operation made before the refusal
        // would still be found here.
        EXPECT_TRUE(Made().empty());
    }
}

} // namespace DpcPreprocessingGroupTests
