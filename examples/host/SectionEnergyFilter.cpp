// The energy filter through the instrument plug-in, on the simulated server in simulated time: the
// filter's type, mode and slit; the slit's moves on the server's clock; the zero-loss edge found by
// stepping the prism shift behind a 3 eV slit, moved by the drift tube, and brought to prism shift 0
// by a corrected zero-loss-peak calibration value.
#include "DemoSection.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <iomanip>
#include <sstream>

namespace HostInstrument {
std::string HostFolder();
} // namespace HostInstrument

namespace HostEnergyFilter {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

double SecondsSince(Qyr::Clock::SteadyTime start) { return std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count(); }

// Steps the prism shift from -30 to +30 eV and prints the transmitted fraction; gives the middle of
// the steps that pass more than a quarter of the beam (the zero-loss peak's place on the prism scale).
double ScanPrism(IEnergyFilter& filter, const std::string& title)
{
    QyrHost::Line(title);
    std::ostringstream row;
    double first = 0, last = 0;
    bool found = false;
    for (int step = -30; step <= 30; ++step) {
        filter.SetPrismEnergyShift(step);
        const double fraction = Server::EnergyFilterTransmission();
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
    filter.SetPrismEnergyShift(0);
    const double centre = found ? (first + last) / 2 : 0;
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
    Server::Set("EnergyFilter.ZeroLossPosition", 7.5);   // where the calibration should put the peak

    const std::string plugin = HostInstrument::HostFolder() + "Kelvo.Orrery.dll";
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        QyrHost::Line(std::string("cannot load the plug-in: ") + dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(library, "CreateInstrumentControl"));
    auto destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(library, "DestroyInstrumentControl"));
    int result = 0;
    IInternalInstrumentControl* control = create();
    try {
        Qyr::Clock::ScopedSimulatedTime simulated;
        control->Initialize();
        IEnergyFilter& filter = control->GetInstrument().GetEnergyFilter();
        IEnergyFilterSlit& slit = filter.GetSlit();
        const bool inColumn = filter.GetEnergyFilterService().GetEnergyFilterType() == EnergyFilterType::Qyr;
        std::ostringstream line;
        line << "filter type " << (inColumn ? "in-column" : "post-column") << ", mode "
             << (filter.GetEnergyFilterMode() == EnergyFilterMode::Imaging ? "imaging" : "spectroscopy") << ", slit "
             << (slit.IsInserted() ? "inserted" : "retracted") << ", width " << slit.GetWidth() << " eV";
        QyrHost::Line(line.str());

        auto start = Qyr::Clock::SteadyNow();
        slit.Retract();
        line.str("");
        line << "slit retracted in " << SecondsSince(start) << " s (server clock)";
        QyrHost::Line(line.str());
        start = Qyr::Clock::SteadyNow();
        slit.Insert();
        line.str("");
        line << "slit inserted in " << SecondsSince(start) << " s (server clock)";
        QyrHost::Line(line.str());

        slit.SetWidth(3.0);
        IEnergyFilterZeroLossPeakCalibration& calibration = filter.GetEnergyFilterZeroLossPeakCalibration();
        const double edge = ScanPrism(filter, "transmitted fraction behind a 3 eV slit, calibration " + std::to_string(calibration.GetValue()) + " eV:");

        auto settings = filter.GetSupportedDriftTubeSettings();
        std::shared_ptr<IEnergyFilterDriftTubeSetting> adjustable;
        for (auto setting : *settings) {
            const auto range = setting->GetRange();
            if (range.minimum <= 10.0 && range.maximum >= 10.0)
                adjustable = setting;
        }
        if (adjustable) {
            adjustable->SetValue(10.0);
            filter.SetActiveDriftTubeSetting(adjustable);
            const double moved = ScanPrism(filter, "with +10 V on the drift tube:");
            line.str("");
            line << "  the edge moved by " << moved - edge << " eV";
            QyrHost::Line(line.str());
            adjustable->SetValue(0.0);
        }

        // The corrected calibration puts the peak at prism shift 0.
        calibration.SetValue(calibration.GetValue() + edge);
        const double corrected = ScanPrism(filter, "after writing the corrected calibration " + std::to_string(calibration.GetValue()) + " eV:");
        line.str("");
        line << "  the peak now sits at prism shift " << corrected << " eV";
        QyrHost::Line(line.str());
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    destroy(control);
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    dlclose(library);
    return result;
}

const QyrHost::RegisterSection energyFilterSectionRegistration(87, "energyfilter", Run);

} // namespace HostEnergyFilter
