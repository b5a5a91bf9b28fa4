// The energy filter through the instrument plug-in, on the simulated server in simulated time: the
// filter's type, mode and slit; the slit's moves on the server's clock; the zero-loss edge found by
// stepping the prism shift behind a 3 eV slit, moved by the drift tube, and brought to prism shift 0
// by a corrected zero-loss-peak calibration value. Every transmitted fraction is checked against
// the share of the server's Gaussian zero-loss peak the slit lets through, and the refused width and
// calibration against the server's reasons.
#include "DemoSection.h"
#include "HostInstrumentChecks.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace HostInstrument {
std::string HostFolder();
} // namespace HostInstrument

namespace HostEnergyFilter {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

double SecondsSince(Qyr::Clock::SteadyTime start) { return std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count(); }

// The hidden zero-loss position the server puts the peak at (eV on the prism scale at calibration
// 0), and the peak's full width at half maximum (the server's default, in vacuum: no plasmon).
constexpr double HiddenPeak = 7.5;
constexpr double PeakFwhm = 1.0;

// The share of the zero-loss peak (a Gaussian at loss 0) between the losses `low` and `high`.
double GaussianShare(double low, double high)
{
    const double sigma = PeakFwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    return 0.5 * (std::erf(high / (sigma * std::sqrt(2.0))) - std::erf(low / (sigma * std::sqrt(2.0))));
}

// Steps the prism shift from -30 to +30 eV and prints the transmitted fraction; gives the middle of
// the steps that pass more than a quarter of the beam (the zero-loss peak's place on the prism scale).
// Each step's fraction is checked against the share of the peak a slit of `width` centred at the
// loss calibration + prism shift + `driftTube` - the hidden position lets through.
double ScanPrism(IEnergyFilter& filter, QyrHost::Checks& check, const std::string& title, double calibration, double driftTube, double width)
{
    QyrHost::Line(title);
    std::ostringstream row;
    double first = 0, last = 0;
    bool found = false;
    int worstStep = 0;
    double worstExpected = 0, worstGot = 0;
    for (int step = -30; step <= 30; ++step) {
        filter.SetPrismEnergyShift(step);
        const double fraction = Server::EnergyFilterTransmission();
        const double centreLoss = calibration + step + driftTube - HiddenPeak;
        const double expected = GaussianShare(centreLoss - width / 2, centreLoss + width / 2);
        if (std::abs(fraction - expected) >= std::abs(worstGot - worstExpected)) {
            worstStep = step;
            worstExpected = expected;
            worstGot = fraction;
        }
        if (fraction > 0.25) {
            if (!found)
                first = step;
            last = step;
            found = true;
        }
        row << std::setw(4) << step << ":" << std::fixed << std::setprecision(2) << fraction;
        if ((step + 31) % 8 == 0) {
            QyrHost::Line("  " + row.str());
            row.str("");
        }
    }
    if (!row.str().empty())
        QyrHost::Line("  " + row.str());
    check.Near(title + " transmitted fraction at prism shift " + std::to_string(worstStep) + " eV (the step farthest from the peak's share)",
               worstExpected, worstGot, 1e-9);
    filter.SetPrismEnergyShift(0);
    check.Near("prism shift read back after the scan (eV)", 0.0, filter.GetPrismEnergyShift(), 1e-12);
    const double centre = found ? (first + last) / 2 : 0;
    check.That(title + " the zero-loss peak is in the scanned range", found, "no step passes more than a quarter of the beam");
    std::ostringstream line;
    line << "  zero-loss peak passes from " << first << " to " << last << " eV prism shift (centre " << centre << " eV)";
    QyrHost::Line(found ? line.str() : std::string("  no zero-loss peak in the scanned range"));
    return centre;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Energy filter on the simulated instrument server");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "energyfilter.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    Server::Set("Units.EnergyFilter", std::int32_t{-1});
    Server::Set("EnergyFilter.ZeroLossPosition", HiddenPeak);   // where the calibration should put the peak

    const std::string plugin = HostInstrument::HostFolder() + "Kelvo.Orrery.dll";
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        QyrHost::Line(std::string("cannot load the plug-in: ") + dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(library, "CreateInstrumentControl"));
    auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(library, "DestroyInstrumentControl"));
    QyrHost::Checks check;
    IInternalInstrumentControl* control = create();
    try {
        Qyr::Clock::ScopedSimulatedTime simulated;
        control->Initialize();
        IEnergyFilter& filter = control->GetInstrument().GetEnergyFilter();
        IEnergyFilterSlit& slit = filter.GetSlit();
        // The server's filter: the in-column one, in imaging mode, with its slit inserted at 10 eV
        // (0.5 to 100 eV).
        const bool inColumn = filter.GetEnergyFilterService().GetEnergyFilterType() == EnergyFilterType::Qyr;
        std::ostringstream line;
        line << "filter type " << (inColumn ? "in-column" : "post-column") << ", mode "
             << (filter.GetEnergyFilterMode() == EnergyFilterMode::Imaging ? "imaging" : "spectroscopy") << ", slit "
             << (slit.IsInserted() ? "inserted" : "retracted") << ", width " << slit.GetWidth() << " eV";
        QyrHost::Line(line.str());
        check.Equal("filter type", EnergyFilterType::Qyr, filter.GetEnergyFilterService().GetEnergyFilterType());
        check.Equal("filter mode", EnergyFilterMode::Imaging, filter.GetEnergyFilterMode());
        check.Equal("slit inserted at first", true, slit.IsInserted());
        check.Near("slit width at first (eV)", 10.0, slit.GetWidth(), 1e-12);
        check.Near("slit width range minimum (eV)", 0.5, slit.WidthRange().minimum, 1e-12);
        check.Near("slit width range maximum (eV)", 100.0, slit.WidthRange().maximum, 1e-12);

        // The slit's moves take 1.5 s of the server's clock; the facade looks every 50 ms (in
        // simulated time the move may end while the facade is between looks: one more look).
        auto start = Qyr::Clock::SteadyNow();
        slit.Retract();
        const double retracting = SecondsSince(start);
        line.str("");
        line << "slit retracted in " << retracting << " s (server clock)";
        QyrHost::Line(line.str());
        check.InRange("slit retraction time on the server clock (s)", 1.5, 1.6, retracting);
        check.Equal("slit inserted after Retract", false, slit.IsInserted());
        // Without the slit the whole spectrum reaches the cameras (through the widest aperture).
        check.Near("transmitted fraction with the slit retracted", 1.0, Server::EnergyFilterTransmission(), 1e-12);
        start = Qyr::Clock::SteadyNow();
        slit.Insert();
        const double inserting = SecondsSince(start);
        line.str("");
        line << "slit inserted in " << inserting << " s (server clock)";
        QyrHost::Line(line.str());
        check.InRange("slit insertion time on the server clock (s)", 1.5, 1.6, inserting);
        check.Equal("slit inserted after Insert", true, slit.IsInserted());

        slit.SetWidth(3.0);
        check.Near("slit width read back (eV)", 3.0, slit.GetWidth(), 1e-12);
        // A width beyond the range is refused with the server's reason, and the width stays.
        const std::string refusal =
            QyrHost::Refused(check, "a slit width of 200 eV", {"80070057", "The slit width is outside its range."}, [&] { slit.SetWidth(200.0); });
        QyrHost::Line("slit width 200 eV: refused (" + refusal + ")");
        check.Near("slit width after the refused width (eV)", 3.0, slit.GetWidth(), 1e-12);

        IEnergyFilterZeroLossPeakCalibration& calibration = filter.GetEnergyFilterZeroLossPeakCalibration();
        const double calibrationAtFirst = calibration.GetValue();
        check.Near("zero-loss-peak calibration at first (eV)", 0.0, calibrationAtFirst, 1e-12);
        const double edge = ScanPrism(filter, check, "transmitted fraction behind a 3 eV slit, calibration " + std::to_string(calibrationAtFirst) + " eV:",
                                      calibrationAtFirst, 0.0, 3.0);
        // The peak passes where the prism shift makes up for the hidden position, to half a step.
        check.Near("the zero-loss peak's prism shift (eV)", HiddenPeak - calibrationAtFirst, edge, 0.5);

        auto settings = filter.GetSupportedDriftTubeSettings();
        std::shared_ptr<IEnergyFilterDriftTubeSetting> adjustable;
        for (auto setting : *settings) {
            const auto range = setting->GetRange();
            if (range.minimum <= 10.0 && range.maximum >= 10.0)
                adjustable = setting;
        }
        // The server's drift tube: "Off" (0 V, fixed) and "Adjustable" (±200 V).
        check.That("a drift-tube setting reaches +10 V", adjustable != nullptr, "none of the settings does");
        if (adjustable) {
            check.Equal("the drift-tube setting that reaches +10 V", std::wstring(L"Adjustable"), adjustable->GetName());
            adjustable->SetValue(10.0);
            filter.SetActiveDriftTubeSetting(adjustable);
            check.Near("drift-tube voltage read back (V)", 10.0, adjustable->GetValue(), 1e-12);
            check.Equal("active drift-tube setting", std::wstring(L"Adjustable"), filter.GetActiveDriftTubeSetting()->GetName());
            const double moved = ScanPrism(filter, check, "with +10 V on the drift tube:", calibrationAtFirst, 10.0, 3.0);
            line.str("");
            line << "  the edge moved by " << moved - edge << " eV";
            QyrHost::Line(line.str());
            // The drift tube adds its 10 V to every loss: the peak passes 10 eV lower on the prism scale.
            check.Near("the edge's move with +10 V on the drift tube (eV)", -10.0, moved - edge, 0.5);
            adjustable->SetValue(0.0);
            check.Near("drift-tube voltage back at 0 V", 0.0, adjustable->GetValue(), 1e-12);
        }

        // The corrected calibration puts the peak at prism shift 0.
        calibration.SetValue(calibration.GetValue() + edge);
        check.Near("corrected calibration read back (eV)", calibrationAtFirst + edge, calibration.GetValue(), 1e-12);
        const double corrected = ScanPrism(filter, check, "after writing the corrected calibration " + std::to_string(calibration.GetValue()) + " eV:",
                                           calibration.GetValue(), 0.0, 3.0);
        line.str("");
        line << "  the peak now sits at prism shift " << corrected << " eV";
        QyrHost::Line(line.str());
        check.Near("the zero-loss peak's prism shift after the correction (eV)", 0.0, corrected, 0.5);
        // A calibration beyond the server's ±1000 eV is refused and the corrected one stays.
        QyrHost::Refused(check, "a calibration of 2000 eV", {"80070057", "The zero-loss-peak calibration value is outside its range."},
                         [&] { calibration.SetValue(2000.0); });
        check.Near("calibration after the refused value (eV)", calibrationAtFirst + edge, calibration.GetValue(), 1e-12);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        check.That("the section ran to its end", false, e.what());
    }
    destroy(control);
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    dlclose(library);
    return check.Result();
}

const QyrHost::RegisterSection energyFilterSectionRegistration(87, "energyfilter", Run);

} // namespace HostEnergyFilter
