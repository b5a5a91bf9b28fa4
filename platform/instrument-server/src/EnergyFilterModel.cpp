// The simulated energy filter's state model (see EnergyFilterModel.h and the README).
#include "EnergyFilterModel.h"
#include "QyrFilterObjects.h"

#include <QyrClock/Clock.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

namespace Qyr::InstrumentServer::Detail::EnergyFilterModel {

namespace EnergyFilterModelDetail {

// What the model remembers beside the server's settings. Reach it through Current() with
// TimersMutex held, or values from before a reset may be used.
struct Timers {
    // 0 differs from Generation's first value, so the first Current() starts from cleared timers.
    std::uint64_t generation = 0;
    std::optional<Clock::SteadyTime> slitArrival;   // a movement under way ends then
    bool slitMovingTo = false;
    // Set for a negative MoveSeconds: the movement then stays under way until another is started
    // or a reset comes.
    bool slitNeverArrives = false;
    int slitPolls = 0;
    Clock::SteadyTime highTensionSettled{};
    // The hidden position's anchor: it drifts from `anchorPosition` at `anchorRate` since `anchorTime`.
    double anchorPosition = 0;
    double anchorRate = 0;
    Clock::SteadyTime anchorTime{};
    bool anchored = false;
};

// Atomic so that ResetLocked can announce a reset without taking TimersMutex.
std::atomic<std::uint64_t> Generation{1};
std::mutex TimersMutex;
Timers TheTimers;

// The timers, cleared when a reset came since they were last looked at (TimersMutex held).
Timers& Current()
{
    // Loaded once, so the value stored is the one compared. A reset arriving just after is noticed
    // by the next call.
    const std::uint64_t generation = Generation.load();
    if (TheTimers.generation != generation) {
        TheTimers = Timers{};
        TheTimers.generation = generation;
    }
    return TheTimers;
}

// Real and Int throw when the setting holds the other type, so a default must be stored with the
// type it is read as: 0.0 for a Real, std::int32_t{0} for an Int.
double Real(const std::string& name) { return std::get<double>(Server::Instance().Get(name)); }
std::int32_t Int(const std::string& name) { return std::get<std::int32_t>(Server::Instance().Get(name)); }

// Applies an ended slit movement (TimersMutex held).
void SettleSlit(Timers& timers)
{
    // Until this runs after the arrival time, the Inserted setting keeps the old position. The
    // flags use -1 for true and 0 for false.
    if (timers.slitArrival && !timers.slitNeverArrives && Clock::SteadyNow() >= *timers.slitArrival) {
        timers.slitArrival.reset();
        Server::Instance().Set("EnergyFilter.Slit.Inserted", std::int32_t{timers.slitMovingTo ? -1 : 0});
    }
}

constexpr double FwhmToSigma = 0.42466090014400953;   // 1 / (2 sqrt(2 ln 2))

// The share of a normal peak below `x`: 0.5 at the mean. Sigma is a divisor, which is why the
// callers keep it at 1e-6 or more.
double NormalCdf(double x, double mean, double sigma) { return 0.5 * std::erfc(-(x - mean) / (sigma * std::sqrt(2.0))); }

// The cumulative spectrum of losses up to `loss`: the zero-loss peak (weight e^-t), one plasmon
// (t e^-t) and a falling tail beyond the plasmon (the rest), t the thickness in mean free paths.
double CumulativeSpectrum(double loss)
{
    // The width includes the defocus from the multipoles, so focusing changes how much of the peak
    // a slit edge cuts off.
    const double fwhm = PeakFwhm();
    const double thickness = std::max(0.0, Real("EnergyFilter.Spectrum.Thickness"));
    const double sigma = std::max(1e-6, fwhm * FwhmToSigma);
    // The three weights add up to 1. Thickness 0 gives 1, 0 and 0; thickness 1 gives about 0.368,
    // 0.368 and 0.264.
    const double zeroLossWeight = std::exp(-thickness);
    const double plasmonWeight = thickness * std::exp(-thickness);
    // Rounding could leave the rest slightly below zero for a thin sample.
    const double tailWeight = std::max(0.0, 1.0 - zeroLossWeight - plasmonWeight);
    const double plasmon = Real("EnergyFilter.Spectrum.PlasmonEnergy");
    const double plasmonSigma = std::max(1e-6, Real("EnergyFilter.Spectrum.PlasmonFwhm") * FwhmToSigma);
    const double tailLength = std::max(1e-6, Real("EnergyFilter.Spectrum.TailLength"));
    double sum = zeroLossWeight * NormalCdf(loss, 0.0, sigma);
    if (plasmonWeight > 0)
        sum += plasmonWeight * NormalCdf(loss, plasmon, plasmonSigma);
    // The tail starts at the plasmon energy; one tail length above it, about 63% of the tail's
    // weight is included.
    if (tailWeight > 0 && loss > plasmon)
        sum += tailWeight * (1.0 - std::exp(-(loss - plasmon) / tailLength));
    return sum;
}

} // namespace EnergyFilterModelDetail

using namespace EnergyFilterModelDetail;

// Builds names such as EnergyFilter.Aperture.1.Diameter. Indexes start at 0 and the list's Count
// setting gives their number.
std::string ItemSetting(const char* list, std::int32_t index, const char* field)
{
    return std::string("EnergyFilter.") + list + "." + std::to_string(index) + "." + field;
}

std::int32_t ItemCount(const char* list) { return Int(std::string("EnergyFilter.") + list + ".Count"); }

// Overwrites entries of the same name in the map. The stored types matter, as Real and Int read
// them back without converting.
void AddDefaults(std::map<std::string, Value>& settings)
{
    const auto put = [&](const std::string& name, Value value) { settings["EnergyFilter." + name] = std::move(value); };
    put("Available", std::int32_t{-1});
    put("OpticsState", std::int32_t{0});
    put("Name", std::wstring(L"Imaging energy filter"));
    put("Mode", std::int32_t{0});
    put("SupportedModes", std::vector<double>{0, 1});
    put("ModesArrayForm", std::int32_t{0});
    put("SetsTake", std::int32_t{-1});
    put("PrismShiftSupported", std::int32_t{-1});
    put("PrismShift", 0.0);
    put("PrismShiftMin", -500.0);
    put("PrismShiftMax", 500.0);
    put("IlluminateSupported", std::int32_t{-1});
    put("IlluminateUniformly", std::int32_t{0});
    put("HighTensionShiftSupported", std::int32_t{-1});
    put("HighTensionShift", 0.0);
    put("HighTensionShiftMin", -1000.0);
    put("HighTensionShiftMax", 1000.0);
    put("HighTensionShiftSettleSeconds", 0.5);
    put("ZeroLossCalibration", 0.0);
    put("ZeroLossCalibrationMin", -1000.0);
    put("ZeroLossCalibrationMax", 1000.0);
    // With calibration, shifts and drift tube at 0, zero loss lies at slit position 7.5, outside a
    // slit of width 10 centred at 0. A PrismShift of 7.5 brings it to the centre.
    put("ZeroLossPosition", 7.5);
    put("ZeroLossDriftRate", 0.0);
    put("Spectrum.PeakFwhm", 1.0);
    put("Spectrum.Thickness", 0.0);
    put("Spectrum.PlasmonEnergy", 20.0);
    put("Spectrum.PlasmonFwhm", 6.0);
    put("Spectrum.TailLength", 50.0);
    // The two focusing multipoles (the in-column filter's ids 20 and 33): their optima are the
    // default values, so the default filter is in focus; tests move the optima.
    put("Focus.Count", std::int32_t{2});
    // An index into the Multipole list; PeakFwhm skips the entry when the index is outside that
    // list.
    put("Focus.0.Multipole", std::int32_t{3});
    put("Focus.0.Optimum", 0.25);
    put("Focus.0.Weight", 4.0);
    put("Focus.1.Multipole", std::int32_t{4});
    put("Focus.1.Optimum", 0.0);
    put("Focus.1.Weight", 9.0);
    put("Slit.Present", std::int32_t{-1});
    put("Slit.Inserted", std::int32_t{-1});
    put("Slit.Width", 10.0);
    put("Slit.WidthMin", 0.5);
    put("Slit.WidthMax", 100.0);
    put("Slit.Center", 0.0);
    put("Slit.CenterMin", -50.0);
    put("Slit.CenterMax", 50.0);
    // 0 moves the slit at once and a negative value makes a movement that does not arrive.
    put("Slit.MoveSeconds", 1.5);
    put("Slit.FailAfterPolls", std::int32_t{-1});
    put("Prism.EvToAmpere", 0.0125);
    put("Prism.Sign", std::int32_t{1});
    put("AcCompensation.Versions", std::int32_t{3});   // 1 version A, 2 version B, 3 both, 0 neither
    put("Alignment.Interfaces", std::int32_t{3});      // 1 content, 2 sections, 3 both, 0 neither
    put("Alignment.Content", std::wstring(L"[Energy Filter]\nPrismShift=0\n"));
    put("Alignment.Sections", std::wstring(L"Energy Filter"));
    put("Alignment.SectionsArrayForm", std::int32_t{0});
    put("Services", std::int32_t{1});   // 0 post-column, 1 in-column, 2 both, 3 an intermediate in-column version only, 4 none

    // A row's place becomes its index and `n` becomes the Count, so rows can be added here alone.
    // Moving rows changes what the Active or Selected index below refers to.
    const struct {
        const wchar_t* name;
        double value, minimum, maximum;
    } driftTubes[] = {{L"Off", 0.0, 0.0, 0.0}, {L"Adjustable", 0.0, -200.0, 200.0}};
    std::int32_t n = 0;
    for (const auto& row : driftTubes) {
        put("DriftTube." + std::to_string(n) + ".Name", std::wstring(row.name));
        put("DriftTube." + std::to_string(n) + ".Value", row.value);
        put("DriftTube." + std::to_string(n) + ".Min", row.minimum);
        put("DriftTube." + std::to_string(n) + ".Max", row.maximum);
        ++n;
    }
    put("DriftTube.Count", n);
    put("DriftTube.Active", std::int32_t{0});

    const struct {
        const wchar_t* name;
        double value;
        std::int32_t inFocus;
    } dispersions[] = {{L"0.05 eV/channel", 0.05, -1}, {L"0.1 eV/channel", 0.1, -1}, {L"0.25 eV/channel", 0.25, 0}};
    n = 0;
    for (const auto& row : dispersions) {
        put("Dispersion." + std::to_string(n) + ".Name", std::wstring(row.name));
        put("Dispersion." + std::to_string(n) + ".Value", row.value);
        put("Dispersion." + std::to_string(n) + ".SlitInFocus", row.inFocus);
        ++n;
    }
    put("Dispersion.Count", n);
    put("Dispersion.Selected", std::int32_t{1});

    // Diameters are in metres. Transmission compares each with the widest, so adding a wider one
    // lowers the result for the others.
    const struct {
        const wchar_t* name;
        double diameter;
        std::int32_t type;
    } apertures[] = {{L"Entrance 5 mm", 5e-3, 0}, {L"Entrance 2.5 mm", 2.5e-3, 0}, {L"Entrance 1 mm", 1e-3, 0}};
    n = 0;
    for (const auto& row : apertures) {
        put("Aperture." + std::to_string(n) + ".Name", std::wstring(row.name));
        put("Aperture." + std::to_string(n) + ".Diameter", row.diameter);
        put("Aperture." + std::to_string(n) + ".Type", row.type);
        ++n;
    }
    put("Aperture.Count", n);
    put("Aperture.Selected", std::int32_t{0});

    const struct {
        const wchar_t* name;
        double value;
    } magnifications[] = {{L"x10", 10.0}, {L"x20", 20.0}, {L"x40", 40.0}};
    n = 0;
    for (const auto& row : magnifications) {
        put("Magnification." + std::to_string(n) + ".Name", std::wstring(row.name));
        put("Magnification." + std::to_string(n) + ".Value", row.value);
        ++n;
    }
    QyrFilter::AddDefaults(settings);
    // Still the number of magnification rows; `n` must not be reused between that loop and this
    // line.
    put("Magnification.Count", n);
    put("Magnification.Selected", std::int32_t{0});
    put("PendingMode", std::int32_t{-1});
    put("PendingDispersion", std::int32_t{-1});
    put("PendingMagnification", std::int32_t{-1});
}

// Only marks the reset; the timers are cleared when Current() next runs.
void ResetLocked() { ++Generation; }

// Lets a caller compare two readings to find out whether a reset came in between.
std::uint64_t CurrentGeneration() { return Generation.load(); }

// Asking is what completes a movement: an ended one is written to the setting first. During a
// movement the answer is the position it started from.
bool SlitInserted()
{
    std::lock_guard lock(TimersMutex);
    SettleSlit(Current());
    return Int("EnergyFilter.Slit.Inserted") != 0;
}

void StartSlitMovement(bool insert)
{
    std::lock_guard lock(TimersMutex);
    Timers& timers = Current();
    // Lands an ended movement nobody has asked about before it is replaced. Without this, a slit
    // inserted long ago and now retracting would read as out during the retraction.
    SettleSlit(timers);
    const double seconds = Real("EnergyFilter.Slit.MoveSeconds");
    timers.slitMovingTo = insert;
    // Recomputed for each movement, so a new one with a valid time gets a stuck slit moving again.
    timers.slitNeverArrives = seconds < 0;
    if (seconds == 0 && !timers.slitNeverArrives) {
        timers.slitArrival.reset();
        Server::Instance().Set("EnergyFilter.Slit.Inserted", std::int32_t{insert ? -1 : 0});
        return;
    }
    // A negative time gives an arrival of now, but SettleSlit ignores it because of
    // `slitNeverArrives`.
    timers.slitArrival = Clock::SteadyNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

// Each call counts as one poll. With FailAfterPolls at 2, the first two calls pass and the third
// and later ones fail; 0 fails from the first and a negative value turns failing off.
bool SlitCheckFails()
{
    std::lock_guard lock(TimersMutex);
    Timers& timers = Current();
    const std::int32_t after = Int("EnergyFilter.Slit.FailAfterPolls");
    // Counted even while failing is off, so polls made before the setting is changed count towards
    // it. A reset starts again from 0.
    ++timers.slitPolls;
    return after >= 0 && timers.slitPolls > after;
}

// The new value enters the loss calculation at once; the settling time matters only to
// WaitHighTensionShiftSettled. Each call restarts that time.
void SetHighTensionShift(double value)
{
    std::lock_guard lock(TimersMutex);
    Timers& timers = Current();
    Server::Instance().Set("EnergyFilter.HighTensionShift", value);
    const double seconds = std::max(0.0, Real("EnergyFilter.HighTensionShiftSettleSeconds"));
    timers.highTensionSettled = Clock::SteadyNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

void WaitHighTensionShiftSettled()
{
    Clock::SteadyTime settled;
    {
        // The time is copied under the lock and the sleep happens outside it, so the slit and the
        // drift can still be used meanwhile. A shift set during the sleep does not lengthen it.
        std::lock_guard lock(TimersMutex);
        settled = Current().highTensionSettled;
    }
    Clock::SleepFor(settled - Clock::SteadyNow());
}

double HiddenZeroLossPosition()
{
    std::lock_guard lock(TimersMutex);
    Timers& timers = Current();
    const double position = Real("EnergyFilter.ZeroLossPosition");
    const double rate = Real("EnergyFilter.ZeroLossDriftRate");
    const Clock::SteadyTime now = Clock::SteadyNow();
    // The drift starts at the first call after a reset, or after either setting changes, not when
    // the setting is written. Changing the rate also drops the drift gathered so far and begins
    // again at the set position.
    if (!timers.anchored || position != timers.anchorPosition || rate != timers.anchorRate) {
        timers.anchored = true;
        timers.anchorPosition = position;
        timers.anchorRate = rate;
        timers.anchorTime = now;
    }
    return position + rate * std::chrono::duration<double>(now - timers.anchorTime).count();
}

// An Active index outside the list counts as no voltage.
double ActiveDriftTubeVoltage()
{
    const std::int32_t active = Int("EnergyFilter.DriftTube.Active");
    if (active < 0 || active >= ItemCount("DriftTube"))
        return 0.0;
    return Real(ItemSetting("DriftTube", active, "Value"));
}

// Calls HiddenZeroLossPosition, which takes TimersMutex, so it must not be called with that mutex
// held: the mutex is not recursive.
double LossAtSlitPosition(double x)
{
    return Real("EnergyFilter.ZeroLossCalibration") + Real("EnergyFilter.PrismShift") + Real("EnergyFilter.HighTensionShift") +
           ActiveDriftTubeVoltage() + x - HiddenZeroLossPosition();
}

// Each multipole's distance from its optimum widens the peak in quadrature. With base 1 and weight
// 4, a value of 0.5 against an optimum of 0.25 adds 0.25 to the square and gives about 1.118.
double PeakFwhm()
{
    const double base = Real("EnergyFilter.Spectrum.PeakFwhm");
    double square = base * base;
    const std::int32_t focusCount = Int("EnergyFilter.Focus.Count");
    const std::int32_t multipoles = Int("EnergyFilter.Multipole.Count");
    for (std::int32_t i = 0; i < focusCount; ++i) {
        const std::int32_t index = Int(ItemSetting("Focus", i, "Multipole"));
        if (index < 0 || index >= multipoles)
            continue;
        const double distance = Real(ItemSetting("Multipole", index, "Value")) - Real(ItemSetting("Focus", i, "Optimum"));
        // A negative weight counts as 0, so the square cannot fall below the base and the root
        // stays real.
        square += std::max(0.0, Real(ItemSetting("Focus", i, "Weight"))) * distance * distance;
    }
    return std::sqrt(square);
}

// The share of the spectrum between two losses. An empty or reversed range gives 0, which
// Transmission relies on when the blades have passed each other.
double SpectrumFraction(double a, double b)
{
    if (b <= a)
        return 0.0;
    return std::clamp(CumulativeSpectrum(b) - CumulativeSpectrum(a), 0.0, 1.0);
}

double SlitBladeEdge(std::int32_t element)
{
    // The facade's window, moved by element 0; element 1's blade stands beyond the window's far
    // edge by its opening. Which edge is which follows the prism's deflection (the sign of its
    // calibration): the window passes the losses above element 0's edge when it is positive, those
    // below it when it is negative.
    const double centre = Real("EnergyFilter.Slit.Center") + QyrFilter::SlitWindowShift();
    const double half = Real("EnergyFilter.Slit.Width") / 2;
    // With centre 0, width 10 and a far opening of 2, a positive sign puts element 0 at -5 and
    // element 1 at 7; a negative one puts them at 5 and -7. A sign of 0 counts as positive, and
    // Transmission must agree.
    const double side = Int("EnergyFilter.Prism.Sign") < 0 ? -1.0 : 1.0;
    if (element == 0)
        return centre - side * half;
    return centre + side * (half + QyrFilter::SlitFarBladeOpening());
}

double Transmission()
{
    double fraction = 1.0;
    // In any other mode, or with the slit out, the whole spectrum passes. SlitInserted takes and
    // releases TimersMutex here, before the loss calculation takes it again.
    if (Int("EnergyFilter.Mode") == 0 && SlitInserted()) {
        // The window between the two blades; a far blade closed past element 0's leaves none.
        const double near = SlitBladeEdge(0);
        const double far = SlitBladeEdge(1);
        const bool positive = Int("EnergyFilter.Prism.Sign") >= 0;
        // A negative sign mirrors the blades, so element 0 is then the upper edge. Without the
        // swap the range would be reversed and nothing would pass.
        const double low = positive ? near : far;
        const double high = positive ? far : near;
        fraction = SpectrumFraction(LossAtSlitPosition(low), LossAtSlitPosition(high));
    }
    // The selected aperture's area relative to the widest one's.
    const std::int32_t count = ItemCount("Aperture");
    const std::int32_t selected = Int("EnergyFilter.Aperture.Selected");
    double widest = 0;
    for (std::int32_t i = 0; i < count; ++i)
        widest = std::max(widest, Real(ItemSetting("Aperture", i, "Diameter")));
    // Keeps the division below from a zero diameter; an empty list or a selection outside it
    // leaves the fraction unchanged.
    if (widest > 0 && selected >= 0 && selected < count) {
        const double ratio = Real(ItemSetting("Aperture", selected, "Diameter")) / widest;
        // Squared because area goes with the square of the diameter: 2.5 mm against 5 mm passes
        // 0.25, and 1 mm passes 0.04.
        fraction *= ratio * ratio;
    }
    return fraction;
}

} // namespace Qyr::InstrumentServer::Detail::EnergyFilterModel
