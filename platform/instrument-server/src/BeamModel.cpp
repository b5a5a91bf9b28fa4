// The one electron beam of the simulated instrument (see BeamModel.h).
#include "BeamModel.h"
#include "GunModel.h"
#include "SourceModel.h"
#include "TimedTransition.h"

#include "RaskVacuumLib/RaskVacuumStates.h"

#include <algorithm>
#include <cmath>
#include <set>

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

// The beam from the server's table (with Server::mutex held), the source's emission and the gun's
// state given.
State ComputeLocked(double emission, bool gunOperates)
{
    State state;
    state.sourceType = static_cast<int>(NumberLocked("Source.Type"));
    state.highTension = NumberLocked("Source.HighTensionState") != 0;
    state.blanked = NumberLocked("Column.Blanked") != 0;
    state.valvesOpen =
        NumberLocked("Vacuum.ColumnValves") == static_cast<double>(Qyr::Tem::Rask4::Com::RaskVacuumLib::ColumnValvesState_Open);
    // A stopper that is anywhere but retracted (inserted, halfway, moving, in error) is in the beam.
    state.stopped = NumberLocked("BeamStopper.Available", 0.0) != 0 && NumberLocked("BeamStopper.State", 0.0) != 0;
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

// The open dose meters (guarded by Server::mutex).
std::set<DoseMeter*>& MetersLocked()
{
    static auto* meters = new std::set<DoseMeter*>;   // like the server, never destroyed
    return *meters;
}

double Seconds(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

} // namespace

State Read()
{
    // The source models settle their timed changes under their own look at the lock.
    const double emission = SourceModel::EmissionCurrent();
    const bool gunOperates = GunModel::SourceState() == 6;
    std::lock_guard lock(Server::Instance().mutex);
    return ComputeLocked(emission, gunOperates);
}

State ReadLocked() { return ComputeLocked(SourceModel::EmissionCurrentLocked(), NumberLocked("Feg.SourceState") == 6); }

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

double CurrentAtLocked(Place place)
{
    const double current = ReadLocked().specimenCurrent;
    // The screen's insertion state: 1 inserted, 2 retracted (a table without one: retracted).
    const double screen = NumberLocked("Glowpane.InsertionState", 2.0);
    if (place == Place::OnTheScreen)
        return screen == 1 ? current : 0.0;
    return screen == 2 ? current : 0.0;
}

double CurrentAt(Place place)
{
    GunModel::Settle();
    std::lock_guard lock(Server::Instance().mutex);
    return CurrentAtLocked(place);
}

DoseMeter::DoseMeter(Place place, Clock::SteadyTime start, double seconds, int bins)
    : m_place(place), m_start(start), m_end(start + ClockSeconds(seconds)), m_last(start),
      m_mean(static_cast<std::size_t>(std::max(1, bins)), 0.0)
{
    GunModel::Settle();   // the gun's due changes are applied (and noted) before the meter starts
    std::lock_guard lock(Server::Instance().mutex);
    m_current = CurrentAtLocked(m_place);
    RegisterLocked();
}

DoseMeter::~DoseMeter()
{
    std::lock_guard lock(Server::Instance().mutex);
    UnregisterLocked();
}

void DoseMeter::RegisterLocked() { MetersLocked().insert(this); }

void DoseMeter::UnregisterLocked() { MetersLocked().erase(this); }

void DoseMeter::NoteLocked(Clock::SteadyTime now)
{
    if (!m_open)
        return;
    // A change that leaves the current as it was does not split the interval: a steady beam gives
    // its current exactly.
    const double current = now < m_end ? CurrentAtLocked(m_place) : m_current;
    if (current == m_current && now < m_end)
        return;
    const Clock::SteadyTime until = std::min(now, m_end);
    if (until > m_last) {
        // The current since the last change, over the parts the interval covers: a whole part
        // gets the current itself, a share of one the current times the share.
        const double part = Seconds(m_end - m_start) / static_cast<double>(m_mean.size());
        const double from = Seconds(m_last - m_start);
        const double to = Seconds(until - m_start);
        for (std::size_t k = 0; k < m_mean.size(); ++k) {
            const bool last = k + 1 == m_mean.size();
            const double low = part * static_cast<double>(k);
            const double high = last ? Seconds(m_end - m_start) : part * static_cast<double>(k + 1);
            if (from <= low && (until == m_end || (!last && to >= high)))
                m_mean[k] += m_current;
            else if (std::min(to, high) > std::max(from, low))
                m_mean[k] += m_current * (std::min(to, high) - std::max(from, low)) / part;
        }
        m_last = until;
    }
    m_current = current;
}

std::vector<double> DoseMeter::Close()
{
    GunModel::Settle();   // the gun's changes that fell due are applied (and noted) first
    std::lock_guard lock(Server::Instance().mutex);
    if (m_open) {
        NoteLocked(std::max(Clock::SteadyNow(), m_end));   // what there was of the exposure, to its end
        m_open = false;
        UnregisterLocked();
    }
    if (!(m_end > m_start))
        return std::vector<double>(m_mean.size(), m_current);   // an exposure of no time: the current at its start
    return m_mean;
}

void NoteChangeLocked()
{
    auto& meters = MetersLocked();
    if (meters.empty())
        return;
    const Clock::SteadyTime now = Clock::SteadyNow();
    for (DoseMeter* meter : meters) {
        try {
            meter->NoteLocked(now);
        } catch (const std::exception&) {
            // A table the beam cannot be read from (a test that removed a setting) changes nothing.
        }
    }
}

} // namespace Qyr::InstrumentServer::Detail::Beam
