/*
 * Feeds spectra into the input operation of a 3 by 2 spectrum image, by direct calls and through a
 * pipeline source, and checks which pixel comes next and which samples the image holds. The
 * spectra are thin references onto vectors owned by the test, so a vector has to live as long as
 * its reference is used. In the pipeline test the image's change signal wakes the waiting test
 * thread, and the pixels are read only after both rows were reported.
 */
#include "Operations/EelsSpectrumImageInputOperation.h"
#include "Operations/SpectrumInputBlocklet.h"
#include "Spectra/EelsSpectrumImage.h"
#include "TestExperiment.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace EelsSpectrumImageInputTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::coordinate;
using Qyr::Imaging::size_2d;

// Declared first in each test, so it is destroyed last: COM is left only after the experiment,
// image and input are gone.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// The result points into the vector without copying it. The non-const reference parameter also
// keeps a temporary vector from being passed.
Qyr::Imaging::Spectrum::spectrum_ref Spectrum(std::vector<float>& values)
{
    Qyr::Imaging::Spectrum::spectrum_ref spectrum;
    spectrum.data = values.data();
    spectrum.encoding = Qyr::Imaging::Spectrum::Float32;
    spectrum.bin_count = static_cast<std::int64_t>(values.size());
    spectrum.info.dispersion = 0.5;
    spectrum.info.offset = 100.0;
    // End of the last channel, not its start: 8 values give 100 + 0.5 * 8 = 104.
    spectrum.info.stop_energy = 100.0 + 0.5 * static_cast<double>(values.size());
    return spectrum;
}

TEST(EelsSpectrumImageInput, RasterOrderWrapsAndRefusedSpectraKeepThePosition)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    EelsSpectrumImage image(experiment, 8, size_2d<int>{3, 2});
    EelsSpectrumImageInputOperation input(experiment, experiment.GetBackgroundWorker(), image, std::shared_ptr<Qyr::Oskel::Pipeline::ISource>());
    std::vector<float> values(8, 1.0f);
    // The position after each accepted spectrum, starting from {0, 0}: the sixth fills the last
    // pixel and wraps to {0, 0}, the seventh moves on to {1, 0}.
    const std::vector<coordinate<int>> expected{{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}};
    for (const auto& next : expected) {
        input.ReceiveSpectrum(Spectrum(values));
        EXPECT_EQ(input.NextPixel().x, next.x);
        EXPECT_EQ(input.NextPixel().y, next.y);
    }
    // Another value type or channel count: refused, the position stays.
    std::vector<double> doubles(8, 1.0);
    // The bin count stays 8, so the value type is the only mismatch.
    auto wrongType = Spectrum(values);
    wrongType.data = doubles.data();
    wrongType.encoding = Qyr::Imaging::Spectrum::Float64;
    EXPECT_THROW(input.ReceiveSpectrum(wrongType), std::runtime_error);
    // Here the type matches and only the count differs, 9 against the image's 8 channels.
    std::vector<float> longer(9, 1.0f);
    EXPECT_ANY_THROW(input.ReceiveSpectrum(Spectrum(longer)));
    EXPECT_EQ(input.NextPixel().x, 1);
    EXPECT_EQ(input.NextPixel().y, 0);
}

TEST(EelsSpectrumImageInput, SizeZeroIsRefused)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    EelsSpectrumImage image(experiment, 8, size_2d<int>{0, 4});
    // Only the operation's constructor is inside the check; the image with width 0 has to be
    // constructible.
    EXPECT_THROW(EelsSpectrumImageInputOperation(experiment, experiment.GetBackgroundWorker(), image), std::invalid_argument);
}

// Spectra written into the pipeline reach the input through its data-access filter, each once,
// and fill the image in raster order with their own samples.
TEST(EelsSpectrumImageInput, SpectraFromThePipelineFillThePixelsInRasterOrder)
{
    ComApartment apartment;
    Testing::TestExperiment experiment;
    EelsSpectrumImage image(experiment, 8, size_2d<int>{3, 2});
    std::mutex mutex;
    std::condition_variable changed;
    // Shared by the signal handler and the waiting test thread, hence the mutex. As a set it
    // counts a row once even if it is signalled repeatedly.
    std::set<int> rows;
    image.ConnectSpectrumImageDataChangedSignal([&](const Qyr::Imaging::rectangle<int>& area) {
        std::lock_guard lock(mutex);
        rows.insert(area.top);
        changed.notify_all();
    });
    SpectrumInputBlocklet blocklet;
    EelsSpectrumImageInputOperation input(experiment, experiment.GetBackgroundWorker(), image, blocklet.GetSource());
    // Each spectrum is recognisable at both ends: k = 4 gives 40 in the first sample and 5 in the
    // others. The vector dies with the iteration, so nothing may read it after WriteData returns.
    for (int k = 0; k < 6; ++k) {
        std::vector<float> values(8, static_cast<float>(k + 1));
        values[0] = static_cast<float>(10 * k);
        blocklet.WriteData(Spectrum(values), {});
    }
    {
        std::unique_lock lock(mutex);
        // Stops the test on a timeout, since the pixel checks below need a filled image.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return rows.size() == 2; }))
            << "both rows must be signalled once their last pixel arrived";
    }
    for (int k = 0; k < 6; ++k) {
        // Raster order by column and row: k = 4 is pixel {1, 1}.
        const auto pixel = image.GetData().GetPixel({k % 3, k / 3});
        ASSERT_EQ(pixel.bin_count, 8) << k;
        const auto* samples = static_cast<const float*>(pixel.data);
        EXPECT_EQ(samples[0], static_cast<float>(10 * k)) << k;
        EXPECT_EQ(samples[7], static_cast<float>(k + 1)) << k;
    }
    EXPECT_DOUBLE_EQ(image.GetData().GetPixel({2, 1}).info.dispersion, 0.5);
}

} // namespace EelsSpectrumImageInputTesting
