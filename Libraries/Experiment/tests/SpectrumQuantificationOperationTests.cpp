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
#include "Spectra/QuantifiedSpectrum.h"
#include "Spectra/Spectrum.h"
#include "Spectra/SpectrumStream.h"

#include "Strings/StringConversion.h"

#include <gtest/gtest.h>

#include "Diagnostics/Exception.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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
// The results of one quantification reach the operation as two calls, the lines and the
// composition, in either order. An export between them writes no composition without its lines
// (the warning names the spectrum); lines alone are written; once both have arrived, both are.
TEST_F(OperationFixture, AnExportBetweenTheLinesAndTheCompositionWritesBothOrSaysWhatIsMissing)
{
    char pattern[] = "/tmp/qopexportXXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    auto files = [&](const std::string& baseName) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind(baseName + "-", 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto request = [&](const std::wstring& baseName) {
        Qyr::Oskel::Types::ExportQuantificationSettings settings;
        settings.folder = folder.wstring();
        settings.baseName = baseName;
        settings.mode = 0;
        return settings;
    };
    Qyr::Imaging::Brix::Composition composition;
    composition.elements.resize(1);
    composition.elements[0].atomicNumber = 29;
    composition.elements[0].massFraction = composition.elements[0].atomicFraction = 1.0;
    const std::vector<Qyr::Imaging::Brix::LineIdentifier> lines{{29, Qyr::Imaging::Brix::KA1, 8047.8, 100.0}};
    Qyr::Imaging::Spectrum::spectrum_info info;
    info.dispersion = 10.0;

    for (const int index : {1, 2}) {
        SCOPED_TRACE(index == 1 ? "composition first" : "lines first");
        operation->Output(index);
        operation->GetSpectra(index).front()->SetSeriesLabel(index == 1 ? L"Area #1" : L"Area #2");
        const std::wstring label = operation->GetSpectra(index).front()->GetSeriesLabel();
        const std::wstring base = index == 1 ? L"one" : L"two";
        const std::string name = Qyr::Oskel::Conversion::String::ToUtf8(base);
        if (index == 1) {
            operation->HandleQuantifyDone(index, composition);
            try {
                operation->ExportSpectraCompositionAndLines(request(base));
                ADD_FAILURE() << "exported without the lines and said nothing";
            } catch (const Qyr::Oskel::Exception::Warning& warning) {
                EXPECT_NE(std::string(warning.what()).find(Qyr::Oskel::Conversion::String::ToUtf8(label)), std::string::npos)
                    << warning.what();
                EXPECT_NE(std::string(warning.what()).find("lines"), std::string::npos) << warning.what();
            }
            EXPECT_TRUE(files(name).empty());
            operation->HandleLinesIdentifyDone(index, info, lines);
        } else {
            operation->HandleLinesIdentifyDone(index, info, lines);
            // The composition of index 1 and its lines, and the lines of index 2.
            operation->ExportSpectraCompositionAndLines(request(L"early"));
            EXPECT_EQ(files("early").size(), 3u);
            operation->HandleQuantifyDone(index, composition);
        }
        operation->ExportSpectraCompositionAndLines(request(base));
        const auto written = files(name);
        const auto count = [&](const std::string& suffix) {
            return std::count_if(written.begin(), written.end(), [&](const std::string& f) {
                return f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0;
            });
        };
        EXPECT_EQ(count("-Composition.csv"), index);
        EXPECT_EQ(count("-Lines.csv"), index);
    }
    std::filesystem::remove_all(folder);
}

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
