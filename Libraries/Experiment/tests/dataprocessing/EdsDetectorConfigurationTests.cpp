// The detector configuration read again into a record that already holds times and counts: the
// reset flag decides whether the counts replace the record's or add to them.

#include "CheckedCoCreateInstance.h"
#include "EdsSpectrumInfo.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"

#include "Metadata/Metadata.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>

namespace EdsDetectorConfigurationTests {

namespace DP = Qyr::Oskel::DataProcessing;

struct Apartment {
    Apartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Apartment() { ::CoUninitialize(); }
};

TEST(EdsDetectorConfiguration, ResetTakesTimesAgainstZeroAndReplacesCounts)
{
    const Apartment apartment;
    Qyr::MetadataLib::Metadata record;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "Bivet";
    detector->Enabled = true;
    detector->RealTime = 10.0;
    detector->LiveTime = 9.0;
    detector->InputCountRate = 1000.0;
    detector->OutputCountRate = 800.0;
    detector->Dispersion = 5.0;
    record.Detectors.push_back(std::move(detector));
    auto object = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, object);

    struct Case {
        bool reset;
        std::int64_t input, output;
    };
    // The record already holds 4 s and 999 / 555 counts.
    for (const Case c : {Case{true, 10000, 8000}, Case{false, 999 + 6000, 555 + 4800}}) {
        DP::EdsSpectrumInfoBuilder builder(1024);
        auto& edx = *builder.info.acquisition.edx;
        edx.real_time = 4.0;
        edx.input_counts = 999;
        edx.output_counts = 555;
        DP::ReadEdsDetectorConfiguration(builder, object, c.reset);
        EXPECT_EQ(edx.input_counts, c.input) << c.reset;
        EXPECT_EQ(edx.output_counts, c.output) << c.reset;
        EXPECT_DOUBLE_EQ(edx.real_time, 10.0);
        EXPECT_DOUBLE_EQ(edx.live_time, 9.0);
        EXPECT_EQ(builder.detectorCount, 1);
        EXPECT_EQ(builder.takingPart, 1);
        EXPECT_EQ(builder.info.dispersion, 5.0);
        // The end energy belongs to the acquisition step.
        EXPECT_EQ(builder.info.stop_energy, 0.0);
    }

    // The whole reading, as GetEdsSpectrumInfo does it, accumulates onto a fresh record.
    DP::EdsSpectrumInfoBuilder builder(1024);
    DP::ReadEdsAcquisition(builder, object);
    EXPECT_EQ(builder.info.acquisition.edx->input_counts, 10000);
    EXPECT_EQ(builder.info.stop_energy, 1024 * 5.0);
    EXPECT_EQ(builder.info, DP::GetEdsSpectrumInfo(object, 1024));
}

} // namespace EdsDetectorConfigurationTests
