// The one electron beam of the simulated instrument (see BeamModel.h).
#include "BeamModel.h"
#include "GunModel.h"
#include "SourceModel.h"

#include "RaskVacuumLib/RaskVacuumStates.h"

#include <algorithm>
#include <cmath>

namespace Qyr::InstrumentServer::Detail::Beam {

namespace {

// A number of the settings table (with Server::mutex held); `fallback` when absent or not a number.
double NumberLocked(const std::string& name, double fallback = 0.0)
{
    const auto& settings = Server::Instance().settings;
    const auto it = settings.find(name);
    if (it == settings.end())
        return fallback;
    if (const auto* i = std::get_if<std::int32_t>(&it->second))
        return *i;
    if (const auto* d = std::get_if<double>(&it->second))
        return *d;
    return fallback;
}

// The C2 mechanism's (id 2) selected aperture while inserted (1), changing (2) or aligning (6).
void ReadApertureLocked(State& state)
{
    const auto mechanisms = static_cast<std::int32_t>(NumberLocked("Apertures.Count"));
    for (std::int32_t m = 0; m < mechanisms; ++m) {
        const std::string prefix = "Apertures." + std::to_string(m) + ".";
        if (NumberLocked(prefix + "Id") != 2)
            continue;
        const auto mechanismState = static_cast<std::int32_t>(NumberLocked(prefix + "State"));
        const auto selected = static_cast<std::int32_t>(NumberLocked(prefix + "Selected", -1));
        if ((mechanismState == 1 || mechanismState == 2 || mechanismState == 6) && selected >= 0) {
            const std::string aperture = prefix + std::to_string(selected) + ".";
            const double diameter = NumberLocked(aperture + "Diameter", -1.0);
            if (diameter > 0) {
                state.apertureDiameter = diameter;
                const auto& settings = Server::Instance().settings;
                if (const auto it = settings.find(aperture + "Offset"); it != settings.end())
                    if (const auto* v = std::get_if<std::vector<double>>(&it->second); v && v->size() >= 2) {
                        state.apertureOffset[0] = (*v)[0];
                        state.apertureOffset[1] = (*v)[1];
                    }
            }
        }
        break;
    }
}

} // namespace

State Read()
{
    // The source models settle their timed changes under their own look at the lock.
    const double emission = SourceModel::EmissionCurrent();
    const bool gunOperates = GunModel::SourceState() == 6;
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    State state;
    state.sourceType = static_cast<int>(NumberLocked("Source.Type"));
    state.highTension = NumberLocked("Source.HighTensionState") != 0;
    state.blanked = NumberLocked("Column.Blanked") != 0;
    state.valvesOpen =
        NumberLocked("Vacuum.ColumnValves") == static_cast<double>(Qyr::Tem::Rask4::Com::RaskVacuumLib::ColumnValvesState_Open);
    if (state.sourceType == 1) {
        state.sourceOn = gunOperates;
        state.gunLens = NumberLocked("Feg.GunLens", ReferenceGunLens);
        state.sourceCurrent = gunOperates ? NumberLocked("Beam.FieldEmissionCurrent", DefaultFieldEmissionCurrent) : 0.0;
    } else if (state.sourceType == 0) {
        state.emissionCurrent = emission;
        state.sourceOn = emission > 0;
        state.sourceCurrent = emission * ThermionicShare;
    }
    state.spotSize = std::max(1.0, NumberLocked("Optics.SpotSizeIndex", 1.0));
    ReadApertureLocked(state);
    state.gunLensFactor = std::pow(2.0 / 3.0, state.gunLens - ReferenceGunLens);
    state.apertureFactor = std::pow(state.apertureDiameter / ReferenceApertureDiameter, 2);
    state.spotFactor = std::pow(0.5, state.spotSize - 1.0);
    state.brightness = std::max(0.0, NumberLocked("Beam.Brightness", 1.0));
    state.columnCurrent = state.sourceCurrent * state.apertureFactor * state.gunLensFactor * state.spotFactor * state.brightness;
    if (!std::isfinite(state.columnCurrent) || state.columnCurrent < 0)
        state.columnCurrent = 0;
    state.specimenCurrent = state.Passes() ? state.columnCurrent : 0.0;
    return state;
}

double SpecimenCurrent() { return Read().specimenCurrent; }

double ElectronsIn(double seconds) { return seconds > 0 ? SpecimenCurrent() * seconds / ElementaryCharge : 0.0; }

bool Blanked()
{
    auto& server = Server::Instance();
    std::lock_guard lock(server.mutex);
    return NumberLocked("Column.Blanked") != 0;
}

void AddDefaults(std::map<std::string, Value>& settings)
{
    settings["Beam.Brightness"] = 1.0;
    settings["Beam.FieldEmissionCurrent"] = DefaultFieldEmissionCurrent;
}

} // namespace Qyr::InstrumentServer::Detail::Beam
