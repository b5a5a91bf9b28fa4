// The EDS quantification engine in simulated time: coalescing of requests, the one-second pause,
// the published composition, lines and display spectra, and the failures it logs and survives.
#include "SpectrumQuantification.h"

#include "ExperimentLogCapture.h"

#include "BrixLib/Simulation.h"
#include "QyrClock/Clock.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace SpectrumQuantificationTests {

namespace Brix = Qyr::Imaging::Brix;
using Qyr::Imaging::Fit;
using Qyr::Imaging::Spectrum::spectrum_info;
using Qyr::Imaging::Spectrum::spectrum_ref;
using Qyr::Oskel::DataProcessing::QuantifierSettingsFor;
using Qyr::Oskel::DataProcessing::SpectrumQuantification;
using Qyr::Oskel::Threading::BackgroundWorker;
using namespace std::chrono_literals;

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

// Waits in real time until the engine's thread sleeps in its pause (or a bound passes).
void WaitForSleepers(int count)
{
    for (int i = 0; i < 20000 && Qyr::Clock::PendingCount() < count; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(Qyr::Clock::PendingCount(), count);
}

struct Published {
    std::mutex mutex;
    std::vector<Brix::Composition> compositions;
    std::vector<std::vector<Brix::LineIdentifier>> lines;
    std::vector<std::vector<float>> background, fit, residual;
    std::vector<spectrum_info> spectraInfo;
};

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture()
    {
        m_connections.emplace_back(m_engine->ConnectCompositionChangedSignal([this](const Brix::Composition& c) {
            std::lock_guard lock(m_published.mutex);
            m_published.compositions.push_back(c);
        }));
        m_connections.emplace_back(m_engine->ConnectLinesChangedSignal([this](const std::vector<Brix::LineIdentifier>& l) {
            std::lock_guard lock(m_published.mutex);
            m_published.lines.push_back(l);
        }));
        m_connections.emplace_back(m_engine->ConnectSpectraChangedSignal(
            [this](const spectrum_ref& background, const spectrum_ref& fit, const spectrum_ref& residual) {
                const auto copy = [](const spectrum_ref& s) {
                    const auto data = s.get_spectrum_data<float>();
                    return std::vector<float>(data.begin(), data.end());
                };
                std::lock_guard lock(m_published.mutex);
                m_published.background.push_back(copy(background));
                m_published.fit.push_back(copy(fit));
                m_published.residual.push_back(copy(residual));
                m_published.spectraInfo.push_back(background.info);
                EXPECT_EQ(fit.info, background.info);
                EXPECT_EQ(residual.info, background.info);
            }));
    }

    ~EngineFixture() override
    {
        // The engine's pause ends only when simulated time moves: advance until it is gone.
        auto done = std::async(std::launch::async, [this] { m_engine.reset(); });
        while (done.wait_for(1ms) != std::future_status::ready)
            Qyr::Clock::Advance(1s);
    }

    // Advances the pause of the run now sleeping and waits for the engine to be idle.
    void FinishRun()
    {
        auto waited = std::async(std::launch::async, [this] { m_engine->Wait(); });
        while (waited.wait_for(1ms) != std::future_status::ready)
            Qyr::Clock::Advance(1000ms);
        m_results.Wait();
    }

    Qyr::Clock::ScopedSimulatedTime m_time{Qyr::Clock::Mode::Simulated};
    Qyr::Oskel::DataModel::Testing::LogCapture m_log;
    BackgroundWorker m_results{"EngineResults"};
    std::unique_ptr<SpectrumQuantification> m_engine = std::make_unique<SpectrumQuantification>(m_results);
    Published m_published;
    std::vector<fastsignals::scoped_connection> m_connections;
};

TEST_F(EngineFixture, TwoRequestsDuringARunGiveOneQuantificationAfterThePause)
{
    const spectrum_info info = EdsInfo();
    const auto counts = Render(info);
    m_engine->Quantify(info, counts, QuantifierSettings(), {}, Fit(), {L"first"});
    WaitForSleepers(1);
    m_engine->Quantify(info, counts, QuantifierSettings(), {}, Fit(), {L"second"});
    m_engine->Quantify(info, counts, QuantifierSettings(), {}, Fit(), {L"third"});
    m_results.Wait();
    {
        std::lock_guard lock(m_published.mutex);
        EXPECT_EQ(m_published.compositions.size(), 1u);   // the later requests wait for the pause
    }
    FinishRun();
    std::lock_guard lock(m_published.mutex);
    EXPECT_EQ(m_published.compositions.size(), 2u);
    const auto messages = m_log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "first"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "second"), 0);   // replaced before it started
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "third"), 1);
}

TEST_F(EngineFixture, WaitReturnsOnlyAfterThePause)
{
    m_engine->Quantify(EdsInfo(), {}, QuantifierSettings(), {}, Fit(), {});
    auto waited = std::async(std::launch::async, [this] { m_engine->Wait(); });
    WaitForSleepers(1);
    Qyr::Clock::Advance(999ms);
    EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout);
    Qyr::Clock::Advance(1ms);
    EXPECT_EQ(waited.wait_for(5s), std::future_status::ready);
}

TEST_F(EngineFixture, ZeroVoltageWarnsOncePublishesNothingAndStillPauses)
{
    spectrum_info info = EdsInfo();
    const auto counts = Render(info);
    info.acquisition.high_tension = 0.0;
    m_engine->Quantify(info, counts, QuantifierSettings(), {}, Fit(), {});
    WaitForSleepers(1);
    FinishRun();
    const auto messages = m_log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Spectrum Quantification disabled due to missing metadata"), 1);
    std::lock_guard lock(m_published.mutex);
    EXPECT_TRUE(m_published.compositions.empty());
    EXPECT_TRUE(m_published.lines.empty());
    EXPECT_TRUE(m_published.background.empty());
}

TEST(SpectrumQuantificationSettings, TheFitMovesTheBackgroundWindowsUnlessItIsTheIdentity)
{
    Brix::EdxQuantifier::Settings settings = QuantifierSettings();
    settings.backgroundWindows = {{100, 200}};
    const auto moved = QuantifierSettingsFor(settings, Fit(2.0, 5.0, 1.0));
    ASSERT_EQ(moved.backgroundWindows.size(), 1u);
    EXPECT_EQ(moved.backgroundWindows[0], (Brix::EnergyWindow{205, 405}));
    EXPECT_EQ(QuantifierSettingsFor(settings, Fit()).backgroundWindows, settings.backgroundWindows);
}

TEST_F(EngineFixture, PublishedLinesFollowTheRequestAndSpectraSitAtChannelCentres)
{
    const spectrum_info info = EdsInfo();
    const auto counts = Render(info);
    const std::vector<Brix::LineIdentifier> requested{
        Brix::LineIdentifier(29, Brix::KA1, 8048.0), Brix::LineIdentifier(79, Brix::LA1, 9713.0),
        Brix::LineIdentifier(14, Brix::KA1, 1740.0)};
    m_engine->Quantify(info, counts, QuantifierSettings(), requested, Fit(), {});
    WaitForSleepers(1);
    FinishRun();

    std::lock_guard lock(m_published.mutex);
    ASSERT_EQ(m_published.lines.size(), 1u);
    const auto& lines = m_published.lines[0];
    ASSERT_EQ(lines.size(), 2u);   // gold was not quantified
    EXPECT_EQ(lines[0].atomicNumber, 29);
    EXPECT_EQ(lines[0].lineId, Brix::KA1);
    EXPECT_EQ(lines[1].atomicNumber, 14);
    EXPECT_GT(lines[1].peak.height, 0.0);

    ASSERT_EQ(m_published.compositions.size(), 1u);
    EXPECT_EQ(m_published.compositions[0].elements.size(), 2u);

    ASSERT_EQ(m_published.background.size(), 1u);
    EXPECT_DOUBLE_EQ(m_published.spectraInfo[0].offset, info.offset + info.dispersion / 2);
    EXPECT_DOUBLE_EQ(m_published.spectraInfo[0].dispersion, info.dispersion);
    const auto& fit = m_published.fit[0];
    const auto& residual = m_published.residual[0];
    ASSERT_EQ(fit.size(), counts.size());
    ASSERT_EQ(residual.size(), counts.size());
    ASSERT_EQ(m_published.background[0].size(), counts.size());
    float largestPeak = 0;
    for (std::size_t j = 0; j < counts.size(); ++j) {
        EXPECT_EQ(residual[j], counts[j] - fit[j]) << j;
        largestPeak = std::max(largestPeak, fit[j] - m_published.background[0][j]);
    }
    EXPECT_GT(largestPeak, 0.0f);   // the rendered peaks are in the fit
}

TEST_F(EngineFixture, AFailureIsLoggedAndTheNextRequestIsServed)
{
    spectrum_info broken = EdsInfo();
    const auto counts = Render(broken);
    broken.acquisition.edx.Reset();   // a calibrated fit needs the detector record
    m_engine->Quantify(broken, counts, QuantifierSettings(), {}, Fit(1.01, 2.0, 1.0), {});
    WaitForSleepers(1);
    FinishRun();
    {
        const auto messages = m_log.Messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Error spectrum quantification: Dereferenced empty optional value"),
                  messages.end());
        std::lock_guard lock(m_published.mutex);
        EXPECT_TRUE(m_published.background.empty());
    }
    m_engine->Quantify(EdsInfo(), counts, QuantifierSettings(), {}, Fit(1.01, 2.0, 1.0), {});
    WaitForSleepers(1);
    FinishRun();
    std::lock_guard lock(m_published.mutex);
    EXPECT_EQ(m_published.background.size(), 1u);
    EXPECT_EQ(m_published.compositions.size(), 2u);   // the failed run had scheduled its composition
}

} // namespace SpectrumQuantificationTests
