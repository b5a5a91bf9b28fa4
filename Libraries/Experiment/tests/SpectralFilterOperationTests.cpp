/*
 * Checks the spectral filter at three levels: the pure kernel and progress functions, the filtered
 * values against a brute-force sum, and the behaviour when input, options or jobs change around a
 * run. The fixture connects a minimal source operation to the filter and collects every cube the
 * filter passes on and every completed run. Work on the filter goes through its worker, and Settle
 * drains the jobs before the test thread reads what was collected. Expected cubes are computed
 * from the stored input itself, so random events need no fixed table.
 */
#include "ExperimentLogCapture.h"
#include "Operations/SpectralFilterOperation.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "TestExperiment.h"

#include "CheckedCoCreateInstance.h"
#include "spectrum/SpectrumImageView.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectralFilterOperationTesting {

using namespace Qyr::Oskel::DataModel;
using ATL::CComPtr;
using Qyr::Oskel::Types::SpectralFilter;
using Qyr::Oskel::Types::SpectralFilterOptions;
using State = SpectralFilterOperation::State;

// COM has to be initialised before the helpers create their COM objects. As the fixture's first
// member this is constructed first and destroyed last, so the other members go away while COM is
// still up.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

TEST(SpectralFilterKernels, TableOfTheExamples)
{
    // Gaussian weights are exp(-d²/(2σ²)): with σ = 0.5, distance 1 gives exp(-2) and distance 2
    // gives exp(-8). With σ = 1, distance 1 gives exp(-0.5).
    const float e2 = static_cast<float>(std::exp(-2.0)), e8 = static_cast<float>(std::exp(-8.0));
    const float e05 = static_cast<float>(std::exp(-0.5));
    struct Case {
        const char* name;
        std::vector<float> kernel;
        std::vector<float> expected;
    };
    // Sum of the five raw weights for σ = 0.5, about 1.271, so the normalised centre weight is
    // about 0.787.
    const float s05 = 1.0f + 2 * e2 + 2 * e8;
    // An average kernel gives whole pixels weight 1 and splits the rest of the width over the two
    // ends. Width 2.5 is one centre pixel plus 1.5, so 0.75 on each side; divided by 2.5 that is
    // 0.3, 0.4, 0.3. The raw width 0.5 keeps its 0.5 in a single weight. The options case shows
    // that Average takes the third member, 2.5, and not the 1.0 before it.
    const Case cases[] = {
        {"gaussian 0", SpectralFilterOperation::GetGaussianKernel(0.0, true), {1.0f}},
        {"gaussian 0.5 raw", SpectralFilterOperation::GetGaussianKernel(0.5, false), {e8, e2, 1.0f, e2, e8}},
        {"gaussian 0.5", SpectralFilterOperation::GetGaussianKernel(0.5, true), {e8 / s05, e2 / s05, 1.0f / s05, e2 / s05, e8 / s05}},
        {"average 1", SpectralFilterOperation::GetAverageKernel(1.0, true), {1.0f}},
        {"average 0.5 raw", SpectralFilterOperation::GetAverageKernel(0.5, false), {0.5f}},
        {"average 2 raw", SpectralFilterOperation::GetAverageKernel(2.0, false), {0.5f, 1.0f, 0.5f}},
        {"average 2.5 raw", SpectralFilterOperation::GetAverageKernel(2.5, false), {0.75f, 1.0f, 0.75f}},
        {"average 3", SpectralFilterOperation::GetAverageKernel(3.0, true), {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {"average 4 raw", SpectralFilterOperation::GetAverageKernel(4.0, false), {0.5f, 1.0f, 1.0f, 1.0f, 0.5f}},
        {"average 4", SpectralFilterOperation::GetAverageKernel(4.0, true), {0.125f, 0.25f, 0.25f, 0.25f, 0.125f}},
        {"options average 2.5", SpectralFilterOperation::GetKernel({SpectralFilter::Average, 1.0, 2.5}), {0.3f, 0.4f, 0.3f}},
    };
    for (const auto& c : cases) {
        // A wrong length has to stop here, because the loop below indexes both vectors by the
        // kernel's size.
        ASSERT_EQ(c.kernel.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.kernel.size(); ++i)
            EXPECT_NEAR(c.kernel[i], c.expected[i], 1e-6) << c.name << " weight " << i;
    }
    // σ = 1 reaches four pixels to each side, so there are nine weights with the centre at index
    // 4. The ratio of neighbour to centre is independent of normalisation, which the sum checks
    // separately.
    const auto sigma1 = SpectralFilterOperation::GetKernel({SpectralFilter::Gaussian, 1.0, 3.0});
    ASSERT_EQ(sigma1.size(), 9u);
    EXPECT_NEAR(sigma1[3] / sigma1[4], e05, 1e-6);
    float sum = 0;
    for (float w : sigma1)
        sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    try {
        // A value outside the enumeration must throw instead of falling back to one of the
        // kernels. An exception of another type is not caught here and fails the test as well.
        SpectralFilterOperation::GetKernel({SpectralFilter(7), 1.0, 3.0});
        ADD_FAILURE() << "an unknown type was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unexpected filter type.");
    }
}

TEST(SpectralFilterKernels, ProgressThrottle)
{
    struct Case {
        double progress, last;
        std::optional<double> reported;
    };
    // A reported value is the progress times 0.99: 0.5 becomes 0.495 and 1.0 becomes 0.99. A step
    // from 0.495 to 0.5 is too small to report, while one from 0.48 is reported. A step backwards,
    // 0.3 after 0.5, gets through, and so do 0.0 and 1.0 even when the last value was the same.
    const Case cases[] = {
        {0.5, 0.495, std::nullopt}, {0.5, 0.48, 0.495}, {0.3, 0.5, 0.297}, {0.0, 0.0, 0.0}, {1.0, 1.0, 0.99}, {0.0, 0.3, 0.0},
    };
    for (const auto& c : cases) {
        const auto reported = SpectralFilterOperation::ThrottledProgress(c.progress, c.last);
        // Stops on a mismatch, so that the comparison below does not dereference an empty expected
        // value.
        ASSERT_EQ(reported.has_value(), c.reported.has_value()) << c.progress << " after " << c.last;
        if (reported) {
            EXPECT_NEAR(*reported, *c.reported, 1e-12);
        }
    }
}

// The least an upstream operation needs: an output that the filter can connect to and that a test
// sets by hand. Progress is handed on through the IOutput interface, and Disconnect has nothing to
// release.
struct SourceOperation : Operation {
    explicit SourceOperation(Experiment& experiment) : Operation(experiment), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap& progress) override { static_cast<IOutput&>(output).UpdateProgress(progress); }
    SpectrumImageOutput output;
};

CComPtr<QyrComTypesLib::ISize2DInt> Size(int width, int height)
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(width);
    size->put_Height(height);
    return size;
}

// An energy axis from 0 in steps of 10. The stop energy is derived from the bin count, 200 for 20
// bins, so the axis agrees with the bins given to Create.
CComPtr<Chromaline::ISpectrumInfo> Info(int bins)
{
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(10.0);
    info->put_StopEnergy(10.0 * bins);
    return info;
}

// Returns a plain pointer that the caller does not own. The interface it came from is released on
// return, so the image has to stay alive while the view is used; Values does this by holding its
// read access.
Qyr::Imaging::Spectrum::SpectrumImageView* NativeView(Chromaline::ICompressedSpectrumImage* image)
{
    CComPtr<Chromaline::INativeSpectrumImageView> native;
    image->QueryInterface(__uuidof(Chromaline::INativeSpectrumImageView), reinterpret_cast<void**>(&native));
    Qyr::Imaging::Spectrum::SpectrumImageView* view = nullptr;
    native->GetNativeView(&view);
    return view;
}

// Events at random pixels and bins.
void Fill(SpectrumCube& cube, int width, int height, int bins, int events, unsigned seed)
{
    // The seed fixes the sequence, so a failing run can be repeated with the same events.
    std::mt19937 random(seed);
    // One row per event with three 16-bit columns: x, y and bin. Several events may fall on the
    // same pixel and bin and add up there.
    Qyr::SafeArray array(VT_UI2, {SAFEARRAYBOUND{static_cast<ULONG>(events), 0}, SAFEARRAYBOUND{3, 0}});
    for (LONG k = 0; k < events; ++k) {
        std::uint16_t values[3] = {static_cast<std::uint16_t>(random() % width), static_cast<std::uint16_t>(random() % height),
                                   static_cast<std::uint16_t>(random() % bins)};
        for (LONG c = 0; c < 3; ++c) {
            LONG index[2] = {k, c};
            ::SafeArrayPutElement(array.get(), index, &values[c]);
        }
    }
    auto write = cube.GetWriteAccess();
    // The count is in values, not events: 350 events are passed as 1050. A failed ASSERT leaves
    // only this function, and the calling test goes on.
    ASSERT_EQ(write.get()->AddEvents(array.get(), 3 * events), S_OK);
}

// Flattens the cube with the bin running fastest, then x, then y. Reference uses the same index,
// (y * width + x) * bins + b, so the two vectors can be compared element by element.
std::vector<float> Values(SpectrumCube& cube)
{
    // Held until the function returns, since the slice points into the image's own data.
    auto read = cube.GetReadAccess();
    auto* view = NativeView(read.get());
    const auto size = view->GetSize();
    const int bins = view->GetBinCount();
    const auto slice = view->GetSlice({0, 0, size.width, size.height}, {0, bins}, nullptr);
    std::vector<float> values;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            for (int b = 0; b < bins; ++b) {
                // The strides are applied to a byte pointer, so the element type is chosen only
                // after the address is complete.
                const unsigned char* at = static_cast<const unsigned char*>(slice.data) + x * slice.stride_x + y * slice.stride_y +
                                          b * slice.stride_bin;
                // Encoding 3 is read as float and everything else as 16-bit counts, so one helper
                // serves both input and result.
                values.push_back(slice.encoding == 3 ? *reinterpret_cast<const float*>(at)
                                                     : static_cast<float>(*reinterpret_cast<const std::uint16_t*>(at)));
            }
    return values;
}

// Mirrors an index at the border without repeating the border pixel: with n = 5, -1 becomes 1 and
// 5 becomes 3. The loop is for kernels wider than the image: with n = 2, -3 goes to 3, then -1,
// then 1. A single pixel needs its own exit, because there the index would swing between 1 and -1
// for ever.
int Reflect(int i, int n)
{
    if (n == 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

// The direct two-dimensional sum of the separable kernel, mirrored at the border.
std::vector<float> Reference(const std::vector<float>& in, int width, int height, int bins, const std::vector<float>& kernel)
{
    // Kernels have odd length, so offset 0 falls on the middle weight.
    const int half = static_cast<int>(kernel.size() / 2);
    std::vector<float> out(in.size(), 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bins; ++b) {
                // Summed in double so that rounding in the reference stays far below the tolerance
                // of the comparison. Each bin is filtered on its own; only x and y are mixed.
                double sum = 0;
                for (int j = -half; j <= half; ++j)
                    for (int i = -half; i <= half; ++i)
                        sum += kernel[i + half] * kernel[j + half] *
                               in[(static_cast<std::size_t>(Reflect(y + j, height)) * width + Reflect(x + i, width)) * bins + b];
                out[(static_cast<std::size_t>(y) * width + x) * bins + b] = static_cast<float>(sum);
            }
    return out;
}

// Members are built in declaration order, and later ones refer to earlier ones: the worker belongs
// to the experiment, and the filter uses the experiment, settings and source. The callbacks write
// to completed and passed, which are declared after the filter and would be destroyed before it,
// so TearDown has to reset the filter first.
struct SpectralFilterFixture : ::testing::Test {
    ComApartment apartment;
    Testing::TestExperiment experiment;
    Qyr::Oskel::Threading::BackgroundWorker& worker = experiment.GetBackgroundWorker();
    std::unique_ptr<ImageQuantificationSettingsModel> settings;
    SourceOperation source{experiment};
    SpectrumCube* unfiltered = nullptr;
    SpectrumCube* filtered = nullptr;
    std::unique_ptr<SpectralFilterOperation> filter;
    int completed = 0;
    std::vector<SpectrumCube*> passed;
    // Unequal width and height reveal swapped axes. With only five rows, a kernel reaching four
    // pixels is mirrored in every row.
    int width = 7, height = 5, bins = 20;

    void SetUp() override
    {
        settings = std::make_unique<ImageQuantificationSettingsModel>(worker, Qyr::Oskel::Types::QuantificationSettingsType::SpectrumImage);
        unfiltered = experiment.CreateSpectrumCube(nullptr, false);
        filtered = experiment.CreateSpectrumCube(nullptr, true);
        MakeUnfiltered(1);
    }
    void TearDown() override
    {
        // The filter is destroyed on the worker it runs on, then the queue is drained while the
        // members its callbacks use still exist.
        worker.Call([&] { filter.reset(); });
        worker.Wait();
    }

    // Can be called again after changing width, height or bins; the cube is then created anew with
    // that shape. Half as many events as voxels, 350 for 7 x 5 x 20, leave many bins empty.
    void MakeUnfiltered(unsigned seed)
    {
        unfiltered->Create(Size(width, height), bins, Chromaline::SpectrumEncoding_UInt16, Info(bins), nullptr);
        Fill(*unfiltered, width, height, bins, width * height * bins / 2, seed);
    }

    // Kept out of SetUp so that a test can choose the options first and have the filter start out
    // switched on.
    void Make()
    {
        worker.Call([&] {
            filter = std::make_unique<SpectralFilterOperation>(experiment, worker, *settings, filtered);
            filter->ConnectPrefilteringCompleted([&] { ++completed; });
            filter->Output().ConnectSpectrumCubeChanged([&](SpectrumCube* cube) { passed.push_back(cube); });
        });
    }
    // The tests rely on Call returning only after the work has run: they read captured results
    // right after it.
    void OnWorker(const std::function<void()>& work) { worker.Call(work); }
    // Every job has run and its finish step is done. An operation is flushed on its worker, as the
    // experiment flushes it: the progress work the filter job schedules runs there too.
    void Settle()
    {
        OnWorker([&] { filter->Flush(false); });
        worker.Wait();
        // The second round covers work that was queued while the first one drained.
        OnWorker([&] { filter->Flush(false); });
        worker.Wait();
    }
    QuantificationOptionsModel& Options() { return settings->GetQuantificationOptionsModel(); }
    // Reads the state on the worker, where it changes, and not from the test thread.
    State StateNow()
    {
        State state{};
        OnWorker([&] { state = filter->GetState(); });
        return state;
    }
};

TEST_F(SpectralFilterFixture, FiltersWhenOnPassesThroughWhenOff)
{
    // The options are still at their defaults, so the filter starts in Off.
    Make();
    EXPECT_EQ(StateNow(), State::Off);
    OnWorker([&] { filter->Connect(source.output); });
    OnWorker([&] { source.output.SetSpectrumCube(unfiltered); });
    Settle();
    EXPECT_EQ(passed.back(), unfiltered) << "off: the input passes unchanged";
    EXPECT_EQ(completed, 0);

    OnWorker([&] { Options().SetupSpectralFilter(true, {SpectralFilter::Gaussian, 1.0, 3.0}); });
    Settle();
    EXPECT_EQ(StateNow(), State::Idle);
    ASSERT_EQ(passed.back(), filtered);
    ASSERT_EQ(completed, 1) << "one run: switching on and the options signal must not both finish";
    // The kernel itself is covered by the table test; this comparison is about the summation and
    // the mirrored border.
    const auto kernel = SpectralFilterOperation::GetKernel({SpectralFilter::Gaussian, 1.0, 3.0});
    const auto expected = Reference(Values(*unfiltered), width, height, bins, kernel);
    const auto actual = Values(*filtered);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-4) << i;

    // Off and on again with unchanged data and kernel: the result is reused without a run.
    OnWorker([&] { Options().UseSpectralFilter(false); });
    EXPECT_EQ(passed.back(), unfiltered);
    OnWorker([&] { Options().UseSpectralFilter(true); });
    Settle();
    EXPECT_EQ(passed.back(), filtered);
    EXPECT_EQ(completed, 1);

    // A new kernel while off resets the result: the next On filters again.
    OnWorker([&] {
        // Switched off first, so the new kernel cannot start a run and only the discarded result
        // shows.
        filter->Off();
        filter->SetFilter({SpectralFilter::Average, 1.0, 3.0});
    });
    EXPECT_FALSE(filtered->HasData());
    OnWorker([&] { filter->On(); });
    Settle();
    EXPECT_EQ(completed, 2);

    // A new input while off resets it too.
    OnWorker([&] {
        filter->Off();
        // The same cube pointer counts as new input, since its contents may have changed behind
        // it.
        source.output.SetSpectrumCube(unfiltered);
    });
    EXPECT_FALSE(filtered->HasData());
    OnWorker([&] { filter->Disconnect(); });
    // Disconnecting passes null on, which tells the receivers to let go of the last cube.
    EXPECT_EQ(passed.back(), nullptr);
}

TEST_F(SpectralFilterFixture, NewInputDuringARunCancelsItAndOnlyTheLastResultArrives)
{
    // Large enough that a run is still going when the next input arrives.
    width = 48;
    height = 48;
    bins = 512;
    MakeUnfiltered(2);
    // Set before Make, so the filter is already on when it gets its input. The wide σ lengthens
    // the run further.
    OnWorker([&] { Options().SetupSpectralFilter(true, {SpectralFilter::Gaussian, 6.0, 3.0}); });
    Make();
    Testing::LogCapture log;
    // All four calls share one block on the worker, so other work queued there cannot run between
    // them.
    OnWorker([&] {
        // Set before Connect, so it cancels nothing. Only the two later calls restart a run, hence
        // exactly two restart messages below.
        source.output.SetSpectrumCube(unfiltered);
        filter->Connect(source.output);   // the filtered cube is empty: a run starts
        source.output.SetSpectrumCube(unfiltered);   // cancels it and starts again
        source.output.SetSpectrumCube(unfiltered);
    });
    Settle();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(StateNow(), State::Idle);
    const auto messages = log.Messages();
    const auto count = [&](const std::string& text) { return std::count(messages.begin(), messages.end(), text); };
    EXPECT_EQ(count("Cancel filter and restart with new data"), 2);
    EXPECT_EQ(count("Finished filtering the spectrum image."), 1);
    // Only a lower bound, because how many of the cancelled runs get as far as this message
    // depends on timing.
    EXPECT_GE(count("Cancelled filtering spectrum image."), 1) << "a cancelled run stops early";
    EXPECT_EQ(std::count(passed.begin(), passed.end(), filtered), 1);

    // The cancel request of the settings model stops a run; the state idles.
    OnWorker([&] {
        // The changed σ starts a run and the cancel follows in the same block. The count must
        // still be 1 after Settle, so a late finish of the cancelled run may not be taken for a
        // result.
        filter->SetFilter({SpectralFilter::Gaussian, 5.0, 3.0});
        settings->Cancel();
        EXPECT_EQ(filter->GetState(), State::Idle);
    });
    Settle();
    EXPECT_EQ(completed, 1);
}

TEST_F(SpectralFilterFixture, ConnectAndDisconnectKeepNoStaleSubscription)
{
    OnWorker([&] { Options().SetupSpectralFilter(true, {SpectralFilter::Average, 1.0, 3.0}); });
    Make();
    SourceOperation other(experiment);
    OnWorker([&] {
        source.output.SetSpectrumCube(unfiltered);
        filter->Connect(source.output);
    });
    Settle();
    ASSERT_EQ(completed, 1);
    OnWorker([&] {
        // A connected filter refuses a second source; Disconnect has to come first.
        EXPECT_THROW(filter->Connect(other.output), std::logic_error);
        other.output.SetSpectrumCube(unfiltered);   // the refused source starts nothing
        // Checked inside the same block, where a wrongly started run would still show as a state
        // other than Idle. Settle and the count below catch one that starts later.
        EXPECT_EQ(filter->GetState(), State::Idle);
        filter->Disconnect();
        source.output.SetSpectrumCube(unfiltered);   // nor does the former one
        EXPECT_EQ(filter->GetState(), State::Idle);
    });
    Settle();
    EXPECT_EQ(completed, 1);
}

TEST_F(SpectralFilterFixture, AFailingJobIdlesAndLeavesNoResult)
{
    OnWorker([&] { Options().SetupSpectralFilter(true, {SpectralFilter::Gaussian, 1.0, 3.0}); });
    Make();
    {
        // The block limits how long write access is held. Settle runs inside it so that the job
        // meets the lock, and the later run finds the cube readable again.
        auto writer = unfiltered->GetWriteAccess();   // the job cannot read the input
        OnWorker([&] {
            source.output.SetSpectrumCube(unfiltered);
            filter->Connect(source.output);
        });
        Settle();
    }
    EXPECT_EQ(StateNow(), State::Idle);
    EXPECT_FALSE(filtered->HasData());
    EXPECT_EQ(completed, 0);
    // Starts at a value other than the expected one, so the check cannot pass unless the state was
    // really read.
    int state = -1;
    OnWorker([&] { state = static_cast<int>(settings->GetQuantificationState()); });
    EXPECT_EQ(state, 0);
    // The next run works again.
    OnWorker([&] { filter->SetFilter({SpectralFilter::Gaussian, 1.0, 3.0}); });
    Settle();
    EXPECT_EQ(completed, 1);
}

} // namespace SpectralFilterOperationTesting
