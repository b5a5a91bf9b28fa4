#pragma once
// What the end-to-end tests of the energy-filter tasks share (the auto-tune's tests share the
// simulated microscope): the simulated instrument server installed in a private registry, reached
// through Gantry's default access and the Orrery plug-in (built beside Gantry), with the tuning
// product's log in a scratch file, in simulated time; a flat beam whose zero-loss peak stands
// about two thousand counts above the dark level of the first camera at its default exposure,
// and a snapshot of the filter settings a run must leave.

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Prismo/Tasks/ITask.h>
#include <Qyr/Prismo/Tasks/TaskState.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace MicroscopeTestSupport {

namespace Server = Qyr::InstrumentServer;

// The filter settings a run puts back, read from the server's state.
struct FilterState {
    double prismShift = 0;
    double highTensionShift = 0;
    double slitWidth = 0;
    std::int32_t slitInserted = 0;
    std::int32_t driftTube = 0;
    double driftTubeVoltage = 0;
    std::int32_t aperture = 0;

    static FilterState Read()
    {
        FilterState state;
        state.prismShift = Server::GetDouble("EnergyFilter.PrismShift");
        state.highTensionShift = Server::GetDouble("EnergyFilter.HighTensionShift");
        state.slitWidth = Server::GetDouble("EnergyFilter.Slit.Width");
        state.slitInserted = Server::GetInt("EnergyFilter.Slit.Inserted");
        state.driftTube = Server::GetInt("EnergyFilter.DriftTube.Active");
        state.driftTubeVoltage = state.driftTube >= 0 ? Server::GetDouble("EnergyFilter.DriftTube." + std::to_string(state.driftTube) + ".Value") : 0.0;
        state.aperture = Server::GetInt("EnergyFilter.Aperture.Selected");
        return state;
    }
    bool operator==(const FilterState& other) const
    {
        return prismShift == other.prismShift && highTensionShift == other.highTensionShift && slitWidth == other.slitWidth &&
               (slitInserted != 0) == (other.slitInserted != 0) && driftTube == other.driftTube &&
               driftTubeVoltage == other.driftTubeVoltage && aperture == other.aperture;
    }
    friend std::ostream& operator<<(std::ostream& out, const FilterState& s)
    {
        return out << "{prism " << s.prismShift << ", high tension " << s.highTensionShift << ", slit " << s.slitWidth
                   << (s.slitInserted ? " in" : " out") << ", drift tube " << s.driftTube << " at " << s.driftTubeVoltage << " V, aperture "
                   << s.aperture << "}";
    }
};

// The simulated instrument server installed in a folder for the life of the object, its in-column
// energy filter present, the column valves open, the vacuum's ticker quiet and a flat beam, in a
// private registry, with the apartment entered.
class SimulatedMicroscope {
public:
    explicit SimulatedMicroscope(const std::string& folder)
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        Server::Install(folder);
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});   // open
        // The vacuum's ticker is the one sleeper on the clock while a run waits for the server in
        // real time, so simulated time runs on meanwhile: with ticks of 1 ms it runs on by little.
        Server::Set("Vacuum.TickSeconds", 0.001);
        // A flat beam: the whole zero-loss peak 2000 counts above the dark level.
        Server::SetFlatBeam(2000.0);
    }
    ~SimulatedMicroscope()
    {
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        Qyr::Tem::Kelvo::Logging::ResetConfiguration();
        ::CoUninitialize();
    }
    SimulatedMicroscope(const SimulatedMicroscope&) = delete;
    SimulatedMicroscope& operator=(const SimulatedMicroscope&) = delete;

private:
    Win32Testing::ScopedRegistryRoot m_registry;
};

class MicroscopeTest : public ::testing::Test {
protected:
    MicroscopeTest()
    {
        const std::string log = m_scratch / "tuning.log";
        Qyr::Prismo::Infra::Logging::SetLogWriter(
            std::make_shared<Qyr::Prismo::Infra::Logging::TextLogWriter>(std::wstring(log.begin(), log.end())));
        m_microscope = std::make_unique<SimulatedMicroscope>(m_scratch / "Server");
    }
    ~MicroscopeTest() override
    {
        m_control.reset();
        Qyr::Prismo::Infra::Logging::SetLogWriter(nullptr);
        m_microscope.reset();
    }
    MicroscopeTest(const MicroscopeTest&) = delete;
    MicroscopeTest& operator=(const MicroscopeTest&) = delete;

    // The instrument the tasks see, held until the test ends.
    Qyr::Tem::Kelvo::IInstrument& Instrument()
    {
        if (!m_control)
            m_control = Qyr::Prismo::Infra::KelvoAccess::GetFactory()->GetInstrumentControl();
        return *m_control->GetInstrument();
    }

    // The energy (eV) of the zero-loss peak at slit position x.
    static double LossAt(double x) { return Server::EnergyFilterLossAtSlitPosition(x); }

    // Runs the task to its end; the failure text, empty when it completed.
    static std::string Run(Qyr::Prismo::Tasks::Unmanaged::ITask& task)
    {
        try {
            task.Execute();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    Win32Testing::ScratchFolder m_scratch;
    Qyr::Clock::ScopedSimulatedTime m_time{Qyr::Clock::Mode::SimulatedAutomatic};
    std::unique_ptr<SimulatedMicroscope> m_microscope;
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> m_control;
};

} // namespace MicroscopeTestSupport
