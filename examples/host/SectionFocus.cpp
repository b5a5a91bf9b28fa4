// Focus and stigmators through the instrument plug-in, on the simulated microscope: the ZIV
// defocus set and reset, the STEM focus read through the newest revision the server offers (the
// server's call record shows which), the objective stigmator's input value and the condenser
// stigmator's deflection factor set and read back, and the settling-time records the changes made.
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

    int result = 0;
    IInternalInstrumentControl* control = create();
    try {
        control->Initialize();
        IOptics& optics = control->GetInstrument().GetColumn().GetOptics();

        // 1. The ZIV defocus: set, then reset (the reference moves to the present focus).
        ITemFocus& ziv = optics.GetTemFocus();
        ziv.SetFocus(1.5e-6);
        ziv.ResetDefocus();
        ziv.SetDefocus(-2e-7);
        std::ostringstream line;
        line << "ZIV focus " << ziv.GetFocus() << " m, defocus " << ziv.GetDefocus() << " m";
        ziv.ResetDefocus();
        line << "; after the reset: focus " << ziv.GetFocus() << " m, defocus " << ziv.GetDefocus() << " m";
        QyrHost::Line(line.str());

        // 2. The STEM focus through the newest revision the server offers.
        IStemFocus& stem = optics.GetStemFocus();
        Server::StartRecording();
        const double intensity = stem.GetIntensityFocus();
        const std::string revision = RevisionOf(Server::StopRecording());
        line.str("");
        line << "STEM intensity focus " << intensity << ", objective defocus " << stem.GetObjectiveDefocus() << " m, answered by " << revision
             << (stem.IsResetObjectiveDefocusSupported() ? " (defocus resets offered)" : "");
        QyrHost::Line(line.str());

        // 3. The objective stigmator's input value.
        auto objective = optics.GetStigmators().Get(StigmatorType::ObjectiveStigmator);
        objective->SetInputValue({0.02, -0.015});
        const auto input = objective->GetInputValue();
        line.str("");
        line << "objective stigmator input value (" << input.x << ", " << input.y << ")";
        QyrHost::Line(line.str());

        // 4. The condenser stigmator's deflection factor.
        auto condenser = optics.GetStigmators().Get(StigmatorType::CondenserStigmator);
        IStigmatorAlignments& alignments = condenser->GetAlignments();
        alignments.SetDeflectionFactor({1.1, 0.05, -0.05, 0.9});
        const auto factor = alignments.GetDeflectionFactor();
        line.str("");
        line << "condenser stigmator deflection factor { xx=" << factor.xx << ", yx=" << factor.yx << ", xy=" << factor.xy << ", yy=" << factor.yy
             << " }";
        QyrHost::Line(line.str());

        // 5. The settling-time records the changes made.
        for (const auto& record : HostInstrument::LogLinesWith(log, "Recorded microscope operation"))
            QyrHost::Line("  " + record);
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

const QyrHost::RegisterSection focusSectionRegistration(87, "focus", Run);

} // namespace HostFocus
