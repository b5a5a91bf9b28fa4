// The EDS spectrum quantification operation: the index lifecycle of its sources, the settings
// changes that mark the experiment modified (on load and not), the background-window gate, the
// load handle of a quantify-on-load operation and the settings text the nodes receive.
#include "ExperimentLogCapture.h"
#include "TestExperiment.h"
#include "Modification/LoadHandle.h"
#include "Operations/FormatQuantificationSettings.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/Spectrum.h"
#include "Spectra/SpectrumStream.h"

#include "Strings/StringConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace SpectrumQuantificationOperationTests {

using namespace Qyr::Oskel::DataModel;

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// Records the reasons the operation marks the experiment modified with.
class RecordingOperation : public SpectrumQuantificationOperation {
public:
    using SpectrumQuantificationOperation::SpectrumQuantificationOperation;
    void SetModified(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};

struct OperationFixture : ::testing::Test {
    Mta mta;
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"QuantificationTests"};
    SpectrumQuantificationSettingsModel settings{worker};
    std::unique_ptr<RecordingOperation> operation = std::make_unique<RecordingOperation>(experiment, worker, settings);

    ~OperationFixture() override
    {
        operation.reset();
        worker.Wait();
    }
};

TEST_F(OperationFixture, IndicesLiveFromConnectOrOutputUntilTheirSourceIsDisconnected)
{
    // Output twice: one node, one output.
    IQuantifiedSpectrumOutput& three = operation->Output(3);
    EXPECT_EQ(&operation->Output(3), &three);
    EXPECT_EQ(operation->GetNodeIndexes(), std::vector<int>{3});
    EXPECT_EQ(three.GetSpectra(3).size(), 1u);
    EXPECT_THROW(operation->GetSpectra(9), std::out_of_range);

    // The same spectrum output under indices 1 and 2.
    Spectrum* spectrum = experiment.CreateSpectrum();
    EELSInputOperation source(experiment, worker, *spectrum);
    operation->Connect(source.Output(), 1);
    try {
        operation->Connect(source.Output(), 2);
        FAIL() << "connected twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not connect the same source twice");
    }
    EXPECT_EQ(operation->GetNodeIndexes(), (std::vector<int>{1, 2, 3}));

    // Streams under index 0 and 4: index 0 stays, index 4 goes and the tags change.
    SpectrumStream* stream0 = experiment.CreateSpectrumStream(nullptr);
    SpectrumStream* stream4 = experiment.CreateSpectrumStream(nullptr);
    {
        EDSInputOperation zero(experiment, worker, *stream0, Qyr::Oskel::Types::EdsSegmentType{1});
        EDSInputOperation four(experiment, worker, *stream4, Qyr::Oskel::Types::EdsSegmentType{2});
        operation->Connect(zero.Output(), 0);
        operation->Connect(four.Output(), 4);
        EXPECT_EQ(operation->GetNodeIndexes(), (std::vector<int>{0, 1, 2, 3, 4}));
        int tagsChanged = 0;
        fastsignals::scoped_connection tags = operation->ConnectSpectraTagsChanged([&] { ++tagsChanged; });
        operation->Disconnect(zero.Output());
        operation->Disconnect(four.Output());
        EXPECT_EQ(operation->GetNodeIndexes(), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(tagsChanged, 1);

        // Disconnect without arguments keeps every index.
        operation->Connect(four.Output(), 4);
        operation->Disconnect();
        EXPECT_EQ(operation->GetNodeIndexes(), (std::vector<int>{0, 1, 2, 3, 4}));
        operation->Disconnect(source.Output());   // no longer a source: nothing happens
        EXPECT_EQ(operation->GetNodeIndexes(), (std::vector<int>{0, 1, 2, 3, 4}));
    }
    experiment.RemoveSpectrumStream(stream0);
    experiment.RemoveSpectrumStream(stream4);
}

TEST_F(OperationFixture, SettingsChangesMarkTheExperimentModifiedWithTheirReason)
{
    settings.GetPeriodicTableModel().SetAutoIDEnabled(!settings.GetPeriodicTableModel().AutoIDEnabled());
    settings.GetPeriodicTableModel().SetElementSelected(26, true);
    ASSERT_GE(operation->reasons.size(), 2u);
    EXPECT_EQ(operation->reasons.front(), "SpectrumQuantificationOperation::AutoIDChanged");
    EXPECT_NE(std::find(operation->reasons.begin(), operation->reasons.end(),
                        "SpectrumQuantificationOperation::ElementSelectedChanged"),
              operation->reasons.end());
}

TEST_F(OperationFixture, TheCycleSetsIdentifiedElementsOnlyWithAutomaticIdentification)
{
    namespace Brix = Qyr::Imaging::Brix;
    auto& table = settings.GetPeriodicTableModel();
    auto& elements = settings.GetEdsElementSettingsModel();
    const std::vector<Brix::LineIdentifier> lines{Brix::LineIdentifier(26, Brix::KA1, 6404.0),
                                                  Brix::LineIdentifier(26, Brix::KB1, 7058.0)};
    table.SetAutoIDEnabled(false);
    const std::set<int> before = elements.GetIdentifiedElements();
    operation->OnSumSpectraProcessed({}, {}, {}, {}, lines, {26}, {});
    EXPECT_EQ(elements.GetIdentifiedElements(), before);

    table.SetAutoIDEnabled(true);
    operation->OnSumSpectraProcessed({}, {}, {}, {}, lines, {26}, {});
    EXPECT_EQ(elements.GetIdentifiedElements(), std::set<int>{26});
    EXPECT_EQ(elements.GetIdentifiedLines(26), (EdsElementSettingsModel::Lines{Brix::KA1, Brix::KB1}));
}

// A change of the active background windows marks the experiment only while the user's own
// windows are in use: suggested windows follow the spectrum and are no edit of the user's.
TEST_F(OperationFixture, ActiveWindowsMarkTheExperimentOnlyWhileTheUsersWindowsAreUsed)
{
    using Windows = std::vector<Qyr::Imaging::Brix::EnergyWindow>;
    auto& options = settings.GetQuantificationOptionsModel();
    options.SetBgMethodMultiPolynomial(2);   // a background method that uses windows
    const auto marked = [&] {
        const auto reasons = std::exchange(operation->reasons, {});
        return std::count(reasons.begin(), reasons.end(), "SpectrumQuantificationOperation::ActiveBackgroundWindowsChanged");
    };
    marked();
    options.SetSuggestedBackgroundWindows(Windows{{1000.0, 1200.0}});
    EXPECT_EQ(marked(), 0) << "suggested windows";
    options.UpdateUsingManualWindows(true);
    options.SetUserBackgroundWindows(Windows{{1500.0, 1700.0}});
    EXPECT_GE(marked(), 1) << "the user's windows";
}

TEST(SpectrumQuantificationOnLoad, KeepsItsLoadHandleAndIgnoresSelectionChanges)
{
    Mta mta;
    auto document = std::make_shared<LoadHandle>();   // the experiment is being loaded
    Testing::TestExperiment experiment(document);
    Qyr::Oskel::Threading::BackgroundWorker worker{"QuantificationOnLoadTests"};
    SpectrumQuantificationSettingsModel settings{worker};
    {
        RecordingOperation operation(experiment, worker, nullptr, settings);
        EXPECT_TRUE(operation.IsQuantifyingOnLoad());
        EXPECT_TRUE(operation.HasLoadHandle());
        EXPECT_TRUE(operation.GetNodeIndexes().empty());
        settings.GetPeriodicTableModel().SetElementSelected(26, true);
        for (const auto& reason : operation.reasons)
            EXPECT_NE(reason, "SpectrumQuantificationOperation::ElementSelectedChanged");
        // A change of how an element is quantified marks the experiment while loading too.
        operation.reasons.clear();
        settings.GetPeriodicTableModel().SetAutoIDEnabled(!settings.GetPeriodicTableModel().AutoIDEnabled());
        EXPECT_EQ(operation.reasons, std::vector<std::string>{"SpectrumQuantificationOperation::AutoIDChanged"});
        // A node created later that asks for requantification ends the load.
        operation.Output(5);
        (*operation.GetNode(5)->RequantificationRequested)();
        EXPECT_FALSE(operation.IsQuantifyingOnLoad());
        EXPECT_FALSE(operation.HasLoadHandle());
    }
    worker.Wait();
}

// The settings text reaches each node's quantification, which writes it to the log line by line
// at debug level; after DisableDebugLogging the nodes receive none.
TEST_F(OperationFixture, WithDebugLoggingDisabledTheNodesReceiveNoSettingsText)
{
    settings.GetPeriodicTableModel().SetElementSelected(26, true);
    operation->Output(3);
    auto* node = operation->GetNode(3);
    ASSERT_NE(node, nullptr);
    // The node's entry without counts: the engine writes the text and quantifies nothing.
    Qyr::Oskel::DataProcessing::ISumSpectraProcessing::IntegratedSpectra entry;
    entry.id = reinterpret_cast<std::uint64_t>(node);
    const auto run = [&] {
        Testing::LogCapture log;
        operation->OnSumSpectraProcessed({entry}, {}, {}, {}, {}, {}, {});
        // The engine pauses a second after each run.
        node->Wait();
        std::vector<std::string> written;
        const auto messages = log.Messages();
        const auto origins = log.Originators();
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (origins[i].ends_with(".SpectrumQuantification"))
                written.push_back(messages[i]);
        return written;
    };
    std::vector<std::string> expected;
    for (const std::wstring& line : FormatQuantificationSettings(settings))
        expected.push_back(Qyr::Oskel::Conversion::String::ToUtf8(line));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run(), expected);

    operation->DisableDebugLogging();
    EXPECT_TRUE(run().empty());
}

} // namespace SpectrumQuantificationOperationTests
