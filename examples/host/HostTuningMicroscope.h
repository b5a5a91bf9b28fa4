#pragma once
// The simulated microscope the tuning sections run on: the server installed in a folder, its
// energy filter present with the given service (0 post-column, 1 in-column) or absent
// (NoEnergyFilter), the column valves open, the vacuum's ticker quiet and a flat beam of
// FlatBeamElectrons (each pixel of a 4096 x 4096 sensor receives that many electrons a second),
// which puts the whole zero-loss peak 2000 counts above the dark level.

#include "Qyr/Prismo/Infra/Logging/Logger.h"

#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Cameras.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>

#include <objbase.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace QyrHost {

constexpr std::int32_t NoEnergyFilter = -1;
constexpr double FlatBeamElectrons = 2000.0;

inline void InstallTuningMicroscope(const std::string& folder, std::int32_t filterServices)
{
    namespace Server = Qyr::InstrumentServer;
    Server::Install(folder);
    if (filterServices != NoEnergyFilter) {
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
        Server::Set("EnergyFilter.Services", filterServices);
    }
    Server::Set("Vacuum.ColumnValves", std::int32_t{2});   // open
    // The vacuum's ticker runs while the host waits for the server in real time: small ticks, so
    // simulated time runs on by little.
    Server::Set("Vacuum.TickSeconds", 0.001);
    Server::SetFlatBeam(FlatBeamElectrons);
}

// Undoes a tuning section's set-up once it is done: the tuning log writer let go, the server
// uninstalled and reset, the instrument platform's logging set back, the apartment left.
inline void ShutDownTuningMicroscope()
{
    Qyr::Prismo::Infra::Logging::SetLogWriter(nullptr);
    Qyr::InstrumentServer::Uninstall();
    Qyr::InstrumentServer::Reset();
    Qyr::Tem::Kelvo::Logging::ResetConfiguration();
    ::CoUninitialize();
}

// The first camera of the instrument that is not the screen camera; the screen camera when there
// is no other. Throws when the instrument reports no camera.
inline Qyr::Tem::Kelvo::ICameraDetector& TuningCamera(Qyr::Tem::Kelvo::IInstrument& instrument)
{
    auto cameras = instrument.GetDetectors().GetCameraDetectors();
    if (!cameras || cameras->Count() == 0)
        throw std::runtime_error("the simulated microscope reports no camera");
    for (std::size_t i = 0; i < cameras->Count(); ++i)
        if (!dynamic_cast<Qyr::Tem::Kelvo::IVistrelDetector*>(&(*cameras)[i]))
            return (*cameras)[i];
    return (*cameras)[0];
}

} // namespace QyrHost
