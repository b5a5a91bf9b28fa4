/*
 * Builds metadata records by hand, turns them into spectrum headers and checks the fields that
 * come out. GetSpectrumInfo serves the energy-loss cases, with channel count, dispersion, offset
 * and integration time passed in; CreateSpectrumInfo takes only the record and a channel count and
 * reads the rest from the record. Table rows alter a fresh record through a function pointer
 * before the conversion, so no row depends on another. The tests that call CreateSpectrumInfo hold
 * an InfoApartment, which keeps COM initialized on the thread until the test ends.
 */
#include "EdsSpectrumInfo.h"
#include "SpectralHelpers.h"

#include "Metadata/Metadata.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace SpectrumInfoTesting {

using Qyr::MetadataLib::AnalyticalDetector;
using Qyr::MetadataLib::Metadata;
using Qyr::Oskel::DataProcessing::CreateSpectrumInfo;
using Qyr::Oskel::DataProcessing::GetSpectrumInfo;

struct InfoApartment {
    InfoApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~InfoApartment() { ::CoUninitialize(); }
};

// The record owns the new detector; the reference stays usable while the record keeps it, so
// callers can set further fields in the same statement. The cast back is valid because the element
// just pushed was made as an AnalyticalDetector.
AnalyticalDetector& Add(Metadata& record, const std::string& name, bool enabled)
{
    auto detector = std::make_unique<AnalyticalDetector>();
    detector->DetectorName = name;
    detector->Enabled = enabled;
    record.Detectors.push_back(std::move(detector));
    return static_cast<AnalyticalDetector&>(*record.Detectors.back());
}

// Complete for GetSpectrumInfo and without detectors, so a row that removes one value leaves only
// that one to complain about.
Metadata EelsRecord()
{
    Metadata record;
    record.Optics.AccelerationVoltage = 300000.0;
    record.Optics.BeamCurrent = 1e-9;
    record.Optics.BeamConvergence = 0.01;
    record.Stage.TiltAlpha = 0.1;
    record.Stage.TiltBeta = -0.2;
    return record;
}

TEST(SpectrumInfo, EelsInfoInsistsOnItsValuesInOrder)
{
    struct Row {
        const char* name;
        void (*damage)(Metadata&);
        const char* message;
    };
    const Row rows[] = {
        {"no voltage", [](Metadata& m) { m.Optics.AccelerationVoltage.reset(); }, "Metadata optics has no acceleration voltage set."},
        {"no current before the tilts",
         [](Metadata& m) {
             // With both gone, the message about the current shows that it is checked before the
             // tilts.
             m.Optics.BeamCurrent.reset();
             m.Stage.TiltAlpha.reset();
         },
         "Metadata optics has no beam current set"},
        {"no alpha tilt", [](Metadata& m) { m.Stage.TiltAlpha.reset(); }, "Metadata stage has no alpha tilt set."},
        {"no beta tilt", [](Metadata& m) { m.Stage.TiltBeta.reset(); }, "Metadata stage has no beta tilt set."},
        {"no convergence", [](Metadata& m) { m.Optics.BeamConvergence.reset(); }, "Metadata optics has no beam convergence set."},
        {"enabled spectrometer without angle", [](Metadata& m) { Add(m, "GatanEels", true); },
         "Metadata analytical detector has no collection angle set."},
    };
    for (const auto& row : rows) {
        Metadata record = EelsRecord();
        row.damage(record);
        try {
            GetSpectrumInfo(record, 2048, 10.0, -200.0, 0.5);
            ADD_FAILURE() << row.name;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), row.message) << row.name;
        }
    }

    Metadata record = EelsRecord();
    Add(record, "GatanEels", false).CollectionAngle = 0.5;   // not enabled: not asked
    Add(record, "GatanEels", true).CollectionAngle = 0.02;
    const auto info = GetSpectrumInfo(record, 2048, 10.0, -200.0, 0.5);
    // 2048 channels of 10.0 from -200.0: 20480 - 200 = 20280.
    EXPECT_EQ(info.stop_energy, 20280.0);
    EXPECT_EQ(info.acquisition.high_tension, 300000.0);
    EXPECT_EQ(info.acquisition.alpha_tilt, 0.1);
    EXPECT_FALSE(info.acquisition.edx.initialized);
    ASSERT_TRUE(info.acquisition.eels.initialized);
    EXPECT_EQ(info.acquisition.eels.value.collection_angle, 0.02);
    EXPECT_EQ(info.acquisition.eels.value.integration_time, 0.5);
    EXPECT_EQ(info.acquisition.eels.value.extra_angle, 0.01);
    EXPECT_EQ(info.acquisition.eels.value.detector_type, Qyr::Imaging::Spectrum::Parallel);
    // A record without detectors is accepted and gives a collection angle of 0, unlike an enabled
    // spectrometer that lacks its angle.
    EXPECT_EQ(GetSpectrumInfo(EelsRecord(), 16, 1.0, 0.0, 0.0).acquisition.eels.value.collection_angle, 0.0);
}

TEST(SpectrumInfo, SegmentedDetectorCombinesItsSegments)
{
    InfoApartment apartment;
    Metadata record;
    // The result names ArdelG2 while the detectors are ArdelG2-1 to ArdelG2-4; all four count as
    // its segments.
    record.BinaryResult.Detector = "ArdelG2";
    for (int i = 0; i < 4; ++i) {
        auto& segment = Add(record, "ArdelG2-" + std::to_string(i + 1), true);
        segment.RealTime = 10.0;
        segment.LiveTime = 9.0;
        segment.InputCountRate = 1000.0;
        segment.OutputCountRate = 800.0;
        segment.Dispersion = 5.0;
        // Each segment gets its own offset, -100 to -103, so the result shows whose calibration
        // was taken.
        segment.OffsetEnergy = -100.0 - i;
        segment.ElectronicsNoise = 30.0;
    }
    const auto info = CreateSpectrumInfo(record, 4096);
    ASSERT_TRUE(info.acquisition.edx.initialized);
    const auto& edx = info.acquisition.edx.value;
    // Rate times real time, summed: 4 x 1000 x 10 = 40000 in and 4 x 800 x 10 = 32000 out.
    EXPECT_EQ(edx.input_counts, 40000);
    EXPECT_EQ(edx.output_counts, 32000);
    EXPECT_DOUBLE_EQ(edx.real_time, 10.0);
    // Equal to 10.0 x 32000 / 40000, the real time scaled by the throughput, and not the 9.0 set
    // on the segments.
    EXPECT_DOUBLE_EQ(edx.live_time, 8.0);
    EXPECT_DOUBLE_EQ(edx.electronic_noise, 30.0);
    EXPECT_EQ(edx.detectors.size(), 4u);
    // The last qualifying detector's calibration.
    EXPECT_EQ(info.offset, -103.0);
    EXPECT_EQ(info.stop_energy, 4096 * 5.0 - 103.0);
}

TEST(SpectrumInfo, DetectorChoiceGeometryAndHolder)
{
    InfoApartment apartment;
    struct Row {
        const char* name;
        void (*build)(Metadata&);
        // Expected number of detector entries in the EDS part; with 0 there is no first entry
        // whose distance could be compared.
        std::size_t heads;
        double distance, width, offset;
        int holder;
    };
    const Row rows[] = {
        {"the binary result names one detector exactly",
         [](Metadata& m) {
             m.BinaryResult.Detector = "EDS-B";
             Add(m, "EDS-A", true).OffsetEnergy = 1.0;
             Add(m, "EDS-B", true).OffsetEnergy = 2.0;
         },
         1, 0.0, 0.0, 2.0, 0},
        {"a deselected detector keeps its calibration but takes no part",
         [](Metadata& m) {
             Add(m, "EDS", true).OffsetEnergy = 7.0;
             m.CustomProperties[L"Detectors[EDS].Selected"] = false;
         },
         0, 0.0, 0.0, 7.0, 0},
        {"a model from the configuration id, its distance and size",
         [](Metadata& m) {
             Add(m, "X1", true);
             m.CustomProperties[L"Detectors[X1].DetectorConfigID"] = std::wstring(L"8832d7a6-3992-4ed6-b03c-7df74a723c83");
             // No detector has this name, yet X1 still counts; this is also the row that expects
             // holder 2.
             m.BinaryResult.Detector = "Peakor";
         },
         1, 0.01033, 0.014, 0.0, 2},
        {"the measured distance wins over the model's",
         [](Metadata& m) {
             Add(m, "Bivet", true);
             // 12.0 comes out as 0.012, a thousandth of the number, while the width of 0.01519
             // still belongs to the model.
             m.CustomProperties[L"Detectors[Bivet].DistanceToSample"] = 12.0;
             m.Stage.HolderType = "qyr double tilt";
         },
         1, 0.012, 0.01519, 0.0, 1},
        {"the instrument's distance for an unknown model",
         [](Metadata& m) {
             Add(m, "Lonar60", true);
             // The model of the instrument supplies the distance alone: the width stays 0.0.
             m.Instrument.InstrumentModel = "Pyrrin 300";
         },
         1, 0.01046, 0.0, 0.0, 0},
    };
    for (const auto& row : rows) {
        Metadata record;
        row.build(record);
        const auto info = CreateSpectrumInfo(record, 1024);
        const auto& edx = info.acquisition.edx.value;
        // Asserted rather than expected, because the first entry is read next.
        ASSERT_EQ(edx.detectors.size(), row.heads) << row.name;
        if (row.heads) {
            EXPECT_DOUBLE_EQ(edx.detectors[0].distance, row.distance) << row.name;
        }
        EXPECT_DOUBLE_EQ(edx.detector_size.width, row.width) << row.name;
        EXPECT_EQ(info.offset, row.offset) << row.name;
        EXPECT_EQ(info.acquisition.sample_holder, row.holder) << row.name;
    }
}

} // namespace SpectrumInfoTesting
