#include "Operations/EelsSpectrumImageInputOperation.h"
#include "Spectra/EelsSpectrumImage.h"
#include "TestExperiment.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace EelsSpectrumImageInputTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::coordinate;
using Qyr::Imaging::size_2d;

struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

Qyr::Imaging::Spectrum::spectrum_ref Spectrum(std::vector<float>& values)
{
    Qyr::Imaging::Spectrum::spectrum_ref spectrum;
    spectrum.data = values.data();
    spectrum.encoding = Qyr::Imaging::Spectrum::Float32;
    spectrum.bin_count = static_cast<std::int64_t>(values.size());
    spectrum.info.dispersion = 0.5;
    spectrum.info.offset = 100.0;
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
    const std::vector<coordinate<int>> expected{{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}};
    for (const auto& next : expected) {
        input.ReceiveSpectrum(Spectrum(values));
        EXPECT_EQ(input.NextPixel().x, next.x);
        EXPECT_EQ(input.NextPixel().y, next.y);
    }
    // Another value type or channel count: refused, the position stays.
    std::vector<double> doubles(8, 1.0);
    auto wrongType = Spectrum(values);
    wrongType.data = doubles.data();
    wrongType.encoding = Qyr::Imaging::Spectrum::Float64;
    EXPECT_THROW(input.ReceiveSpectrum(wrongType), std::runtime_error);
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
    EXPECT_THROW(EelsSpectrumImageInputOperation(experiment, experiment.GetBackgroundWorker(), image), std::invalid_argument);
}

} // namespace EelsSpectrumImageInputTesting
