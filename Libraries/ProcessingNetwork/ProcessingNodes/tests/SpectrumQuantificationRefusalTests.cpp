// A spectrum the quantifier refuses, as the EDS quantification engine publishes it: a composition
// without elements whose note says that the spectrum was not quantified and why, in place of the
// last quantification's, and no quantified lines; the failure is logged as before and the next
// spectrum is quantified again.
#include "SpectrumQuantification.h"

#include "ExperimentLogCapture.h"

#include "BrixLib/Simulation.h"
#include "QyrClock/Clock.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace SpectrumQuantificationRefusalTests {

namespace Brix = Qyr::Imaging::Brix;
using Qyr::Imaging::Fit;
using Qyr::Imaging::Spectrum::spectrum_info;
using Qyr::Oskel::DataProcessing::SpectrumQuantification;
using Qyr::Oskel::Threading::BackgroundWorker;
using namespace std::chrono_literals;

namespace {

constexpr int g_channels = 2048;

spectrum_info EdsInfo()
{
    spectrum_info info;
    info.dispersion = 10.0;
    info.offset = -20.0;
    info.stop_energy = info.offset + g_channels * info.dispersion;
    info.acquisition.high_tension = 200e3;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = 45.0;
    edx.detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow;
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;
    return info;
}

// Silicon and copper as the library's simulator renders them on a good record.
std::vector<float> Render(const spectrum_info& info)
{
    static const Brix::KfactorDb database{Brix::AtomicInfo()};
    Brix::SimulationParameters parameters;
    return Brix::SimulateThinFilmSpectrum(database, info, g_channels, {{14, 0.6}, {29, 0.4}}, parameters);
}

Brix::EdxQuantifier::Settings QuantifierSettings()
{
    Brix::EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    settings.beginEnergy = 200;
    settings.enabledFamilies = {{14, Brix::K, true}, {29, Brix::K, true}};
    return settings;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

class RefusalFixture : public ::testing::Test {
protected:
    RefusalFixture()
    {
        m_connections.emplace_back(m_engine->ConnectCompositionChangedSignal([this](const Brix::Composition& c) {
            std::lock_guard lock(m_mutex);
            m_compositions.push_back(c);
        }));
        m_connections.emplace_back(m_engine->ConnectLinesChangedSignal([this](const std::vector<Brix::LineIdentifier>& l) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(l);
        }));
    }

    ~RefusalFixture() override
    {
        // The engine's pause ends only when simulated time moves: advance until it is gone.
        auto done = std::async(std::launch::async, [this] { m_engine.reset(); });
        while (done.wait_for(1ms) != std::future_status::ready)
            Qyr::Clock::Advance(1s);
    }

    // Quantifies one request: waits until the engine's run has ended (its thread asleep in the pause,
    // or a bound passes), advances the pause and waits for the deliveries.
    void QuantifyOne(const spectrum_info& info, const std::vector<float>& counts, const Fit& fit = Fit())
    {
        m_engine->Quantify(info, counts, QuantifierSettings(), {Brix::LineIdentifier(29, Brix::KA1, 8048.0)}, fit, {});
        for (int i = 0; i < 20000 && Qyr::Clock::PendingCount() < 1; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(Qyr::Clock::PendingCount(), 1);
        auto waited = std::async(std::launch::async, [this] { m_engine->Wait(); });
        while (waited.wait_for(1ms) != std::future_status::ready)
            Qyr::Clock::Advance(1000ms);
        m_results.Wait();
    }

    Qyr::Clock::ScopedSimulatedTime m_time{Qyr::Clock::Mode::Simulated};
    Qyr::Oskel::DataModel::Testing::LogCapture m_log;
    BackgroundWorker m_results{"RefusalResults"};
    std::unique_ptr<SpectrumQuantification> m_engine = std::make_unique<SpectrumQuantification>(m_results);
    std::mutex m_mutex;
    std::vector<Brix::Composition> m_compositions;
    std::vector<std::vector<Brix::LineIdentifier>> m_lines;
    std::vector<fastsignals::scoped_connection> m_connections;
};

// Records no detector makes (the library refuses them with the reason): after a good spectrum has
// been quantified (silicon and copper, both elements, copper's K-alpha among the lines), each
// refused spectrum publishes a composition of no elements whose one note names the spectrum as not
// quantified and gives the library's reason (the detector record, refused), and an empty list of
// lines, so that the last spectrum's composition and lines are not left standing for it; the log
// keeps the error as before. Also through an energy-calibration fit whose noise factor makes the
// record's noise infinite. A good spectrum after them is quantified again.
TEST_F(RefusalFixture, ARefusedSpectrumPublishesTheRefusalInPlaceOfAComposition)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const spectrum_info good = EdsInfo();
    const std::vector<float> counts = Render(good);
    QuantifyOne(good, counts);
    {
        std::lock_guard lock(m_mutex);
        ASSERT_EQ(m_compositions.size(), 1u);
        ASSERT_EQ(m_compositions.back().elements.size(), 2u);
        ASSERT_EQ(m_lines.size(), 1u);
        ASSERT_FALSE(m_lines.back().empty());
    }
    struct Bad {
        const char* what;
        double noise, fano;
        Fit fit;
    };
    const Bad rows[] = {
        {"a negative noise", -20.0, 0.112, Fit()},
        {"a noise not a number (a width below the Fano limit)", nan, 0.112, Fit()},
        {"a negative Fano factor", 45.0, -0.112, Fit()},
        {"an infinite noise after the calibration fit", 45.0, 0.112, Fit(1.0, 0.0, std::numeric_limits<double>::infinity())},
    };
    std::size_t published = 1;
    for (const Bad& row : rows) {
        SCOPED_TRACE(row.what);
        spectrum_info bad = good;
        bad.acquisition.edx->electronic_noise = row.noise;
        bad.acquisition.edx->fano_factor = row.fano;
        QuantifyOne(bad, counts, row.fit);
        ++published;
        std::lock_guard lock(m_mutex);
        ASSERT_EQ(m_compositions.size(), published);
        const Brix::Composition& refused = m_compositions.back();
        EXPECT_TRUE(refused.elements.empty());
        ASSERT_EQ(refused.notes.size(), 1u);
        EXPECT_TRUE(Contains(refused.notes[0], "not quantified")) << refused.notes[0];
        EXPECT_TRUE(Contains(refused.notes[0], "detector record")) << refused.notes[0];
        EXPECT_TRUE(Contains(refused.notes[0], "refused")) << refused.notes[0];
        ASSERT_EQ(m_lines.size(), published);
        EXPECT_TRUE(m_lines.back().empty());
    }
    const auto messages = m_log.Messages();
    EXPECT_GE(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return Contains(m, "Error spectrum quantification: ") && Contains(m, "refused"); }),
              4);
    QuantifyOne(good, counts);
    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_compositions.size(), published + 1);
    EXPECT_EQ(m_compositions.back().elements.size(), 2u);
    for (const auto& note : m_compositions.back().notes)
        EXPECT_FALSE(Contains(note, "not quantified")) << note;
}

// The library's other refusal, an energy axis that fits only further off its record than a
// detector's moves (silicon and copper rendered with their lines 200 eV above where the record puts
// them), reaches the user the same way: a note of the published composition says it is undecided
// and why.
TEST_F(RefusalFixture, AnAxisBeyondADetectorsReachIsPublishedUndecided)
{
    const spectrum_info record = EdsInfo();
    spectrum_info moved = record;
    moved.offset = record.offset - 200.0;
    moved.stop_energy = moved.offset + g_channels * moved.dispersion;
    const std::vector<float> counts = Render(moved);
    Brix::EdxQuantifier::Settings settings = QuantifierSettings();
    settings.measureEnergyAxis = true;
    m_engine->Quantify(record, counts, settings, {}, Fit(), {});
    for (int i = 0; i < 20000 && Qyr::Clock::PendingCount() < 1; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(Qyr::Clock::PendingCount(), 1);
    auto waited = std::async(std::launch::async, [this] { m_engine->Wait(); });
    while (waited.wait_for(1ms) != std::future_status::ready)
        Qyr::Clock::Advance(1000ms);
    m_results.Wait();
    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_compositions.size(), 1u);
    const auto& notes = m_compositions.back().notes;
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
        return Contains(note, "undecided") && Contains(note, "energy axis") && Contains(note, "200 eV off");
    }));
}

} // namespace SpectrumQuantificationRefusalTests
