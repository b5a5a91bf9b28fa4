// Focus and stigmators through the instrument plug-in, on the simulated microscope: the ZIV
// defocus set and reset, the STEM focus read through the newest revision the server offers (the
// server's call record shows which) and its objective defocus set and reset, the objective
// stigmator's input value and the condenser stigmator's deflection factor set and read back, and
// the settling-time records the changes made. Each value read back is checked against the server's
// focus rules (defocus = focus - reference, a reset moves the reference), and the records against
// the changes in their order.
#include "DemoSection.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Kelvo/Optics.h>
#include <Keelson/Logging.h>
#include <RaskOpticsLib/RaskFocus.h>
#include <win32testing.h>

#include <dlfcn.h>

#include <sstream>

namespace HostInstrument {
std::string HostFolder();
std::vector<std::string> LogLinesWith(const std::string& file, const std::string& part);
} // namespace HostInstrument

namespace HostFocus {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// The STEM focus revision the server's recorded calls went through.
std::string RevisionOf(const std::vector<Server::Call>& calls)
{
    namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
    for (const auto& call : calls) {
        if (call.kind != "StemFocus")
            continue;
        if (call.iid == __uuidof(Lib::IStemFocus3))
            return "revision 3";
        if (call.iid == __uuidof(Lib::IStemFocus2))
            return "revision 2";
        if (call.iid == __uuidof(Lib::IStemFocus1))
            return "revision 1";
    }
    return "none";
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Focus and stigmators on the simulated instrument server");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "focus.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");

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
        control->Initialize();
        IOptics& optics = control->GetInstrument().GetColumn().GetOptics();

        // 1. The ZIV defocus: set, then reset (the reference moves to the present focus). The
        // server's defocus is the focus less the reference; writing the defocus moves the focus.
        ITemFocus& ziv = optics.GetTemFocus();
        ziv.SetFocus(1.5e-6);
        check.Near("ZIV focus read back (m)", 1.5e-6, ziv.GetFocus(), 1e-18);
        ziv.ResetDefocus();
        check.Near("ZIV defocus after the first reset (m)", 0.0, ziv.GetDefocus(), 1e-18);
        ziv.SetDefocus(-2e-7);
        std::ostringstream line;
        line << "ZIV focus " << ziv.GetFocus() << " m, defocus " << ziv.GetDefocus() << " m";
        check.Near("ZIV focus after a defocus of -200 nm from 1.5 um (m)", 1.3e-6, ziv.GetFocus(), 1e-18);
        check.Near("ZIV defocus read back (m)", -2e-7, ziv.GetDefocus(), 1e-18);
        ziv.ResetDefocus();
        line << "; after the reset: focus " << ziv.GetFocus() << " m, defocus " << ziv.GetDefocus() << " m";
        QyrHost::Line(line.str());
        check.Near("ZIV focus after the second reset (m)", 1.3e-6, ziv.GetFocus(), 1e-18);
        check.Near("ZIV defocus after the second reset (m)", 0.0, ziv.GetDefocus(), 1e-18);

        // 2. The STEM focus through the newest revision the server offers: revision 3 on the
        // server's default version, with the defocus resets; the intensity focus starts at 0.42.
        IStemFocus& stem = optics.GetStemFocus();
        Server::StartRecording();
        const double intensity = stem.GetIntensityFocus();
        const std::string revision = RevisionOf(Server::StopRecording());
        line.str("");
        line << "STEM intensity focus " << intensity << ", objective defocus " << stem.GetObjectiveDefocus() << " m, answered by " << revision
             << (stem.IsResetObjectiveDefocusSupported() ? " (defocus resets offered)" : "");
        QyrHost::Line(line.str());
        check.Equal("STEM focus revision answering", std::string("revision 3"), revision);
        check.Near("STEM intensity focus at first", 0.42, intensity, 1e-12);
        check.Near("STEM objective defocus at first (m)", 0.0, stem.GetObjectiveDefocus(), 1e-18);
        check.Equal("STEM objective defocus reset offered", true, stem.IsResetObjectiveDefocusSupported());
        // An objective defocus of 40 nm, then its reset: the focus stays, the defocus reads 0.
        stem.SetObjectiveDefocus(4e-8);
        const double objectiveFocus = stem.GetObjectiveFocus();
        stem.ResetObjectiveDefocus();
        line.str("");
        line << "STEM objective defocus 40 nm: objective focus " << objectiveFocus << " m; after the reset: focus " << stem.GetObjectiveFocus()
             << " m, defocus " << stem.GetObjectiveDefocus() << " m";
        QyrHost::Line(line.str());
        check.Near("STEM objective focus after a defocus of 40 nm (m)", 4e-8, objectiveFocus, 1e-18);
        check.Near("STEM objective focus after the reset (m)", 4e-8, stem.GetObjectiveFocus(), 1e-18);
        check.Near("STEM objective defocus after the reset (m)", 0.0, stem.GetObjectiveDefocus(), 1e-18);

        // 3. The objective stigmator's input value.
        auto objective = optics.GetStigmators().Get(StigmatorType::ObjectiveStigmator);
        objective->SetInputValue({0.02, -0.015});
        const auto input = objective->GetInputValue();
        line.str("");
        line << "objective stigmator input value (" << input.x << ", " << input.y << ")";
        QyrHost::Line(line.str());
        check.Near("objective stigmator input x read back", 0.02, input.x, 1e-15);
        check.Near("objective stigmator input y read back", -0.015, input.y, 1e-15);

        // 4. The condenser stigmator's deflection factor.
        auto condenser = optics.GetStigmators().Get(StigmatorType::CondenserStigmator);
        IStigmatorAlignments& alignments = condenser->GetAlignments();
        alignments.SetDeflectionFactor({1.1, 0.05, -0.05, 0.9});
        const auto factor = alignments.GetDeflectionFactor();
        line.str("");
        line << "condenser stigmator deflection factor { xx=" << factor.xx << ", yx=" << factor.yx << ", xy=" << factor.xy << ", yy=" << factor.yy
             << " }";
        QyrHost::Line(line.str());
        check.Near("condenser deflection factor xx read back", 1.1, factor.xx, 1e-15);
        check.Near("condenser deflection factor yx read back", 0.05, factor.yx, 1e-15);
        check.Near("condenser deflection factor xy read back", -0.05, factor.xy, 1e-15);
        check.Near("condenser deflection factor yy read back", 0.9, factor.yy, 1e-15);

        // 5. The settling-time records the changes made: one per change, in order, each under its
        // operation's name.
        std::string operations;
        for (const auto& record : HostInstrument::LogLinesWith(log, "Recorded microscope operation")) {
            QyrHost::Line("  " + record);
            for (const char* name : {"SetFocus", "ResetDefocus", "SetDefocus", "SetStemObjectiveDefocus", "ResetObjectiveDefocus", "SetStigmatorInputValue",
                                     "SetAlignStigmatorDeflectionFactor"})
                if (record.find(std::string(" ") + name + ",") != std::string::npos || record.find(std::string("{") + name + ",") != std::string::npos)
                    operations += (operations.empty() ? "" : ", ") + std::string(name);
        }
        check.Equal("operations of the settling records",
                    std::string("SetFocus, ResetDefocus, SetDefocus, ResetDefocus, SetStemObjectiveDefocus, ResetObjectiveDefocus, SetStigmatorInputValue, "
                                "SetAlignStigmatorDeflectionFactor"),
                    operations);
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

const QyrHost::RegisterSection focusSectionRegistration(87, "focus", Run);

} // namespace HostFocus
