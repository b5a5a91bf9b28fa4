// The energy filter's services through the instrument plug-in, on the simulated server in simulated
// time: the in-column service's filter type, multipoles, tunings and alignment content; a restore
// point, a changed multipole and the revert; a move of slit element 0; then, on a microscope with a
// post-column filter, that filter's lenses with their types and values.
#include "DemoSection.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <sstream>

namespace HostInstrument {
// The result is joined directly to the plug-in's file name below, so it has to end with a path
// separator.
std::string HostFolder();
} // namespace HostInstrument

namespace HostEnergyFilterServices {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// The plug-in's instrument control, made and destroyed through its exported functions.
class PluginControl {
public:
    // Needs the simulated server installed and set up beforehand, because Initialize runs here. A
    // library that cannot be loaded ends in an exception carrying the loader's own message, which
    // Run prints.
    PluginControl()
    {
        const std::string plugin = HostInstrument::HostFolder() + "Kelvo.Orrery.dll";
        // RTLD_NOW resolves the plug-in's undefined functions at load, so a missing one shows here
        // and not in the middle of a check. RTLD_LOCAL keeps its symbols out of the global scope,
        // so the two entry points are looked up through the handle.
        m_library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library)
            throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
        m_destroy = reinterpret_cast<DestroyInstrumentControlFunction>(dlsym(m_library, "DestroyInstrumentControl"));
        m_control = reinterpret_cast<CreateInstrumentControlFunction>(dlsym(m_library, "CreateInstrumentControl"))();
        m_control->Initialize();
    }
    // The control goes first: its code, and the destroy function itself, live in the library that
    // dlclose releases.
    ~PluginControl()
    {
        m_destroy(m_control);
        dlclose(m_library);
    }
    // A copy would destroy the same control and close the same handle a second time.
    PluginControl(const PluginControl&) = delete;
    PluginControl& operator=(const PluginControl&) = delete;
    // The reference belongs to the control, so it must not be used after this object is gone.
    IEnergyFilterService& Service() { return m_control->GetInstrument().GetEnergyFilter().GetEnergyFilterService(); }

private:
    void* m_library = nullptr;
    DestroyInstrumentControlFunction m_destroy = nullptr;
    IInternalInstrumentControl* m_control = nullptr;
};

void InColumn(QyrHost::Checks& check)
{
    PluginControl control;
    IQyrEnergyFilterService& service = control.Service().GetQyrEnergyFilterService();
    std::ostringstream line;
    line << "in-column filter of type " << static_cast<int>(service.GetQyrEnergyFilterType());
    QyrHost::Line(line.str());
    QyrHost::Line("multipoles (id, position, type, value in its range):");
    std::size_t multipoles = 0;
    // This pass only counts, so that the check on the number comes before any multipole is read;
    // the cast keeps the unused loop variable from raising a warning.
    for (const auto& multipole : service.GetMultipoleCollection()) {
        (void)multipole;
        ++multipoles;
    }
    check.That("the in-column filter has multipoles", multipoles > 1, std::to_string(multipoles) + " multipoles");
    for (const auto& multipole : service.GetMultipoleCollection()) {
        const auto range = multipole->GetRange();
        line.str("");
        line << "  " << static_cast<int>(multipole->GetId()) << ", " << static_cast<int>(multipole->GetPosition()) << ", "
             << static_cast<int>(multipole->GetType()) << ", " << multipole->GetValue() << " in [" << range.minimum << ", " << range.maximum << "]";
        QyrHost::Line(line.str());
    }
    line.str("");
    line << "tunings:";
    for (const auto& tuning : service.Tunings())
        line << " " << tuning;
    QyrHost::Line(line.str());
    // Content is printed line by line; a last line without a newline is still printed, and empty
    // content prints no rows.
    std::istringstream content(service.GetAlignment().GetContent());
    QyrHost::Line("alignment content:");
    for (std::string row; std::getline(content, row);)
        QyrHost::Line("  " + row);

    // Index 1 is the second multipole, which is why the check above asks for more than one. The
    // same reference is read before the change, after it and after the revert.
    IQyrEnergyFilterMultipole& multipole = *service.GetMultipoleCollection()[1];
    const double before = multipole.GetValue();
    // Has to come before SetValue, since the revert brings back the state held at this point.
    service.CreateRestorePoint("before the demonstration");
    multipole.SetValue(before + 2.5);
    line.str("");
    line << "multipole " << static_cast<int>(multipole.GetId()) << " changed from " << before << " to " << multipole.GetValue();
    QyrHost::Line(line.str());
    check.Near("the multipole after the change", before + 2.5, multipole.GetValue(), 1e-9);
    service.RevertToLastRestorePoint();
    line.str("");
    // Once reverted to, the restore point is reported as the one that can be redone, so its
    // description is read from the redo side.
    line << "reverted to \"" << service.GetLastRedoRestorePointDescription() << "\": the multipole is " << multipole.GetValue() << " again";
    QyrHost::Line(line.str());
    // Compared exactly, unlike the changed value above: the revert should bring back the stored
    // number itself, with no arithmetic in between.
    check.Equal("the multipole after the revert", before, multipole.GetValue());
    check.Equal("the restore point reverted to", std::string("before the demonstration"),
                std::string(service.GetLastRedoRestorePointDescription()));

    IQyrEnergyFilterSlit& slit = service.GetSlitService();
    const auto start = Qyr::Clock::SteadyNow();
    // The target is measured from the element's zero-energy position, not from where it stands
    // now: a zero-energy position of 100 gives 125.
    const double target = slit.GetPositionZeroEnergy(0) + 25.0;
    slit.StartMove(0, target);
    // StartMove only begins the move; the position and the elapsed time are read after this wait.
    slit.WaitForMove();
    line.str("");
    line << "slit element 0 moved to " << slit.GetPosition(0) << " in " << std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count()
         << " s (server clock)";
    QyrHost::Line(line.str());
    check.Near("slit element 0's position after the move", target, slit.GetPosition(0), 1e-6);
    // The move takes the slit's own time: some, on the server clock (its length is the model's).
    check.That("the move took time on the server clock", Qyr::Clock::SteadyNow() > start);
}

// Makes its own control, so the plug-in is initialized again after Run has switched the server to
// the post-column filter.
void PostColumn(QyrHost::Checks& check)
{
    PluginControl control;
    IGatanEnergyFilterService& service = control.Service().GetGatanEnergyFilterService();
    QyrHost::Line("post-column filter lenses (type, value):");
    std::size_t lenses = 0;
    for (IGatanEnergyFilterLens& lens : service.GetEnergyFilterLenses()) {
        (void)lens;
        ++lenses;
    }
    check.That("the post-column filter has lenses", lenses > 0);
    for (IGatanEnergyFilterLens& lens : service.GetEnergyFilterLenses()) {
        std::ostringstream line;
        line << "  " << static_cast<int>(lens.GetType()) << ", " << lens.GetValue();
        QyrHost::Line(line.str());
    }
    QyrHost::Line(std::string("automatic lens normalization ") + (service.GetAutoNormalizeLenses() ? "on" : "off"));
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Energy-filter services on the simulated instrument server");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "energyfilterservices.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    Server::Set("Units.EnergyFilter", std::int32_t{-1});
    int result = 0;
    QyrHost::Checks check;
    // An exception in either part skips the rest of the block but not the clean-up after it. Both
    // the simulated time and the plug-in controls end with the block, before the server is
    // uninstalled.
    try {
        Qyr::Clock::ScopedSimulatedTime simulated;
        InColumn(check);
        // Set between the two calls, when the first control is already destroyed and the second
        // not yet made.
        Server::Set("EnergyFilter.Services", std::int32_t{0});   // a microscope with a post-column filter
        PostColumn(check);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    // An exception makes the section fail even if the checks made before it all passed.
    return result != 0 ? result : check.Result();
}

// Constructing this namespace-scope object hands Run to the host under its number and name, so
// nothing in this namespace calls Run directly.
const QyrHost::RegisterSection energyFilterServicesSectionRegistration(88, "energyfilterservices", Run);

} // namespace HostEnergyFilterServices
