// The standard operation factories: the image-quantification operations they make live in the
// experiment's network, in call order, and outlive the factory that made them.
#include "TestExperiment.h"

#include "Image/Image.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/OperationFactories.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Threading/BackgroundWorker.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace OperationFactoriesTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// Ties COM initialisation to object lifetime, so the thread that constructs it must also destroy
// it: CoUninitialize acts on the calling thread.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

class OperationFactoriesTest : public ::testing::Test
{
protected:
    // Declared first, so COM is initialised before the members below are built and uninitialised
    // only after they are destroyed.
    ComApartment com;
    Threading::BackgroundWorker worker{"OperationFactoriesTests"};
    ImageQuantificationSettingsModel settings{worker, Types::QuantificationSettingsType::SpectrumImage};
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();

    ~OperationFactoriesTest() override
    {
        // The wait comes while the experiment still exists. The experiment then goes explicitly,
        // ahead of the settings, the worker and COM, which are destroyed after this body.
        worker.Wait();
        experiment.reset();
    }
};

TEST_F(OperationFactoriesTest, OperationsOfTwoFactoriesJoinTheNetworkInCallOrderAndOutliveTheirFactory)
{
    auto& network = experiment->GetOperationNetwork();
    // Positions are checked relative to this count, so the test doesn't depend on the network
    // starting empty.
    const auto before = network.GetOperations().size();

    auto first = experiment->GetOperationsFactory().CreateImageQuantificationOperationFactory();
    ASSERT_NE(first, nullptr);
    experiment->ResetModified();
    ImageQuantificationOperation* a = first->CreateImageQuantificationOperation(settings);
    EXPECT_TRUE(experiment->IsModified()) << "each creation marks the network modified";
    first.reset();

    auto second = experiment->GetOperationsFactory().CreateImageQuantificationOperationFactory();
    // The first creation left the flag set; without this reset the next check would pass whatever
    // the second creation did.
    experiment->ResetModified();
    Image* noMap = nullptr;
    // Exercises the overload taking maps with a key present but a null image behind it.
    std::map<int, Image*> maps{{26, noMap}};
    ImageQuantificationOperation* b = second->CreateImageQuantificationOperation(settings, maps);
    EXPECT_TRUE(experiment->IsModified());
    second.reset();

    const auto operations = network.GetOperations();
    // Must be fatal, since the indexing below relies on it: with 3 operations before, the size is
    // 5, a sits at 3 and b at 4.
    ASSERT_EQ(operations.size(), before + 2);
    EXPECT_EQ(operations[before], a);
    EXPECT_EQ(operations[before + 1], b);
    EXPECT_NE(a, b);
}

TEST(OperationFactories, WithoutANetworkNoFactoryIsMade)
{
    OperationFactories factories;
    EXPECT_THROW(factories.CreateImageQuantificationOperationFactory(), std::logic_error);

    // Copies share the network they were given.
    Testing::TestExperiment experiment;
    factories.SetOperationNetwork(experiment.GetOperationNetwork());
    // Copied after the network is set; the call that threw above now succeeds on the copy.
    OperationFactories copy = factories;
    EXPECT_NE(copy.CreateImageQuantificationOperationFactory(), nullptr);
}

} // namespace OperationFactoriesTests
