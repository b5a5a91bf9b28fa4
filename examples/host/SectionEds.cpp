// An X-ray acquisition on the simulated microscope, in simulated time: the EDS detector found
// through the detector root, inserted, cooled to its operating temperature and its shutter opened
// while its states are printed; a context of 2048 channels of 10 eV at the detector's first
// shaping time in a task with a live time of 2 s, started and waited for; the state events, the
// dead-time fraction and the count rates against the beam (50,000/s at the fresh instrument's
// 22.222 nA, in proportion to the specimen current as the spot size changes it, the output through
// the dead time of twice the shaping time), and the spectrum the context's output received: its
// axis, its counts against the output rate and live time, its three strongest peaks on the
// specimen's lines.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Optics.h"
#include "Kelvo/Vacuum.h"
#include "Kelvo/Eds.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <Keelson/MultiThreadedApartment.h>
#include <QyrClock/Clock.h>
#include <chromaline/Chromaline.h>
#include <conduvia/EdxQuantification.h>
#include <flumen/Flumen.h>
#include <win32testing.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace HostEds {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// The spectrum an output sends, as the pipeline's EDX spectrum filter accumulates it.
class ReceivedSpectrum {
public:
    explicit ReceivedSpectrum(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            Qyr::ThrowIfFailed(CoCreateInstance(Conduvia::CLSID_EdxSpectrumFilter, nullptr, CLSCTX_ALL,
                                                __uuidof(Conduvia::IEdxSpectrumFilter), reinterpret_cast<void**>(&m_filter)));
            ATL::CComPtr<Flumen::IPipelineInput> input;
            Qyr::ThrowIfFailed(m_filter->get_Input(&input));
            Qyr::ThrowIfFailed(input->Connect(output));
        });
    }
    // The counts per channel and the calibration (empty when nothing came).
    std::vector<double> Counts(double& dispersion, double& offset)
    {
        std::vector<double> counts;
        MultiThreadedApartment::GetInstance()->Invoke([&] {
            Qyr::ThrowIfFailed(m_filter->Wait());
            ATL::CComPtr<Chromaline::ISpectrum> spectrum;
            if (FAILED(m_filter->GetSpectrum(&spectrum)) || !spectrum)
                return;
            LONG bins = 0;
            Chromaline::SpectrumEncoding encoding{};
            spectrum->get_BinCount(&bins);
            spectrum->get_Encoding(&encoding);
            ATL::CComPtr<Chromaline::ISpectrumInfo> info;
            spectrum->get_SpectrumInfo(&info);
            info->get_Dispersion(&dispersion);
            info->get_Offset(&offset);
            ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
            void* data = nullptr;
            spectrum->get_Buffer(&buffer);
            buffer->GetData(&data);
            for (LONG i = 0; i < bins; ++i)
                counts.push_back(encoding == Chromaline::SpectrumEncoding_Float32 ? static_cast<const float*>(data)[i]
                                                                                   : static_cast<const std::uint32_t*>(data)[i]);
        });
        return counts;
    }

private:
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> m_filter;
};

// The channels of the `count` highest peaks: maxima of the spectrum smoothed over five channels,
// each the highest within eight channels on either side.
std::vector<std::size_t> StrongestPeaks(const std::vector<double>& counts, std::size_t count)
{
    std::vector<double> smooth(counts.size(), 0.0);
    for (std::size_t c = 2; c + 2 < counts.size(); ++c)
        smooth[c] = (counts[c - 2] + counts[c - 1] + counts[c] + counts[c + 1] + counts[c + 2]) / 5.0;
    std::vector<std::size_t> peaks;
    for (std::size_t c = 8; c + 8 < smooth.size(); ++c) {
        const auto begin = smooth.begin() + static_cast<std::ptrdiff_t>(c - 8), end = smooth.begin() + static_cast<std::ptrdiff_t>(c + 9);
        if (smooth[c] > 0 && std::max_element(begin, end) == smooth.begin() + static_cast<std::ptrdiff_t>(c))
            peaks.push_back(c);
    }
    std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return smooth[a] > smooth[b]; });
    if (peaks.size() > count)
        peaks.resize(count);
    return peaks;
}

std::string Number(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("EDS: the X-ray detector made ready, a live-time acquisition of 2 s and its spectrum");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "eds.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    QyrHost::Checks check;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        auto instrument = Base::Instrument::GetInstance();
        // The beam reaches the specimen only through open column valves: the vacuum opens them.
        instrument->GetVacuum().OpenColumnValves();
        check.Equal("column valves", ColumnValvesState::Open, instrument->GetVacuum().GetColumnValveState());
        IEdsDetectorCollection* collection = instrument->GetDetectors().GetEdsDetectors();
        if (!collection || collection->Count() == 0)
            throw std::runtime_error("the server reports no EDS detector");
        IEdsDetector& detector = (*collection)[0];
        QyrHost::Line("EDS detector: " + QyrHost::Narrow(detector.Name()) + ", connected: " + (detector.IsConnected() ? "yes" : "no"));

        // 1. Inserted, cooled and the shutter opened, the states printed as they pass.
        auto insertion = [&] { return std::to_string(static_cast<int>(detector.GetInsertionState())); };
        QyrHost::Line("insertion state: " + insertion());
        detector.BeginInsert();
        QyrHost::Line("insertion state: " + insertion() + " (moving)");
        detector.WaitForInsert();
        QyrHost::Line("insertion state: " + insertion() + " (inserted)");
        auto cooling = detector.GetTemperatureControl();
        cooling->GotoOperationalTemperature();
        EdsTemperatureControlState last = cooling->GetState();
        QyrHost::Line("temperature control: " + ValueToString(last) + Number(", %.1f degrees C", cooling->GetHighestSegmentTemperature()));
        for (int second = 0; second < 30 && last != EdsTemperatureControlState::Operational; ++second) {
            Qyr::Clock::SleepFor(std::chrono::seconds(1));
            const EdsTemperatureControlState now = cooling->GetState();
            if (now != last || now == EdsTemperatureControlState::Operational)
                QyrHost::Line("temperature control: " + ValueToString(now) + Number(", %.1f degrees C", cooling->GetHighestSegmentTemperature()));
            last = now;
        }
        check.That("the detector reaches its operating temperature within 30 s", last == EdsTemperatureControlState::Operational,
                   ValueToString(last));
        auto shutter = detector.GetShutterControl();
        QyrHost::Line("shutter: " + ValueToString(shutter->GetState()));
        shutter->Open();
        QyrHost::Line("shutter: " + ValueToString(shutter->GetState()));
        Qyr::Clock::SleepFor(std::chrono::seconds(1));
        QyrHost::Line("shutter: " + ValueToString(shutter->GetState()));

        // 2. A context of 2048 channels of 10 eV at the first shaping time, in a live-time task.
        auto context = detector.CreateContext();
        context->SetBinCount(2048);
        context->SetDispersion(10.0);
        context->SetShapingTime(detector.GetShapingTimes().front());
        QyrHost::Line("context: " + std::to_string(context->GetBinCount()) + " channels" + Number(", %.0f eV", context->GetDispersion()) +
                      Number(", shaping time %.1e s", context->GetShapingTime()));
        ReceivedSpectrum spectrum(context->GetOutput());
        auto task = detector.CreateTask();
        task->GetEdsDetectorContexts().Add(*context);
        task->SetStopCriterion({StopCriterion::Live, 2.0});
        const auto criterion = task->GetStopCriterion();
        QyrHost::Line("stop criterion: " + ValueToString(criterion));
        std::mutex mutex;
        std::vector<std::string> events;
        auto states = task->SubscribeTaskStateChanged([&](TaskState state) {
            std::lock_guard lock(mutex);
            events.push_back("task state: " + ValueToString(state));
        });
        auto failures = task->SubscribeTaskFailed([&](std::int32_t code, const std::string& text) {
            std::lock_guard lock(mutex);
            events.push_back("task failed: " + std::to_string(code) + " " + text);
        });
        const auto started = Qyr::Clock::SteadyNow();
        task->Start();
        task->Wait();
        const double elapsed = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - started).count();
        Server::DrainEvents();
        {
            std::lock_guard lock(mutex);
            for (const auto& line : events)
                QyrHost::Line(line);
            // Started, running, completed; no failure.
            check.Equal("task events", std::size_t{3}, events.size());
            for (const auto& line : events)
                check.That("no task failure", line.rfind("task failed", 0) != 0, line);
        }

        // 3. The rates and the spectrum's strongest peaks.
        QyrHost::Line(Number("acquired for %.3f s of real time (simulated)", elapsed) +
                      Number(", dead-time fraction %.4f", detector.GetDeadTimeFraction()));
        QyrHost::Line("input count rate " + std::to_string(detector.GetInputCountRate()) + "/s, output count rate " +
                      std::to_string(detector.GetOutputCountRate()) + "/s");
        double dispersion = 0, offset = 0;
        const auto counts = spectrum.Counts(dispersion, offset);
        // The rates follow from the beam: the detector's input rate is 50,000/s at the fresh
        // instrument's 22.222 nA at the specimen (spot 3), and the output follows the paralysable
        // dead time of twice the shaping time, output = input x exp(-input x 2 x shaping time).
        const double shaping = detector.GetShapingTimes().front();
        const auto expectedOutput = [&](double input) { return input * std::exp(-input * 2.0 * shaping); };
        check.Equal("input count rate at the fresh instrument's beam (/s)", 50000, detector.GetInputCountRate());
        check.Near("output count rate (/s)", expectedOutput(50000.0), detector.GetOutputCountRate(), 1.0);
        check.Near("dead-time fraction", 1.0 - expectedOutput(50000.0) / 50000.0, detector.GetDeadTimeFraction(), 1e-9);
        // The context's axis: 10 eV per channel from 0 eV, the context's own.
        check.Equal("the spectrum's dispersion (eV per channel), the context's", context->GetDispersion(), dispersion);
        check.Equal("the spectrum's offset (eV), the context's", 0.0, offset);
        check.Equal("channels of the received spectrum", std::size_t{2048}, counts.size());
        if (!counts.empty()) {
            double total = 0;
            for (double c : counts)
                total += c;
            QyrHost::Line("spectrum: " + std::to_string(counts.size()) + " channels" + Number(", %.0f counts", total));
            // About the output rate times the live time in all (Poisson noise: 5 standard deviations).
            const double expectedCounts = expectedOutput(50000.0) * 2.0;
            check.Near("counts of the spectrum (output rate x 2 s live time)", expectedCounts, total, 5.0 * std::sqrt(expectedCounts));
            // The strongest peaks lie on lines of the specimen (carbon, oxygen, iron, copper: their
            // K alpha, K beta and L alpha lines), within two channels on the spectrum's axis.
            const double lines[] = {277.0, 524.9, 705.0, 929.7, 6403.8, 7058.0, 8047.8, 8905.3};
            std::string peaks;
            for (std::size_t channel : StrongestPeaks(counts, 3)) {
                const double energy = offset + (static_cast<double>(channel) + 0.5) * dispersion;
                peaks += Number(" %.2f keV", energy / 1000.0);
                double nearest = 1e300;
                for (const double line : lines)
                    nearest = std::min(nearest, std::abs(energy - line));
                check.InRange(Number("distance of the peak at %.0f eV from the nearest line of the specimen (eV)", energy), 0.0,
                              2.0 * dispersion, nearest);
            }
            QyrHost::Line("strongest peaks:" + peaks);
        }

        // In proportion to the specimen current: each spot size step halves the beam, and with it
        // the input rate (spot 4: 11.111 nA, 25,000/s; spot 2: 44.444 nA, 100,000/s).
        IOptics& optics = instrument->GetColumn().GetOptics();
        for (const auto& [spot, rate] : {std::pair{4, 25000}, std::pair{2, 100000}, std::pair{3, 50000}}) {
            optics.SetSpotSizeIndex(spot);
            QyrHost::Line("spot size " + std::to_string(spot) + ": input count rate " + std::to_string(detector.GetInputCountRate()) +
                          "/s, output count rate " + std::to_string(detector.GetOutputCountRate()) + "/s");
            check.Equal("input count rate at spot size " + std::to_string(spot) + " (/s)", rate, detector.GetInputCountRate());
            check.Near("output count rate at spot size " + std::to_string(spot) + " (/s)", expectedOutput(rate),
                       detector.GetOutputCountRate(), 1.0);
        }
    } catch (const std::exception& e) {
        check.That("the acquisition runs without an exception", false, e.what());
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return check.Result();
}

const QyrHost::RegisterSection edsSectionRegistration(94, "eds", Run);

} // namespace HostEds
