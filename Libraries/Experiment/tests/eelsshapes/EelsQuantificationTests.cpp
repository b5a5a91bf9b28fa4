/*
 * Checks the EELS quantification of single spectra and of spectrum images against synthetic data
 * with known carbon and oxygen edges. Each fixture builds settings and a source owner first, then
 * a test wraps its data in an output, constructs the operation from the settings and connects the
 * output. A spectrum is quantified inside Connect itself, while later data or settings changes and
 * image runs go to a worker, so tests call Wait before they read those results. Image maps leave
 * the operation through pipeline outputs, which need their readers attached before Connect so that
 * no pushed frame is missed.
 */
#include "ExperimentLogCapture.h"
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Image/Image.h"
#include "Operations/EELSSpectrumQuantificationOperation.h"
#include "Operations/EelsImageQuantificationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "Spectra/Spectrum.h"
#include "Threading/BackgroundWorker.h"

#include "BrixLib/Eels.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace EelsQuantificationTests {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::size_2d;
using Qyr::MetadataLib::Metadata;
namespace Brix = Qyr::Imaging::Brix;
namespace Pipeline = Qyr::Oskel::Pipeline;
namespace Types = Qyr::Oskel::Types;
using Testing::TestExperiment;

// COM must be initialised on the test thread before objects that rely on it are built. The
// fixtures therefore declare this member first: members are constructed in declaration order, so
// the call runs ahead of the experiment and the worker.
struct Apartment {
    Apartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
};

// The operation that owns the test's source outputs.
class SourceOperation : public InputOperation
{
public:
    explicit SourceOperation(Experiment& experiment) : InputOperation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

// A pipeline source of a type other than SignalSlotSource, there to make Connect refuse it.
class OtherSource : public Pipeline::ISource
{
};

// Takes the first entry of the element's major edge list. The list must not be empty, since
// front() on an empty container is undefined; the tests ask for carbon (6) and oxygen (8).
double EdgeEnergy(int z)
{
    return Brix::Atom(z).MajorAtomicIonizationEdges().front().Energy;
}

// A power-law background with step edges of carbon and oxygen (weights per edge).
std::vector<float> EelsCounts(int channels, double offset, double dispersion, double carbon, double oxygen)
{
    // Both edge energies come from the same library tables the operation works with, so the steps
    // sit where the quantification looks for them.
    std::vector<float> counts(static_cast<std::size_t>(channels));
    const double ec = EdgeEnergy(6), eo = EdgeEnergy(8);
    for (int i = 0; i < channels; ++i) {
        // Energies are taken at the channel centre: with offset 150 and dispersion 1, channel 0
        // stands for 150.5 eV. They must stay above 0, because a negative base with the exponent
        // -2.5 gives NaN and 0 gives infinity.
        const double e = offset + (i + 0.5) * dispersion;
        double value = 1e9 * std::pow(e, -2.5);
        // Dividing by the edge energy makes the weight the step height at the onset: just above
        // the edge the ratio is about 1, so a weight of 4000 adds about 4000 counts, which then
        // decay with the same power as the background.
        if (e > ec)
            value += carbon * std::pow(e / ec, -2.5);
        if (e > eo)
            value += oxygen * std::pow(e / eo, -2.5);
        counts[static_cast<std::size_t>(i)] = static_cast<float>(value);
    }
    return counts;
}

// Acquisition metadata as a pipeline source would send it. Without `withVoltage` the acceleration
// voltage is left unset rather than set to 0, which is the state that the quantification reports
// as an error.
Metadata PipelineRecord(bool withVoltage)
{
    Metadata record;
    if (withVoltage)
        record.Optics.AccelerationVoltage = 200000.0;
    record.Optics.BeamCurrent = 1e-9;
    record.Optics.BeamConvergence = 0.01;
    record.Stage.TiltAlpha = 0.0;
    record.Stage.TiltBeta = 0.0;
    return record;
}

// Members are destroyed in reverse order, so the source owner and the settings go before the
// worker and the experiment they were built with. Outputs and operations are locals of the tests
// and are gone before any of these.
struct SpectrumFixture : ::testing::Test {
    Apartment apartment;
    TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"EelsSpectrumTests"};
    std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
    std::unique_ptr<SourceOperation> owner;

    // Carbon is the default selection; a test that needs another one calls Select again before it
    // builds outputs or an operation.
    void SetUp() override { Select({6}); }
    // Runs after the test's locals are destroyed and before the fixture's members are, so tasks
    // left on the shared worker finish while settings and owner still exist.
    void TearDown() override { worker.Wait(); }

    // Replaces both the settings and the owner. Operations are constructed from `*settings` and
    // outputs from `*owner`, so calling this while either is alive would leave them with
    // references to destroyed objects.
    void Select(const std::set<int>& elements)
    {
        Types::PeriodicTable table;
        table.selectedElements = elements;
        const QuantificationOptionsModel options(worker, Types::QuantificationSettingsType::IntegratedSpectrum);
        const Types::EelsElementSettings eels{Brix::KfactorDb{Brix::AtomicInfo{}}};
        settings = std::make_unique<SpectrumQuantificationSettingsModel>(table, eels, options, worker);
        owner = std::make_unique<SourceOperation>(experiment);
    }

    // A spectrum of `values` with the calibration, offered by an output without pipeline source.
    std::unique_ptr<Spectrum> MakeSpectrum(const std::vector<float>& values, double offset, double dispersion)
    {
        // The spectrum gets exactly as many channels as there are values, which is what gives the
        // copy below enough room. The caller owns the result and must keep it longer than the
        // SpectrumOutput, which is handed only a raw pointer.
        auto spectrum = std::make_unique<Spectrum>(experiment, static_cast<int>(values.size()));
        auto data = spectrum->GetData().get_spectrum_data<float>();
        std::copy(values.begin(), values.end(), data.begin());
        Qyr::Imaging::Spectrum::spectrum_info info;
        info.offset = offset;
        info.dispersion = dispersion;
        // The end of the last channel, not its start: 1024 channels of 1 eV from 150 end at 1174.
        info.stop_energy = offset + dispersion * static_cast<double>(values.size());
        spectrum->SetInfo(info);
        return spectrum;
    }
};

// Converts the curve to doubles, so that the tests can compare values without knowing its
// encoding.
std::vector<double> Values(const Qyr::Imaging::Spectrum::spectrum_ref& ref)
{
    return Qyr::Imaging::Spectrum::SpectrumToDoubleVector(ref);
}

TEST_F(SpectrumFixture, EdgesTakeTheCountsOfTheirChannel)
{
    const double ec = EdgeEnergy(6);
    struct Case {
        const char* name;
        double offset;
        double dispersion;
        int channel;   // -1: the edge is not listed
    };
    // The channel is the distance from the offset divided by the dispersion, rounded down. 50.2 /
    // 2 = 25.1 gives channel 25 and 49.8 / 2 = 24.9 gives 24, so rounding to the nearest would
    // fail the last case. In the second case 100 channels of 1 eV end 100 eV below the edge.
    const Case cases[] = {
        {"edge at the offset", ec, 1.0, 0},
        {"edge above the range", ec - 200.0, 1.0, -1},
        {"50.2 eV above the offset", ec - 50.2, 2.0, 25},
        {"49.8 eV above the offset", ec - 49.8, 2.0, 24},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> ramp(100);
        // A ramp makes the intensity reveal the channel it was read from: channel 25 holds 250 and
        // channel 24 holds 240.
        for (int i = 0; i < 100; ++i)
            ramp[static_cast<std::size_t>(i)] = static_cast<float>(10 * i);
        auto spectrum = MakeSpectrum(ramp, c.offset, c.dispersion);
        SpectrumOutput output(experiment, *owner, spectrum.get());
        EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
        // Each case connects under a new id. The result is read without a Wait because Connect
        // quantifies before it returns.
        operation.Connect(output, ++id);
        const auto& edges = operation.GetSpectra(id).front()->GetEdgeIdentifiers();
        if (c.channel < 0) {
            EXPECT_TRUE(edges.empty());
            continue;
        }
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0].AtomicNumber(), 6);
        EXPECT_DOUBLE_EQ(edges[0].Intensity(), 10.0 * c.channel);
    }
}

TEST_F(SpectrumFixture, FitsTheModelAndItsCurvesFollowTheSpectrum)
{
    Select({6, 8});
    const auto counts = EelsCounts(1024, 150.0, 1.0, 4000.0, 2000.0);
    auto spectrum = MakeSpectrum(counts, 150.0, 1.0);
    SpectrumOutput output(experiment, *owner, spectrum.get());
    EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
    int changed = 0;
    operation.Connect(output, 4);
    // Subscribed after Connect, since the output for id 4 exists only from then on. The first
    // quantification has already happened and is not counted.
    auto connection = operation.Output(4).ConnectSpectrumChanged([&](QuantifiedSpectrum&) { ++changed; });
    QuantifiedSpectrum& quantified = *operation.GetSpectra(4).front();
    ASSERT_EQ(quantified.GetEdgeIdentifiers().size(), 2u);
    const auto modelled = Values(quantified.GetModeledSpectrum());
    const auto residual = Values(quantified.GetResidual());
    ASSERT_EQ(modelled.size(), counts.size());
    double squares = 0, peak = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // The residual must be the spectrum minus the model in each channel. The tolerance is
        // relative, about 0.0036 for a count of 3600, with a floor of 1e-6 for counts below 1.
        EXPECT_NEAR(residual[i], counts[i] - modelled[i], 1e-6 * std::max(1.0, std::abs(static_cast<double>(counts[i]))));
        squares += residual[i] * residual[i];
        // The peak sets the scale for the limit on the root mean square of the residual below,
        // which is 2 percent of the highest count.
        peak = std::max(peak, static_cast<double>(counts[i]));
    }
    // The fit follows the spectrum (only the onset channels of the edges differ noticeably).
    EXPECT_LT(std::sqrt(squares / counts.size()), 0.02 * peak);
    // A new spectrum on the output is quantified on the own worker and announced.
    spectrum->NotifySpectrumDataChanged(&output);
    // This quantification runs on the worker. The counter is a plain int written there, so it may
    // be read only after Wait.
    operation.Wait();
    EXPECT_EQ(changed, 1);
    // `changed` is declared after the operation and so destroyed before it; disconnecting keeps
    // the handler from being called with a dangling reference.
    connection.disconnect();
}

TEST_F(SpectrumFixture, NoSelectedElementsGivesNoEdgesAndTheSpectrumAsResidual)
{
    // With an empty selection there is nothing to fit, so the background is 0 in every channel and
    // the residual has to equal the counts themselves. The float counts convert to double without
    // loss, which permits the strict comparison.
    Select({});
    const auto counts = EelsCounts(256, 200.0, 1.0, 1000.0, 0.0);
    auto spectrum = MakeSpectrum(counts, 200.0, 1.0);
    SpectrumOutput output(experiment, *owner, spectrum.get());
    EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
    operation.Connect(output, 1);
    QuantifiedSpectrum& quantified = *operation.GetSpectra(1).front();
    EXPECT_TRUE(quantified.GetEdgeIdentifiers().empty());
    const auto background = Values(quantified.GetBackground());
    const auto residual = Values(quantified.GetResidual());
    ASSERT_EQ(residual.size(), counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(background[i], 0.0);
        EXPECT_DOUBLE_EQ(residual[i], counts[i]);
    }
}

TEST_F(SpectrumFixture, AQuantifierErrorGivesZeroCurvesAndOneLineOnStandardError)
{
    // A dispersion of 0 is refused by the quantifier.
    auto spectrum = MakeSpectrum(std::vector<float>(64, 5.0f), 280.0, 0.0);
    // The spectrum is built by the same helper as usual; with a dispersion of 0 its stop energy
    // equals its offset of 280.
    SpectrumOutput output(experiment, *owner, spectrum.get());
    EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
    ::testing::internal::CaptureStderr();
    // The capture of standard error has to enclose this call, because Connect quantifies, and
    // reports the failure, on the calling thread. It does not throw.
    operation.Connect(output, 2);
    const std::string written = ::testing::internal::GetCapturedStderr();
    const std::string prefix = "error: EELSSpectrumQuantificationOperation::UpdateQuantifiedSpectrum: ";
    // A match of rfind at position 0 means that the text starts with the prefix. The rest of the
    // line is the quantifier's own message and is left open; the newline count proves that a
    // single line was written.
    EXPECT_EQ(written.rfind(prefix, 0), 0u) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
    QuantifiedSpectrum& quantified = *operation.GetSpectra(2).front();
    // After a failure the curves keep the length of the source, 64 channels, and are filled with
    // 0, so a viewer does not meet empty or stale curves.
    for (const auto* curve : {&quantified.GetBackground(), &quantified.GetModeledSpectrum(), &quantified.GetResidual()}) {
        const auto values = Values(*curve);
        ASSERT_EQ(values.size(), 64u);
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; }));
    }
}

TEST_F(SpectrumFixture, UnknownIdsAndConnectErrors)
{
    EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
    // Returns the text of a thrown std::exception, or a fixed text if nothing was thrown, so that
    // one comparison covers both whether a call throws and what it says. Other exception types
    // pass through and fail the test.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // This is the text of the Microsoft standard library's map::at. It shows that asking for an
    // unknown id throws and does not insert an entry, as operator[] would.
    EXPECT_EQ(message([&] { operation.Output(7); }), "invalid map<K, T> key");
    EXPECT_EQ(message([&] { operation.GetSpectra(7); }), "invalid map<K, T> key");

    auto spectrum = MakeSpectrum(std::vector<float>(32, 1.0f), 250.0, 1.0);
    SpectrumOutput plain(experiment, *owner, spectrum.get());
    operation.Connect(plain, 1);
    // The same output under its existing id is refused by the check for connected sources, which
    // comes before any check of the source's type.
    EXPECT_EQ(message([&] { operation.Connect(plain, 1); }), "Unable to connect, source is already connected");

    SpectrumOutput foreign(experiment, *owner, std::make_shared<OtherSource>(), 32);
    EXPECT_EQ(message([&] { operation.Connect(foreign, 3); }), "Unable to connect, source is not a SignalSlotSource");
    // What Connect did before the refusal stays: the id has its spectrum and output, the source
    // is recorded.
    EXPECT_EQ(operation.GetSpectra(3).size(), 1u);
    // The output lists the same spectra as the operation does for that id, even though its source
    // was refused.
    EXPECT_EQ(operation.Output(3).GetSpectra(3), operation.GetSpectra(3));
    // The message differs from the first attempt: the source was recorded before its type was
    // checked, so the check for connected sources now answers first.
    EXPECT_EQ(message([&] { operation.Connect(foreign, 3); }), "Unable to connect, source is already connected");
    // One output for id 1 and one for id 3; the two repeated attempts added none.
    EXPECT_EQ(operation.OutputBus().GetOutputs().size(), 2u);
}

TEST_F(SpectrumFixture, PipelineSpectraAreQuantifiedAndMissingMetadataReachesTheErrorSignal)
{
    auto source = std::make_shared<Pipeline::SignalSlotSource>();
    SpectrumOutput output(experiment, *owner, source, 512);
    EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
    // The error handler runs on the experiment's worker while the test thread polls the count, so
    // both take this mutex.
    std::mutex mutex;
    std::vector<std::string> errors;
    auto errorConnection = experiment.ConnectOnError([&](const std::string& text) {
        std::lock_guard lock(mutex);
        errors.push_back(text);
    });
    auto errorCount = [&] {
        std::lock_guard lock(mutex);
        return errors.size();
    };
    operation.Connect(output, 5);

    const auto counts = EelsCounts(512, 150.0, 1.0, 3000.0, 0.0);
    Pipeline::SpectrumBufferDescription description;
    description.dispersion = 1.0;
    description.offset = 150.0;
    const Pipeline::Buffer buffer(Pipeline::Float32, 512, counts.data(), description);
    // Metadata goes first, then the buffer. Only the two together allow a quantification, and the
    // missing voltage must surface as one error on the experiment, not as an exception thrown into
    // the emitting source.
    source->EmitMetadata(PipelineRecord(false));
    EXPECT_NO_THROW(source->EmitBuffer(buffer));
    operation.Wait();
    // The experiment delivers errors on its own worker.
    ASSERT_TRUE(ProfileTestSupport::WaitFor([&] { return errorCount() == 1; }));
    EXPECT_EQ(errors[0], "Metadata optics has no acceleration voltage set.");
    // Nothing has been quantified yet, so the result spectrum still has no channels.
    EXPECT_EQ(operation.GetSpectra(5).front()->GetData().bin_count, 0);

    // No second buffer is sent: complete metadata alone must trigger the quantification of the
    // buffer received before. The result then has that buffer's 512 channels, and the error count
    // stays at 1.
    source->EmitMetadata(PipelineRecord(true));
    operation.Wait();
    EXPECT_EQ(errorCount(), 1u);
    QuantifiedSpectrum& quantified = *operation.GetSpectra(5).front();
    EXPECT_EQ(quantified.GetData().bin_count, 512);
    EXPECT_EQ(quantified.GetEdgeIdentifiers().size(), 1u);
    // The experiment is a fixture member and outlives the local mutex and vector that the handler
    // refers to, so the handler must be removed here.
    errorConnection.disconnect();
}

TEST_F(SpectrumFixture, SelectionChangesRequantifyEverySource)
{
    Select({6});
    auto spectrum = MakeSpectrum(EelsCounts(1024, 150.0, 1.0, 4000.0, 2000.0), 150.0, 1.0);
    SpectrumOutput output(experiment, *owner, spectrum.get());
    EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
    operation.Connect(output, 1);
    EXPECT_EQ(operation.GetSpectra(1).front()->GetEdgeIdentifiers().size(), 1u);
    // Unlike Connect, a selection change requantifies on the worker, hence the Wait before the
    // edges are counted. The range of 150 to 1174 eV contains both edges, so adding oxygen raises
    // the count from 1 to 2.
    settings->GetPeriodicTableModel().SetElementSelected(8, true);
    operation.Wait();
    EXPECT_EQ(operation.GetSpectra(1).front()->GetEdgeIdentifiers().size(), 2u);
    {
        // A source destroyed while connected is forgotten: later requantifications skip it.
        auto other = MakeSpectrum(EelsCounts(1024, 150.0, 1.0, 4000.0, 0.0), 150.0, 1.0);
        // Declared after its spectrum and therefore destroyed before it. It leaves without a call
        // to Disconnect, so the operation has to notice the destruction by itself; the selection
        // change below would otherwise reach a dead output.
        SpectrumOutput gone(experiment, *owner, other.get());
        operation.Connect(gone, 2);
    }
    settings->GetPeriodicTableModel().SetElementSelected(8, false);
    operation.Wait();
    EXPECT_EQ(operation.GetSpectra(1).front()->GetEdgeIdentifiers().size(), 1u);
    // Disconnecting removes the id together with its output, so the lookup throws again as for an
    // id never used.
    operation.Disconnect(output);
    EXPECT_THROW(operation.Output(1), std::out_of_range);
}

// Connect changes the tables and quantifies while tasks of other sources run on the own worker.
TEST_F(SpectrumFixture, ConnectWhileATaskRuns)
{
    auto source = std::make_shared<Pipeline::SignalSlotSource>();
    SpectrumOutput streamed(experiment, *owner, source, 256);
    EELSSpectrumQuantificationOperation operation(experiment, worker, *settings);
    operation.Connect(streamed, 1);
    source->EmitMetadata(PipelineRecord(true));
    const auto counts = EelsCounts(256, 200.0, 1.0, 1000.0, 0.0);
    Pipeline::SpectrumBufferDescription description;
    description.offset = 200.0;
    const Pipeline::Buffer buffer(Pipeline::Float32, 256, counts.data(), description);
    std::atomic<bool> stop{false};
    // Emits without pause, so that tasks for id 1 keep being posted and run while the loop below
    // connects ids 2 to 7 from the test thread.
    std::thread pipeline([&] {
        while (!stop)
            source->EmitBuffer(buffer);
    });
    // Both vectors are declared after the operation and die before it, with the outputs going
    // before the spectra they point to.
    std::vector<std::unique_ptr<Spectrum>> spectra;
    std::vector<std::unique_ptr<SpectrumOutput>> outputs;
    for (int id = 2; id < 8; ++id) {
        spectra.push_back(MakeSpectrum(counts, 200.0, 1.0));
        outputs.push_back(std::make_unique<SpectrumOutput>(experiment, *owner, spectra.back().get()));
        operation.Connect(*outputs.back(), id);
    }
    // The emitting thread must be stopped and joined before Wait, since it would go on posting new
    // tasks. It also uses the local buffer and source.
    stop = true;
    pipeline.join();
    operation.Wait();
    // A selection change once the runs are over requantifies every source.
    settings->GetPeriodicTableModel().SetElementSelected(8, true);
    operation.Wait();
    for (int id = 2; id < 8; ++id)
        EXPECT_EQ(operation.GetSpectra(id).front()->GetData().bin_count, 256);
    // Each output is disconnected while it still exists, because the vector releases it before the
    // operation is destroyed.
    for (auto& output : outputs)
        operation.Disconnect(*output);
}

// ---- image quantification -----------------------------------------------------------------------

TEST(EelsImageQuantification, BlockHeights)
{
    struct Case {
        int height, threads, block;
    };
    // The height divided by the 10 slices is rounded down to a multiple of the thread count, but
    // never below one row per thread. 256 rows give 25 and with 8 threads 24; 100 rows give 10 and
    // with 3 threads 9. 5 rows give 0, raised to 4, and a single row gives 8, so a block can be
    // higher than the image.
    for (const Case& c : {Case{256, 8, 24}, Case{5, 4, 4}, Case{100, 3, 9}, Case{1, 8, 8}}) {
        SCOPED_TRACE(std::to_string(c.height) + " rows, " + std::to_string(c.threads) + " threads");
        EXPECT_EQ(EelsImageQuantificationOperation::GetBlockHeight(c.height, 10, c.threads), c.block);
    }
}

TEST(EelsImageQuantification, WhichModesAreAllowed)
{
    struct Case {
        const char* name;
        int mode;
        bool detector;
        std::optional<double> voltage;
        bool allowed;
    };
    // Both allowed modes need a detector. Mode 0 ignores the voltage, while mode 1 also needs one
    // strictly above 1000 V, so 1000.0 is refused and 1000.5 accepted. Mode 2 is refused even with
    // a detector and 200000 V.
    const Case cases[] = {
        {"mode 0 with a detector", 0, true, std::nullopt, true},
        {"mode 0 without detectors", 0, false, 200000.0, false},
        {"mode 1 at exactly 1000 V", 1, true, 1000.0, false},
        {"mode 1 above 1000 V", 1, true, 1000.5, true},
        {"mode 1 without voltage", 1, true, std::nullopt, false},
        {"mode 2", 2, true, 200000.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Metadata record;
        if (c.detector)
            record.Detectors.push_back(std::make_unique<Qyr::MetadataLib::AnalyticalDetector>());
        record.Optics.AccelerationVoltage = c.voltage;
        EXPECT_EQ(EelsImageQuantificationOperation::IsQuantificationAllowed(record, Types::QuantificationMode{c.mode}),
                  c.allowed);
    }
}

// The output is declared last and destroyed first, ahead of the image and the owner it was built
// from. `bins` and `offset` span 150 to 1174 eV, which contains the carbon and oxygen edges.
struct ImageFixture : ::testing::Test {
    Apartment apartment;
    TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"EelsImageTests"};
    std::unique_ptr<ImageQuantificationSettingsModel> settings;
    std::unique_ptr<SourceOperation> owner;
    std::unique_ptr<EelsSpectrumImage> image;
    std::unique_ptr<EelsSpectrumImageOutput> output;
    static constexpr int bins = 1024;
    static constexpr double offset = 150.0;

    void TearDown() override { worker.Wait(); }

    // Prepares settings and owner for one round. It must run before MakeImage, which dereferences
    // the owner, and before the operation is constructed, since that takes its elements and mode
    // from these settings.
    void Make(const std::set<int>& elements, int mode)
    {
        // The previous round's output belongs to the previous owner: both go.
        output.reset();
        image.reset();
        settings = std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
        settings->GetPeriodicTableModel().SetSelectedElements(elements);
        settings->GetQuantificationOptionsModel().SetQuantificationMode(Types::QuantificationMode{mode});
        owner = std::make_unique<SourceOperation>(experiment);
    }

    // Left half carbon, right half oxygen; `fill` may replace single pixels.
    void MakeImage(int width, int height, const std::function<std::vector<float>(int, int)>& fill = {})
    {
        image = std::make_unique<EelsSpectrumImage>(experiment, bins, size_2d<int>{width, height});
        Qyr::Imaging::Spectrum::spectrum_info info;
        info.offset = offset;
        info.dispersion = 1.0;
        info.stop_energy = offset + bins;
        image->GetData().SetSpectrumInfo(info);
        const auto carbon = EelsCounts(bins, offset, 1.0, 4000.0, 0.0);
        const auto oxygen = EelsCounts(bins, offset, 1.0, 0.0, 4000.0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // An empty vector from `fill` means the default pattern. The split uses integer
                // division: with a width of 6 the columns 0 to 2 are carbon and 3 to 5 oxygen.
                std::vector<float> values = fill ? fill(x, y) : std::vector<float>{};
                if (values.empty())
                    values = x < width / 2 ? carbon : oxygen;
                // The reference only borrows the pixel's values, which are destroyed at the end of
                // this iteration, so the image must have taken them over when SetPixel returns.
                Qyr::Imaging::Spectrum::spectrum_ref ref;
                ref.data = values.data();
                ref.encoding = Qyr::Imaging::Spectrum::Float32;
                ref.bin_count = bins;
                ref.info = info;
                image->GetData().SetPixel({x, y}, ref);
            }
        Metadata record;
        // Without a detector no mode is allowed, and mode 1 also needs the voltage set below. The
        // detector repeats the calibration of the image, so both describe the same energy axis.
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "EelsSpectrometer";
        detector->OffsetEnergy = offset;
        detector->Dispersion = 1.0;
        record.Detectors.push_back(std::move(detector));
        record.Optics.AccelerationVoltage = 200000.0;
        image->SetMetadata(record);
        output = std::make_unique<EelsSpectrumImageOutput>(*owner, image.get());
    }
};

// Copies the image row by row, so pixel (x, y) lands at index y * width + x. The strides count
// bytes, which is why the address is computed on an unsigned char pointer; the pixels must be
// 32-bit floats.
std::vector<float> Pixels(Pixelbank::IRawImage2* image)
{
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    EXPECT_EQ(image->LockRead(0, -1.0, &data), S_OK);
    const auto raw = Qyr::Oskel::DataProcessing::FromComRawImage(image, data);
    std::vector<float> values;
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x)
            values.push_back(*reinterpret_cast<const float*>(static_cast<const unsigned char*>(raw.first_pixel()) +
                                                           y * raw.row_stride + x * raw.pixel_stride));
    return values;
}

TEST_F(ImageFixture, MapsOfTwoElementsEachHighInItsHalf)
{
    // The map contents must agree with the halves in both modes; only the mode name in the log
    // differs.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Make({6, 8}, mode);
        MakeImage(8, 4);
        Testing::LogCapture log;
        EelsImageQuantificationOperation operation(experiment, worker, *settings);
        ASSERT_EQ(operation.GetImageOutputs().size(), 2u);
        // The outputs exist as soon as the operation is constructed from the settings, so readers
        // can attach before Connect starts the run.
        ProfileTestSupport::Reader carbon(operation.GetElementalOutput(6));
        ProfileTestSupport::Reader oxygen(operation.GetElementalOutput(8));
        operation.Connect(*output);
        operation.Wait();
        // Wait covers the operation's own work only. Frames travel on through the pipeline to the
        // reader, so their arrival needs a separate wait.
        ASSERT_TRUE(carbon.WaitReceived(1));
        ASSERT_TRUE(oxygen.WaitReceived(1));
        const auto c = Pixels(carbon.Image());
        const auto o = Pixels(oxygen.Image());
        ASSERT_EQ(c.size(), 32u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                // Row-major index, matching the order of Pixels: (5, 2) is 2 * 8 + 5 = 21. The
                // factor of 10 asks for a clear separation and not just a larger value.
                const auto i = static_cast<std::size_t>(y * 8 + x);
                if (x < 4)
                    EXPECT_GT(c[i], 10 * o[i]) << x << "," << y;
                else
                    EXPECT_GT(o[i], 10 * c[i]) << x << "," << y;
            }
        const auto messages = log.Messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "EELS Quantification started"), messages.end());
        const auto first = std::find_if(messages.begin(), messages.end(),
                                        [](const std::string& m) { return m.rfind("EELS Elements ", 0) == 0; });
        ASSERT_NE(first, messages.end());
        EXPECT_EQ(*first, std::string("EELS Elements 2 Slices 10 Mode ") + (mode == 1 ? "NET" : "INT"));
        // Guards the indexed access below, which reaches up to the fifth line after the first.
        ASSERT_GE(messages.end() - first, 6);
        EXPECT_EQ(first[1], "EELS ImageSize Height 4 Width 8 pixels");
        EXPECT_EQ(first[5].rfind("EELS Total time = ", 0), 0u);
    }
}

TEST_F(ImageFixture, NegativeAndNanMapValuesReachTheOutputAsZero)
{
    Make({6}, 0);
    // Three kinds of pixel in one row: column 0 negative, column 1 NaN, the rest the default
    // pattern. Column 2 falls in the carbon half, and its positive value shows that the map is not
    // simply 0 everywhere.
    MakeImage(6, 1, [](int x, int) {
        if (x == 0)
            return std::vector<float>(bins, -0.07f);   // net intensity about -3.5
        if (x == 1)
            return std::vector<float>(bins, std::numeric_limits<float>::quiet_NaN());
        return std::vector<float>{};
    });
    EelsImageQuantificationOperation operation(experiment, worker, *settings);
    ProfileTestSupport::Reader carbon(operation.GetElementalOutput(6));
    operation.Connect(*output);
    operation.Wait();
    ASSERT_TRUE(carbon.WaitReceived(1));
    const auto c = Pixels(carbon.Image());
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0], 0.0f);
    // NaN compares false with everything, so a test for values below 0 would let it through; the
    // zeroing has to cover it separately or keep only values above 0.
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_GT(c[2], 0.0f);
}

TEST_F(ImageFixture, ElementSelectionErrors)
{
    Make({6}, 0);
    EelsImageQuantificationOperation operation(experiment, worker, *settings);
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // The handler is called directly, past the settings model. Carbon already has its output from
    // the constructor, so adding it again is an error, and so is removing nitrogen, which was
    // never selected.
    EXPECT_EQ(message([&] { operation.HandleElementSelectionChanged(6, true); }), "Element already present is being added");
    EXPECT_EQ(message([&] { operation.HandleElementSelectionChanged(7, false); }), "Element not present for removal");
    EXPECT_EQ(message([&] { operation.GetElementalOutput(7); }), "No output for eels element present");
    EXPECT_EQ(message([&] { operation.RemoveElementalOutput(7); }), "invalid map<K, T> key");
    // Removing the only element must also remove its output.
    operation.HandleElementSelectionChanged(6, false);
    EXPECT_TRUE(operation.GetImageOutputs().empty());
}

// Keeps the pixels of every complete image a data-access filter receives: its image events fire
// on the filter's thread while that frame is the filter's image.
class ReceivedImages : public IDispatch
{
public:
    // Keeps the filter without adding a reference. The filter holds this object while it is
    // advised, so a counted pointer back would form a cycle and neither would be released. The
    // filter must therefore outlive the subscription.
    explicit ReceivedImages(Conduvia::IDataAccessFilter* filter) : m_filter(filter) {}
    virtual ~ReceivedImages() = default;
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The events interface is answered with the IDispatch pointer, as its events arrive
        // through Invoke.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != __uuidof(Conduvia::IDataAccessFilterEvents))
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        // The count starts at 0, so the first CComPtr to take the object brings it to 1. The
        // result of the decrement is kept in a local because the member is gone after the delete.
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // 6: an image frame (number, region, complete, repeated).
        if (id != 6 || params->cArgs != 4 || params->rgvarg[1].vt != VT_BOOL || params->rgvarg[1].boolVal != VARIANT_TRUE)
            return S_OK;
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        m_filter->get_Image(&image);
        if (!image)
            return S_OK;
        // The pixels are copied before the lock is taken, so a test polling Images waits only for
        // the short push_back.
        std::vector<float> values = Pixels(image);
        std::lock_guard lock(m_mutex);
        m_images.push_back(std::move(values));
        return S_OK;
    }
    // Returns a copy made under the lock, which stays valid while further frames arrive on the
    // filter's thread.
    std::vector<std::vector<float>> Images()
    {
        std::lock_guard lock(m_mutex);
        return m_images;
    }

private:
    Conduvia::IDataAccessFilter* m_filter;
    std::atomic<ULONG> m_references{0};
    std::mutex m_mutex;
    std::vector<std::vector<float>> m_images;
};

// Every slice's push holds the rows of that slice and those above it as the spectral library's
// mapper computes them over the whole image (negative values as 0), and 0 below: the pool works
// through the rows of the whole image while the slices are pushed one after the other.
TEST_F(ImageFixture, EverySlicePushesTheRowsAboveItsBottomAndZeroBelow)
{
    constexpr int width = 6, height = 40;
    Make({6, 8}, 0);
    // Carbon grows by 150 per row and 40 per column, from 1000 at (0, 0) to 7050 at (5, 39), and
    // no two pixels share a weight. A row written to the wrong place therefore shows up as a wrong
    // value.
    MakeImage(width, height, [](int x, int y) {
        return EelsCounts(bins, offset, 1.0, 1000.0 + 150.0 * y + 40.0 * x, 3000.0 - 50.0 * y);
    });
    EelsImageQuantificationOperation operation(experiment, worker, *settings);
    ATL::CComPtr<Conduvia::IDataAccessFilter> filter;
    ASSERT_EQ(CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IDataAccessFilter),
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    // The subscription and the link to the operation's output are both made before Connect, as
    // every slice's frame has to be kept, the first included.
    ATL::CComPtr<ReceivedImages> received(new ReceivedImages(filter));
    ATL::CComQIPtr<IConnectionPointContainer> container(filter);
    ASSERT_TRUE(container);
    ATL::CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(__uuidof(Conduvia::IDataAccessFilterEvents), &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(received, &cookie), S_OK);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(filter->get_Input(&input), S_OK);
    const auto link = static_cast<IPipelineOutput&>(operation.GetElementalOutput(6)).Connect(
        std::make_shared<Pipeline::ImagingPipelineSink>(input));
    operation.Connect(*output);
    operation.Wait();

    // The truth: the library's mapper over the whole image with the operation's windows.
    Qyr::Imaging::Spectrum::spectrum_ref reference;
    // Carries only the calibration for the windows, with no data behind it. It has to match the
    // calibration of the image, or the reference maps would integrate other channels than the
    // operation does.
    reference.encoding = Qyr::Imaging::Spectrum::Float64;
    reference.bin_count = bins;
    reference.info.offset = offset;
    reference.info.dispersion = 1.0;
    reference.info.stop_energy = offset + bins;
    const auto windows = Brix::EelsWindowsGenerator::CreateIntEelsWindows(Brix::MajorIonizationEdges({6, 8}), reference);
    Qyr::Imaging::Thread::SingleThreadedPool pool;
    const Brix::EelsMapper mapper(&pool, Brix::EelsQuantificationSettings(windows, 0));
    // Tightly packed float maps: a pixel stride of 4 bytes and a row stride of width * 4 = 24
    // bytes.
    std::vector<float> carbon(width * height), oxygen(width * height);
    mapper.CalculateNetIntensityMaps(image->GetData(), {0, 0, width, height},
                                     {{6, {width, height, carbon.data(), 4, width * 4}}, {8, {width, height, oxygen.data(), 4, width * 4}}});

    // The slices depend on the machine's thread count. With 8 threads, 40 / 10 = 4 rows are raised
    // to 8 and the bottoms are 8, 16, 24, 32 and 40; with 16 threads they are 16, 32 and 40, the
    // last one cut at the image height.
    const int block = EelsImageQuantificationOperation::GetBlockHeight(height, 10, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<int> bottoms;
    for (int row = 0; row < height; row += block)
        bottoms.push_back(std::min(height, row + block));
    ASSERT_TRUE(ProfileTestSupport::WaitFor([&] { return received->Images().size() >= bottoms.size(); }));
    // Waiting stops as soon as enough frames have come. Flushing before the images are read again
    // lets the exact count below catch a frame too many.
    filter->Flush();
    const auto images = received->Images();
    ASSERT_EQ(images.size(), bottoms.size());
    for (std::size_t k = 0; k < bottoms.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "slice " << k << " to row " << bottoms[k]);
        ASSERT_EQ(images[k].size(), carbon.size());
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float v = carbon[static_cast<std::size_t>(y * width + x)];
                // Rows down to the slice's bottom hold the reference value, with negatives and NaN
                // as 0; rows below it are still 0. The comparison is exact, so slicing must not
                // change a single result.
                const float expected = y < bottoms[k] ? (v > 0 ? v : 0.0f) : 0.0f;
                const float got = images[k][static_cast<std::size_t>(y * width + x)];
                // Each mismatch is counted, but only the first three are printed.
                if (got != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": expected " << expected << ", got " << got;
            }
        EXPECT_EQ(wrong, 0);
    }
    // The weights are 6850 against 1000 here. If the reference rows were alike, misplaced rows
    // would go unnoticed.
    EXPECT_GT(carbon[static_cast<std::size_t>((height - 1) * width)], carbon[0]);   // the rows differ
    // Ends the subscription while the filter is still alive, which drops the filter's reference to
    // the receiver.
    point->Unadvise(cookie);
}

TEST_F(ImageFixture, ACancelStopsAfterTheSliceAndWritesNoPerformanceRecord)
{
    Make({6, 8}, 1);
    MakeImage(32, 64);
    Testing::LogCapture log;
    EelsImageQuantificationOperation operation(experiment, worker, *settings);
    ProfileTestSupport::Reader carbon(operation.GetElementalOutput(6));
    operation.Connect(*output);
    // The first frame proves that the run is under way, so the cancel meets a running
    // quantification and not one still waiting to start.
    ASSERT_TRUE(carbon.WaitReceived(1));
    settings->Cancel();
    operation.Wait();
    const auto messages = log.Messages();
    // A cancelled run still logs its end, but the block of lines starting with "EELS Elements" is
    // written for complete runs only.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "EELS Quantification finished"), messages.end());
    EXPECT_TRUE(std::none_of(messages.begin(), messages.end(),
                             [](const std::string& m) { return m.rfind("EELS Elements ", 0) == 0; }));
    EXPECT_LT(carbon.Received(), 11);
}

// Selection changes add and remove nodes and outputs while runs are posted and running.
TEST_F(ImageFixture, SelectionChangesDuringARun)
{
    Make({6, 8}, 1);
    MakeImage(16, 32);
    EelsImageQuantificationOperation operation(experiment, worker, *settings);
    // Only carbon gets a reader: it stays selected throughout, while the output of oxygen is
    // removed and created again in every round.
    ProfileTestSupport::Reader carbon(operation.GetElementalOutput(6));
    operation.Connect(*output);
    auto& table = settings->GetPeriodicTableModel();
    // Twelve changes without a Wait in between, so they overlap with runs posted by earlier ones.
    // Every round ends with carbon and oxygen selected, which gives the two outputs expected at
    // the end.
    for (int round = 0; round < 3; ++round) {
        table.SetElementSelected(8, false);
        table.SetElementSelected(26, true);
        table.SetElementSelected(26, false);
        table.SetElementSelected(8, true);
    }
    operation.Wait();
    EXPECT_EQ(operation.GetImageOutputs().size(), 2u);
    EXPECT_TRUE(carbon.WaitReceived(1));
}

TEST_F(ImageFixture, LoadedMapsAreShownUntilTheFirstSettingsChange)
{
    Make({6, 8}, 0);
    // The operations receive plain pointers to these images, so the images are declared first and
    // outlive them.
    Image carbonMap(experiment), oxygenMap(experiment);
    {
        // One map missing: outputs for every selected element, computed as for a new operation.
        EelsImageQuantificationOperation operation(experiment, worker, *settings, {{6, &carbonMap}});
        // Loaded maps are used only if every selected element has one; with oxygen missing, the
        // carbon map is not shown either. The block ends this operation before the next one is
        // built on the same settings.
        EXPECT_FALSE(operation.IsShowingLoadedMaps());
        EXPECT_EQ(operation.GetImageOutputs().size(), 2u);
    }
    EelsImageQuantificationOperation operation(experiment, worker, *settings, {{6, &carbonMap}, {8, &oxygenMap}});
    EXPECT_TRUE(operation.IsShowingLoadedMaps());
    // The cast to a reference throws std::bad_cast if the output is no pipeline output, so no null
    // check is needed.
    auto& carbonOutput = dynamic_cast<IPipelineOutput&>(operation.GetElementalOutput(6));
    const auto loadedSource = carbonOutput.GetSource();
    EXPECT_TRUE(loadedSource);
    // The switch away from the loaded maps happens within this call, without a Wait. The output
    // object stays the same and only its source is exchanged, so consumers holding the output need
    // not look it up again.
    settings->GetQuantificationOptionsModel().SetQuantificationMode(Types::QuantificationMode{1});
    EXPECT_FALSE(operation.IsShowingLoadedMaps());
    EXPECT_TRUE(carbonOutput.GetSource());
    EXPECT_NE(carbonOutput.GetSource(), loadedSource);
}

} // namespace EelsQuantificationTests
